// PCBOARD.SYS (kind 1): the binary drop file, PCBOARD.DAT and the caller's
// record of the user file.
#include <gtest/gtest.h>

#include <optional>

#include "dropfile/pcboard_fixtures.h"
#include "dropfile/pcboard_records.h"

namespace lintel::testing {
namespace {

class PcboardSysTest : public ::testing::Test {
 public:
  void WriteFiles() {
    fp.WriteFile("PCBOARD.SYS", sys.bytes + tail);
    fp.WriteFile("PCBOARD.DAT", dat);
    fp.WriteFile("USERS", UserFile(user));
    s.dropFilePath = "PCBOARD.SYS";
  }
  void Read() {
    WriteFiles();
    ReadPcboardSys(fp, s);
  }
  // The door started at 10:10 and it is now 10:15.
  void SpendFiveMinutes() {
    s.doorStartMinute = 610;
    RefreshTime(s, DateTime{.year = 1994, .month = 1, .day = 31, .hour = 10, .minute = 15});
  }

  FakePlatform fp;
  DoorSession s;
  Record sys = PcboardSysRecord();
  Record user = UserRecord();
  std::string tail;
  std::string dat = PcboardDat();
};

TEST_F(PcboardSysTest, ReadsTheCallerFromAllThreeFiles) {
  Read();
  EXPECT_EQ(s.dropFileKind, kPcboardSys);
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_FALSE(s.printerOn);
  EXPECT_TRUE(s.pageBellOn);
  EXPECT_FALSE(s.callerAlarmOn);
  EXPECT_EQ(s.sysopFlag, "");
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.graphicsMode, "Y");
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.portSpeed, "38400");
  EXPECT_EQ(s.connectSpeed, "14400");
  EXPECT_EQ(s.userRecord, 2);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.loginMinute, 600);
  EXPECT_EQ(s.loginTime, "10:00");
  EXPECT_EQ(s.downloadBytesAllowed, 2048 * 1024);
  EXPECT_EQ(s.userName, "JOHN Q DOE");
  EXPECT_EQ(s.minutesLeftAtEntry, 30);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.usersFilePath, "USERS");

  EXPECT_EQ(s.city, "BOSTON, MA");
  EXPECT_EQ(s.dataPhone, "555-111-2222");
  EXPECT_EQ(s.homePhone, "555-333-4444");
  EXPECT_EQ(s.lastCallDate, "03-15-94");
  EXPECT_EQ(s.expertMode, "Y");
  EXPECT_EQ(s.protocol, "Z");
  EXPECT_EQ(s.lastScanDate, "940301");
  EXPECT_EQ(s.securityLevel, 20);
  EXPECT_EQ(s.timesOn, 42);
  EXPECT_EQ(s.pageLength, 23);
  EXPECT_EQ(s.uploads, 3);
  EXPECT_EQ(s.downloads, 300);
  EXPECT_EQ(s.userComment, "GOOD CALLER" + std::string(19, ' '));  // full field, blanks kept
  EXPECT_EQ(s.expiryDate, "951231");

  EXPECT_EQ(s.kept.pcboardSys, sys.bytes);
  EXPECT_EQ(s.kept.userRecord, user.bytes);
}

TEST_F(PcboardSysTest, UserRecordOneIsTheSysop) {
  sys.Int16(23, 1);
  WriteFiles();
  fp.WriteFile("USERS", user.bytes + Record(400).bytes);
  ReadPcboardSys(fp, s);
  EXPECT_TRUE(s.isSysop);
  EXPECT_EQ(s.city, "BOSTON, MA");
}

TEST_F(PcboardSysTest, NamesPaddedWithZeroBytesReadWithoutThem) {
  sys.Text(25, 15, "JOHN", '\0').Text(84, 25, "JOHN Q DOE", '\0').Text(8, 1, std::string(1, '\0'));
  Read();
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.userName, "JOHN Q DOE");
  EXPECT_EQ(s.sysopFlag, "");
}

TEST_F(PcboardSysTest, ConnectSpeedWords) {
  struct Case {
    std::string field;
    std::string connectSpeed;
  } cases[] = {
      {"Local", "LOCAL"},
      {std::string("2400\0", 5), "2400"},  // digits ended by a zero byte
      {"Telne", "TELNE"},
      {" 9600", "9600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    s = DoorSession{};
    sys.Text(18, 5, c.field);
    Read();
    EXPECT_EQ(s.connectSpeed, c.connectSpeed);
  }
}

TEST_F(PcboardSysTest, LocalSpeedReadsAsLocal) {
  sys.Text(18, 5, "Local ");
  Read();
  EXPECT_EQ(s.connectSpeed, "LOCAL");
}

TEST_F(PcboardSysTest, BlankConnectSpeedEndsTheDoorAndTouchesNothing) {
  for (char pad : {' ', '\0'}) {
    SCOPED_TRACE(static_cast<int>(pad));
    sys.Text(18, 5, "", pad);
    WriteFiles();
    fp.WriteFile("USERS", "");  // would be an error if it were read
    const std::string before = fp.ReadFile("PCBOARD.SYS");
    EXPECT_THROW(ReadPcboardSys(fp, s), DoorExit);
    EXPECT_EQ(fp.ReadFile("PCBOARD.SYS"), before);
    EXPECT_EQ(fp.ReadFile("USERS"), "");
  }
}

TEST_F(PcboardSysTest, GraphicsByte) {
  struct Case {
    char byte;
    const char* mode;
    bool colour;
  } cases[] = {{'Y', "Y", true}, {'N', "N", false}, {'7', "N", false}, {'y', "N", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    s = DoorSession{};
    sys.Text(11, 1, std::string(1, c.byte));
    Read();
    EXPECT_EQ(s.graphicsMode, c.mode);
    EXPECT_EQ(s.colorOn, c.colour);
    WritePcboardSys(fp, s);
    EXPECT_EQ(fp.ReadFile("PCBOARD.SYS")[11], c.byte);  // unchanged: as read
    s.graphicsMode = c.colour ? "N" : "Y";
    WritePcboardSys(fp, s);
    EXPECT_EQ(fp.ReadFile("PCBOARD.SYS")[11], s.graphicsMode[0]);
  }
}

TEST_F(PcboardSysTest, RoundTripChangesOnlyTheTimeFields) {
  tail = "NEWER FIELDS 16B";  // a 144-byte file
  Read();
  SpendFiveMinutes();
  WritePcboardSys(fp, s);

  const std::string after = fp.ReadFile("PCBOARD.SYS");
  ASSERT_EQ(after.size(), 144u);
  EXPECT_EQ(after.substr(128), tail);
  EXPECT_EQ(Int16At(after, 109), 25);  // 30 at entry, 5 in the door
  EXPECT_EQ(Int16At(after, 54), 15);   // since the log-on at 10:00
  // The language field " FR " is written back as read.
  EXPECT_EQ(after.substr(80, 4), " FR ");
  EXPECT_EQ(ChangedOffsets(sys.bytes + tail, after), (std::vector<size_t>{54, 109}));
  EXPECT_EQ(fp.ReadFile("USERS"), UserFile(user));
}

TEST_F(PcboardSysTest, TogglesAndSysopFlagAreWrittenBack) {
  Read();
  TurnTheToggles(s);
  WritePcboardSys(fp, s);
  const std::string after = fp.ReadFile("PCBOARD.SYS");
  EXPECT_EQ(after.substr(0, 9), " 0-1 0-1N");
  EXPECT_EQ(after.substr(9, 2), "-1");  // error correction is kept
}

TEST_F(PcboardSysTest, DownloadAllowanceIsKeptInBytesAndWrittenInKilobytes) {
  Read();
  EXPECT_EQ(s.downloadBytesAllowed, 2048 * 1024);
  WritePcboardSys(fp, s);
  EXPECT_EQ(Int16At(fp.ReadFile("PCBOARD.SYS"), 63), 2048);
  s.downloadBytesAllowed = 3072 * 1024 + 1023;
  WritePcboardSys(fp, s);
  EXPECT_EQ(Int16At(fp.ReadFile("PCBOARD.SYS"), 63), 3072);
}

TEST_F(PcboardSysTest, UserRecordFieldsAreWrittenInPlace) {
  Read();
  s.securityLevel = 255;
  s.expiryDate = "960630";
  s.timesOn = 43;
  s.uploads = 70000;  // low 16 bits
  s.lastCallDate = "12-01-95";
  s.city = "SPRINGFIELD";
  WritePcboardSys(fp, s);

  Record expected = user;
  expected.Byte(107, 255)
      .Text(185, 6, "960630")
      .Int16(108, 43)
      .Int16(111, 70000 & 0xFFFF)
      .Text(87, 6, "951201")
      .Text(25, 24, "SPRINGFIELD");
  EXPECT_EQ(fp.ReadFile("USERS"), UserFile(expected));
}

TEST_F(PcboardSysTest, UnchangedOddTextsKeepTheirBytes) {
  // A date with a blank in it and a city padded with zero bytes: written
  // back through the conversions they would change, so they stay as read.
  user.Text(87, 6, "94 315").Text(25, 24, " BOSTON", '\0');
  Read();
  EXPECT_EQ(s.lastCallDate, " 3-15-94");
  EXPECT_EQ(s.city, "BOSTON");
  WritePcboardSys(fp, s);
  EXPECT_EQ(fp.ReadFile("USERS"), UserFile(user));
}

TEST_F(PcboardSysTest, UserDateConversionBothWays) {
  EXPECT_EQ(pcb::UserDateToSession("940315"), "03-15-94");
  EXPECT_EQ(pcb::SessionDateToUser("03-15-94"), "940315");
  EXPECT_EQ(pcb::UserDateToSession("  "), "--");
  EXPECT_EQ(pcb::UserDateToSession(" 40315"), "31-5-40");  // blanks around it go first
  EXPECT_EQ(pcb::SessionDateToUser(""), "");
}

TEST_F(PcboardSysTest, PcbdatNamesTheConfigurationFile) {
  fp.SetEnv("PCBDAT", "CONF/MAIN.DAT");
  fp.WriteFile("CONF/MAIN.DAT", PcboardDat("CONF/USERS.DAT"));
  fp.WriteFile("CONF/USERS.DAT", UserFile(user));
  dat = "not the one\r\n";
  Read();
  EXPECT_EQ(s.usersFilePath, "CONF/USERS.DAT");
  EXPECT_EQ(s.city, "BOSTON, MA");
}

TEST_F(PcboardSysTest, PcboardDatIsFoundBesideADropFileWhosePathHoldsABlank) {
  fp.WriteFile("MY BBS/PCBOARD.SYS", sys.bytes);
  fp.WriteFile("MY BBS/PCBOARD.DAT", PcboardDat("MY BBS/USERS"));
  fp.WriteFile("MY BBS/USERS", UserFile(user));
  s.dropFilePath = "MY BBS/PCBOARD.SYS";
  ReadPcboardSys(fp, s);
  EXPECT_EQ(s.usersFilePath, "MY BBS/USERS");
  EXPECT_EQ(s.city, "BOSTON, MA");
}

TEST_F(PcboardSysTest, LineSeventyEightMakesAnEmptySysopFlagExit) {
  struct Case {
    const char* flag;
    const char* line78;
    const char* sysopFlag;
  } cases[] = {
      {" ", "-1", "X"}, {" ", "0", ""}, {"N", "-1", "N"}, {" ", " -1 ", "X"}, {" ", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + "/" + c.line78);
    s = DoorSession{};
    sys.Text(8, 1, c.flag);
    dat = PcboardDat("USERS", c.line78);
    Read();
    EXPECT_EQ(s.sysopFlag, c.sysopFlag);
  }
}

TEST_F(PcboardSysTest, SecurityLevelOrPageLengthOutsideAByteIsAnErrorAndWritesNothing) {
  struct Case {
    int32_t level;
    int16_t pageLength;
    int error;
  } cases[] = {
      {256, 23, err::kIllegalFunctionCall},
      {-1, 23, err::kIllegalFunctionCall},
      {70000, 23, err::kOverflow},
      {20, 300, err::kIllegalFunctionCall},
      {20, -5, err::kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    s = DoorSession{};
    Read();
    SpendFiveMinutes();
    s.securityLevel = c.level;
    s.pageLength = c.pageLength;
    ExpectDoorError([&] { WritePcboardSys(fp, s); }, c.error, 1050);
    EXPECT_EQ(fp.ReadFile("PCBOARD.SYS"), sys.bytes);
    EXPECT_EQ(fp.ReadFile("USERS"), UserFile(user));
  }
}

TEST_F(PcboardSysTest, BadInputIsReportedWithTheReadersLocation) {
  auto withRecord = [&](int number) { return Record(sys).Int16(23, number).bytes; };
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> bytes;  // nullopt: the file is missing
    int error;
  } cases[] = {
      {"short PCBOARD.SYS", "PCBOARD.SYS", sys.bytes.substr(0, 100), err::kInputPastEnd},
      {"record 0", "PCBOARD.SYS", withRecord(0), err::kBadRecordNumber},
      {"negative record", "PCBOARD.SYS", withRecord(-1), err::kBadRecordNumber},
      {"record past the end", "PCBOARD.SYS", withRecord(4), err::kBadRecordNumber},
      {"caller's record cut short", "USERS", UserFile(user).substr(0, 799), err::kBadRecordNumber},
      {"118-line PCBOARD.DAT", "PCBOARD.DAT", PcboardDat("USERS", "0", 118), err::kInputPastEnd},
      {"no PCBOARD.DAT", "PCBOARD.DAT", std::nullopt, err::kFileNotFound},
      {"no user file", "USERS", std::nullopt, err::kFileNotFound},
      {"no user file path", "PCBOARD.DAT", PcboardDat(""), err::kBadFileName},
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
    ExpectDoorError([&] { ReadPcboardSys(fp, s); }, c.error, loc::kPcboardSysReader);
  }
}

TEST_F(PcboardSysTest, MissingPcboardSysGoesThroughTheDropFileCheck) {
  s.dropFilePath = "PCBOARD.SYS";
  ExpectDoorError([&] { ReadPcboardSys(fp, s); }, err::kFileNotFound, loc::kPcboardSysReader);
  EXPECT_EQ(s.dropFileKind, kPcboardSys);
  EXPECT_THROW(ReadPcboardSys(fp, s), DropFileMissing);
}

TEST_F(PcboardSysTest, TheDropFileDispatchRunsThisKind) {
  EXPECT_EQ(SelectDropFileKind("C:\\PCB\\PCBOARD.SYS"), kPcboardSys);
  WriteFiles();
  ReadDropFile(fp, s, kPcboardSys);
  EXPECT_EQ(s.userName, "JOHN Q DOE");
  s.doorStartMinute = 9 * 60 + 3;  // the clock says 09:05
  EXPECT_TRUE(WriteDropFile(fp, s));
  EXPECT_EQ(Int16At(fp.ReadFile("PCBOARD.SYS"), 109), 28);
}

TEST_F(PcboardSysTest, APcboardSysRemovedDuringTheSessionIsWrittenAgain) {
  Read();
  std::remove(fp.PathOf("PCBOARD.SYS").c_str());
  WritePcboardSys(fp, s);
  const std::string after = fp.ReadFile("PCBOARD.SYS");
  ASSERT_EQ(after.size(), 128u);
  EXPECT_EQ(after.substr(84, 25), sys.bytes.substr(84, 25));
}

TEST_F(PcboardSysTest, WriterWithoutAReadRecordWritesNothing) {
  WriteFiles();
  s.usersFilePath = "USERS";
  s.userRecord = 2;
  ExpectDoorError([&] { WritePcboardSys(fp, s); }, err::kBadRecordNumber, 1050);
  EXPECT_EQ(fp.ReadFile("USERS"), UserFile(user));
  EXPECT_EQ(fp.ReadFile("PCBOARD.SYS"), sys.bytes);
}

TEST_F(PcboardSysTest, UserFileCutShortBeforeTheWriteIsAnErrorAndMovesNothing) {
  Read();
  const std::string shorter = UserFile(user).substr(0, 500);
  fp.WriteFile("USERS", shorter);
  ExpectDoorError([&] { WritePcboardSys(fp, s); }, err::kBadRecordNumber, 1050);
  EXPECT_EQ(fp.ReadFile("USERS"), shorter);
  EXPECT_EQ(fp.ReadFile("PCBOARD.SYS"), sys.bytes);
}

TEST_F(PcboardSysTest, GarbageRecordsNeverCrash) {
  for (uint8_t fill : {0x00, 0x20, 0xFF, 0x80}) {
    SCOPED_TRACE(static_cast<int>(fill));
    s = DoorSession{};
    sys.bytes.assign(128, static_cast<char>(fill));
    sys.Text(18, 5, "2400").Int16(23, 2);
    user.bytes.assign(400, static_cast<char>(fill));
    Read();
    WritePcboardSys(fp, s);
    EXPECT_EQ(fp.ReadFile("USERS").size(), 1200u);
    EXPECT_EQ(fp.ReadFile("PCBOARD.SYS").size(), 128u);
  }
}

}  // namespace
}  // namespace lintel::testing
