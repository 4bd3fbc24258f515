#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kUserinfo = {
    "JOHN Q DOE",      // 1 name
    "14400",           // 2 speed
    "line 3",          // 3
    "line 4",          // 4
    "Y",               // 5 error correction
    "13:50 extra",     // 6 log-on time and more
    "line 7",          // 7
    "40",              // 8 minutes left
    "line 9",          // 9
    "70000",           // 10 kept 16-bit number, too large for one
    "11",              // 11
    "line 12",         // 12
    "13",              // 13
    "line 14",         // 14
    "JQ",              // 15 alias
    "line 16",         // 16
    "4294967295",      // 17
    "18",              // 18
    " 01/20/94 ",      // 19 new-files scan
};

std::vector<std::string> DoorSysLines(const std::string& port) {
  std::vector<std::string> lines(52);
  lines[0] = port;
  lines[1] = "2400";
  lines[3] = "5";           // node
  lines[5] = "Y";           // screen
  lines[6] = "Y";           // printer
  lines[9] = "DOOR NAME";   // name
  lines[14] = "77";         // level
  lines[18] = "90";         // minutes left
  lines[43] = "10:00";      // time of call
  return lines;
}

class UserinfoDat : public DropFileTest {};

TEST_F(UserinfoDat, ReadsDoorSysFirstThenOverrides) {
  StartAt(14, 0);
  auto doorSys = CrLf(DoorSysLines("COM1:"));
  platform.WriteFile("DOOR.SYS", doorSys);
  Read("USERINFO.DAT", kUserinfo);
  EXPECT_EQ(s.dropFileKind, kUserinfoDat);
  EXPECT_EQ(s.dropFilePath, platform.PathOf("USERINFO.DAT"));
  // From DOOR.SYS.
  EXPECT_EQ(s.securityLevel, 77);
  EXPECT_EQ(s.nodeNumber, 5);
  EXPECT_TRUE(s.printerOn);
  EXPECT_EQ(s.comPort, 1);
  // From USERINFO.DAT.
  EXPECT_EQ(s.userName, "JOHN Q DOE");
  EXPECT_EQ(s.connectSpeed, "14400");
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.loginTime, "13:50");
  EXPECT_EQ(s.loginMinute, 13 * 60 + 50);
  EXPECT_EQ(s.minutesLeftAtEntry, 40);
  EXPECT_EQ(s.alias, "JQ");
  EXPECT_EQ(s.lastScanDate, "01/20/94");

  s.securityLevel = 80;
  EXPECT_EQ(WriteBack("USERINFO.DAT", 10), With(kUserinfo, {{8, "30"}}));
  EXPECT_EQ(platform.ReadFile("DOOR.SYS"), doorSys);
}

TEST_F(UserinfoDat, SpeedLineWinsOverTheDoorSysPort) {
  struct Case {
    std::string doorSysPort, line2;
    std::string connectSpeed;
  } cases[] = {
      {"COM0:", "2400", "2400"},
      {"COM1:", "LOCAL", "LOCAL"},
      {"COM0:", "", ""},
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    platform.WriteFile("DOOR.SYS", CrLf(DoorSysLines(c.doorSysPort)));
    Read("USERINFO.DAT", With(kUserinfo, {{2, c.line2}}));
    EXPECT_EQ(s.connectSpeed, c.connectSpeed) << c.doorSysPort << " " << c.line2;
    EXPECT_EQ(s.localMode, c.connectSpeed == "LOCAL");
    EXPECT_EQ(WriteBack("USERINFO.DAT", 0)[1], c.line2);
  }
}

TEST_F(UserinfoDat, LowerCaseYesIsNotErrorCorrecting) {
  StartAt(14, 0);
  platform.WriteFile("DOOR.SYS", CrLf(DoorSysLines("COM1:")));
  Read("USERINFO.DAT", With(kUserinfo, {{5, "y"}}));
  EXPECT_FALSE(s.errorCorrected);
  EXPECT_EQ(WriteBack("USERINFO.DAT", 0)[4], "y");  // unchanged: as read
}

TEST_F(UserinfoDat, ShortFileStillReplacesTheDoorSysValues) {
  StartAt(14, 0);
  auto doorSys = DoorSysLines("COM1:");
  doorSys[37] = "Y";  // error-correcting in DOOR.SYS
  doorSys[35] = "ALIAS";
  platform.WriteFile("DOOR.SYS", CrLf(doorSys));
  Read("USERINFO.DAT", std::vector<std::string>{"ONLY NAME"});
  EXPECT_EQ(s.userName, "ONLY NAME");
  EXPECT_EQ(s.connectSpeed, "");
  EXPECT_FALSE(s.errorCorrected);
  EXPECT_EQ(s.loginTime, "");
  EXPECT_EQ(s.minutesLeftAtEntry, kLocalMinutesLeft);  // no minutes line
  EXPECT_EQ(s.alias, "");
  EXPECT_EQ(s.securityLevel, 77);
  EXPECT_EQ(WriteBack("USERINFO.DAT", 0), (std::vector<std::string>{"ONLY NAME"}));
}

TEST_F(UserinfoDat, MissingDoorSysIsLocation30) {
  platform.WriteFile("USERINFO.DAT", CrLf(kUserinfo));
  s.dropFilePath = platform.PathOf("USERINFO.DAT");
  ExpectDoorError([&] { ReadDropFile(platform, s, kUserinfoDat); }, 53, 30);
}

}  // namespace
}  // namespace lintel::testing
