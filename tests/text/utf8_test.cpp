// The one UTF-8 decoder: Unicode's well-formed sequences, and an ill-formed
// one as one invalid unit that leaves the byte which broke it for the next
// character.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lintel {
namespace {

using Status = Utf8Char::Status;

TEST(Utf8, TheCharacterAtTheStart) {
  const struct {
    const char* what;
    std::string bytes;
    Status status;
    size_t length;
    uint32_t codePoint;
  } rows[] = {
      {"ASCII", "A", Status::kChar, 1, 'A'},
      {"NUL", std::string(1, '\0'), Status::kChar, 1, 0},
      {"first of two bytes", "\xc2\x80", Status::kChar, 2, 0x80},
      {"last of two", "\xdf\xbf", Status::kChar, 2, 0x7FF},
      {"first of three", "\xe0\xa0\x80", Status::kChar, 3, 0x800},
      {"last before the surrogates", "\xed\x9f\xbf", Status::kChar, 3, 0xD7FF},
      {"last of three", "\xef\xbf\xbf", Status::kChar, 3, 0xFFFF},
      {"first of four", "\xf0\x90\x80\x80", Status::kChar, 4, 0x10000},
      {"the last code point", "\xf4\x8f\xbf\xbf", Status::kChar, 4, 0x10FFFF},
      {"only the first character", "\xc3\xa9z", Status::kChar, 2, 0xE9},
      {"overlong two bytes", "\xc0\xaf", Status::kInvalid, 1, 0},
      {"overlong three", "\xe0\x80\xaf", Status::kInvalid, 1, 0},
      {"overlong four", "\xf0\x80\x80\xaf", Status::kInvalid, 1, 0},
      {"a surrogate", "\xed\xa0\x80", Status::kInvalid, 1, 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", Status::kInvalid, 1, 0},
      {"no lead at all", "\xf5\x80", Status::kInvalid, 1, 0},
      {"a stray continuation", "\x80", Status::kInvalid, 1, 0},
      {"cut short after two of three: both are one unit", "\xe2\x96" "A", Status::kInvalid, 2, 0},
      {"cut short after the lead", "\xe2" "A", Status::kInvalid, 1, 0},
      {"a new lead cuts it", "\xf0\x9f\xc3\xa9", Status::kInvalid, 2, 0},
      {"bytes end inside", "\xe2\x96", Status::kIncomplete, 2, 0},
      {"after a lead", "\xf0", Status::kIncomplete, 1, 0},
      {"no bytes", "", Status::kIncomplete, 0, 0},
  };
  for (const auto& r : rows) {
    const Utf8Char c = DecodeUtf8(r.bytes);
    EXPECT_EQ(c.status, r.status) << r.what;
    EXPECT_EQ(c.length, r.length) << r.what;
    EXPECT_EQ(c.codePoint, r.codePoint) << r.what;
  }
}

TEST(Utf8, EncodeIsTheDecodersInverse) {
  for (uint32_t cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x2588u, 0xFFFFu}) {
    char out[3] = {};
    const size_t n = EncodeUtf8(cp, out);
    const Utf8Char c = DecodeUtf8(std::string_view(out, n));
    EXPECT_EQ(c.status, Status::kChar) << cp;
    EXPECT_EQ(c.length, n) << cp;
    EXPECT_EQ(c.codePoint, cp);
  }
}

}  // namespace
}  // namespace lintel
