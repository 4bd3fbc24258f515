// The session end: farewell, drop file, pending error line, port, exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "support/fake_platform.h"
#include "support/session_fixture.h"

namespace lintel {
namespace {

using namespace testing;

std::set<std::string> Files(const FakePlatform& p) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(p.Dir()))
    names.insert(e.path().string());
  return names;
}

struct PaddingCase {
  size_t titleLength;
  size_t firstBlanks;
  std::string bbsName;
  size_t secondBlanks;
};

class FarewellPadding : public ::testing::TestWithParam<PaddingCase> {};

// A plain-text caller gets the farewell lines padded to look centred: half
// of 80 - L blanks, halves to the even number, L held at 78.
TEST_P(FarewellPadding, PadsBothLines) {
  const PaddingCase& c = GetParam();
  FakePlatform p;
  Frame f(p);
  TribbsSession s{.ansi = false};
  s.bbsName = c.bbsName;
  s.doorTitle = std::string(c.titleLength, 'T');
  StartTribbsSession(f, p, s);
  p.TakeSent();
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kFarewell); }));
  std::string bbs = c.bbsName;
  bbs.erase(0, bbs.find_first_not_of(' '));
  bbs.erase(bbs.find_last_not_of(' ') + 1);
  EXPECT_EQ(p.TakeSent(), "\r\n" + std::string(c.firstBlanks, ' ') + "Thank you for using " +
                              s.doorTitle + "\r\n\r\n" + std::string(c.secondBlanks, ' ') +
                              "Please wait while " + bbs + " reloads. \r\n");
}

INSTANTIATE_TEST_SUITE_P(Titles, FarewellPadding,
                         ::testing::Values(PaddingCase{22, 19, "Ombral BBS", 22},
                                           PaddingCase{21, 20, "Ombral BBS", 22},
                                           PaddingCase{23, 18, "Ombral BBS", 22},
                                           PaddingCase{58, 1, "  Odd BBS   ", 23},
                                           PaddingCase{59, 1, std::string(60, 'B'), 1},
                                           PaddingCase{200, 1, "X", 26},
                                           PaddingCase{0, 30, "", 26}),
                         [](const auto& info) {
                           return "Title" + std::to_string(info.param.titleLength) + "Bbs" +
                                  std::to_string(info.param.bbsName.size());
                         });

TEST(SessionEndTest, AnsiCallerGetsTheFarewellCentred) {
  TestDoor door;
  auto& [p, f] = door;
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kFarewell); }));
  std::string sent = p.TakeSent();
  EXPECT_NE(sent.find("Thank you for using"), std::string::npos);
  EXPECT_EQ(sent.find("  Thank you"), std::string::npos);
  // Centred by the output engine: 42 characters start in column 19.
  bool centred = false;
  for (int row = 1; row <= 23; ++row)
    centred |= p.Row(row).find("Thank you for using OMBRAL VEND FOR TRIBBS") == 18;
  EXPECT_TRUE(centred);
}

TEST(SessionEndTest, FarewellOnlyWhenAsked) {
  struct Case {
    SessionEndMode mode;
    bool farewell;
  } cases[] = {{SessionEndMode::kFarewell, true}, {SessionEndMode::kSilent, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.farewell);
    TestDoor door({.minutesLeft = 45});
    auto& [p, f] = door;
    f.session.securityLevel = 99;
    p.TakeSent();
    EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, c.mode); }));
    EXPECT_EQ(p.TakeSent().find("Thank you for using") != std::string::npos, c.farewell);
    // The drop file goes back to the BBS either way, and the port is released.
    std::string written = p.ReadFile("TRIBBS.SYS");
    EXPECT_NE(written.find("\r\n99\r\n"), std::string::npos) << written;
    EXPECT_EQ(p.comCloses, 1);
    EXPECT_FALSE(p.portOpen);
    EXPECT_FALSE(f.carrierHandlerArmed);
    EXPECT_EQ(f.configFile, nullptr);
  }
}

TEST(SessionEndTest, LocalSwitchWritesNothing) {
  for (SessionEndMode mode : {SessionEndMode::kFarewell, SessionEndMode::kSilent}) {
    SCOPED_TRACE(mode == SessionEndMode::kFarewell);
    TestDoor door({.switches = "LOCAL"});
    auto& [p, f] = door;
    std::string before = p.ReadFile("TRIBBS.SYS");
    std::set<std::string> files = Files(p);
    EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, mode); }));
    EXPECT_TRUE(ScreenHas(p, "Returning you to DOS"));
    EXPECT_FALSE(ScreenHas(p, "Thank you"));
    EXPECT_EQ(p.ReadFile("TRIBBS.SYS"), before);
    EXPECT_EQ(Files(p), files);
    EXPECT_TRUE(p.sent.empty());
  }
}

// A drop file that describes a local caller: the farewell and the drop file,
// but no port to close.
TEST(SessionEndTest, LocalCallerWithoutTheSwitch) {
  TestDoor door({.connectSpeed = "0"});
  auto& [p, f] = door;
  f.session.securityLevel = 98;
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kFarewell); }));
  EXPECT_TRUE(ScreenHas(p, "Thank you for using OMBRAL VEND FOR TRIBBS"));
  EXPECT_NE(p.ReadFile("TRIBBS.SYS").find("\r\n98\r\n"), std::string::npos);
  EXPECT_EQ(p.comCloses, 0);
}

TEST(SessionEndTest, NoDropFileKindShowsTheWriteError) {
  FakePlatform p;
  Frame f(p);
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kSilent); }));
  EXPECT_NE(p.Row(20).find("Error writing System File!!"), std::string::npos);
  EXPECT_EQ(p.Row(20).find("Error writing"), 19u);
  EXPECT_NE(p.Row(8).find('#'), std::string::npos);
  EXPECT_GE(p.beeps, 1);
  EXPECT_NEAR(p.Elapsed(), 4 * 18 / 18.2, 0.01);
}

TEST(SessionEndTest, KindsWithoutWriterEndQuietly) {
  for (DropFileKind kind : {kGtuserBbs, kDoor32Sys}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakePlatform p;
    Frame f(p);
    f.session.dropFileKind = kind;
    EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kSilent); }));
    EXPECT_FALSE(ScreenHas(p, "Error writing System File!!"));
    EXPECT_EQ(p.Elapsed(), 0);
  }
}

TEST(SessionEndTest, PendingErrorIsLogged) {
  struct Case {
    int16_t number, location;
    const char* line;
  } cases[] = {
      {53, 0, "Lintel: ERROR #  53  in Line 0  ON 01-31-1994 AT 09:05:07\r\n"},
      {61, 4020, "Lintel: ERROR #  61  in Line 4020  ON 01-31-1994 AT 09:05:07\r\n"},
      {-2, -7, "Lintel: ERROR # -2  in Line-7  ON 01-31-1994 AT 09:05:07\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    TestDoor door;
    auto& [p, f] = door;
    p.WriteFile("LINTEL.ERR", "earlier line\r\n");
    f.pendingError = DoorError(c.number, c.location);
    EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kSilent); }));
    EXPECT_EQ(p.ReadFile("LINTEL.ERR"), std::string("earlier line\r\n") + c.line);
  }
}

TEST(SessionEndTest, NormalEndLogsNothing) {
  TestDoor door;
  auto& [p, f] = door;
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kSilent); }));
  EXPECT_FALSE(p.Exists("LINTEL.ERR"));
}

// A work file that a session stopped while writing the drop file back left
// beside it goes once this session's drop file is in place; another file's
// stays.
TEST(SessionEndTest, TheDropFilesLeftWorkFileGoesWhenItIsWrittenBack) {
  TestDoor door;
  auto& [p, f] = door;
  p.WriteFile(".TRIBBS.SYS.a1B2c3", "half a drop file");
  p.WriteFile(".USERS.DAT.a1B2c3", "another file's");
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kSilent); }));
  EXPECT_FALSE(p.Exists(".TRIBBS.SYS.a1B2c3"));
  EXPECT_TRUE(p.Exists(".USERS.DAT.a1B2c3"));
  EXPECT_NE(p.ReadFile("TRIBBS.SYS").find("\r\n"), std::string::npos);
}

// Carrier that drops while the farewell goes out ends through the
// carrier-lost path, which still hands the drop file back.
TEST(SessionEndTest, CarrierLostDuringTheFarewell) {
  TestDoor door;
  auto& [p, f] = door;
  f.session.securityLevel = 97;
  p.DropCarrierAfterBytes(5);
  EXPECT_TRUE(EndsDoor([&] { SessionEnd(f, SessionEndMode::kFarewell); }));
  EXPECT_TRUE(ScreenHas(p, "Carrier lost ..."));
  EXPECT_NE(p.ReadFile("TRIBBS.SYS").find("\r\n97\r\n"), std::string::npos);
}

TEST(RunDoorTest, EveryWayOutIsExitCodeZero) {
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* logged;  // start of the LINTEL.ERR line, nullptr: none
  } cases[] = {
      {"returns", [] {}, nullptr},
      {"exits", [] { throw DoorExit{}; }, nullptr},
      {"door error", [] { throw DoorError(53, 2010); }, "Lintel: ERROR #  53  in Line 2010 "},
      {"std exception", [] { throw std::runtime_error("boom"); }, "Lintel: ERROR #  5  in Line 0 "},
      {"out of memory", [] { throw std::bad_alloc(); }, "Lintel: ERROR #  7  in Line 0 "},
      {"anything", [] { throw 42; }, "Lintel: ERROR #  5  in Line 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Frame f(p);
    EXPECT_EQ(RunDoor(f, c.body), 0);
    if (c.logged) {
      EXPECT_EQ(p.ReadFile("LINTEL.ERR").rfind(c.logged, 0), 0u) << p.ReadFile("LINTEL.ERR");
    } else {
      EXPECT_FALSE(p.Exists("LINTEL.ERR"));
    }
  }
}

TEST(RunDoorTest, AWholeLocalSession) {
  FakePlatform p;
  Frame f(p);
  testing::WriteTribbsSession(p, {.switches = "LOCAL"});
  p.SysopTypes(1, "q");
  int code = RunDoor(f, [&] {
    DoorStartup(f);
    const FieldAnswer answer =
        InputField(f, {.maxLength = 1, .timeoutSeconds = 240, .autoAccept = true,
                       .prompt = "Choice: "});
    if (answer.Text() == "q") SessionEnd(f, SessionEndMode::kSilent);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ScreenHas(p, "Returning you to DOS"));
}

}  // namespace
}  // namespace lintel
