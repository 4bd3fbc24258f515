#include "dropfile/text_format.h"

#include <gtest/gtest.h>

namespace lintel::textfile {
namespace {

TEST(DecimalReader, Values) {
  struct Case {
    std::string text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"   42", 42},
      {"42   ", 42},
      {"+7", 7},
      {"-7", -7},
      {"  -7", -7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {" ", 0},
      {"- 5", 0},
      {"2.4", 2},
      {"2.5", 3},
      {"2.99", 3},
      {"-2.5", -3},
      {".6", 1},
      {"7.", 7},
      {"1e5", 1},
      {"0042", 42},
      {"4294967295", 4294967295},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999999", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999999", INT64_MIN},
      {"9223372036854775807.9", INT64_MAX},
      {std::string("5\0" "7", 3), 5},
      {"\t5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << "'" << c.text << "'";
}

TEST(DecimalReader, SaturatesIntoFields) {
  EXPECT_EQ(Saturate<int16_t>(70000), INT16_MAX);
  EXPECT_EQ(Saturate<int16_t>(-70000), INT16_MIN);
  EXPECT_EQ(Saturate<int32_t>(4294967295), INT32_MAX);
  EXPECT_EQ(Saturate<int32_t>(-5), -5);
}

TEST(NumberBack, AsReadWhileTheFieldHoldsIt) {
  struct Case {
    int32_t field;
    std::string asRead, written;
  } cases[] = {
      {INT32_MAX, "4294967295", "4294967295"},  // too large, unchanged
      {100, "4294967295", "100"},               // changed
      {7, " 007 ", "7"},
      {3, "2.5", "3"},
      {0, "abc", "0"},
      {5, "", "5"},
      {INT32_MIN, "-99999999999", "-99999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberBack(c.field, c.asRead), c.written) << c.asRead;
  EXPECT_EQ(NumberBack(int16_t{INT16_MAX}, "70000"), "70000");
}

TEST(Texts, TrimOnlyBlanks) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");
  EXPECT_EQ(Trim(std::string(" \0 ", 3)), std::string("\0", 1));
}

TEST(Texts, BasicSubstrings) {
  EXPECT_EQ(Mid("COM2:", 4), "2:");
  EXPECT_EQ(Mid("COM", 4), "");
  EXPECT_EQ(Mid("", 1, 2), "");
  EXPECT_EQ(Mid("abc", 0, 2), "");
  EXPECT_EQ(Right("ab", 5), "ab");
  EXPECT_EQ(Left("ab", 5), "ab");
  EXPECT_EQ(Upper("gr\xe9z"), "GR\xe9Z");
  EXPECT_TRUE(EqualsNoCase("Local", "LOCAL"));
  EXPECT_FALSE(EqualsNoCase("LOCA", "LOCAL"));
}

TEST(PortRule, ValueAfterThreeCharacters) {
  struct Case {
    std::string text;
    int16_t port;
  } cases[] = {{"COM1:", 1},  {"COM1", 1},   {"COM15", 15}, {"COM16", 0},
               {"COM0:", 0},  {"", 0},       {"COM", 0},    {"COM-1", 0},
               {"COM99999999999999999999", 0}, {"XYZ3", 3},
               // A bare number is the port itself.
               {"1", 1},      {" 2 ", 2},    {"15", 15},    {"16", 0},
               {"0", 0},      {"LOCAL", 0},  {"1:", 0}};
  for (const auto& c : cases) EXPECT_EQ(PortInRange(PortValue(c.text)), c.port) << c.text;
}

TEST(TimeRule, MinutesSinceMidnight) {
  struct Case {
    std::string text;
    int16_t minutes;
  } cases[] = {
      {"13:55", 13 * 60 + 55}, {"00:05", 5},       {"23:59", 1439},
      {"", 0},                 {"ab:cd", 0},      {"01:50pm", 13 * 60 + 50},
      {"1:50 PM", 13 * 60 + 50}, {"12:10am", 10}, {"12:10PM", 12 * 60 + 10},
      {"09:30AM", 9 * 60 + 30},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToMinutes(c.text), c.minutes) << c.text;
}

// Every control byte has a visible form of its own and nothing else
// changes: a CR LF (as a PCBOARD.SYS name field may hold) can never start a
// line, an ESC never a sequence, a NUL never cut a name; code-page 437
// letters and C1 bytes (which are letters there) stay.
TEST(Printable, ControlBytesBecomeCaretFormsAndNothingElseChanges) {
  EXPECT_EQ(Printable("FORGED\r\nGRANT"), "FORGED^M^JGRANT");
  EXPECT_EQ(Printable(std::string("a\0b", 3)), "a^@b");
  EXPECT_EQ(Printable("\x1b]0;x\x07\x08\x7f\t"), "^[]0;x^G^H^?^I");
  EXPECT_EQ(Printable("\x80\x9b\xe1\xff"), "\x80\x9b\xe1\xff");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string shown = Printable(all);
  for (char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_FALSE(u < 0x20 || u == 0x7f) << int(u);
  }
  EXPECT_EQ(shown.size(), 256u + 33u);  // 32 C0 bytes and DEL take two
}

}  // namespace
}  // namespace lintel::textfile
