// The configuration items, the numeric-value rule and the paths built from
// the items.
#include <gtest/gtest.h>

#include "app/ovend.h"
#include "support/fake_platform.h"

namespace ovend {
namespace {

using lintel::testing::FakePlatform;

std::vector<std::string> Items(FakePlatform& p, const std::string& text) {
  p.WriteFile("ITEMS.CFG", text);
  lintel::TextReader reader(p, "ITEMS.CFG", 0);
  ItemReader items(reader);
  std::vector<std::string> out;
  while (auto item = items.Next()) out.push_back(*item);
  return out;
}

struct ItemCase {
  const char* name;
  std::string text;
  std::vector<std::string> items;
};

TEST(ItemReaderTest, SplitsItemsLikeTheSysopWritesThem) {
  const ItemCase cases[] = {
      {"one per line", "SUBS\r\n20\r\n", {"SUBS", "20"}},
      {"blank lines and leading blanks skipped", "\r\n\r\n   SUBS\r\n\r\n  20\r\n", {"SUBS", "20"}},
      {"trailing blanks dropped", "C:\\BBS   \r\n", {"C:\\BBS"}},
      {"comma ends an unquoted item", "Widget, Pro\r\n", {"Widget", "Pro"}},
      {"quoted item keeps commas", "\"Widget, Pro\"\r\nWIDGET\r\n", {"Widget, Pro", "WIDGET"}},
      {"quoted item keeps its blanks", "\"  two  \"\r\n", {"  two  "}},
      {"after a closing quote up to the comma is dropped", "\"a\" x,b\r\n", {"a", "b"}},
      {"unclosed quote runs to the line end", "\"open, item\r\nnext\r\n", {"open, item", "next"}},
      {"LF and CR line ends", "a\nb\rc", {"a", "b", "c"}},
      {"empty item between commas", "a,,b\r\n", {"a", "", "b"}},
  };
  FakePlatform p;
  for (const auto& c : cases) EXPECT_EQ(Items(p, c.text), c.items) << c.name;
}

std::string ConfigText(const std::string& titles) {
  return "SUBS\r\n20\r\n30\r\n3\r\n6\r\n15\r\n30\r\nC:\\BBS\r\nC:\\BBS\r\n" + titles;
}

SubscriptionConfig Read(FakePlatform& p, const std::string& text) {
  p.WriteFile("A.CFG", text);
  lintel::TextReader reader(p, "A.CFG", 0);
  return ReadSubscriptionConfig(reader);
}

TEST(SubscriptionConfigTest, ReadsTheItemsInOrder) {
  FakePlatform p;
  auto c = Read(p, ConfigText("2\r\n\"Widget, Pro\"\r\nWIDGET\r\nGadget\r\nGADGET\r\n"
                              "1-900-1\r\n1-900-2\r\nBy Co, Ltd\r\n"));
  EXPECT_EQ(c.bulletinName, "SUBS");
  EXPECT_EQ(c.level10, "20");
  EXPECT_EQ(c.level25, "30");
  EXPECT_EQ(c.months10, "3");
  EXPECT_EQ(c.months25, "6");
  EXPECT_EQ(c.bonusMinutes10, "15");
  EXPECT_EQ(c.bonusMinutes25, "30");
  EXPECT_EQ(c.userFilePath, "C:\\BBS");
  EXPECT_EQ(c.bbsHomeDir, "C:\\BBS");
  ASSERT_EQ(c.softwareTitles.size(), 2u);
  EXPECT_EQ(c.softwareTitles[0].title, "Widget, Pro");
  EXPECT_EQ(c.softwareTitles[0].listBase, "WIDGET");
  EXPECT_EQ(c.softwareTitles[1].title, "Gadget");
  EXPECT_EQ(c.softwareTitles[1].listBase, "GADGET");
  EXPECT_EQ(c.phone10, "1-900-1");
  EXPECT_EQ(c.phone25, "1-900-2");
  EXPECT_EQ(c.phoneCredit, "By Co");  // unquoted: the comma ends it
}

TEST(SubscriptionConfigTest, UnquotedCommaTitleSplitsIntoTitleAndListBase) {
  FakePlatform p;
  auto c = Read(p, ConfigText("1\r\nWidget, Pro\r\n"));
  ASSERT_EQ(c.softwareTitles.size(), 1u);
  EXPECT_EQ(c.softwareTitles[0].title, "Widget");
  EXPECT_EQ(c.softwareTitles[0].listBase, "Pro");
}

TEST(SubscriptionConfigTest, CountZeroAndMissingOptionalItems) {
  FakePlatform p;
  auto c = Read(p, ConfigText("0\r\n"));
  EXPECT_TRUE(c.softwareTitles.empty());
  EXPECT_EQ(c.phone10, "");
  EXPECT_EQ(c.phone25, "");
  EXPECT_EQ(c.phoneCredit, "");
  // A count of 1.5 rounds to 2 (half to even), 2.5 to 2 as well.
  for (const char* count : {"1.5", "2.5"}) {
    auto two = Read(p, ConfigText(std::string(count) + "\r\na\r\nA\r\nb\r\nB\r\n"));
    EXPECT_EQ(two.softwareTitles.size(), 2u) << count;
  }
}

TEST(SubscriptionConfigTest, FileEndingEarlyIsInputPastEnd) {
  FakePlatform p;
  const std::string cut[] = {"SUBS\r\n20\r\n", ConfigText(""), ConfigText("2\r\nA\r\nB\r\nC\r\n")};
  for (const auto& text : cut) {
    try {
      Read(p, text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const lintel::DoorError& e) {
      EXPECT_EQ(e.number, lintel::err::kInputPastEnd);
    }
  }
}

TEST(PathsTest, UserFileAndBulletin) {
  EXPECT_EQ(UserFilePathFrom("C:\\BBS"), "C:\\BBS\\USERS.DAT");
  EXPECT_EQ(UserFilePathFrom("C:\\BBS\\"), "C:\\BBS\\USERS.DAT");
  EXPECT_EQ(UserFilePathFrom("/srv/bbs/"), "/srv/bbs/USERS.DAT");
  EXPECT_EQ(BulletinPathFrom("C:\\BBS", "SUBS"), "C:\\BBS\\DISPLAY\\SUBS.BBS");
}

// The number read from text in a canonical form ("-12.5", "1234567"), so two
// texts have equal numeric values exactly when their keys are equal; empty
// when the number holds no digit.
std::string NumberKey(std::string_view text) {
  const NumberView v = ReadNumberView(text);
  if (!v.hasDigits) return {};
  std::string key = v.negative ? "-" : "";
  key += v.whole.empty() ? std::string_view("0") : v.whole;
  if (!v.fraction.empty()) {
    key += '.';
    key += v.fraction;
  }
  return key;
}

struct NumberCase {
  const char* text;
  double value;
  const char* key;
};

TEST(NumericValueTest, ReadsTheNumberAtTheStart) {
  const NumberCase cases[] = {
      {"1234567", 1234567, "1234567"},
      {"0001234567", 1234567, "1234567"},
      {"  1234567  ", 1234567, "1234567"},
      {"+12", 12, "12"},
      {"-5", -5, "-5"},
      {"12.50", 12.5, "12.5"},
      {"12.", 12, "12"},
      {".5", 0.5, "0.5"},
      {"12abc", 12, "12"},
      {"0", 0, "0"},
      {"-0", 0, "0"},
      {"000", 0, "0"},
      {"", 0, ""},
      {"abc", 0, ""},
      {"abc123", 0, ""},
      {"-", 0, ""},
      {".", 0, ""},
      {"12 34", 12, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << c.text;
    EXPECT_EQ(NumberKey(c.text), c.key) << c.text;
  }
}

TEST(NumericValueTest, RoundsHalvesToEvenAndChecksRanges) {
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundEven(3.5), 4);
  EXPECT_EQ(RoundEven(-2.5), -2);
  EXPECT_EQ(RoundEven(2.4), 2);
  EXPECT_EQ(RoundedInRange("32767", -32768, 32767), 32767);
  EXPECT_THROW(RoundedInRange("32768", -32768, 32767), lintel::DoorError);
  EXPECT_THROW(RoundedInRange(std::string(400, '9'), -32768, 32767), lintel::DoorError);
}

}  // namespace
}  // namespace ovend
