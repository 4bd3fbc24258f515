#include "display/display_fixture.h"

namespace lintel {
namespace {

using ScreenOpsTest = DisplayTest;

TEST_F(ScreenOpsTest, ClearScreenForAnsiAndPlainCallers) {
  const struct {
    const char* name;
    bool ansi, color;
    std::string expected;
  } cases[] = {
      // The clear, and the cursor home (a VT-style terminal does not home on a clear).
      {"colour", true, true, E("[1;37;40m") + E("[2J") + E("[H")},
      {"monochrome", true, false, E("[1;37;40m") + E("[2J") + E("[H")},
      {"plain", false, false, "\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Remote(c.ansi, c.color);
    platform.sends = 0;
    door.curRow = 9;
    door.curCol = 33;
    ClearScreen(door);
    EXPECT_EQ(platform.TakeSent(), c.expected);
    EXPECT_EQ(platform.sends, 1);
    EXPECT_EQ(door.curRow, 1);
    EXPECT_EQ(door.curCol, 1);
  }
}

TEST_F(ScreenOpsTest, ClearScreenReducesTheBackground) {
  Remote(true, true);
  const struct {
    int16_t given, reduced;
  } cases[] = {{0, 0},  {7, 7},  {8, 0},  {12, 4}, {15, 7}, {16, 0}, {20, 4},
               {23, 7}, {24, 0}, {27, 3}, {31, 7}, {32, 0}, {40, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(ClearScreen(door, c.given), c.reduced);
    const char* suffix[] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
    EXPECT_EQ(platform.TakeSent(), E("[1;37;") + suffix[c.reduced] + E("[2J") + E("[H"));
    EXPECT_EQ(Screen().At(10, 10).attr, 0x0F | (c.reduced << 4));
  }
}

TEST_F(ScreenOpsTest, ClearScreenEmptiesTheTextAreaAndRedrawsTheStatusBar) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    Remote(ansi, ansi);
    door.session.nodeNumber = 4;
    door.helpShown = true;
    ShowText(door, "old text", {.row = 12, .col = 5});
    ClearScreen(door, 12);
    EXPECT_EQ(platform.Row(12), std::string(80, ' '));
    EXPECT_EQ(Screen().At(12, 5).attr, 0x4F);
    EXPECT_EQ(Cells(24, 1, 2), "4 ");
    EXPECT_EQ(Screen().At(25, 60).ch, 'H');
    EXPECT_FALSE(door.helpShown);
    EXPECT_EQ(Screen().CursorRow(), 1);
    EXPECT_EQ(Screen().CursorCol(), 1);
    EXPECT_EQ(Screen().WindowBottom(), 23);
  }
}

TEST_F(ScreenOpsTest, ClearScreenInALocalSessionSendsNothing) {
  ClearScreen(door, 1);
  EXPECT_EQ(platform.sent, "");
  EXPECT_EQ(Screen().At(3, 3).attr, 0x1F);
}

TEST_F(ScreenOpsTest, ClearScreenWithTheDisplayOffLeavesTheLocalScreen) {
  Remote(true, true);
  ShowText(door, "kept", {.row = 2, .col = 1});
  door.session.localDisplayOn = false;
  ClearScreen(door);
  EXPECT_EQ(Cells(2, 1, 4), "kept");
  EXPECT_EQ(Cells(24, 1, 2), "  ");
}

TEST_F(ScreenOpsTest, ClearToEolOutOfRangeDoesNothing) {
  Remote(true, true);
  ShowText(door, "abcdef", {.row = 1, .col = 1});
  ShowText(door, "ghijkl", {.row = 23, .col = 1});
  door.curRow = 7;
  door.curCol = 9;
  platform.TakeSent();
  const std::array<int16_t, 2> cases[] = {{24, 1}, {0, 1}, {1, 0}, {1, 81}, {-1, 5}, {25, 81}};
  for (const auto& c : cases) {
    ClearToEol(door, c[0], c[1], 0);
    EXPECT_EQ(platform.sent, "") << c[0] << "," << c[1];
  }
  EXPECT_EQ(Cells(1, 1, 6), "abcdef");
  EXPECT_EQ(Cells(23, 1, 6), "ghijkl");
  EXPECT_EQ(door.curRow, 7);
  EXPECT_EQ(door.curCol, 9);
}

TEST_F(ScreenOpsTest, ClearToEolForARemoteCaller) {
  Remote(true, true);
  door.session.nodeNumber = 1;
  StatusLine(door);
  ShowText(door, "above", {.row = 22, .col = 1});
  ShowText(door, "0123456789", {.row = 23, .col = 1});
  platform.TakeSent();
  ClearToEol(door, 23, 4, 1);
  const std::string position = E("[23;4f") + E("[0;30;40m") + E("[0m");
  EXPECT_EQ(platform.TakeSent(), position + E("[1;37;44m") + E("[0K") + position);
  EXPECT_EQ(door.curRow, 23);
  EXPECT_EQ(door.curCol, 4);
  EXPECT_EQ(Cells(23, 1, 10), "012       ");
  EXPECT_EQ(Screen().At(23, 4).attr, 0x1F);
  EXPECT_EQ(Cells(22, 1, 5), "above");  // nothing scrolled
  EXPECT_EQ(Cells(24, 1, 1), "1");
  EXPECT_EQ(Screen().CursorRow(), 23);
  EXPECT_EQ(Screen().CursorCol(), 4);
}

// The clear sequence goes out whatever the caller's terminal takes; only the
// positioning around it follows the terminal.
TEST_F(ScreenOpsTest, ClearToEolSendsItsSequenceToEveryKindOfCaller) {
  const struct {
    const char* name;
    bool ansi, color;
    std::string expected;
  } cases[] = {
      {"colour", true, true,
       E("[5;3f") + E("[0;30;40m") + E("[0m") + E("[1;37;46m") + E("[0K") + E("[5;3f") +
           E("[0;30;40m") + E("[0m")},
      {"monochrome", true, false,
       E("[5;3f") + E("[0m") + E("[1;37;40m") + E("[0K") + E("[5;3f") + E("[0m")},
      {"plain", false, false, E("[1;37;40m") + E("[0K")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Remote(c.ansi, c.color);
    door.curRow = 9;
    door.curCol = 30;
    ClearToEol(door, 5, 3, 3);
    EXPECT_EQ(platform.TakeSent(), c.expected);
    EXPECT_EQ(door.curRow, 5);
    EXPECT_EQ(door.curCol, 3);
  }
}

TEST_F(ScreenOpsTest, ClearToEolInALocalSessionKeepsTheTrackedCursor) {
  ShowText(door, "0123456789", {.row = 3, .col = 1});
  door.curRow = 8;
  door.curCol = 20;
  ClearToEol(door, 3, 6, 0);
  EXPECT_EQ(platform.sent, "");
  EXPECT_EQ(Cells(3, 1, 10), "01234     ");
  EXPECT_EQ(door.curRow, 8);
  EXPECT_EQ(door.curCol, 20);
  EXPECT_EQ(Screen().CursorRow(), 8);
  EXPECT_EQ(Screen().CursorCol(), 20);
}

TEST_F(ScreenOpsTest, SaveScreenCopiesEveryCell) {
  ShowText(door, "@cell@", {.row = 2, .col = 3, .codes = true});
  const SavedScreen saved = SaveScreen(door);
  EXPECT_EQ(saved[1 * 80 + 2], 'c' | (0x0B << 8));
  EXPECT_EQ(saved[0], ' ' | (0x07 << 8));
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const Cell& cell = Screen().At(row, col);
      ASSERT_EQ(saved[(row - 1) * 80 + (col - 1)], cell.ch | (cell.attr << 8));
    }
}

}  // namespace
}  // namespace lintel
