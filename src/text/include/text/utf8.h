// UTF-8, the one decoder with one set of rules, and the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lintel {

// The character at the start of some bytes.
//
// The rules are Unicode's for well-formed UTF-8: no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing above U+10FFFF, so that every
// character has exactly one spelling and no byte below 128 can hide inside
// a longer one. An ill-formed sequence is one invalid unit: its longest
// start that could have begun a character (Unicode's "maximal subpart"),
// at least one byte. The byte that showed it ill-formed is not part of it
// and starts afresh, so a lost or stray byte costs one character, never the
// one after it. What an invalid unit becomes is the reader's choice, made
// in one place each: the caller's line drops it (code page 437 has no
// replacement character, and a guess could turn into a control); the
// sysop's keys take its bytes as Latin-1, what a terminal in a Latin-1
// locale sends.
struct Utf8Char {
  enum class Status {
    kChar,        // codePoint, length bytes long
    kIncomplete,  // the bytes end inside a character that may still be whole
    kInvalid,     // an invalid unit, length bytes long
  };
  Status status = Status::kIncomplete;
  size_t length = 0;
  uint32_t codePoint = 0;
};
Utf8Char DecodeUtf8(std::string_view bytes);

// The UTF-8 of a code point below U+10000 into out (room for 3 bytes);
// returns its length.
constexpr size_t EncodeUtf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace lintel
