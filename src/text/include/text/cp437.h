// Code page 437, the PC's character set, in which the door's screens are
// drawn: its one table of Unicode characters, both ways.
#pragma once

#include <cstdint>

namespace lintel {

// The UTF-8 text of a code-page 437 character (0 shows as a blank).
const char* Cp437ToUtf8(uint8_t ch);
// The code-page 437 character of a Unicode code point, or -1 when it has none.
int Cp437FromUnicode(uint32_t codePoint);
// The code-page 437 character above 127 that a Unicode character typed at a
// terminal stands for, or -1 when it has none. Characters below 128 arrive
// as themselves, never this way; and the glyphs that code page 437 shows for
// the control codes 1 to 31 and 127 (a smiley, the arrows) give -1 too, as
// their bytes would be read as those controls.
int Cp437FromTyped(uint32_t codePoint);

}  // namespace lintel
