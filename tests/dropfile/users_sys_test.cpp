// USERS.SYS (kind 2): the sibling PCBOARD.SYS, PCBOARD.DAT, the user record
// and USERS.SYS in its two layouts.
#include <gtest/gtest.h>

#include <optional>

#include "dropfile/pcboard_fixtures.h"

namespace lintel::testing {
namespace {

class UsersSysTest : public ::testing::Test {
 public:
  void WriteFiles() {
    fp.WriteFile("NODE1/PCBOARD.SYS", sys.bytes);
    fp.WriteFile("NODE1/PCBOARD.DAT", PcboardDat("USERS"));
    fp.WriteFile("USERS", UserFile(user));
    fp.WriteFile("NODE1/USERS.SYS", users.bytes);
    s.dropFilePath = "NODE1/USERS.SYS";
  }
  void Read() {
    WriteFiles();
    ReadUsersSys(fp, s);
  }
  void Write() {
    fp.SetTime(1994, 1, 31, 10, 15, 0);
    s.doorStartMinute = 610;
    RefreshTime(s, fp.Now());
    WriteUsersSys(fp, s);
  }

  FakePlatform fp;
  DoorSession s;
  Record sys = PcboardSysRecord();
  Record user = UserRecord();
  Record users = UsersSysRecord(1450);
};

TEST_F(UsersSysTest, ReadsTheCallerFromUsersSysAndTheDatesFromTheUserRecord) {
  Read();
  EXPECT_EQ(s.dropFileKind, kUsersSys);
  EXPECT_EQ(s.pcbVersion, 1450);
  // From PCBOARD.SYS, all but the full name.
  EXPECT_EQ(s.connectSpeed, "14400");
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.minutesLeftAtEntry, 30);
  EXPECT_EQ(s.userRecord, 2);
  // From USERS.SYS.
  EXPECT_EQ(s.userName, "JANE ROE");
  EXPECT_EQ(s.city, "SALEM, OR");
  EXPECT_EQ(s.password, "HUSH");
  EXPECT_EQ(s.dataPhone, "555-999-0000");
  EXPECT_EQ(s.homePhone, "555-888-7777");
  EXPECT_EQ(s.expertMode, "Y");
  EXPECT_EQ(s.protocol, "X");
  EXPECT_EQ(s.securityLevel, 110);
  EXPECT_EQ(s.timesOn, 77);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.uploads, 12);
  EXPECT_EQ(s.downloads, 34);
  EXPECT_EQ(s.userComment, "PAYS ON TIME");
  EXPECT_EQ(s.alias, "");
  // From the user record, only the dates.
  EXPECT_EQ(s.lastCallDate, "03-15-94");
  EXPECT_EQ(s.lastScanDate, "940301");
  EXPECT_EQ(s.expiryDate, "951231");
  EXPECT_EQ(s.kept.usersSys, users.bytes);
}

TEST_F(UsersSysTest, ExpertByte) {
  for (int byte : {0, 1, 2, int{'1'}}) {
    SCOPED_TRACE(byte);
    s = DoorSession{};
    users.Byte(140, byte);
    Read();
    EXPECT_EQ(s.expertMode, byte == 1 ? "Y" : "N");
  }
}

TEST_F(UsersSysTest, LayoutAndAliasByVersion) {
  struct Case {
    int version;
    const char* flag;
    size_t size;
    const char* alias;
  } cases[] = {
      {1450, nullptr, 258, ""},
      {1499, nullptr, 258, ""},
      {1500, "1", 285, "JR"},
      {1500, "0", 285, ""},
      {1510, "Y", 285, "JR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    s = DoorSession{};
    users = UsersSysRecord(c.version);
    if (c.flag) users.Text(258, 1, c.flag);
    Read();
    EXPECT_EQ(s.alias, c.alias);
    EXPECT_EQ(s.kept.usersSys.size(), c.size);
    Write();
    const std::string after = fp.ReadFile("NODE1/USERS.SYS");
    ASSERT_EQ(after.size(), c.size);
    if (c.size == 285) {
      EXPECT_EQ(after.substr(258), users.bytes.substr(258));  // alias kept as read
    }
  }
}

TEST_F(UsersSysTest, LongLayoutWritesAChangedAliasPaddedWithBlanks) {
  users = UsersSysRecord(1500);
  Read();
  s.alias = "JANIE";
  Write();
  EXPECT_EQ(fp.ReadFile("NODE1/USERS.SYS").substr(259), "JANIE" + std::string(21, ' '));
}

TEST_F(UsersSysTest, RoundTripChangesOnlyTheDocumentedBytes) {
  Read();
  Write();
  const std::string after = fp.ReadFile("NODE1/USERS.SYS");
  Record expected = users;
  expected.Byte(39, 1)
      .Text(134, 6, "10:15 ")
      .Int16(222, 35063)  // 31 December 1995
      .Text(250, 8, std::string(8, '\0'));
  EXPECT_EQ(after, expected.bytes);
  EXPECT_EQ(Int16At(after, 220), 15);  // no adjustments: unchanged

  // PCBOARD.SYS: minutes used and left; the language field stays as read.
  const std::string pcbSys = fp.ReadFile("NODE1/PCBOARD.SYS");
  EXPECT_EQ(ChangedOffsets(sys.bytes, pcbSys), (std::vector<size_t>{54, 109}));
  EXPECT_EQ(pcbSys.substr(80, 4), " FR ");

  // The user record takes the USERS.SYS values.
  Record userAfter = user;
  userAfter.Text(25, 24, "SALEM, OR")
      .Text(61, 13, "555-999-0000")
      .Text(74, 13, "555-888-7777")
      .Text(99, 1, "X")
      .Byte(107, 110)
      .Int16(108, 77)
      .Byte(110, 24)
      .Int16(111, 12)
      .Int16(113, 34)
      .Text(123, 30, "PAYS ON TIME");
  EXPECT_EQ(fp.ReadFile("USERS"), UserFile(userAfter));
}

TEST_F(UsersSysTest, SiblingPcboardSysTakesTheTogglesFlagsAndAllowance) {
  Read();
  TurnTheToggles(s);
  s.graphicsMode = "N";
  s.downloadBytesAllowed = 512 * 1024;
  Write();
  const std::string after = fp.ReadFile("NODE1/PCBOARD.SYS");
  EXPECT_EQ(after.substr(0, 9), " 0-1 0-1N");
  EXPECT_EQ(after.substr(9, 4), "-1NA");  // error correction and node chat as read
  EXPECT_EQ(Int16At(after, 63), 512);
  EXPECT_EQ(after.substr(80, 4), " FR ");  // the language field is not rewritten
  EXPECT_EQ(ChangedOffsets(sys.bytes, after),
            (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 54, 64, 109}));
}

TEST_F(UsersSysTest, MinutesUsedGainTheTimeAdjustments) {
  struct Case {
    int16_t sysop, door;
    int expected;
  } cases[] = {{0, 0, 15}, {5, 0, 20}, {0, -10, 5}, {10, 3, 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    s = DoorSession{};
    Read();
    s.sysopTimeAdjust = c.sysop;
    s.doorTimeAdjust = c.door;
    Write();
    EXPECT_EQ(Int16At(fp.ReadFile("NODE1/USERS.SYS"), 220), c.expected);
  }
}

TEST_F(UsersSysTest, LevelAndExpiryGoBackForTheBbsToReadBack) {
  Read();
  s.securityLevel = 200;
  s.expiryDate = "960301";
  Write();
  const std::string after = fp.ReadFile("NODE1/USERS.SYS");
  EXPECT_EQ(after[39], 1);
  EXPECT_EQ(Int16At(after, 145), 200);
  EXPECT_EQ(Int16At(after, 222), DayNumber(1996, 3, 1));
  EXPECT_EQ(fp.ReadFile("USERS").substr(400 + 185, 6), "960301");
}

TEST_F(UsersSysTest, TheDropFileDispatchRunsThisKind) {
  EXPECT_EQ(SelectDropFileKind("C:\\PCB\\NODE1\\USERS.SYS"), kUsersSys);
  WriteFiles();
  ReadDropFile(fp, s, kUsersSys);
  EXPECT_EQ(s.userName, "JANE ROE");
  EXPECT_TRUE(WriteDropFile(fp, s));
  EXPECT_EQ(fp.ReadFile("NODE1/USERS.SYS")[39], 1);
}

TEST_F(UsersSysTest, ExpiryDayNumberAtOffset222) {
  struct Case {
    const char* expiry;
    int number;
  } cases[] = {
      {"951231", 35063},                                   // 31 December 1995
      {"700101", DayNumber(1970, 1, 1)},                   // the 1900s start at 70
      {"691231", DayNumber(2069, 12, 31)},                 // the 2000s end at 69
      {"270622", DayNumber(2027, 6, 22)},                  // bought in the 2020s
      {"000101", DayNumber(2000, 1, 1)},
      {"000000", 0},                                       // no expiry
      {"      ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiry);
    s = DoorSession{};
    Read();
    s.expiryDate = c.expiry;
    Write();
    EXPECT_EQ(static_cast<int16_t>(Int16At(fp.ReadFile("NODE1/USERS.SYS"), 222)),
              static_cast<int16_t>(c.number));
  }
}

TEST_F(UsersSysTest, DayNumbers) {
  struct Case {
    int year, month, day;
    int number;
  } cases[] = {
      {1900, 1, 1, 1},      {1901, 1, 1, 366},    {1904, 2, 29, 1520},
      {1904, 3, 1, 1521},   {1995, 12, 31, 35063}, {1994, 1, 31, 34364},
      {1999, 12, 31, 36524}, {2000, 1, 1, 36525},  {2027, 6, 22, 46559},
      {1900, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), static_cast<int16_t>(c.number));
  }
}

TEST_F(UsersSysTest, ShortSiblingPcboardSysIsReportedAndNothingIsWritten) {
  for (size_t size : {100u, 10u}) {
    sys.bytes.resize(size);
    WriteFiles();
    EXPECT_THROW(ReadUsersSys(fp, s), PcboardSysTooShort) << size;
    EXPECT_EQ(fp.beeps, 0);
    EXPECT_EQ(fp.ReadFile("NODE1/USERS.SYS"), users.bytes);
  }
}

TEST_F(UsersSysTest, BlankConnectSpeedEndsAtOnce) {
  sys.Text(18, 5, "");
  WriteFiles();
  EXPECT_THROW(ReadUsersSys(fp, s), DoorExit);
  EXPECT_EQ(fp.beeps, 0);
  EXPECT_EQ(fp.Row(1), std::string(80, ' '));
}

TEST_F(UsersSysTest, PcbdatAndTheSiblingPcboardDat) {
  Read();
  EXPECT_EQ(s.usersFilePath, "USERS");
  s = DoorSession{};
  fp.SetEnv("PCBDAT", "ELSEWHERE.DAT");
  fp.WriteFile("ELSEWHERE.DAT", PcboardDat("OTHERS"));
  fp.WriteFile("OTHERS", UserFile(user));
  s.dropFilePath = "NODE1/USERS.SYS";
  ReadUsersSys(fp, s);
  EXPECT_EQ(s.usersFilePath, "OTHERS");
}

TEST_F(UsersSysTest, BadInputIsReportedWithTheUsersSysLocation) {
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> bytes;  // nullopt: the file is missing
    int error;
  } cases[] = {
      {"no sibling PCBOARD.SYS", "NODE1/PCBOARD.SYS", std::nullopt, err::kFileNotFound},
      {"no USERS.SYS", "NODE1/USERS.SYS", std::nullopt, err::kFileNotFound},
      {"USERS.SYS under 258 bytes", "NODE1/USERS.SYS", users.bytes.substr(0, 257),
       err::kInputPastEnd},
      {"long layout under 285 bytes", "NODE1/USERS.SYS",
       UsersSysRecord(1500).bytes.substr(0, 270), err::kInputPastEnd},
      {"record 0", "NODE1/PCBOARD.SYS", Record(sys).Int16(23, 0).bytes, err::kBadRecordNumber},
      {"short PCBOARD.DAT", "NODE1/PCBOARD.DAT", PcboardDat("USERS", "0", 50),
       err::kInputPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s = DoorSession{};
    WriteFiles();
    if (c.bytes) {
      fp.WriteFile(c.file, *c.bytes);
    } else {
      std::remove(fp.PathOf(c.file).c_str());
    }
    ExpectDoorError([&] { ReadUsersSys(fp, s); }, c.error, loc::kUsersSysReader);
  }
}

TEST_F(UsersSysTest, ValuesOutsideTheirBytesAreAnErrorAndWriteNothing) {
  struct Case {
    int32_t level;
    int16_t pageLength;
    int error;
  } cases[] = {
      {256, 24, err::kIllegalFunctionCall},
      {110, 256, err::kIllegalFunctionCall},
      {100000, 24, err::kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    s = DoorSession{};
    Read();
    s.securityLevel = c.level;
    s.pageLength = c.pageLength;
    ExpectDoorError([&] { Write(); }, c.error, loc::kUsersSysWriter);
    EXPECT_EQ(fp.ReadFile("NODE1/USERS.SYS"), users.bytes);
    EXPECT_EQ(fp.ReadFile("NODE1/PCBOARD.SYS"), sys.bytes);
    EXPECT_EQ(fp.ReadFile("USERS"), UserFile(user));
  }
}

}  // namespace
}  // namespace lintel::testing
