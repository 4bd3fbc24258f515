#include <random>

#include "display/display_fixture.h"

namespace lintel {
namespace {

using ShowTextTest = DisplayTest;

struct TerminalCase {
  const char* name;
  bool ansi;
  bool color;
  std::string expected;
};

TEST_F(ShowTextTest, ColourRunForEachKindOfCaller) {
  const TerminalCase cases[] = {
      {"colour", true, true,
       E("[5;10f") + E("[1;37;44m") + E("[0m") + E("[5;36;44m") + "Hi" + E("[0m") +
           E("[1;37;44m") + " there" + E("[0m")},
      {"monochrome", true, false, E("[5;10f") + "Hi there" + E("[0m")},
      {"plain", false, false, "Hi there"},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Remote(c.ansi, c.color);
    platform.sends = 0;
    std::string text = "%*@Hi@ there";
    ShowText(door, text, {.fg = 15, .bg = 1, .row = 5, .col = 10, .codes = true});
    EXPECT_EQ(platform.TakeSent(), c.expected);
    EXPECT_EQ(platform.sends, 1);
    EXPECT_EQ(door.curRow, 5);
    EXPECT_EQ(door.curCol, 18);
    EXPECT_EQ(text, "%*@Hi@ there");
  }
}

TEST_F(ShowTextTest, LocalCopyShowsTheCallersColoursAndPlace) {
  Remote(true, true);
  ShowText(door, "%*@Hi@ there", {.fg = 15, .bg = 1, .row = 5, .col = 10, .codes = true});
  EXPECT_EQ(Cells(5, 10, 8), "Hi there");
  EXPECT_EQ(Screen().At(5, 10).attr, 0x93);  // blinking cyan on blue
  EXPECT_EQ(Screen().At(5, 12).attr, 0x1F);  // bright white on blue
  EXPECT_EQ(Screen().Attribute(), 0x0F);     // back to 15 on 0
}

TEST_F(ShowTextTest, PlainCallerLocalCopyIsPlacedButUncoloured) {
  Remote(false, false);
  ShowText(door, "", {});  // leaves the console colour at 15 on 0
  ShowText(door, "%*@Hi@ there", {.fg = 12, .bg = 1, .row = 7, .col = 3, .codes = true});
  EXPECT_EQ(Cells(7, 3, 8), "Hi there");
  EXPECT_EQ(Screen().At(7, 3).attr, 0x0F);
}

struct CodeCase {
  const char* text;
  int16_t fg;
  bool blink;
  std::string colored;  // what a colour caller gets between positioning and reset
  const char* plain;
};

TEST_F(ShowTextTest, CodeCharactersPrefixesAndBlink) {
  const std::string base = E("[1;37;40m");
  const CodeCase cases[] = {
      {"@a@", 15, 0, base + E("[0m") + E("[1;36;40m") + "a" + E("[0m") + base, "a"},
      {"^a^", 15, 0, base + E("[0m") + E("[1;31;40m") + "a" + E("[0m") + base, "a"},
      {"|a|", 15, 0, base + E("[0m") + E("[1;35;40m") + "a" + E("[0m") + base, "a"},
      {"{a{", 15, 0, base + E("[0m") + E("[1;33;40m") + "a" + E("[0m") + base, "a"},
      {"}a}", 15, 0, base + E("[0m") + E("[1;37;40m") + "a" + E("[0m") + base, "a"},
      {"~a~", 15, 0, base + E("[0m") + E("[1;34;40m") + "a" + E("[0m") + base, "a"},
      {"`a`", 15, 0, base + E("[0m") + E("[1;32;40m") + "a" + E("[0m") + base, "a"},
      {"*}a}", 15, 0, base + E("[0m") + E("[0;37;40m") + "a" + E("[0m") + base, "a"},
      {"%@a@", 15, 0, base + E("[0m") + E("[1;36;40m") + E("[5;36;40m") + "a" + E("[0m") + base,
       "a"},
      {"*%@a@", 15, 0, base + E("[0m") + E("[5;36;40m") + "a" + E("[0m") + base, "a"},
      // A lone code character, or one whose pair never comes, is ordinary text.
      {"end@", 15, 0, base + "end@", "end@"},
      {"@", 15, 0, base + "@", "@"},
      {"x@y^z", 15, 0, base + "x@y^z", "x@y^z"},
      // A prefix at the end, or before a code character that has no pair: the
      // coloured copy keeps it, the plain copy drops a prefix before a code.
      {"ab%*", 15, 0, base + "ab%*", "ab%*"},
      {"ab%", 15, 0, base + "ab%", "ab%"},
      {"x*@", 15, 0, base + "x*@", "x@"},
      {"@a@%*@", 15, 0, base + E("[0m") + E("[1;36;40m") + "a" + E("[0m") + base + "%*@", "a@"},
      // Two runs, and a run between ordinary text.
      {"a@b@c^d^e", 15, 0,
       base + "a" + E("[0m") + E("[1;36;40m") + "b" + E("[0m") + base + "c" + E("[0m") +
           E("[1;31;40m") + "d" + E("[0m") + base + "e",
       "abcde"},
      // Blink at 7 or below: one sequence whose first number is 5.
      {"x", 7, 1, E("[5;37;40m") + "x", "x"},
      {"x", 3, 1, E("[5;36;40m") + "x", "x"},
      // Blink above 7: the bright sequence and its blinking copy.
      {"x", 14, 1, E("[1;33;40m") + E("[5;33;40m") + "x", "x"},
      {"@a@b", 14, 1,
       E("[1;33;40m") + E("[5;33;40m") + E("[0m") + E("[1;36;40m") + "a" + E("[0m") +
           E("[1;33;40m") + E("[5;33;40m") + "b",
       "ab"},
      {"@a@b", 6, 1,
       E("[5;33;40m") + E("[0m") + E("[1;36;40m") + "a" + E("[0m") + E("[5;33;40m") + "b", "ab"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool color : {true, false}) {
      Remote(true, color);
      ShowText(door, c.text, {.fg = c.fg, .blink = c.blink, .row = 2, .col = 1, .codes = true});
      const std::string body = color ? c.colored : std::string(c.plain);
      EXPECT_EQ(platform.TakeSent(), E("[2;1f") + body + E("[0m")) << "colour " << color;
      EXPECT_EQ(door.curCol, 1 + static_cast<int>(std::string_view(c.plain).size()));
    }
  }
}

// Runs on a green background: prefixes doubled or in a group, a run inside
// another (a code character in a run pairs with the next one after it), an
// empty run, a prefix before a closing character, dim and blinking runs
// under a blinking or a dim colour.
TEST_F(ShowTextTest, RunsWithPrefixesAndCodesInside) {
  const CodeCase cases[] = {
      {"**@a@", 15, 0,
       E("[1;37;42m") + "*" + E("[0m") + E("[0;36;42m") + "a" + E("[0m") + E("[1;37;42m"),
       "*a"},
      {"%%@a@", 15, 0,
       E("[1;37;42m") + "%" + E("[0m") + E("[1;36;42m") + E("[5;36;42m") + "a" + E("[0m") +
         E("[1;37;42m"),
       "%a"},
      {"a*%@b@c", 15, 0,
       E("[1;37;42m") + "a" + E("[0m") + E("[5;36;42m") + "b" + E("[0m") + E("[1;37;42m") + "c",
       "abc"},
      {"@a^b@c^d", 15, 0,
       E("[1;37;42m") + E("[0m") + E("[1;36;42m") + "a" + E("[0m") + E("[1;31;42m") + "b" +
         E("[0m") + E("[1;37;42m") + "c" + E("[0m") + E("[1;37;42m") + "d",
       "abcd"},
      {"@@", 15, 0,
       E("[1;37;42m") + E("[0m") + E("[1;36;42m") + E("[0m") + E("[1;37;42m"),
       ""},
      {"@a*@", 15, 0,
       E("[1;37;42m") + E("[0m") + E("[1;36;42m") + "a*" + E("[0m") + E("[1;37;42m"),
       "a"},
      {"*@a@", 14, 1,
       E("[1;33;42m") + E("[5;33;42m") + E("[0m") + E("[0;36;42m") + "a" + E("[0m") +
         E("[1;33;42m") + E("[5;33;42m"),
       "a"},
      {"%@a@", 3, 0,
       E("[0;36;42m") + E("[0m") + E("[1;36;42m") + E("[5;36;42m") + "a" + E("[0m") +
         E("[0;36;42m"),
       "a"},
      {"*%@a@", 3, 0,
       E("[0;36;42m") + E("[0m") + E("[5;36;42m") + "a" + E("[0m") + E("[0;36;42m"),
       "a"},
      {"%*~a~", 9, 1,
       E("[1;34;42m") + E("[5;34;42m") + E("[0m") + E("[5;34;42m") + "a" + E("[0m") +
         E("[1;34;42m") + E("[5;34;42m"),
       "a"},
      {"x%", 12, 1,
       E("[1;31;42m") + E("[5;31;42m") + "x%",
       "x%"},
      {"@a@b@c@", 7, 0,
       E("[0;37;42m") + E("[0m") + E("[1;36;42m") + "a" + E("[0m") + E("[0;37;42m") + "b" +
         E("[0m") + E("[1;36;42m") + "c" + E("[0m") + E("[0;37;42m"),
       "abc"},
      {"``", 2, 1,
       E("[5;32;42m") + E("[0m") + E("[1;32;42m") + E("[0m") + E("[5;32;42m"),
       ""},
      {"*`a`*", 0, 0,
       E("[0;30;42m") + E("[0m") + E("[0;32;42m") + "a" + E("[0m") + E("[0;30;42m") + "*",
       "a*"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool color : {true, false}) {
      Remote(true, color);
      ShowText(door, c.text,
               {.fg = c.fg, .bg = 2, .blink = c.blink, .row = 1, .col = 1, .codes = true});
      const std::string body = color ? c.colored : std::string(c.plain);
      EXPECT_EQ(platform.TakeSent(), E("[1;1f") + body + E("[0m")) << "colour " << color;
    }
  }
}

TEST_F(ShowTextTest, CodesOffShowsTheTextAsWritten) {
  Remote(true, true);
  ShowText(door, "%*@Hi@", {.row = 1, .col = 1});
  EXPECT_EQ(platform.TakeSent(), E("[1;1f") + E("[1;37;40m") + "%*@Hi@" + E("[0m"));
  EXPECT_EQ(door.curCol, 7);
}

TEST_F(ShowTextTest, NoCodesOnceLeavesRunsLiteralForOneCall) {
  Remote(true, true);
  door.noCodesOnce = true;
  ShowText(door, "@a@", {.row = 1, .col = 1, .codes = true});
  EXPECT_EQ(platform.TakeSent(), E("[1;1f") + E("[1;37;40m") + "@a@" + E("[0m"));
  EXPECT_FALSE(door.noCodesOnce);
  ShowText(door, "@a@", {.row = 1, .col = 1, .codes = true});
  EXPECT_EQ(platform.TakeSent(), E("[1;1f") + E("[1;37;40m") + E("[0m") + E("[1;36;40m") + "a" +
                                     E("[0m") + E("[1;37;40m") + E("[0m"));
}

TEST(StripColorCodes, RemovesPrefixGroupsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%*@Hi@ there", "@Hi@ there"}, {"*%@a@", "@a@"},   {"*@a@", "@a@"},
      {"%@a@", "@a@"},                {"50%", "50%"},     {"5*3", "5*3"},
      {"%%@a@", "%@a@"},              {"**@a@", "*@a@"},  {"%*", "%*"},
      {"a%*@", "a@"},                 {"", ""},           {"*", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripColorCodes(c.in), c.out) << c.in;
}

struct CentreCase {
  size_t length;
  int16_t expectedCol;
};

TEST_F(ShowTextTest, Centring) {
  Remote(true, false);
  const CentreCase cases[] = {{27, 26}, {80, 1}, {79, 1}, {78, 1}, {0, 40}, {81, 10}};
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.length);
    ShowText(door, std::string(c.length, 'x'), {.row = 3, .col = 10, .centre = true});
    EXPECT_EQ(platform.TakeSent(), E("[3;" + std::to_string(c.expectedCol) + "f") +
                                       std::string(c.length, 'x') + E("[0m"));
  }
  // The plain copy is what is centred: codes do not count.
  ShowText(door, "%*@Hi@", {.row = 3, .col = 10, .centre = true, .codes = true});
  EXPECT_EQ(platform.TakeSent(), E("[3;39f") + "Hi" + E("[0m"));
}

TEST_F(ShowTextTest, RowAndColumnAreClampedOrKept) {
  Remote(true, false);
  const struct {
    int16_t row, col;
    int16_t startRow, startCol;
    const char* position;
  } cases[] = {
      {30, 5, 1, 1, "[23;5f"},   {0, 5, 7, 1, "[7;5f"},   {4, 0, 1, 33, "[4;33f"},
      {-3, 90, 1, 1, "[1;80f"},  {0, 0, 12, 41, "[12;41f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    door.curRow = c.startRow;
    door.curCol = c.startCol;
    ShowText(door, "", {.row = c.row, .col = c.col});
    EXPECT_EQ(platform.TakeSent(), E(c.position) + E("[0m"));
  }
}

TEST_F(ShowTextTest, ColumnGrowsByThePlainLengthUpToEighty) {
  Remote(false, false);
  ShowText(door, std::string(75, 'x'), {.row = 1, .col = 10});
  EXPECT_EQ(door.curCol, 80);
  EXPECT_EQ(door.curRow, 1);
}

TEST_F(ShowTextTest, CaseConversionIsShown) {
  Remote(false, false);
  const struct {
    CaseMode mode;
    const char* result;
  } cases[] = {{CaseMode::kUpper, "HELLO @THERE@ \x84\x8e"},
               {CaseMode::kLower, "hello @there@ \x84\x8e"},
               {CaseMode::kAsWritten, "Hello @There@ \x84\x8e"}};
  for (const auto& c : cases) {
    // Code-page letters stay as they are.
    ShowText(door, "Hello @There@ \x84\x8e", {.caseMode = c.mode});
    EXPECT_EQ(platform.TakeSent(), c.result);
  }
}

TEST_F(ShowTextTest, BellGoesToTheCallerOnly) {
  Remote(false, false);
  ShowText(door, "Hi", {.bell = true});
  EXPECT_EQ(platform.TakeSent(), "Hi\a");
  EXPECT_EQ(Screen().Bells(), 0);
}

TEST_F(ShowTextTest, LineEndFollowsTheText) {
  Remote(false, false);
  ShowText(door, "Hi", {.row = 4, .col = 5, .lineEnd = true});
  EXPECT_EQ(platform.TakeSent(), "Hi\r\n");
  EXPECT_EQ(door.curRow, 5);
  EXPECT_EQ(door.curCol, 1);
}

TEST_F(ShowTextTest, LocalSessionSendsNothingAndHiddenDisplayDrawsNothing) {
  Remote(true, true);
  door.session.localMode = true;
  ShowText(door, "Hi", {.bell = true, .row = 2, .col = 2, .lineEnd = true});
  EXPECT_EQ(platform.sent, "");
  EXPECT_EQ(Cells(2, 2, 2), "Hi");

  door.session.localMode = false;
  door.session.localDisplayOn = false;
  ShowText(door, "Yo", {.row = 9, .col = 2});
  EXPECT_EQ(Cells(9, 2, 2), "  ");
  EXPECT_NE(platform.TakeSent().find("Yo"), std::string::npos);
}

// Texts of any length and any bytes: the tracked cursor stays on the text
// rows, the status rows are never written, one write per call.
TEST_F(ShowTextTest, AnyTextKeepsCursorAndScreenInRange) {
  Remote(true, true);
  door.session.nodeNumber = 1;
  StatusLine(door);
  const std::string bar24 = platform.Row(24), bar25 = platform.Row(25);

  std::vector<std::string> texts = {"",     "@",   "%",    "*",    "%*",  "*%@",
                                    "a%*",  "%*@", "@@",   "@@@",  std::string(81, 'y'),
                                    std::string(20000, '@'), std::string(3000, '%')};
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  texts.push_back(all);
  std::mt19937 rng(7);
  const std::string alphabet = "@^|{}~`*%ab \x1b[;0123456789mHJ\r\n\a\t";
  for (int i = 0; i < 200; ++i) {
    std::string t;
    const size_t length = rng() % 120;
    for (size_t k = 0; k < length; ++k) t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    for (bool centre : {false, true}) {
      platform.sends = 0;
      ShowText(door, t, {.fg = 14, .blink = true, .row = 23, .col = 79, .centre = centre,
                         .codes = true});
      ASSERT_EQ(platform.sends, 1);
      ASSERT_GE(door.curRow, 1);
      ASSERT_LE(door.curRow, 23);
      ASSERT_GE(door.curCol, 1);
      ASSERT_LE(door.curCol, 80);
    }
  }
  platform.TakeSent();
  EXPECT_EQ(platform.Row(24), bar24);
  EXPECT_EQ(platform.Row(25), bar25);
}

TEST_F(ShowTextTest, EmptyTextSendsPositionAndColourOnly) {
  Remote(true, true);
  ShowText(door, "", {.fg = 14, .bg = 4, .row = 6, .col = 7, .codes = true});
  EXPECT_EQ(platform.TakeSent(), E("[6;7f") + E("[1;33;41m") + E("[0m"));
  EXPECT_EQ(door.curCol, 7);
}

struct NewLinesCase {
  int16_t startRow;
  int count;
  const char* lastAnswer;
  int lineEnds;
  int16_t row;
};

TEST_F(ShowTextTest, NewLinesAtTheBottomRow) {
  Remote(true, true);
  const NewLinesCase cases[] = {
      {22, 3, "", 5, 23},  {22, 3, "\r", 3, 23}, {22, 3, "\r\r", 5, 23}, {22, 1, "", 1, 23},
      {5, 2, "", 2, 7},    {23, 1, "", 2, 23},   {23, 1, "\r", 1, 23},
  };
  for (const NewLinesCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.startRow << " x" << c.count << " '" << c.lastAnswer
                                    << "'");
    door.curRow = c.startRow;
    door.curCol = 40;
    door.lastAnswer = c.lastAnswer;
    NewLines(door, c.count);
    std::string expected;
    for (int i = 0; i < c.lineEnds; ++i) expected += "\r\n";
    EXPECT_EQ(platform.TakeSent(), expected);
    EXPECT_EQ(door.curRow, c.row);
    EXPECT_EQ(door.curCol, 1);
  }
}

TEST_F(ShowTextTest, NewLinesBelowOneDoesNothing) {
  Remote(true, true);
  door.curRow = 4;
  door.curCol = 40;
  for (int n : {0, -1, -32768}) NewLines(door, n);
  EXPECT_EQ(platform.sent, "");
  EXPECT_EQ(door.curRow, 4);
  EXPECT_EQ(door.curCol, 40);
}

TEST_F(ShowTextTest, NewLinesScrollOnlyTheTextWindow) {
  door.session.nodeNumber = 1;
  StatusLine(door);
  ShowText(door, "top", {.row = 1, .col = 1});
  ShowText(door, "bottom", {.row = 23, .col = 1});
  NewLines(door, 1);
  EXPECT_EQ(Cells(22, 1, 6), "bottom");
  EXPECT_EQ(Cells(23, 1, 6), "      ");
  EXPECT_EQ(Cells(24, 1, 1), "1");
}

TEST_F(ShowTextTest, CarrierCheckPointRunsTheArmedHandlerOnce) {
  Remote(true, true);
  int calls = 0;
  door.carrierHandler = [&] { ++calls; };
  ShowText(door, "before", {});
  EXPECT_EQ(calls, 0);

  platform.DropCarrierAfterBytes(2);
  ShowText(door, "unarmed", {});
  EXPECT_EQ(calls, 0);  // not armed: the event waits

  door.carrierHandlerArmed = true;
  ShowText(door, "armed", {});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(door.carrierHandlerArmed);
  ShowText(door, "again", {});
  EXPECT_EQ(calls, 1);
}

TEST(AnsiColorPair, TablesAndColourOff) {
  DoorSession s;
  s.colorOn = true;
  const struct {
    int fg, bg;
    const char* prefix;
    const char* suffix;
  } cases[] = {{0, 0, "[0;30;", "40m"},  {1, 1, "[0;34;", "44m"},  {2, 2, "[0;32;", "42m"},
               {3, 3, "[0;36;", "46m"},  {4, 4, "[0;31;", "41m"},  {5, 5, "[0;35;", "45m"},
               {6, 6, "[0;33;", "43m"},  {7, 7, "[0;37;", "47m"},  {8, 8, "[1;30;", "40m"},
               {9, 0, "[1;34;", "40m"},  {10, 0, "[1;32;", "40m"}, {11, 0, "[1;36;", "40m"},
               {12, 0, "[1;31;", "40m"}, {13, 0, "[1;35;", "40m"}, {14, 0, "[1;33;", "40m"},
               {15, 0, "[1;37;", "40m"}, {16, -1, "[1;37;", "40m"}, {-1, 99, "[1;37;", "40m"}};
  for (const auto& c : cases) {
    auto [prefix, suffix] = AnsiColorPair(s, c.fg, c.bg);
    EXPECT_EQ(prefix, E(c.prefix)) << c.fg;
    EXPECT_EQ(suffix, c.suffix) << c.bg;
  }
  s.colorOn = false;
  auto [prefix, suffix] = AnsiColorPair(s, 3, 4);
  EXPECT_EQ(prefix, E("[1;37;"));
  EXPECT_EQ(suffix, "40m");
}

}  // namespace
}  // namespace lintel
