// Door start-up: the command tail, the configuration file, the drop file and
// the caller's line, through the test platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "support/fake_platform.h"
#include "support/host_system.h"
#include "support/session_fixture.h"

namespace lintel {
namespace {

using namespace testing;

struct TailCase {
  const char* name;
  std::string configName;  // where the configuration file is written
  std::string tail;
  bool local;
  bool fossil;
  int16_t irq;
  std::map<std::string, std::string> env = {};
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, SetsModeIrqAndPath) {
  const TailCase& c = GetParam();
  FakePlatform p;
  for (const auto& [name, value] : c.env) p.SetEnv(name, value);
  Frame f(p);
  TribbsSession s;
  s.configName = c.configName;
  testing::WriteTribbsSession(p, s);
  p.SetCommandTail(c.tail);
  DoorStartup(f);

  EXPECT_EQ(f.localSwitch, c.local);
  EXPECT_EQ(f.session.localMode, c.local);
  EXPECT_EQ(f.fossilMode, c.fossil);
  EXPECT_EQ(f.irqNumber, c.irq);
  if (c.local) {
    EXPECT_EQ(f.session.userName, "SysOp");
    EXPECT_EQ(f.session.dropFileKind, kNoDropFile);
    EXPECT_EQ(f.configFile, nullptr);
    EXPECT_EQ(p.comOpens, 0);
  } else {
    EXPECT_EQ(f.configPath, c.configName);
    EXPECT_EQ(f.session.userName, "JOHN DOE");
    EXPECT_EQ(f.session.dropFileKind, kTribbsSys);
    EXPECT_EQ(p.comOpens, 1);
    EXPECT_TRUE(f.carrierHandlerArmed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTail,
    ::testing::Values(
        TailCase{"PathAlone", "OVEND.CFG", "OVEND.CFG", false, false, 0},
        TailCase{"LocalWord", "OVEND.CFG", "LOCAL", true, false, 0},
        TailCase{"LocalWordAnyCase", "OVEND.CFG", "  local", true, false, 0},
        TailCase{"LocalAfterPath", "OVEND.CFG", "OVEND.CFG LoCaL", true, false, 0},
        TailCase{"FolderNamedLocalIsRemote", "local/OVEND.CFG", "local/OVEND.CFG", false, false, 0},
        TailCase{"PathWithLocalInsideIsRemote", "usr/LOCALDOORS/ovend.cfg",
                 "usr/LOCALDOORS/ovend.cfg", false, false, 0},
        TailCase{"Irq5", "OVEND.CFG", "OVEND.CFG /5", false, false, 5},
        TailCase{"Irq12", "OVEND.CFG", "OVEND.CFG /12", false, false, 12},
        TailCase{"SwitchBeforePath", "OVEND.CFG", "/7 OVEND.CFG", false, false, 7},
        TailCase{"FossilAloneGivesIrq0", "OVEND.CFG", "OVEND.CFG /FD", false, true, 0},
        TailCase{"FossilAnyCase", "OVEND.CFG", "OVEND.CFG /fd", false, true, 0},
        TailCase{"OnlyFirstSlashCounts", "OVEND.CFG", "OVEND.CFG /FD /5", false, true, 0},
        TailCase{"IrqThenFossil", "OVEND.CFG", "OVEND.CFG /5 /FD", false, true, 5},
        TailCase{"IrqFromEnvironment", "OVEND.CFG", "OVEND.CFG /%IRQ%", false, false, 7,
                 {{"IRQ", "7"}}},
        TailCase{"IrqVariableUnset", "OVEND.CFG", "OVEND.CFG /%irq%", false, false, 0},
        // The environment's IRQ wins wherever /%IRQ% stands in the tail.
        TailCase{"IrqVariableAfterFossil", "OVEND.CFG", "OVEND.CFG /FD /%IRQ%", false, true, 7,
                 {{"IRQ", "7"}}},
        TailCase{"IrqVariableAfterIrq", "OVEND.CFG", "OVEND.CFG /5 /%IRQ%", false, false, 7,
                 {{"IRQ", "7"}}},
        TailCase{"IrqVariableBeforeIrq", "OVEND.CFG", "OVEND.CFG /%IRQ% /5", false, false, 7,
                 {{"IRQ", "7"}}},
        TailCase{"IrqVariableNotANumber", "OVEND.CFG", "OVEND.CFG /%IRQ%", false, false, 0,
                 {{"IRQ", "seven"}}},
        TailCase{"IrqNotANumber", "OVEND.CFG", "OVEND.CFG /X5", false, false, 0},
        TailCase{"IrqDigitThenLetter", "OVEND.CFG", "OVEND.CFG /3X", false, false, 3},
        TailCase{"PathKeepsItsCase", "Doors/Ovend.Cfg", "Doors/Ovend.Cfg", false, false, 0},
        TailCase{"BlanksAroundWords", "OVEND.CFG", "   OVEND.CFG    /5  ", false, false, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A tail without a configuration path ends the program with the banner and
// writes nothing.
TEST(DoorStartupTest, NoConfigurationPathShowsTheBannerAndEnds) {
  for (const char* tail : {"", "   ", "/FD", "/5 /FD", "/%IRQ%"}) {
    SCOPED_TRACE(tail);
    FakePlatform p;
    Frame f(p);
    p.SetCommandTail(tail);
    EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
    EXPECT_NE(p.Row(20).find("No Configuration file has been specified!"), std::string::npos);
    EXPECT_NE(p.Row(8).find('#'), std::string::npos);  // the banner
    EXPECT_EQ(p.comOpens, 0);
    EXPECT_FALSE(p.Exists("LINTEL.ERR"));
  }
}

// A configuration file missing or short, and a missing drop file, go to the
// error report with their numbers; a drop file of no known kind is the
// configuration error, which logs nothing.
TEST(DoorStartupTest, ConfigurationAndDropFileProblemsEndTheDoor) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file
    const char* logged;  // nullptr: no LINTEL.ERR
  } cases[] = {
      {"missing", nullptr, "Lintel: ERROR #  53  in Line 1110  ON "},
      {"empty", "", "Lintel: ERROR #  62  in Line 1120  ON "},
      {"three lines", "TRIBBS.SYS\r\nBBS\r\nJane\r\n", "Lintel: ERROR #  62  in Line 1120  ON "},
      {"drop file missing", "TRIBBS.SYS\r\nBBS\r\nJane\r\nSysop\r\n",
       "Lintel: ERROR #  53  in Line 73  ON "},
      {"unknown kind", "C:\\BBS\\USER.TXT\r\nBBS\r\nJane\r\nSysop\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Frame f(p);
    if (c.config) p.WriteFile("OVEND.CFG", c.config);
    p.SetCommandTail("OVEND.CFG");
    EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
    if (c.logged) {
      EXPECT_EQ(p.ReadFile("LINTEL.ERR").rfind(c.logged, 0), 0u) << p.ReadFile("LINTEL.ERR");
    } else {
      EXPECT_FALSE(p.Exists("LINTEL.ERR"));
    }
    EXPECT_EQ(p.comOpens, 0);
    EXPECT_FALSE(p.Exists("TRIBBS.SYS"));
  }
}

// The reader reports; start-up tells the sysop: the screen cleared, the bell,
// "Error reading System File!!" at row 19, column 20 in light red, 4 units,
// then the error report. LINTEL.ERR and standard error get the error's line
// and below it the file, where it resolved and why.
TEST(DoorStartupTest, DropFileThatCannotBeReadIsShownAndLoggedWithItsFile) {
  struct Case {
    const char* name;
    bool exists;  // false: missing; true: there, but no one may read it
    const char* reason;
  } cases[] = {
      {"missing", false, "No such file or directory"},
      {"unreadable", true, "Permission denied"},
  };
  // A file no one may read takes an ordinary user and mode bits.
  const std::string unreadable = WhyNot(HostNeed::kOrdinaryUser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exists && !unreadable.empty()) continue;
    FakePlatform p;
    Frame f(p);
    WriteTribbsSession(p, {});
    const std::string host = p.PathOf("TRIBBS.SYS");
    SetMode(p.Dir(), 0777);  // the ordinary user may write the error log
    if (c.exists) {
      ASSERT_EQ(SetMode(host, 0), 0);
    } else {
      std::remove(host.c_str());
    }
    p.Screen().PutText(5, 1, "old text", 7);
    {
      const auto user = AsOrdinaryUser();
      EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
    }
    const std::string detail = "    TRIBBS.SYS -> " + host + ": " + c.reason;
    const std::string log = p.ReadFile("LINTEL.ERR");
    EXPECT_EQ(log.rfind("Lintel: ERROR #  53  in Line 73  ON ", 0), 0u) << log;
    EXPECT_TRUE(log.ends_with(" AT 09:05:12\r\n" + detail + "\r\n")) << log;
    EXPECT_EQ(p.standardError, log.substr(0, log.find('\r')) + "\n" + detail + "\n");
    EXPECT_EQ(p.beeps, 2);  // the message's and the error report's
    EXPECT_EQ(p.comOpens, 0);
  }
  if (!unreadable.empty()) GTEST_SKIP() << "the unreadable drop file: " << unreadable;
}

TEST(DoorStartupTest, TheDropFileMessageWaitsFourUnitsOrUntilAKey) {
  for (double key : {0.0, 1.5}) {
    SCOPED_TRACE(key);
    FakePlatform p;
    Frame f(p);
    WriteTribbsSession(p, {});
    std::remove(p.PathOf("TRIBBS.SYS").c_str());
    p.Screen().PutText(5, 1, "old text", 7);
    if (key > 0) p.SysopKey(key, "x");
    // The error report's own screen comes after the message: stop there.
    try {
      DoorStartup(f);
    } catch (...) {
    }
    EXPECT_EQ(p.Row(5), std::string(80, ' '));
    const double message = key > 0 ? key : 4 * 18 / 18.2;
    // The report waits 2 units more, unless the key still pending ends it.
    EXPECT_NEAR(p.Elapsed(), key > 0 ? message : message + 2 * 18 / 18.2, 0.01);
  }
}

// A drop-file path of no known kind: the three lines, about 3 seconds, the
// end, and nothing logged.
TEST(DoorStartupTest, ConfigurationErrorShowsTheThreeLinesAndEnds) {
  FakePlatform p;
  Frame f(p);
  p.WriteFile("OVEND.CFG", "C:\\BBS\\USER.TXT\r\nBBS\r\nJane\r\nSysop\r\n");
  p.SetCommandTail("OVEND.CFG");
  EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
  EXPECT_EQ(p.beeps, 1);
  std::string screen;
  for (int row = 1; row <= 5; ++row) screen += p.Row(row).substr(0, 74) + "|\n";
  auto pad = [](std::string t) { return t.append(74 - t.size(), ' ') + "|\n"; };
  EXPECT_EQ(screen,
            pad("") +
                pad("Configuration error!  You must specify the path to one of the following:") +
                pad("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,") +
                pad("DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS") + pad(""));
  EXPECT_NEAR(p.Elapsed(), 3 * 18 / 18.2, 0.01);
  EXPECT_FALSE(p.Exists("LINTEL.ERR"));
  EXPECT_EQ(p.standardError, "");
}

TEST(DoorStartupTest, ReadsTheFrameLinesAndLeavesTheConfigurationOpen) {
  FakePlatform p;
  Frame f(p);
  TribbsSession s;
  s.bbsName = "  Ombral BBS  ";
  s.sysopFirst = " Jane";
  s.sysopLast = "Sysop ";
  s.sysopName = "JANE";  // one word: the configuration's names stay
  s.appLines = {"FIRST APP LINE", "SECOND"};
  StartTribbsSession(f, p, s);

  EXPECT_EQ(f.session.dropFilePath, "TRIBBS.SYS");
  EXPECT_EQ(f.session.bbsName, "Ombral BBS");
  EXPECT_EQ(f.session.sysopFirstName, "Jane");
  EXPECT_EQ(f.session.sysopLastName, "Sysop");
  EXPECT_TRUE(f.dropFileRead);
  ASSERT_NE(f.configFile, nullptr);
  EXPECT_EQ(f.configFile->Next(), "FIRST APP LINE");
  EXPECT_EQ(f.configFile->Next(), "SECOND");
  EXPECT_EQ(f.configFile->Next(), std::nullopt);
}

TEST(DoorStartupTest, DrawsTheStatusBarAndTakesTheCursorFromTheScreen) {
  FakePlatform p;
  Frame f(p);
  p.Screen().GotoXY(7, 9);
  StartTribbsSession(f, p);
  EXPECT_NE(p.Row(24), std::string(80, ' '));
  EXPECT_EQ(f.session.minutesLeft, 60);  // the first time refresh
  EXPECT_EQ(f.curRow, p.Screen().CursorRow());
  EXPECT_EQ(f.curCol, p.Screen().CursorCol());
}

TEST(DoorStartupTest, DropFilePathMarkersAreExpandedOnceEach) {
  struct Case {
    const char* name;
    std::string line1;
    std::map<std::string, std::string> env;
    std::string expanded;  // dropFilePath: as written, the markers filled in
    std::string file;      // where the drop file lies in the test directory
  } cases[] = {
      {"drive", "%pcbdrive%\\bbs\\tribbs.sys", {{"PCBDRIVE", "C:"}}, "C:\\bbs\\tribbs.sys",
       "BBS/TRIBBS.SYS"},
      {"value kept as written", "%PCBDIR%tribbs.sys", {{"PCBDIR", "nodes/"}}, "nodes/tribbs.sys",
       "nodes/TRIBBS.SYS"},
      {"all four in order", "%PCBDIR%%PCBNODE%/%WCNODEID%/TRIBBS.SYS",
       {{"PCBDIR", "d"}, {"PCBNODE", "2"}, {"WCNODEID", "w"}}, "d2/w/TRIBBS.SYS",
       "d2/w/TRIBBS.SYS"},
      {"first occurrence only", "%WCNODEID%/%WCNODEID%TRIBBS.SYS", {{"WCNODEID", "n1"}},
       "n1/%WCNODEID%TRIBBS.SYS", "n1/%WCNODEID%TRIBBS.SYS"},
      {"unset is empty", " %PCBNODE%tribbs.sys ", {}, "tribbs.sys", "TRIBBS.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    for (const auto& [name, value] : c.env) p.SetEnv(name, value);
    p.SetEnv("OVEND_DRIVE_C", p.Dir());
    Frame f(p);
    p.WriteFile("OVEND.CFG", c.line1 + "\r\nBBS\r\nJane\r\nSysop\r\n");
    p.WriteFile(c.file, testing::TribbsSysText({}));
    p.SetCommandTail("OVEND.CFG");
    DoorStartup(f);
    EXPECT_EQ(f.session.dropFilePath, c.expanded);
    EXPECT_EQ(f.session.userName, "JOHN DOE");
  }
}

TEST(DoorStartupTest, GtuserTakesPortAndNodeFromTheConfiguration) {
  struct Case {
    const char* name;
    std::string extra;  // lines 5 and 6
    int16_t port, node;
  } cases[] = {
      {"both", "3\r\n4\r\n", 3, 4},
      {"zero and negative become 1", "0\r\n-2\r\n", 1, 1},
      {"missing become 1", "", 1, 1},
      {"numbers with letters", "  2abc\r\nnode\r\n", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    Frame f(p);
    p.WriteFile("OVEND.CFG", "GTUSER.BBS\r\nBBS\r\nJane\r\nSysop\r\n" + c.extra);
    p.WriteFile("GTUSER.BBS", "A JOHN DOE X 2400 ANSI 01-31-94 60 90 X 09:00\r\n");
    p.SetCommandTail("OVEND.CFG");
    DoorStartup(f);
    EXPECT_EQ(f.session.dropFileKind, kGtuserBbs);
    EXPECT_EQ(f.session.comPort, c.port);
    EXPECT_EQ(f.session.nodeNumber, c.node);
  }
}

// A drop file that describes a local caller makes a local session without
// the LOCAL switch: no port is opened.
// A reader that leaves the first name empty: the first word of the user
// name, when it has more than one.
TEST(DoorStartupTest, FirstNameFromTheUserName) {
  struct Case {
    const char* userName;
    const char* firstName;
  } cases[] = {{"MARY ANN SMITH", "MARY"}, {"MARY", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userName);
    FakePlatform p;
    Frame f(p);
    p.WriteFile("OVEND.CFG", "DOOR.SYS\r\nBBS\r\nJane\r\nSysop\r\n");
    std::string door;
    for (int line = 1; line <= 31; ++line)
      door += std::string(line == 1 ? "COM1:" : line == 10 ? c.userName : line == 19 ? "60" : "") +
              "\r\n";
    p.WriteFile("DOOR.SYS", door);
    p.SetCommandTail("OVEND.CFG");
    DoorStartup(f);
    EXPECT_EQ(f.session.dropFileKind, kDoorSys);
    EXPECT_EQ(f.session.userName, c.userName);
    EXPECT_EQ(f.session.firstName, c.firstName);
  }
}

TEST(DoorStartupTest, LocalCallerInTheDropFileOpensNoPort) {
  TestDoor door({.connectSpeed = "0"});
  auto& [p, f] = door;
  EXPECT_TRUE(f.session.localMode);
  EXPECT_FALSE(f.localSwitch);
  EXPECT_EQ(p.comOpens, 0);
  EXPECT_FALSE(f.carrierHandlerArmed);
}

TEST(DoorStartupTest, DosBelowThreeEndsBeforeAnyDropFile) {
  FakePlatform p;
  p.SetDosVersion(2, 11);
  Frame f(p);
  testing::WriteTribbsSession(p, {});
  std::string before = p.ReadFile("TRIBBS.SYS");
  EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
  // The version message, 3 units, then the session end finds no drop-file
  // kind: the banner and "Error writing System File!!" for 4 units.
  EXPECT_NE(p.Row(20).find("Error writing System File!!"), std::string::npos);
  EXPECT_NEAR(p.Elapsed(), 7 * 18 / 18.2, 0.01);
  EXPECT_GE(p.beeps, 3);
  EXPECT_EQ(p.ReadFile("TRIBBS.SYS"), before);
  EXPECT_EQ(p.comOpens, 0);
}

// The caller's port from the drop file, speed 0 and both kinds of flow
// control; the IRQ in UART mode, FOSSIL mode with /FD.
TEST(DoorStartupTest, OpensTheDropFilesPortByMode) {
  struct Case {
    const char* switches;
    int16_t irq;
    bool fossil;
  } cases[] = {{"/5", 5, false}, {"", 0, false}, {"/FD", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    TestDoor door({.comPort = 2, .switches = c.switches});
    auto& [p, f] = door;
    EXPECT_EQ(p.comOpens, 1);
    ASSERT_TRUE(p.lastComOpen);
    EXPECT_EQ(p.lastComOpen->port, 2);
    EXPECT_EQ(p.lastComOpen->irq, c.irq);
    EXPECT_EQ(p.lastComOpen->speed, 0);
    EXPECT_TRUE(p.lastComOpen->xonXoff && p.lastComOpen->rtsCts);
    EXPECT_EQ(p.lastComOpen->fossil, c.fossil);
  }
}

// A serial device that cannot be opened goes to the error report with the
// port-opening step's location.
TEST(DoorStartupTest, PortThatCannotBeOpenedIsReportedAtItsStep) {
  FakePlatform p;
  Frame f(p);
  p.comOpenFails = 68;
  WriteTribbsSession(p, {});
  EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
  EXPECT_EQ(p.ReadFile("LINTEL.ERR").rfind("Lintel: ERROR #  68  in Line 1170  ON ", 0), 0u)
      << p.ReadFile("LINTEL.ERR");
}

TEST(DoorStartupTest, FossilModeOpensThePortAsFossil) {
  TestDoor door({.switches = "/FD"});
  auto& [p, f] = door;
  EXPECT_EQ(f.fossilStatus, kFossilPresent);
  EXPECT_TRUE(p.portOpen);
}

TEST(DoorStartupTest, MissingFossilDriverShowsItsMessageAndEndsWithFarewell) {
  FakePlatform p;
  p.SetFossilPresent(false);
  Frame f(p);
  EXPECT_TRUE(EndsDoor([&] { StartTribbsSession(f, p, {.switches = "/FD"}); }));
  EXPECT_NE(p.Row(10).find("Fossil driver not initialized!"), std::string::npos);
  bool farewell = false;
  for (int row = 1; row <= 23; ++row)
    farewell |= p.Row(row).find("Thank you for using OMBRAL VEND FOR TRIBBS") != std::string::npos;
  EXPECT_TRUE(farewell);
  EXPECT_GE(p.Elapsed(), 5 * 18 / 18.2 - 0.01);
  // The drop file went back to the BBS.
  EXPECT_EQ(p.ReadFile("TRIBBS.SYS").substr(0, 3), "5\r\n");
}

TEST(DoorStartupTest, PurgeInputChoosesTheBuffers) {
  struct Case {
    PendingInput which;
    bool portKept, keysKept;
  } cases[] = {{PendingInput::kBoth, false, false},
               {PendingInput::kCallerLine, false, true},
               {PendingInput::kLocalKeys, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.which));
    TestDoor door;
    auto& [p, f] = door;
    p.CallerTypes(0, "c");
    p.SysopTypes(0, "k");
    PurgeInput(f, c.which);
    EXPECT_EQ(p.ComReadChar() == 'c', c.portKept);
    EXPECT_EQ(p.ReadLocalKey() == "k", c.keysKept);
  }
}

TEST(DoorStartupTest, SecondsCountOnAcrossMidnight) {
  EXPECT_EQ(SecondsBetween(100, 160), 60);
  EXPECT_EQ(SecondsBetween(86390, 10), 20);
  EXPECT_EQ(SecondsBetween(500, 500), 0);
  EXPECT_EQ(SecondsBetween(43201, 0), 43199);
  EXPECT_EQ(SecondsBetween(600, 590), 0);  // the clock was set back
  // Set back by ten seconds across midnight: no day gone by.
  EXPECT_EQ(SecondsBetween(5, 86395), 0);
  EXPECT_EQ(SecondsBetween(86395, 5), 10);
  EXPECT_EQ(SecondsBetween(0, 43200), 43200);
  EXPECT_EQ(SecondsBetween(0, 43201), 0);
  FakePlatform p;
  Frame f(p);
  p.SetTime(1994, 1, 31, 23, 59, 58);
  EXPECT_EQ(SecondsSinceMidnight(f), 86398);
}

}  // namespace
}  // namespace lintel

namespace lintel {
namespace {

using namespace testing;

// A DOOR32.SYS session: the configuration names the drop file, the tail
// only the configuration file.
void WriteDoor32Session(FakePlatform& p, const std::string& handle, const std::string& tail,
                        const std::string& host = "Synchronet 3.20") {
  p.WriteFile("OVEND.CFG", "DOOR32.SYS\r\nOmbral BBS\r\nJane\r\nSysop\r\n");
  p.WriteFile("DOOR32.SYS", "2\n" + handle + "\n38400\n" + host + "\n5\nJohn Doe\nJD\n10\n"
                            "60\n1\n2\n");
  p.SetCommandTail(tail);
}

// Telnet rules or raw bytes are chosen by what the host is: Synchronet's
// socket door is a bridge of its own; every other host's socket is the
// caller's own connection. /TELNET and /RAW win under any host and any
// drop file; neither is a path or an IRQ.
TEST(DoorStartupTest, TelnetRulesByTheHostOrTheSysopsSwitch) {
  const struct {
    const char* host;  // nullptr: TRIBBS.SYS with /FD
    const char* switches;
    SocketRules rules;
  } cases[] = {
      {"Synchronet 3.20", "", SocketRules::kHostBridge},
      {"synchronet 3.22a-Linux", "", SocketRules::kHostBridge},
      {"WWIV 5.9.0", "", SocketRules::kByConnection},
      {"Magicka 0.9", "", SocketRules::kByConnection},
      {"", "", SocketRules::kByConnection},
      {"Synchronet 3.20", " /TELNET", SocketRules::kTelnet},
      {"WWIV 5.9.0", " /raw", SocketRules::kRaw},
      {"WWIV 5.9.0", " /RAW /Telnet", SocketRules::kTelnet},
      {nullptr, "/FD", SocketRules::kByConnection},
      {nullptr, "/FD /RAW", SocketRules::kRaw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host ? c.host : "TRIBBS.SYS") + c.switches);
    FakePlatform p;
    Frame f(p);
    if (c.host) {
      WriteDoor32Session(p, "7", std::string("OVEND.CFG") + c.switches, c.host);
    } else {
      WriteTribbsSession(p, {.switches = c.switches});
    }
    DoorStartup(f);
    EXPECT_EQ(p.socketRules, c.rules);
    EXPECT_EQ(f.configPath, "OVEND.CFG");
    EXPECT_EQ(f.irqNumber, 0);
    EXPECT_EQ(p.comOpens, 1);
  }
}

TEST(DoorStartupTest, Door32SysOpensTheConnectionItNames) {
  for (const char* tail : {"OVEND.CFG", "OVEND.CFG /FD"}) {
    for (const char* handle : {"7", "-1", "0"}) {
      SCOPED_TRACE(std::string(tail) + " handle " + handle);
      FakePlatform p;
      Frame f(p);
      WriteDoor32Session(p, handle, tail);
      DoorStartup(f);
      EXPECT_FALSE(f.session.localMode);
      EXPECT_EQ(f.session.firstName, "John");
      EXPECT_EQ(p.comOpens, 1);
      EXPECT_EQ(p.lastHandle, std::stoi(handle) < 0 ? -1 : std::stoi(handle));
      EXPECT_FALSE(p.lastComOpen);  // no serial port, no FOSSIL open
      EXPECT_TRUE(f.carrierHandlerArmed);
    }
  }
}

TEST(DoorStartupTest, Door32SysWithoutAConnectionEndsAsWithoutTheDriver) {
  FakePlatform p;
  p.SetFossilPresent(false);
  Frame f(p);
  WriteDoor32Session(p, "-1", "OVEND.CFG");
  const std::string before = p.ReadFile("DOOR32.SYS");
  EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
  EXPECT_NE(p.Row(10).find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_EQ(p.ReadFile("DOOR32.SYS"), before);
  EXPECT_FALSE(p.Exists("LINTEL.ERR"));
}

// Nobody can answer a local session without the sysop's keyboard: it ends
// before the status bar, the drop file untouched, with the fix on standard
// error and in LINTEL.ERR.
TEST(DoorStartupTest, LocalSessionWithoutAKeyboardEndsAtOnce) {
  struct Case {
    const char* name;
    std::string connectSpeed, switches;
    bool local;
  } cases[] = {{"LocalSwitch", "2400", "LOCAL", true},
               {"LocalCallerInFossilMode", "0", "/FD", false},
               {"LocalCallerInUartMode", "0", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    p.localKeyboard = false;
    Frame f(p);
    WriteTribbsSession(p, {.connectSpeed = c.connectSpeed, .switches = c.switches});
    const std::string before = p.ReadFile("TRIBBS.SYS");
    EXPECT_TRUE(EndsDoor([&] { DoorStartup(f); }));
    EXPECT_EQ(p.Elapsed(), 0.0);
    EXPECT_EQ(p.comOpens, 0);
    ASSERT_EQ(p.notices.size(), 1u);
    const std::string& notice = p.notices[0];
    EXPECT_NE(notice.find(c.local ? "LOCAL session" : "describes a local session"),
              std::string::npos) << notice;
    EXPECT_NE(notice.find("OVEND_CONSOLE"), std::string::npos);
    EXPECT_NE(notice.find("LOCAL on the console"), std::string::npos);
    // LINTEL.ERR's one shape (device unavailable), the notice below.
    EXPECT_EQ(p.ReadFile("LINTEL.ERR"),
              "Lintel: ERROR #  68  in Line 1180  ON 01-31-1994 AT 09:05:07\r\n    " +
                  notice.substr(std::string("Lintel: ").size()) + "\r\n");
    EXPECT_EQ(p.ReadFile("TRIBBS.SYS"), before);
    EXPECT_EQ(p.Row(24), std::string(80, ' '));  // no status bar was drawn
  }
}

TEST(DoorStartupTest, RemoteSessionNeedsNoKeyboard) {
  FakePlatform p;
  p.localKeyboard = false;
  Frame f(p);
  StartTribbsSession(f, p, {.switches = "/FD"});
  EXPECT_FALSE(f.session.localMode);
  EXPECT_TRUE(p.notices.empty());
  EXPECT_EQ(p.comOpens, 1);
}

}  // namespace
}  // namespace lintel

namespace lintel {
namespace {

using namespace testing;

TEST(DoorStartupTest, Utf8SwitchTellsThePlatformAndIsNoPath) {
  for (const char* switches : {"/UTF8", "/utf8 /FD", "/FD /Utf8 /5"}) {
    SCOPED_TRACE(switches);
    TestDoor door({.switches = switches});
    auto& [p, f] = door;
    EXPECT_TRUE(f.utf8Mode);
    EXPECT_TRUE(p.utf8);
    EXPECT_EQ(f.configPath, "OVEND.CFG");
    EXPECT_FALSE(f.session.localMode);
  }
  TestDoor plain({.switches = "/FD"});
  EXPECT_FALSE(plain.f.utf8Mode);
  EXPECT_FALSE(plain.p.utf8);
}

}  // namespace
}  // namespace lintel
