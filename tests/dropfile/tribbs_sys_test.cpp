#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kFixture = {
    "5",             // 1 user record
    "John Doe ",     // 2 name, trailing blank kept
    "SECRET",        // 3 password
    "20",            // 4 level
    " N ",           // 5 expert mode
    "Y",             // 6 ANSI
    "45",            // 7 minutes left
    "555-1212",      // 8 phone
    " Springfield",  // 9 city, kept with its blank
    "01/02/60",      // 10 birth date
    "2",             // 11 node
    "1",             // 12 port
    "2400",          // 13 caller's speed
    "9600",          // 14 locked speed
    " fifteen ",     // 15 kept
    " Y",            // 16 error-correcting
    "My BBS",        // 17 BBS name
    " Jane Sysop ",  // 18 sysop name
};

class TribbsSys : public DropFileTest {};

TEST_F(TribbsSys, MapsEveryLine) {
  StartAt(14, 0);
  s.sysopFirstName = "Cfg";
  Read("TRIBBS.SYS", kFixture);
  EXPECT_EQ(s.dropFileKind, kTribbsSys);
  EXPECT_EQ(s.userRecord, 5);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.userName, "John Doe ");
  EXPECT_EQ(s.firstName, "John");
  EXPECT_EQ(s.password, "SECRET");
  EXPECT_EQ(s.securityLevel, 20);
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_TRUE(s.ansiOn);
  EXPECT_FALSE(s.colorOn);
  EXPECT_EQ(s.minutesLeftAtEntry, 45);
  EXPECT_EQ(s.homePhone, "555-1212");
  EXPECT_EQ(s.city, " Springfield");
  EXPECT_EQ(s.birthDate, "01/02/60");
  EXPECT_EQ(s.nodeNumber, 2);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_EQ(s.connectSpeed, "2400");
  EXPECT_EQ(s.portSpeed, "9600");
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.dropBbsName, "My BBS");
  EXPECT_EQ(s.sysopName, "Jane Sysop");
  EXPECT_EQ(s.sysopFirstName, "Jane");
  EXPECT_EQ(s.sysopLastName, "Sysop");
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_EQ(s.timesOn, 1);
  EXPECT_EQ(s.lastCallDate, "01-01-80");
  EXPECT_EQ(s.loginTime, "14:00");
  EXPECT_EQ(s.loginMinute, 14 * 60);
}

// Only what the session changed goes back changed: the level and the time
// left; every other line, its blanks included, as read.
TEST_F(TribbsSys, UnchangedSessionComesBackWithTimeLeftAndLevel) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", kFixture);
  s.securityLevel = 50;
  // 45 minutes at entry, 10 spent in the door: 35 left.
  EXPECT_EQ(WriteBack("TRIBBS.SYS", 10), With(kFixture, {{4, "50"}, {7, "35"}}));
  EXPECT_EQ(WriteBack("TRIBBS.SYS", 0), With(kFixture, {{4, "50"}}));
}

TEST_F(TribbsSys, TimeLeftCountsOnAcrossMidnight) {
  struct Case {
    int hour, minute, minutesLater;
    int16_t sysopAdjust, doorAdjust;
    std::string written7;
  } cases[] = {
      {23, 50, 15, 0, 0, "30"},    // 45 at entry, 15 in the door
      {23, 50, 15, 5, -10, "35"},  // the sysop takes 5, the door gives 10
      {23, 50, 60, 0, 0, "0"},     // never below 0
  };
  for (const auto& c : cases) {
    s = DoorSession{};
    StartAt(c.hour, c.minute);
    Read("TRIBBS.SYS", kFixture);
    s.sysopTimeAdjust = c.sysopAdjust;
    s.doorTimeAdjust = c.doorAdjust;
    EXPECT_EQ(WriteBack("TRIBBS.SYS", c.minutesLater)[6], c.written7) << c.minutesLater;
  }
}

TEST_F(TribbsSys, LinesAfterTheEighteenthGoBackUnchanged) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines.push_back(" JDOE");  // the alias some BBSes add
  lines.push_back("");
  Read("TRIBBS.SYS", lines);
  EXPECT_EQ(s.alias, "JDOE");
  auto back = WriteBack("TRIBBS.SYS", 0);
  ASSERT_EQ(back.size(), 20u);
  EXPECT_EQ(back[18], " JDOE");
  EXPECT_EQ(back[19], "");
}

struct SpeedCase {
  std::string line13, line14;
  std::string connectSpeed, portSpeed;
  std::string written13, written14;
  friend std::ostream& operator<<(std::ostream& o, const SpeedCase& c) {
    return o << "lines 13/14 '" << c.line13 << "'/'" << c.line14 << "'";
  }
};

class TribbsSpeeds : public DropFileTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(TribbsSpeeds, ReadAndWrittenBack) {
  const SpeedCase& c = GetParam();
  StartAt(14, 0);
  Read("TRIBBS.SYS", With(kFixture, {{13, c.line13}, {14, c.line14}}));
  EXPECT_EQ(s.connectSpeed, c.connectSpeed);
  EXPECT_EQ(s.portSpeed, c.portSpeed);
  EXPECT_EQ(s.localMode, c.connectSpeed == "LOCAL");
  auto back = WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(back[12], c.written13);
  EXPECT_EQ(back[13], c.written14);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TribbsSpeeds,
    ::testing::Values(SpeedCase{"0", "0", "LOCAL", "LOCAL", "0", "0"},
                      SpeedCase{"2400", "0", "2400", "2400", "2400", "0"},
                      SpeedCase{"14400", "38400", "14400", "38400", "14400", "38400"},
                      SpeedCase{" 0", "0", " 0", " 0", " 0", "0"}));

TEST_F(TribbsSys, LowerCaseYesIsNo) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", With(kFixture, {{6, "y"}, {16, "y"}}));
  EXPECT_FALSE(s.ansiOn);
  EXPECT_FALSE(s.errorCorrected);
  auto back = WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(back[5], "y");  // unchanged: as read
  EXPECT_EQ(back[15], "y");
  s.ansiOn = true;
  s.errorCorrected = true;
  back = WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(back[5], "Y");
  EXPECT_EQ(back[15], "Y");
}

TEST_F(TribbsSys, OneWordSysopKeepsTheConfiguredNames) {
  StartAt(14, 0);
  s.sysopFirstName = "Cfg";
  s.sysopLastName = "Name";
  Read("TRIBBS.SYS", With(kFixture, {{18, " Sysop "}}));
  EXPECT_EQ(s.sysopName, "Sysop");
  EXPECT_EQ(s.sysopFirstName, "Cfg");
  EXPECT_EQ(s.sysopLastName, "Name");
}

TEST_F(TribbsSys, UserRecordOneIsTheSysop) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", With(kFixture, {{1, "1"}}));
  EXPECT_TRUE(s.isSysop);
}

}  // namespace
}  // namespace lintel::testing
