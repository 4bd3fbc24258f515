#include <filesystem>

#include "drop_file_test.h"
#include "platform/error.h"

namespace lintel::testing {
namespace {

struct KindCase {
  std::string path;
  DropFileKind kind;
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
        KindCase{"C:\\DORINFO\\DOOR.SYS", kDoorSys}, KindCase{"C:\\BBS\\DOOR32.SYS", kDoor32Sys},
        KindCase{"/srv/sbbs/node1/door32.sys", kDoor32Sys}, KindCase{"C:\\BBS\\DOOR33.SYS", kNoDropFile},
        KindCase{"C:\\DORINFO\\X\\CHAIN.TXT", kNoDropFile}, KindCase{"", kNoDropFile},
        KindCase{"SYS", kNoDropFile}));

TEST(DropFileKinds, TheTableSaysWhatEachKindIs) {
  const struct {
    DropFileKind kind;
    const char* name;
    bool written, pcboard;
    std::optional<DateForm> expiry;
    int16_t readLocation, writeLocation;
    bool portInConfiguration = false, namesConnection = false, numbersUsersDat = false;
  } cases[] = {
      {kPcboardSys, "PCBOARD.SYS", true, true, DateForm::kYyMmDd, 50, 1050},
      {kUsersSys, "USERS.SYS", true, true, DateForm::kYyMmDd, 60, 1060},
      {kDoorSys, "DOOR.SYS", true, false, DateForm::kMmDdYy, 30, 1030},
      {kCallinfoBbs, "CALLINFO.BBS", true, false, std::nullopt, 20, 1020},
      {kDorinfoDef, "DORINFOx.DEF", true, false, std::nullopt, 40, 1040},
      {kSfdoorsDat, "SFDOORS.DAT", true, false, std::nullopt, 120, 1121},
      {kUserinfoDat, "USERINFO.DAT", true, false, DateForm::kMmDdYy, 75, 1075},
      {kGtuserBbs, "GTUSER.BBS", false, false, std::nullopt, 45, 0, true},
      {kTribbsSys, "TRIBBS.SYS", true, false, std::nullopt, 73, 1073, false, false, true},
      {kDoor32Sys, "DOOR32.SYS", false, false, std::nullopt, 32, 0, false, true},
  };
  ASSERT_EQ(std::size(cases), kDropFileKinds.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DropFileKindRow* row = KindRow(c.kind);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, c.name);
    EXPECT_NE(row->read, nullptr);
    EXPECT_EQ(KindWritesNothing(c.kind), !c.written);
    EXPECT_EQ(IsPcboardKind(c.kind), c.pcboard);
    EXPECT_EQ(row->expiryForm, c.expiry);
    EXPECT_EQ(row->readLocation, c.readLocation);
    EXPECT_EQ(row->writeLocation, c.writeLocation);
    EXPECT_EQ(PortInConfiguration(c.kind), c.portInConfiguration);
    EXPECT_EQ(NamesConnection(c.kind), c.namesConnection);
    EXPECT_EQ(NumbersUsersDat(c.kind), c.numbersUsersDat);
  }
  EXPECT_EQ(KindRow(kNoDropFile), nullptr);
  EXPECT_FALSE(KindWritesNothing(kNoDropFile));  // no drop file is no writer by design
  EXPECT_FALSE(IsPcboardKind(kNoDropFile));
  EXPECT_FALSE(PortInConfiguration(kNoDropFile));
  EXPECT_FALSE(NamesConnection(kNoDropFile));
  EXPECT_FALSE(NumbersUsersDat(kNoDropFile));
}

class DropFileCheck : public DropFileTest {};

struct MissingCase {
  std::string name;  // the configured name; nothing is written under it
  int16_t location;
  friend std::ostream& operator<<(std::ostream& o, const MissingCase& c) { return o << c.name; }
};

class MissingDropFile : public DropFileTest, public ::testing::WithParamInterface<MissingCase> {};

// The reader reports and draws nothing: the sysop's message is start-up's.
TEST_P(MissingDropFile, Error53WithItsLocationAndNothingDrawn) {
  s.dropFilePath = platform.PathOf(GetParam().name);
  platform.Screen().PutText(5, 1, "old text", 7);
  EXPECT_THROW(ReadDropFile(platform, s, SelectDropFileKind(s.dropFilePath)), DropFileMissing);
  ExpectDoorError([&] { ReadDropFile(platform, s, SelectDropFileKind(s.dropFilePath)); }, 53,
                  GetParam().location);
  EXPECT_EQ(platform.beeps, 0);
  EXPECT_EQ(platform.Row(5).substr(0, 8), "old text");
  EXPECT_EQ(platform.Elapsed(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingDropFile,
    ::testing::Values(MissingCase{"TRIBBS.SYS", 73}, MissingCase{"DOOR.SYS", 30},
                      MissingCase{"DORINFO1.DEF", 40}, MissingCase{"CALLINFO.BBS", 20},
                      MissingCase{"SFDOORS.DAT", 120}, MissingCase{"USERINFO.DAT", 30},
                      MissingCase{"GTUSER.BBS", 45}, MissingCase{"door32.sys", 32}));

TEST_F(DropFileCheck, UserinfoWithoutItsOwnFileIs75) {
  platform.WriteFile("DOOR.SYS", CrLf({"COM1:"}));
  s.dropFilePath = platform.PathOf("USERINFO.DAT");
  ExpectDoorError([&] { ReadDropFile(platform, s, kUserinfoDat); }, 53, 75);
  EXPECT_EQ(s.dropFilePath, platform.PathOf("USERINFO.DAT"));
}

TEST_F(DropFileCheck, UnreadableFileAndDirectoryFailTheCheck) {
  platform.WriteFile("DIR/TRIBBS.SYS/x", "");
  EXPECT_THROW(CheckDropFile(platform, platform.PathOf("DIR/TRIBBS.SYS"), 73), DropFileMissing);
  platform.WriteFile("TRIBBS.SYS", "1\r\n");
  EXPECT_NO_THROW(CheckDropFile(platform, platform.PathOf("TRIBBS.SYS"), 73));
}

TEST_F(DropFileCheck, UnknownKindOnReadEndsTheProgram) {
  EXPECT_THROW(ReadDropFile(platform, s, kNoDropFile), DoorExit);
}

TEST_F(DropFileCheck, KindsWithoutWriterWriteNothing) {
  for (DropFileKind kind : {kNoDropFile, kGtuserBbs, kDoor32Sys}) {
    s.dropFileKind = kind;
    EXPECT_FALSE(WriteDropFile(platform, s)) << static_cast<int>(kind);
  }
}

struct WriterFailureCase {
  std::string name;
  int16_t location;  // the writer's: the reader's plus 1000 where that was free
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
                  GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailure,
    ::testing::Values(WriterFailureCase{"TRIBBS.SYS", 1073}, WriterFailureCase{"DOOR.SYS", 1030},
                      WriterFailureCase{"DORINFO1.DEF", 1040},
                      WriterFailureCase{"CALLINFO.BBS", 1020},
                      WriterFailureCase{"SFDOORS.DAT", 1121},
                      WriterFailureCase{"USERINFO.DAT", 1075}));

}  // namespace
}  // namespace lintel::testing
