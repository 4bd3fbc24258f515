/*
 * Checks that DOOR.SYS is read into the session field by field and goes back with only the changed
 * values replaced. The tests share one 52-line fixture: they alter some of its lines, read the
 * result, perhaps change the session, and compare what WriteBack returns with the lines that went
 * in. A field still holding what was read returns as its original text, even where the session has
 * it trimmed, upper-cased or cut to a limit. Files shorter or longer than 52 lines must keep their
 * length. StartAt comes before Read, because the door's start time feeds the log-on time and the
 * minutes left.
 */
#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kFixture = {
    "COM2:",           // 1 port
    "19200",           // 2 caller's speed
    "8",               // 3 data bits
    "3",               // 4 node
    "38400",           // 5 DTE speed
    "Y",               // 6 screen
    "N",               // 7 printer
    "Y",               // 8 page bell
    "N",               // 9 caller alarm
    "John Doe",        // 10 name
    "Springfield",     // 11 city
    "555-1212",        // 12 home phone
    "555-3434",        // 13 data phone
    "SECRET",          // 14 password
    "30",              // 15 level
    "12",              // 16 times on
    "01/15/94",        // 17 last call
    "3600",            // 18 seconds left
    "60",              // 19 minutes left
    "GR",              // 20 graphics
    "24",              // 21 page length
    "N",               // 22 expert
    "1,2,3   ",        // 23 conferences, trailing blanks kept
    "2",               // 24 conference exited
    "12/31/99",        // 25 expiry
    "7",               // 26 user record
    "Z",               // 27 protocol
    "4",               // 28 uploads
    "9",               // 29 downloads
    "100",             // 30 K today
    "4294967295",      // 31 daily limit, "unlimited"
    "02/03/70",        // 32 birth date
    "C:\\BBS\\",       // 33 path
    "C:\\BBS\\GEN\\",  // 34 path
    "Jane Sysop",      // 35 sysop
    "JD",              // 36 alias
    "02:00",           // 37 event
    "Y",               // 38 error-correcting
    "Y",               // 39 ANSI
    "N",               // 40 record locking
    "7",               // 41 colour
    "0",               // 42 time credits
    "01/14/94",        // 43 new-files scan
    "13:55",           // 44 time of call
    "10:00",           // 45 time of last call
    "99",              // 46 daily files
    "1",               // 47 files today
    "200",             // 48 K up
    "300",             // 49 K down
    "A comment",       // 50 comment
    "5",               // 51 doors opened
    "6",               // 52 messages
};

class DoorSys : public DropFileTest {};

TEST_F(DoorSys, MapsEveryLine) {
  StartAt(14, 0);
  Read("DOOR.SYS", kFixture);
  EXPECT_EQ(s.dropFileKind, lintel::kDoorSys);
  EXPECT_EQ(s.comPortName, "COM2:");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.connectSpeed, "19200");
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.portSpeed, "38400");
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_FALSE(s.printerOn);
  EXPECT_TRUE(s.pageBellOn);
  EXPECT_FALSE(s.callerAlarmOn);
  EXPECT_EQ(s.userName, "John Doe");
  EXPECT_EQ(s.city, "Springfield");
  EXPECT_EQ(s.homePhone, "555-1212");
  EXPECT_EQ(s.dataPhone, "555-3434");
  EXPECT_EQ(s.password, "SECRET");
  EXPECT_EQ(s.securityLevel, 30);
  EXPECT_EQ(s.timesOn, 12);
  EXPECT_EQ(s.lastCallDate, "01-15-94");
  EXPECT_EQ(s.minutesLeftAtEntry, 60);
  EXPECT_EQ(s.graphicsMode, "GR");
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_EQ(s.expiryDate, "12/31/99");
  EXPECT_EQ(s.userRecord, 7);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.protocol, "Z");
  EXPECT_EQ(s.uploads, 4);
  EXPECT_EQ(s.downloads, 9);
  EXPECT_EQ(s.dailyDownloadK, 100);
  // 4294967295 does not fit a signed 32-bit field and is held at the maximum, 2147483647.
  EXPECT_EQ(s.dailyDownloadLimitK, INT32_MAX);
  EXPECT_EQ(s.birthDate, "02/03/70");
  EXPECT_EQ(s.alias, "JD");
  EXPECT_EQ(s.eventTime, "02:00");
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.lastScanDate, "01/14/94");
  EXPECT_EQ(s.loginTime, "13:55");
  // Minutes since midnight: 13:55 is 835.
  EXPECT_EQ(s.loginMinute, 13 * 60 + 55);
  EXPECT_EQ(s.filesToday, 1);
  EXPECT_EQ(s.uploadK, 200);
  EXPECT_EQ(s.downloadK, 300);
  EXPECT_EQ(s.userComment, "A comment");
  EXPECT_FALSE(s.ansiOn);
}

// Only what the session changed: the level, the expiry, the minutes left
// and the seconds left with them (line 18 agrees with line 19). The last
// call date keeps its form.
TEST_F(DoorSys, ASessionComesBackWithWhatItChanged) {
  StartAt(14, 0);
  Read("DOOR.SYS", kFixture);
  // With no time passed and nothing changed, the whole file must come back identical. This is the
  // baseline for the changes below.
  EXPECT_EQ(WriteBack("DOOR.SYS", 0), kFixture);
  s.securityLevel = 99;
  s.expiryDate = "06/30/95";
  // 60 minutes at entry, 12 in the door: 48.
  EXPECT_EQ(WriteBack("DOOR.SYS", 12),
            With(kFixture, {{15, "99"}, {18, "2880"}, {19, "48"}, {25, "06/30/95"}}));
  // Bonus minutes: both lines get them.
  s.doorTimeAdjust = -30;
  EXPECT_EQ(WriteBack("DOOR.SYS", 12)[17], "4680");
  // Seconds that held no number stay as they were.
  s = DoorSession{};
  // The new session has lost its start minute, so StartAt has to run again after the reset and
  // before the reader.
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{18, "none"}}));
  EXPECT_EQ(WriteBack("DOOR.SYS", 12), With(kFixture, {{18, "none"}, {19, "48"}}));
}

// Trimming applies to the session's value only. The writer returns the original text, blanks
// included, until the value itself changes.
TEST_F(DoorSys, BlanksAroundValuesAreRemovedKeptLinesStayAsRead) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines[9] = "  John Doe  ";
  lines[14] = " 30 ";
  Read("DOOR.SYS", lines);
  EXPECT_EQ(s.userName, "John Doe");
  EXPECT_EQ(s.securityLevel, 30);
  auto back = WriteBack("DOOR.SYS", 0);
  EXPECT_EQ(back[9], "  John Doe  ");  // unchanged: byte for byte
  EXPECT_EQ(back[14], " 30 ");
  EXPECT_EQ(back[22], "1,2,3   ");
  // Once the level differs from what was read, the line is written anew and the blanks around the
  // old number go with it.
  s.securityLevel = 40;
  EXPECT_EQ(WriteBack("DOOR.SYS", 0)[14], "40");
}

struct PortCase {
  std::string line1;
  int16_t comPort;
  std::string connectSpeed;
  std::string written1;
  friend std::ostream& operator<<(std::ostream& o, const PortCase& c) {
    return o << "line 1 '" << c.line1 << "'";
  }
};

class DoorSysPorts : public DropFileTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DoorSysPorts, PortRule) {
  const PortCase& c = GetParam();
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{1, c.line1}}));
  EXPECT_EQ(s.comPort, c.comPort);
  EXPECT_EQ(s.connectSpeed, c.connectSpeed);
  auto back = WriteBack("DOOR.SYS", 0);
  // The line returns in its own spelling, with or without the colon and in its own case, not
  // rebuilt from the port number.
  EXPECT_EQ(back[0], c.written1);
  EXPECT_EQ(back[1], "19200");  // line 2 as read, also for a local session
}

// Ports 1 to 15 are accepted, so COM15: keeps 19200 while COM16: and COM0: give port 0 and a local
// session. The word LOCAL in either case and an empty line end the same way.
INSTANTIATE_TEST_SUITE_P(Cases, DoorSysPorts,
                         ::testing::Values(PortCase{"COM2:", 2, "19200", "COM2:"},
                                           PortCase{"COM1", 1, "19200", "COM1"},
                                           PortCase{"COM15:", 15, "19200", "COM15:"},
                                           PortCase{"COM16:", 0, "LOCAL", "COM16:"},
                                           PortCase{"COM0:", 0, "LOCAL", "COM0:"},
                                           PortCase{"LOCAL", 0, "LOCAL", "LOCAL"},
                                           PortCase{"local", 0, "LOCAL", "local"},
                                           PortCase{"", 0, "LOCAL", ""}));

struct GraphicsCase {
  std::string line20;
  std::string graphicsMode;
  bool colorOn;
  friend std::ostream& operator<<(std::ostream& o, const GraphicsCase& c) {
    return o << "line 20 '" << c.line20 << "'";
  }
};

class DoorSysGraphics : public DropFileTest, public ::testing::WithParamInterface<GraphicsCase> {};

TEST_P(DoorSysGraphics, UpperCasedAndWrittenBackAsRead) {
  const GraphicsCase& c = GetParam();
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{20, c.line20}}));
  EXPECT_EQ(s.graphicsMode, c.graphicsMode);
  EXPECT_EQ(s.colorOn, c.colorOn);
  EXPECT_EQ(WriteBack("DOOR.SYS", 0)[19], c.line20);  // as read
}

// Lower-case "gr" turns colour on just as "GR" does. NG and an empty line leave it off.
INSTANTIATE_TEST_SUITE_P(Cases, DoorSysGraphics,
                         ::testing::Values(GraphicsCase{"gr", "GR", true},
                                           GraphicsCase{"RIP", "RIP", true},
                                           GraphicsCase{"NG", "NG", false},
                                           GraphicsCase{"", "", false}));

// A short or padded file: the changes are applied to the full fixture first, then the result is
// cut to linesInFile. linesWritten is the length expected back.
struct ShortFormCase {
  // Also becomes part of the test's name through the generator below, so it must be unique and
  // hold only letters and digits.
  const char* name;
  size_t linesInFile;
  std::vector<std::pair<int, std::string>> changes;
  size_t linesWritten;
  friend std::ostream& operator<<(std::ostream& o, const ShortFormCase& c) { return o << c.name; }
};

// Lines 33 (or 34) to 52 left empty: the short forms padded to 52 lines.
std::vector<std::pair<int, std::string>> EmptyFrom(int first) {
  std::vector<std::pair<int, std::string>> changes;
  for (int line = first; line <= 52; ++line) changes.push_back({line, line % 2 ? "" : " "});
  return changes;
}
const auto kEmptyFrom33 = EmptyFrom(33);
const auto kEmptyFrom34 = EmptyFrom(34);

class DoorSysShortForms : public DropFileTest,
                          public ::testing::WithParamInterface<ShortFormCase> {};

TEST_P(DoorSysShortForms, ComeBackWithTheirLength) {
  const ShortFormCase& c = GetParam();
  StartAt(14, 0);
  auto lines = kFixture;
  for (const auto& [line, text] : c.changes) lines[static_cast<size_t>(line - 1)] = text;
  lines.resize(c.linesInFile);
  Read("DOOR.SYS", lines);
  auto back = WriteBack("DOOR.SYS", 0);
  // Stops the test on a wrong length, since the loop below compares only the lines both files have
  // and would not notice missing or surplus ones.
  ASSERT_EQ(back.size(), c.linesWritten);
  for (size_t i = 0; i < std::min(lines.size(), back.size()); ++i)
    EXPECT_EQ(back[i], lines[i]) << "line " << i + 1;
}

// A file cut at 31, 32 or 33 lines returns with that length, and one padded to 52 stays at 52.
// Empty lines within the 52 must not be taken for the end of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorSysShortForms,
    ::testing::Values(ShortFormCase{"Full", 52, {}, 52}, ShortFormCase{"Lines31", 31, {}, 31},
                      ShortFormCase{"Lines32", 32, {}, 32}, ShortFormCase{"Lines33", 33, {}, 33},
                      ShortFormCase{"Lines33To52Empty", 52, kEmptyFrom33, 52},
                      ShortFormCase{"Lines34To52Empty", 52, kEmptyFrom34, 52},
                      // An empty path does not cut off what the BBS wrote after it.
                      ShortFormCase{"EmptyLine33", 52, {{33, ""}}, 52},
                      ShortFormCase{"EmptyLine34", 52, {{34, " "}}, 52},
                      ShortFormCase{"PaddedTo52", 52, {{36, ""}, {50, ""}}, 52}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterized fixture, so it must not call GetParam, which has a value
// only in a TEST_P.
TEST_F(DoorSysShortForms, ThirtyOneLinesReadAsEmptyAndZero) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines.resize(31);
  Read("DOOR.SYS", lines);
  EXPECT_EQ(s.birthDate, "");
  EXPECT_EQ(s.alias, "");
  EXPECT_EQ(s.filesToday, 0);
  EXPECT_EQ(s.uploadK, 0);
  // No time of call: the door's start.
  EXPECT_EQ(s.loginTime, "14:00");
  EXPECT_EQ(s.loginMinute, 14 * 60);
  EXPECT_EQ(WriteBack("DOOR.SYS", 0), lines);
}

TEST_F(DoorSys, LinesAfterTheFiftySecondGoBackUnchanged) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines[32] = "";  // a short-form marker that lines past 52 override
  lines.push_back("extra 53");
  lines.push_back("  extra 54  ");
  Read("DOOR.SYS", lines);
  auto back = WriteBack("DOOR.SYS", 0);
  // The 52 known lines and the two extra ones. The assertion also guards the indexing below, which
  // would run past a shorter vector.
  ASSERT_EQ(back.size(), 54u);
  EXPECT_EQ(back[52], "extra 53");
  EXPECT_EQ(back[53], "  extra 54  ");
}

TEST_F(DoorSys, BlankPaddingPastTheFiftySecondLineStays) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines.resize(31);
  lines.resize(60);  // a 31-line form padded with blank lines
  Read("DOOR.SYS", lines);
  EXPECT_EQ(WriteBack("DOOR.SYS", 0), lines);
}

TEST_F(DoorSys, LastCallDateReadWithHyphensComesBackInItsOwnForm) {
  struct Case {
    std::string line17, lastCallDate;
  } cases[] = {
      {"12/24/93", "12-24-93"},
      {"12-24-93", "12-24-93"},
      {"12/24/1993", "12-24-19"},
      {"", ""},  // no date stays no date
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    Read("DOOR.SYS", With(kFixture, {{17, c.line17}}));
    EXPECT_EQ(s.lastCallDate, c.lastCallDate) << c.line17;
    EXPECT_EQ(WriteBack("DOOR.SYS", 0)[16], c.line17);
  }
}

TEST_F(DoorSys, UserRecordOneIsTheSysop) {
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{26, "1"}}));
  EXPECT_TRUE(s.isSysop);
}

// Each number is cut to its field's maximum, so 70000 becomes node 32767. The session then no
// longer holds the file's number, and the writer has to compare against the value as it was read
// to see that nothing changed.
TEST_F(DoorSys, NumbersTooLargeForTheirFieldComeBackAsRead) {
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{28, "99999999999"}, {4, "70000"}, {52, "4294967295"}}));
  EXPECT_EQ(s.uploads, INT32_MAX);
  EXPECT_EQ(s.nodeNumber, INT16_MAX);
  auto back = WriteBack("DOOR.SYS", 0);
  EXPECT_EQ(back[30], "4294967295");
  EXPECT_EQ(back[27], "99999999999");
  EXPECT_EQ(back[3], "70000");
  EXPECT_EQ(back[51], "4294967295");
}

// The counterpart of the test above: keeping an oversized number must not swallow a real change.
TEST_F(DoorSys, ChangedFieldIsWrittenEvenWhenTheFileHeldMore) {
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{15, "5000000000"}}));
  EXPECT_EQ(s.securityLevel, INT32_MAX);
  s.securityLevel = 100;
  EXPECT_EQ(WriteBack("DOOR.SYS", 0)[14], "100");
}

// The pm suffix adds twelve hours, so 01:50pm is minute 830. The line itself goes back in its
// twelve-hour form.
TEST_F(DoorSys, TwelveHourTimeOfCall) {
  StartAt(14, 0);
  Read("DOOR.SYS", With(kFixture, {{44, "01:50pm"}}));
  EXPECT_EQ(s.loginMinute, 13 * 60 + 50);
  EXPECT_EQ(WriteBack("DOOR.SYS", 0)[43], "01:50pm");
}

}  // namespace
}  // namespace lintel::testing
