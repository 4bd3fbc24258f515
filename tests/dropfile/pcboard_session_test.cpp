// A whole PCBoard session through the frame: start-up reads the drop file of
// either PCBoard kind and the session end hands the caller back.
#include <gtest/gtest.h>

#include "dropfile/pcboard_fixtures.h"
#include "frame/frame.h"

namespace lintel::testing {
namespace {

struct SessionCase {
  const char* name;
  const char* dropFile;
  DropFileKind kind;
};

class PcboardSessionTest : public ::testing::TestWithParam<SessionCase> {
 public:
  void SetUp() override {
    fp.SetTime(1994, 1, 31, 10, 10, 0);
    fp.SetCommandTail("OVEND.CFG /FD");
    fp.WriteFile("OVEND.CFG", std::string("C:\\PCB\\") + GetParam().dropFile +
                                  "\r\nMain Street BBS\r\nPat\r\nSysop\r\n");
    fp.SetEnv("OVEND_DRIVE_C", fp.Dir());
    fp.WriteFile("PCB/PCBOARD.SYS", sys.bytes);
    fp.WriteFile("PCB/PCBOARD.DAT", PcboardDat("C:\\PCB\\USERS"));
    fp.WriteFile("PCB/USERS", UserFile(user));
    fp.WriteFile("PCB/USERS.SYS", users.bytes);
  }

  FakePlatform fp;
  Record sys = PcboardSysRecord();
  Record user = UserRecord();
  Record users = UsersSysRecord(1500);
};

TEST_P(PcboardSessionTest, StartsARemoteSessionAndWritesTheCallerBack) {
  Frame f(fp);
  DoorStartup(f);
  EXPECT_EQ(f.session.dropFileKind, GetParam().kind);
  EXPECT_FALSE(f.session.localMode);
  EXPECT_EQ(f.session.connectSpeed, "14400");
  EXPECT_EQ(f.session.firstName, "JOHN");
  EXPECT_EQ(fp.comOpens, 1);

  f.session.securityLevel = 60;  // a subscription bought in the door
  fp.SetTime(1994, 1, 31, 10, 15, 0);
  EXPECT_THROW(SessionEnd(f, SessionEndMode::kSilent), DoorExit);

  const std::string after = fp.ReadFile("PCB/PCBOARD.SYS");
  EXPECT_EQ(Int16At(after, 109), 25);
  EXPECT_EQ(Int16At(after, 54), 15);
  EXPECT_EQ(static_cast<uint8_t>(fp.ReadFile("PCB/USERS")[400 + 107]), 60);
  if (GetParam().kind == kUsersSys) {
    EXPECT_EQ(Int16At(fp.ReadFile("PCB/USERS.SYS"), 145), 60);
  } else {
    EXPECT_EQ(fp.ReadFile("PCB/USERS.SYS"), users.bytes);
  }
}

TEST_P(PcboardSessionTest, ABadUserRecordNumberIsReportedAndNothingIsWritten) {
  sys.Int16(23, 9);
  fp.WriteFile("PCB/PCBOARD.SYS", sys.bytes);
  Frame f(fp);
  EXPECT_THROW(DoorStartup(f), DoorExit);
  EXPECT_EQ(fp.ReadFile("PCB/PCBOARD.SYS"), sys.bytes);
  EXPECT_EQ(fp.ReadFile("PCB/USERS"), UserFile(user));
  EXPECT_EQ(fp.ReadFile("PCB/USERS.SYS"), users.bytes);
  EXPECT_TRUE(fp.Exists("LINTEL.ERR"));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PcboardSessionTest,
                         ::testing::Values(SessionCase{"PcboardSys", "PCBOARD.SYS", kPcboardSys},
                                           SessionCase{"UsersSys", "USERS.SYS", kUsersSys}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lintel::testing
