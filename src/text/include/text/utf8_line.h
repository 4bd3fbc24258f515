// A caller whose terminal speaks UTF-8 (the switch /UTF8): the door's
// code-page 437 bytes go out as UTF-8, the same characters the sysop's
// screen shows, and the caller's UTF-8 comes in as code-page 437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lintel {

// Every byte above 127 as the UTF-8 of its code-page 437 character; the
// bytes below 128 (text and control sequences) as they are.
std::string Cp437AsUtf8(std::string_view bytes);

// The caller's bytes decoded one at a time by the kit's UTF-8 decoder
// (text/utf8.h). Keeps a character that is split between reads.
class Utf8Reader {
 public:
  // The code-page 437 character that byte completes, or 0 while a character
  // is not yet whole. A byte below 128 is itself. A character code page 437
  // lacks, an invalid unit, and a character that would stand for a control
  // code (the glyphs of 1 to 31 and 127) give 0: they are dropped.
  int Feed(uint8_t byte);

 private:
  std::string pending_;  // the start of a character, at most three bytes
};

}  // namespace lintel
