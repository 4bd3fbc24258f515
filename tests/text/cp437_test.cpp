#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace lintel {
namespace {

TEST(Cp437, AsUtf8AndBack) {
  const struct {
    uint8_t ch;
    const char* utf8;
  } cases[] = {{'A', "A"},          {0x01, "\u263A"}, {0x1B, "\u2190"}, {0x7F, "\u2302"},
               {0x82, "\u00E9"},    {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"},
               {0xE1, "\u00DF"},    {0xFE, "\u25A0"}, {0x00, " "}};
  for (const auto& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.ch), c.utf8) << int(c.ch);
  for (int ch = 1; ch < 256; ++ch) {
    if (ch == ' ' || ch == 0xFF) continue;
    std::string u = Cp437ToUtf8(static_cast<uint8_t>(ch));
    uint32_t cp = static_cast<uint8_t>(u[0]);
    if (u.size() == 2) cp = ((cp & 0x1F) << 6) | (static_cast<uint8_t>(u[1]) & 0x3F);
    if (u.size() == 3)
      cp = ((cp & 0x0F) << 12) | ((static_cast<uint8_t>(u[1]) & 0x3F) << 6) |
           (static_cast<uint8_t>(u[2]) & 0x3F);
    EXPECT_EQ(Cp437FromUnicode(cp), ch) << "round trip of " << ch;
  }
}

// What a typed character becomes: only the characters above 127; the
// glyphs of the controls and the characters code page 437 lacks are none.
TEST(Cp437, TypedCharacters) {
  const struct {
    uint32_t cp;
    int ch;
  } cases[] = {{0x00E9, 0x82}, {0x2588, 0xDB}, {0x00A0, 0xFF}, {0x03B1, 0xE0},
               {0x263A, -1},   {0x2302, -1},   {0x2190, -1},   {'A', -1},
               {0x20AC, -1},   {0x0080, -1},   {0x1F600, -1}};
  for (const auto& c : cases) EXPECT_EQ(Cp437FromTyped(c.cp), c.ch) << std::hex << c.cp;
}

}  // namespace
}  // namespace lintel
