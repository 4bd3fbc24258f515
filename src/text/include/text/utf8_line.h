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

// The caller's bytes decoded one at a time. Keeps a sequence that is split
// between reads.
class Utf8Reader {
 public:
  // The code-page 437 character that byte completes, or 0 while a sequence
  // is not yet whole. A byte below 128 is itself. A character code page 437
  // lacks, a malformed sequence, and a character that would stand for a
  // control code (the glyphs of 1 to 31 and 127) give 0: they are ignored.
  int Feed(uint8_t byte);

 private:
  uint32_t codePoint_ = 0;
  int pending_ = 0;  // continuation bytes still to come
  uint32_t least_ = 0;  // the smallest code point of the sequence's length
};

}  // namespace lintel
