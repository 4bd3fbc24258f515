#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kFixture = {
    "1",              // 1 user record (never the sysop here)
    "JOHN DOE",       // 2 name
    "SECRET",         // 3 password
    "JOHN",           // 4 first name
    "2400",           // 5 speed
    "2",              // 6 port
    "45",             // 7 minutes left
    "4294967295",     // 8 kept number
    "/srv/spitfire",  // 9 a Linux path
    "TRUE",           // 10 ANSI
    "30",             // 11 level
    "3",              // 12 uploads
    "4",              // 13 downloads
    "60",             // 14 time allowance
    "34200",          // 15 log-on 9:30
    "300",            // 16 extra time, seconds
    "FALSE",          // 17
    "FALSE",          // 18
    "FALSE",          // 19
    "1",              // 20
    "True",           // 21 error correction
    "FALSE",          // 22
    "0",              // 23
    "2",              // 24 node
    "0",              // 25 kept number
    "1",              // 26 files today
    "4294967295",     // 27 daily limit
    "20",             // 28 K today
    "300",            // 29 K up
    "400",            // 30 K down
    "555-1212",       // 31 phone
    "SPRINGFIELD",    // 32 city
};

class SfdoorsDat : public DropFileTest {};

TEST_F(SfdoorsDat, MapsEveryLine) {
  StartAt(14, 0);
  Read("SFDOORS.DAT", kFixture);
  EXPECT_EQ(s.dropFileKind, kSfdoorsDat);
  EXPECT_EQ(s.userRecord, 1);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.userName, "JOHN DOE");
  EXPECT_EQ(s.password, "SECRET");
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.connectSpeed, "2400");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.minutesLeftAtEntry, 45);
  EXPECT_TRUE(s.ansiOn);
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.securityLevel, 30);
  EXPECT_EQ(s.uploads, 3);
  EXPECT_EQ(s.downloads, 4);
  EXPECT_EQ(s.timeAllowed, 60);
  EXPECT_EQ(s.loginTime, "9:30");
  EXPECT_EQ(s.loginMinute, 14 * 60);  // the time the reader ran
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.nodeNumber, 2);
  EXPECT_EQ(s.filesToday, 1);
  EXPECT_EQ(s.dailyDownloadLimitK, INT32_MAX);
  EXPECT_EQ(s.dailyDownloadK, 20);
  EXPECT_EQ(s.uploadK, 300);
  EXPECT_EQ(s.downloadK, 400);
  EXPECT_EQ(s.homePhone, "555-1212");
  EXPECT_EQ(s.city, "SPRINGFIELD");
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_EQ(s.lastCallDate, "01-30-94");
  EXPECT_EQ(s.timesOn, 1);
  EXPECT_EQ(s.portSpeed, "");
}

TEST_F(SfdoorsDat, UnchangedSessionComesBackWithTimeAndLevel) {
  StartAt(14, 0);
  Read("SFDOORS.DAT", kFixture);
  s.securityLevel = 31;
  EXPECT_EQ(WriteBack("SFDOORS.DAT", 10), With(kFixture, {{7, "35"}, {11, "31"}}));
}

// An empty first-name line: the name's first word, and the line stays empty.
TEST_F(SfdoorsDat, EmptyFirstNameIsTheNamesFirstWordAndStaysEmpty) {
  StartAt(14, 0);
  Read("SFDOORS.DAT", With(kFixture, {{4, ""}}));
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(WriteBack("SFDOORS.DAT", 0)[3], "");
}

TEST_F(SfdoorsDat, ExtraTimeLessTheDoorsAdjustment) {
  struct Case {
    std::string line16;
    int16_t doorTimeAdjust;
    std::string written;
  } cases[] = {
      {"300", 0, "300"},   {"300", 2, "180"},    {"300", -10, "900"},
      {"0", 0, "0"},       {"", 0, ""},          {"4294967295", 0, "4294967295"},
      {"none", -10, "none"},  // no number: as read, whatever the door gave
      {"-60", 1, "-120"},  {"-9223372036854775808", 1, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    Read("SFDOORS.DAT", With(kFixture, {{16, c.line16}}));
    s.doorTimeAdjust = c.doorTimeAdjust;
    EXPECT_EQ(WriteBack("SFDOORS.DAT", 0)[15], c.written) << c.line16 << " " << c.doorTimeAdjust;
  }
}

TEST_F(SfdoorsDat, SpeedZeroIsLocal) {
  for (auto [line, speed] : {std::pair{"0", "LOCAL"}, {"2400", "2400"}, {"", "LOCAL"},
                             {"TELNET", "LOCAL"}, {"115200", "115200"}}) {
    StartAt(14, 0);
    Read("SFDOORS.DAT", With(kFixture, {{5, line}}));
    EXPECT_EQ(s.connectSpeed, speed) << line;
    EXPECT_EQ(WriteBack("SFDOORS.DAT", 0)[4], line);  // unchanged: as read
  }
}

TEST_F(SfdoorsDat, TrueInAnyCase) {
  struct Case {
    std::string line10, line21;
    bool ansi, corrected;
  } cases[] = {
      {"true", "True", true, true},
      {"FALSE", "yes", false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    s = DoorSession{};
    Read("SFDOORS.DAT", With(kFixture, {{10, c.line10}, {21, c.line21}}));
    EXPECT_EQ(s.ansiOn, c.ansi) << c.line10;
    EXPECT_EQ(s.colorOn, c.ansi) << c.line10;
    EXPECT_EQ(s.errorCorrected, c.corrected) << c.line21;
    auto back = WriteBack("SFDOORS.DAT", 0);
    EXPECT_EQ(back[9], c.line10);
    EXPECT_EQ(back[20], c.line21);  // unchanged: as read
    s.errorCorrected = !c.corrected;
    EXPECT_EQ(WriteBack("SFDOORS.DAT", 0)[20], c.corrected ? "FALSE" : "TRUE");
  }
}

TEST_F(SfdoorsDat, LogonSecondsToHoursAndMinutes) {
  for (auto [line, time] : {std::pair{"34200", "9:30"}, {"32700", "9:5"}, {"0", "0:0"},
                            {"86399", "23:59"}, {"", "0:0"}}) {
    StartAt(14, 0);
    Read("SFDOORS.DAT", With(kFixture, {{15, line}}));
    EXPECT_EQ(s.loginTime, time) << line;
    EXPECT_EQ(WriteBack("SFDOORS.DAT", 0)[14], line);
  }
}

TEST_F(SfdoorsDat, Line33AndFurtherLinesComeBack) {
  struct Case {
    std::vector<std::string> tail;
    size_t written;
  } cases[] = {{{}, 32}, {{"opt"}, 33}, {{""}, 33}, {{"", "x"}, 34}, {{"", "", ""}, 35}};
  for (const auto& c : cases) {
    StartAt(14, 0);
    auto lines = kFixture;
    lines.insert(lines.end(), c.tail.begin(), c.tail.end());
    Read("SFDOORS.DAT", lines);
    auto back = WriteBack("SFDOORS.DAT", 0);
    ASSERT_EQ(back.size(), c.written);
    for (size_t i = 32; i < back.size(); ++i) EXPECT_EQ(back[i], lines[i]);
  }
}

}  // namespace
}  // namespace lintel::testing
