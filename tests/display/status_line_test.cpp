#include "display/display_fixture.h"

namespace lintel {
namespace {

// A caller on node 3 who logged on at 09:00; the door started at 09:05 and
// the clock stands at 09:05:07.
class StatusLineTest : public DisplayTest {
 protected:
  StatusLineTest() {
    DoorSession& s = door.session;
    s.localMode = false;
    s.nodeNumber = 3;
    s.connectSpeed = "14400";
    s.errorCorrected = true;
    s.userName = "JANE CALLER";
    s.doorTitle = "OMBRAL VEND FOR TRIBBS";
    s.doorVersion = "v4.5";
    s.dropFileKind = kTribbsSys;
    s.sysopFlag = "X";
    s.loginTime = "09:00";
    s.loginMinute = 540;
    s.doorStartMinute = 545;
    s.minutesLeftAtEntry = 60;
    s.lastCallDate = "01-30-94";
    s.securityLevel = 20;
    s.timesOn = 42;
    s.uploads = 3;
    s.downloads = 17;
  }

  // A row of the bar as text, with the given pieces at their columns.
  static std::string Bar(std::initializer_list<std::pair<int, std::string>> pieces) {
    std::string row(80, ' ');
    for (const auto& [col, text] : pieces) row.replace(static_cast<size_t>(col - 1), text.size(), text);
    return row;
  }
};

TEST_F(StatusLineTest, DrawsBothRowsFromTheSessionRecord) {
  door.curRow = 6;
  door.curCol = 12;
  door.helpShown = true;
  StatusLine(door);
  EXPECT_EQ(platform.Row(24), Bar({{1, "3 (14400E) JANE CALLER"},
                                   {26, "OMBRAL VEND FOR TRIBBSv4.5"},
                                   {71, "  5"},
                                   {75, "09:00"}}));
  EXPECT_EQ(platform.Row(25), Bar({{1, "G"},
                                   {3, "(01-30-94)  "},
                                   {15, "Sec(0)=20"},
                                   {27, "Times On=42  Up:Dn=3:17"},
                                   {60, "HOME=Help"},
                                   {71, " 60"},
                                   {75, "09:05"}}));
  EXPECT_EQ(Screen().At(24, 1).attr, 0x4E);  // node: yellow on red, with its blank
  EXPECT_EQ(Screen().At(24, 2).attr, 0x4E);
  for (int col = 3; col <= 80; ++col) ASSERT_EQ(Screen().At(24, col).attr, 0x70) << col;
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(Screen().At(25, col).attr, 0x70) << col;
  EXPECT_FALSE(door.helpShown);
  EXPECT_EQ(Screen().WindowTop(), 1);
  EXPECT_EQ(Screen().WindowBottom(), 23);
  EXPECT_EQ(Screen().Attribute(), 0x0F);
  EXPECT_EQ(Screen().CursorRow(), 6);
  EXPECT_EQ(Screen().CursorCol(), 12);
  EXPECT_TRUE(Screen().CursorShown());
  EXPECT_EQ(platform.sent, "");  // never reaches the caller
}

TEST_F(StatusLineTest, SpeedMarkAndNodeWidth) {
  const struct {
    bool localMode, errorCorrected;
    int16_t node;
    const char* start;
  } cases[] = {
      {false, true, 3, "3 (14400E) JANE"},
      {false, false, 3, "3 (14400) JANE"},
      {true, true, 3, "3 (14400) JANE"},
      {false, false, 12, "12(14400) JANE"},
  };
  for (const auto& c : cases) {
    door.session.localMode = c.localMode;
    door.session.errorCorrected = c.errorCorrected;
    door.session.nodeNumber = c.node;
    StatusLine(door);
    EXPECT_EQ(platform.Row(24).substr(0, std::string_view(c.start).size()), c.start);
  }
}

TEST_F(StatusLineTest, MinutesAreRightAlignedToColumn73) {
  const struct {
    int16_t value;
    const char* used;  // columns 70..73
  } cases[] = {{5, "   5"}, {42, "  42"}, {999, " 999"}, {1000, "1000"}, {1439, "1439"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // minutesUsed comes from the clock: log-on that many minutes before 09:05.
    door.session.loginMinute = static_cast<int16_t>((545 - c.value + 1440) % 1440);
    door.session.minutesLeftAtEntry = c.value;
    StatusLine(door);
    EXPECT_EQ(door.session.minutesUsed, c.value);
    EXPECT_EQ(door.session.minutesLeft, c.value);
    EXPECT_EQ(Cells(24, 70, 4), c.used);
    EXPECT_EQ(Cells(25, 70, 4), c.used);
    EXPECT_EQ(Cells(24, 74, 2), " 0");
    EXPECT_EQ(Cells(25, 74, 2), " 0");
  }
}

TEST_F(StatusLineTest, TimesOnPatterns) {
  const struct {
    int16_t timesOn;
    const char* shown;
  } cases[] = {{7, "Times On= 7   Up:Dn=3:17"}, {0, "Times On= 0   Up:Dn=3:17"},
               {42, "Times On=42  Up:Dn=3:17"}, {100, "Times On=100  Up:Dn=3:17"},
               {999, "Times On=999  Up:Dn=3:17"}, {1000, "Times On=1,000  Up:Dn=3:17"},
               {9999, "Times On=9,999  Up:Dn=3:17"}, {12345, "Times On=12,345  Up:Dn=3:17"},
               {32767, "Times On=32,767  Up:Dn=3:17"}, {-3, "Times On=-3   Up:Dn=3:17"}};
  for (const auto& c : cases) {
    door.session.timesOn = c.timesOn;
    StatusLine(door);
    const std::string shown = c.shown;
    EXPECT_EQ(Cells(25, 27, static_cast<int>(shown.size()) + 1), shown + " ") << c.timesOn;
  }
}

TEST_F(StatusLineTest, TitleAfterTwoBlanksWhenItWouldOverlapTheName) {
  const struct {
    const char* name;
    int titleCol;
  } cases[] = {
      {"JANE CALLER", 26},  // centred: (79 - 26) / 2
      {"A CALLER WITH A VERY LONG NAME", 44},  // the name ends in column 41
      {"FIFTEEN LETTERS", 29},  // the name ends in column 26
      {"FOURTEEN CHARS", 26},   // the name ends in column 25: the title follows at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    door.session.userName = c.name;
    StatusLine(door);
    const std::string row = platform.Row(24);
    EXPECT_EQ(row.find("OMBRAL"), static_cast<size_t>(c.titleCol - 1));
  }
  door.session.userName = "A CALLER WITH A VERY LONG NAME";
  StatusLine(door);
  EXPECT_EQ(Cells(24, 38, 4), "NAME");
  EXPECT_EQ(Cells(24, 42, 3), "  O");
}

TEST_F(StatusLineTest, OverlongTextsStayOnTheirRow) {
  door.session.userName = std::string(200, 'N');
  door.session.doorTitle = std::string(100, 'T');
  door.session.lastCallDate = std::string(90, 'D');
  door.session.loginTime = "09:00:00:00";
  door.curRow = 23;
  door.curCol = 1;
  StatusLine(door);
  EXPECT_EQ(platform.Row(24).substr(0, 10), "3 (14400E)");
  EXPECT_EQ(Cells(24, 75, 6), "09:00:");
  EXPECT_EQ(Cells(25, 1, 4), "G (D");
  EXPECT_EQ(platform.Row(23), std::string(80, ' '));
}

TEST_F(StatusLineTest, SysopFlagOnlyForThePcboardKinds) {
  const struct {
    DropFileKind kind;
    char shown;
    uint8_t attr;
  } cases[] = {{kPcboardSys, 'X', 0xF0}, {kUsersSys, 'X', 0xF0}, {kDoorSys, ' ', 0x70},
               {kTribbsSys, ' ', 0x70}, {kNoDropFile, ' ', 0x70}};
  for (const auto& c : cases) {
    door.session.dropFileKind = c.kind;
    StatusLine(door);
    EXPECT_EQ(Screen().At(24, 74).ch, c.shown) << static_cast<int>(c.kind);
    EXPECT_EQ(Screen().At(24, 74).attr, c.attr) << static_cast<int>(c.kind);
    EXPECT_EQ(Cells(24, 75, 5), "09:00");
  }
}

TEST_F(StatusLineTest, PlainCallerShowsA) {
  door.session.ansiOn = false;
  StatusLine(door);
  EXPECT_EQ(Screen().At(25, 1).ch, 'A');
}

TEST_F(StatusLineTest, DisplayOffDrawsNothingButRefreshesTheTime) {
  door.session.localDisplayOn = false;
  platform.SetTime(1994, 1, 31, 9, 25, 0);
  StatusLine(door);
  EXPECT_EQ(door.session.nowMinute, 565);
  EXPECT_EQ(door.session.minutesInDoor, 20);
  EXPECT_EQ(door.session.minutesUsed, 25);
  EXPECT_EQ(door.session.minutesLeft, 40);
  EXPECT_EQ(platform.Row(24), std::string(80, ' '));
  EXPECT_EQ(platform.Row(25), std::string(80, ' '));
}

TEST_F(StatusLineTest, AfterMidnightMinutesKeepCountingAndLeftStopsAtZero) {
  DoorSession& s = door.session;
  s.loginMinute = 23 * 60 + 40;
  s.doorStartMinute = 23 * 60 + 50;
  s.minutesLeftAtEntry = 30;
  platform.SetTime(1994, 2, 1, 0, 5, 0);
  StatusLine(door);
  EXPECT_EQ(Cells(24, 71, 3), " 25");
  EXPECT_EQ(Cells(25, 71, 3), " 15");
  EXPECT_EQ(Cells(25, 75, 5), "00:05");
  platform.SetTime(1994, 2, 1, 1, 0, 0);
  StatusLine(door);
  EXPECT_EQ(s.minutesLeft, 0);
  EXPECT_EQ(Cells(25, 71, 3), "  0");
}

TEST_F(StatusLineTest, HelpBarForEachKindAndItsMarks) {
  const std::string arrows = " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
                             "\x1b = Subtract Level ";
  const std::string pcboard =
      "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-";
  const struct {
    DropFileKind kind;
    bool printer, page, alarm;
    std::string row24, marks;
  } cases[] = {
      {kTribbsSys, false, false, false, arrows, "NNN"},
      {kDoorSys, true, false, true, arrows, "YNY"},
      {kPcboardSys, false, true, false, pcboard, "NYN"},
      {kUsersSys, true, true, true, pcboard, "YYY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    DoorSession& s = door.session;
    s.dropFileKind = c.kind;
    s.printerOn = c.printer;
    s.pageBellOn = c.page;
    s.callerAlarmOn = c.alarm;
    door.helpShown = false;
    door.curRow = 4;
    door.curCol = 7;
    ToggleHelpLine(door);
    EXPECT_TRUE(door.helpShown);
    EXPECT_EQ(platform.Row(24), Bar({{1, "3 " + c.row24}}));
    std::string row25 =
        "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat";
    row25[11] = c.marks[0];
    row25[23] = c.marks[1];
    row25[46] = c.marks[2];
    EXPECT_EQ(platform.Row(25), Bar({{1, row25}}));
    EXPECT_EQ(Screen().At(24, 1).attr, 0x4E);
    EXPECT_EQ(Screen().At(24, 5).attr, 0x70);
    EXPECT_EQ(Screen().WindowBottom(), 23);
    EXPECT_EQ(Screen().CursorRow(), 4);
    EXPECT_EQ(Screen().CursorCol(), 7);
  }
}

TEST_F(StatusLineTest, HelpBarTogglesBackToTheStatusBar) {
  ToggleHelpLine(door);
  ASSERT_TRUE(door.helpShown);
  ToggleHelpLine(door);
  EXPECT_FALSE(door.helpShown);
  EXPECT_EQ(Cells(25, 60, 9), "HOME=Help");
}

TEST_F(StatusLineTest, HelpBarWithTheDisplayOffOnlyFlips) {
  door.session.localDisplayOn = false;
  ToggleHelpLine(door);
  EXPECT_TRUE(door.helpShown);
  EXPECT_EQ(platform.Row(24), std::string(80, ' '));
  ToggleHelpLine(door);
  EXPECT_FALSE(door.helpShown);
  EXPECT_EQ(platform.Row(25), std::string(80, ' '));
}

}  // namespace
}  // namespace lintel
