#include <filesystem>

#include "drop_file_test.h"
#include "platform/error.h"

namespace lintel::testing {
namespace {

struct KindCase {
  std::string path;
  int16_t kind;
  friend std::ostream& operator<<(std::ostream& o, const KindCase& c) { return o << c.path; }
};

class KindSelection : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindSelection, ByTheLastCharacters) {
  EXPECT_EQ(SelectDropFileKind(GetParam().path), GetParam().kind) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KindSelection,
    ::testing::Values(
        KindCase{"C:\\PCB\\PCBOARD.SYS", kPcboardSys}, KindCase{"C:\\PCB\\USERS.SYS", kUsersSys},
        KindCase{"C:\\PCB\\MYUSERS.SYS", kUsersSys}, KindCase{"/SRV/BBS/NODE1/DOOR.SYS", kDoorSys},
        KindCase{"/srv/bbs/node1/door.sys", kDoorSys},
        KindCase{"C:\\WC\\CALLINFO.BBS", kCallinfoBbs},
        KindCase{"C:\\RA\\DORINFO3.DEF", kDorinfoDef}, KindCase{"C:\\RA\\DORINFO.DEF", kDorinfoDef},
        KindCase{"C:\\RA\\DORINFO1.DAT", kDorinfoDef}, KindCase{"C:\\SF\\SFDOORS.DAT", kSfdoorsDat},
        KindCase{"C:\\BBS\\USERINFO.DAT", kUserinfoDat}, KindCase{"C:\\GT\\GTUSER.BBS", kGtuserBbs},
        KindCase{"C:\\TRIBBS\\TRIBBS.SYS", kTribbsSys},
        // The first match wins: DOOR.SYS is tested before DORINFO.
        KindCase{"C:\\DORINFO\\DOOR.SYS", kDoorSys}, KindCase{"C:\\BBS\\DOOR32.SYS", kNoDropFile},
        KindCase{"C:\\DORINFO\\X\\CHAIN.TXT", kNoDropFile}, KindCase{"", kNoDropFile},
        KindCase{"SYS", kNoDropFile}));

TEST(DropFileKinds, WritesNothingFor5And9) {
  for (int16_t kind = 0; kind <= 11; ++kind)
    EXPECT_EQ(KindWritesNothing(kind), kind == 5 || kind == kGtuserBbs) << kind;
}

class DropFileCheck : public DropFileTest {};

struct MissingCase {
  std::string name;  // the configured name; nothing is written under it
  int16_t location;
  friend std::ostream& operator<<(std::ostream& o, const MissingCase& c) { return o << c.name; }
};

class MissingDropFile : public DropFileTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingDropFile, MessageWaitAndError53) {
  s.dropFilePath = platform.PathOf(GetParam().name);
  platform.Screen().PutText(5, 1, "old text", 7);
  ExpectDoorError([&] { ReadDropFile(platform, s, SelectDropFileKind(s.dropFilePath)); }, 53,
                  GetParam().location);
  EXPECT_EQ(platform.beeps, 1);
  EXPECT_EQ(platform.Row(5), std::string(80, ' '));
  EXPECT_EQ(platform.Row(19),
            std::string(19, ' ') + "Error reading System File!!" + std::string(80 - 19 - 27, ' '));
  EXPECT_EQ(platform.Screen().At(19, 20).attr, 12);
  EXPECT_NEAR(platform.Elapsed(), 4 * 18 / 18.2, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingDropFile,
    ::testing::Values(MissingCase{"TRIBBS.SYS", 73}, MissingCase{"DOOR.SYS", 30},
                      MissingCase{"DORINFO1.DEF", 40}, MissingCase{"CALLINFO.BBS", 20},
                      MissingCase{"SFDOORS.DAT", 120}, MissingCase{"USERINFO.DAT", 30},
                      MissingCase{"GTUSER.BBS", 45}));

TEST_F(DropFileCheck, UserinfoWithoutItsOwnFileIs75) {
  platform.WriteFile("DOOR.SYS", CrLf({"COM1:"}));
  s.dropFilePath = platform.PathOf("USERINFO.DAT");
  ExpectDoorError([&] { ReadDropFile(platform, s, kUserinfoDat); }, 53, 75);
  EXPECT_EQ(s.dropFilePath, platform.PathOf("USERINFO.DAT"));
}

TEST_F(DropFileCheck, LocalKeyEndsTheWait) {
  platform.SysopTypes(1.0, "x");
  EXPECT_THROW(CheckDropFile(platform, platform.PathOf("TRIBBS.SYS"), 73), DoorError);
  EXPECT_NEAR(platform.Elapsed(), 1.0, 0.01);
  EXPECT_EQ(platform.ReadLocalKey(), "x");  // the key stays for the door
}

TEST_F(DropFileCheck, UnreadableFileAndDirectoryFailTheCheck) {
  platform.WriteFile("DIR/TRIBBS.SYS/x", "");
  EXPECT_THROW(CheckDropFile(platform, platform.PathOf("DIR/TRIBBS.SYS"), 73), DoorError);
  platform.WriteFile("TRIBBS.SYS", "1\r\n");
  EXPECT_NO_THROW(CheckDropFile(platform, platform.PathOf("TRIBBS.SYS"), 73));
  EXPECT_EQ(platform.beeps, 1);
}

TEST_F(DropFileCheck, ConfigurationErrorShowsTheThreeLinesAndEnds) {
  EXPECT_THROW(ConfigurationError(platform), DoorExit);
  EXPECT_EQ(platform.beeps, 1);
  std::string screen;
  for (int row = 1; row <= 5; ++row) screen += platform.Row(row).substr(0, 74) + "|\n";
  auto pad = [](std::string t) { return t.append(74 - t.size(), ' ') + "|\n"; };
  EXPECT_EQ(screen,
            pad("") +
                pad("Configuration error!  You must specify the path to one of the following:") +
                pad("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,") +
                pad("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS") + pad(""));
  EXPECT_NEAR(platform.Elapsed(), 3 * 18 / 18.2, 0.01);
}

TEST_F(DropFileCheck, UnknownKindOnReadIsTheConfigurationError) {
  EXPECT_THROW(ReadDropFile(platform, s, kNoDropFile), DoorExit);
}

TEST_F(DropFileCheck, KindsWithoutWriterWriteNothing) {
  for (int16_t kind : {int16_t{0}, int16_t{5}, int16_t{9}, int16_t{11}}) {
    s.dropFileKind = kind;
    EXPECT_FALSE(WriteDropFile(platform, s)) << kind;
  }
}

struct WriterFailureCase {
  std::string name;
  int16_t location;  // the reader's code; the writer reports it plus 1000
  friend std::ostream& operator<<(std::ostream& o, const WriterFailureCase& c) {
    return o << c.name;
  }
};

class WriterFailure : public DropFileTest,
                      public ::testing::WithParamInterface<WriterFailureCase> {};

// The drop file's directory is gone by the end of the session: the writer
// hands the failure on with its own location code.
TEST_P(WriterFailure, CarriesTheWritersLocation) {
  StartAt(14, 0);
  platform.WriteFile("NODE/DOOR.SYS", CrLf({"COM1:"}));
  Read("NODE/" + GetParam().name, CrLf({"1"}));
  std::filesystem::remove_all(platform.PathOf("NODE"));
  ExpectDoorError([&] { WriteDropFile(platform, s); }, err::kPathNotFound,
                  static_cast<int16_t>(GetParam().location + loc::kWriterOffset));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailure,
    ::testing::Values(WriterFailureCase{"TRIBBS.SYS", 73}, WriterFailureCase{"DOOR.SYS", 30},
                      WriterFailureCase{"DORINFO1.DEF", 40}, WriterFailureCase{"CALLINFO.BBS", 20},
                      WriterFailureCase{"SFDOORS.DAT", 120},
                      WriterFailureCase{"USERINFO.DAT", 75}));

}  // namespace
}  // namespace lintel::testing
