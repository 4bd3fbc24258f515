// DOOR32.SYS as the hosts write it: each line's forms, WWIV's seconds,
// missing and damaged lines, LF line ends; never written back.
#include "drop_file_test.h"

namespace lintel::testing {
namespace {

// Synchronet's socket door.
const std::vector<std::string> kFixture = {
    "2",                   // 1 comm type
    "7",                   // 2 socket handle
    "115200",              // 3 baud
    "Synchronet 3.20",     // 4 host
    "12",                  // 5 user record
    "John Doe",            // 6 real name
    "Johnny",              // 7 alias
    "40",                  // 8 level
    "50",                  // 9 minutes left
    "1",                   // 10 emulation
    "3",                   // 11 node
};

// Ends every line with a bare LF, where CrLf from the shared header uses CR LF, so tests that
// build their bytes with it run the reader on files with Unix line ends.
std::string Lf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class Door32Sys : public DropFileTest {};

// The fixture's lines are read under a lower-case name with LF ends, so kind selection and line
// splitting are checked along with the mapping.
TEST_F(Door32Sys, MapsEveryLineAndIsNeverWritten) {
  StartAt(14, 0);
  s.bbsName = "Ombral Point BBS";
  const std::string bytes = Lf(kFixture);
  Read("door32.sys", bytes);
  EXPECT_EQ(s.dropFileKind, kDoor32Sys);
  EXPECT_EQ(s.lineHandle, 7);
  EXPECT_EQ(s.connectSpeed, "115200");
  EXPECT_EQ(s.portSpeed, "115200");
  EXPECT_EQ(s.userRecord, 12);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.userName, "John Doe");
  EXPECT_EQ(s.firstName, "");  // start-up takes it from the name
  EXPECT_EQ(s.alias, "Johnny");
  EXPECT_EQ(s.securityLevel, 40);
  EXPECT_EQ(s.minutesLeftAtEntry, 50);
  EXPECT_TRUE(s.ansiOn);
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_FALSE(s.localMode);
  // What the file does not carry takes the local values; the BBS's name
  // stays the configuration's.
  EXPECT_EQ(s.bbsName, "Ombral Point BBS");
  EXPECT_EQ(s.timesOn, 1);
  EXPECT_EQ(s.loginTime, "14:00");
  // The file has no last call, so the date is the one StartAt put on the clock, 30 January 1994,
  // as six digits without separators.
  EXPECT_EQ(s.lastCallDate, "013094");
  EXPECT_TRUE(s.localDisplayOn);

  // A changed level and ten elapsed minutes would give a writer something to update, so the false
  // result and the identical bytes show that this kind is not written at all.
  s.securityLevel = 90;
  platform.SetTime(1994, 1, 30, 14, 10, 0);
  EXPECT_FALSE(WriteDropFile(platform, s));
  EXPECT_EQ(platform.ReadFile("door32.sys"), bytes);
}

// One damaged or varied file with the full set of values expected from it. The fields that a
// change does not touch are listed too, so a change that leaks into a neighbouring field fails the
// case.
struct LineCase {
  std::string what;
  std::vector<std::pair<int, std::string>> changes;  // lines of the fixture replaced
  int32_t handle;
  bool ansi;
  int16_t minutes;
  int16_t node;
  int16_t record;
  bool sysop;
  // GoogleTest prints a parameter with this operator, so a failure names the case instead of
  // dumping the bytes of the struct.
  friend std::ostream& operator<<(std::ostream& o, const LineCase& c) { return o << c.what; }
};

class Door32SysLines : public DropFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Door32SysLines, Read) {
  const LineCase& c = GetParam();
  StartAt(14, 0);
  std::vector<std::string> lines = kFixture;
  for (const auto& [line, text] : c.changes) lines[static_cast<size_t>(line - 1)] = text;
  Read("DOOR32.SYS", CrLf(lines));
  EXPECT_EQ(s.lineHandle, c.handle);
  EXPECT_EQ(s.ansiOn, c.ansi);
  EXPECT_EQ(s.colorOn, c.ansi);
  EXPECT_EQ(s.minutesLeftAtEntry, c.minutes);
  EXPECT_EQ(s.nodeNumber, c.node);
  EXPECT_EQ(s.userRecord, c.record);
  EXPECT_EQ(s.isSysop, c.sysop);
  EXPECT_FALSE(s.localMode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Door32SysLines,
    ::testing::Values(
        LineCase{"fixture", {}, 7, true, 50, 3, 12, false},
        LineCase{"emulation 0 is plain text", {{10, "0"}}, 7, false, 50, 3, 12, false},
        LineCase{"emulation 2 Avatar", {{10, "2"}}, 7, true, 50, 3, 12, false},
        LineCase{"emulation 3 RIP", {{10, "3"}}, 7, true, 50, 3, 12, false},
        LineCase{"emulation 5 full", {{10, "5"}}, 7, true, 50, 3, 12, false},
        LineCase{"Maximus ASCII", {{10, "ascii"}}, 7, false, 50, 3, 12, false},
        LineCase{"Maximus ANSI", {{10, "ANSI"}}, 7, true, 50, 3, 12, false},
        LineCase{"WWIV seconds", {{4, "WWIV 5.7"}, {9, "3000"}}, 7, true, 50, 3, 12, false},
        LineCase{"seconds only from WWIV", {{4, "Mystic"}, {9, "3000"}}, 7, true, 3000, 3, 12,
                 false},
        LineCase{"ENiGMA on a pty", {{1, "2"}, {2, "-1"}, {9, "546"}}, -1, true, 546, 3, 12,
                 false},
        LineCase{"WWIV on a pty", {{1, "0"}, {2, "0"}}, 0, true, 50, 3, 12, false},
        LineCase{"record 1 is the sysop", {{5, "1"}}, 7, true, 50, 3, 1, true},
        LineCase{"node 0 is 1", {{11, "0"}}, 7, true, 50, 1, 12, false},
        LineCase{"negative node is 1", {{11, "-4"}}, 7, true, 50, 1, 12, false},
        LineCase{"blanks around values", {{2, "  7 "}, {9, " 50"}}, 7, true, 50, 3, 12, false},
        // Letters where numbers belong: the local values.
        LineCase{"letters",
                 {{2, "abc"}, {5, "x"}, {9, "lots"}, {10, "?"}, {11, "one"}},
                 -1, true, 999, 1, 0, false}));

TEST_F(Door32Sys, ShortAndEmptyFilesGiveTheLocalValuesButStayRemote) {
  // The last string needs its explicit length of 8, because it begins with a NUL byte at which a
  // plain literal would end.
  for (const std::string& bytes : {std::string(), std::string("2\n"), std::string("\r\n\r\n"),
                                   std::string("\0\xff\x1b[2J\0\0", 8)}) {
    // The loop shares one session, so without the reset a value from the previous file could
    // satisfy the checks. StartAt has to come after it, since it stores the start minute in the
    // session.
    s = DoorSession{};
    StartAt(14, 0);
    Read("DOOR32.SYS", bytes);
    EXPECT_EQ(s.userName, "SysOp");
    EXPECT_EQ(s.minutesLeftAtEntry, 999);
    EXPECT_EQ(s.nodeNumber, 1);
    EXPECT_EQ(s.lineHandle, -1);
    EXPECT_TRUE(s.ansiOn);
    // Nobody in particular, and a remote session all the same.
    EXPECT_FALSE(s.isSysop);
    // The speed is "0" and not "LOCAL", and that is what keeps localMode false: Read derives the
    // flag by comparing connectSpeed with that word.
    EXPECT_EQ(s.connectSpeed, "0");
    EXPECT_FALSE(s.localMode);
    EXPECT_EQ(platform.ReadFile("DOOR32.SYS"), bytes);
  }
}

TEST_F(Door32Sys, LocalSpeedWordDoesNotMakeTheSessionLocal) {
  // Comm type 0 and the word LOCAL together still give speed "0", so neither of them can switch
  // the session to local mode.
  Read("DOOR32.SYS", Lf(With(kFixture, {{1, "0"}, {3, "LOCAL"}})));
  EXPECT_EQ(s.connectSpeed, "0");
  EXPECT_FALSE(s.localMode);
}

}  // namespace
}  // namespace lintel::testing
