// What a grant leaves behind: the grant command and its outcomes, the
// drop file written back at once, the ledger OVEND.SUB, and a BBS without
// a user file (NONE).
#include <filesystem>
#include <functional>

#include "app/ovend_fixture.h"
#include "support/session_fixture.h"

namespace ovend::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using End = lintel::ProgramOutcome::End;

constexpr const char* kCommand = "/srv/bbs/grant.sh";

class GrantTest : public DoorTest {
 protected:
  // The log lines after the valid-code line, up to the quit.
  std::vector<std::string> AfterGrantLine() const {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& line : Log()) {
      if (line.starts_with("SELECTED 'QUIT'")) break;
      if (on) out.push_back(line);
      if (line.starts_with("GRANTED ")) on = true;
    }
    return out;
  }
  std::string Ledger() const { return p.ReadFile("OVEND.SUB"); }
};

// The command gets its arguments; at that moment the grant is already in
// the drop file and the ledger, so a command that reads the drop file (or a
// door killed while it runs) finds the grant there.
TEST_F(GrantTest, CommandReceivesTheGrantAfterTheDropFileHoldsIt) {
  const struct {
    const char* label;
    std::vector<std::string> answers;
    std::vector<std::string> args;
    const char* levelInDropFile;
  } cases[] = {
      {"$25.00 subscription, from the user file's date",
       {"5", "7654321", "Q"},
       {"subscription", "25", "2", "JOHN DOE", "30", "6", "1997-09-15", "known", "30", "", ""},
       "30"},
      {"$10.00 subscription",
       {"4", "1234567", "1", "Q"},
       {"subscription", "10", "2", "JOHN DOE", "20", "3", "1997-06-15", "known", "15", "", ""},
       "20"},
      {"$10.00 key: the level and the date as they stand, the title, the alias",
       {"4", "1234567", "2", "1", "Q"},
       {"key", "10", "2", "JOHN DOE", "10", "0", "1997-03-15", "known", "15", "Widget, Pro", ""},
       "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Install(BbsSetup{});
    std::filesystem::remove(p.PathOf("OVEND.SUB"));
    std::filesystem::remove(p.PathOf("USED10.TXT"));
    std::filesystem::remove(p.PathOf("USED25.TXT"));
    p.programRuns.clear();
    p.WriteFile("ACT10.SID", "1234567\r\n");
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.WriteFile("WIDGET.LST", "KEY-1\r\n");
    p.SetEnv("OVEND_GRANT_COMMAND", kCommand);
    std::string levelThen, ledgerThen;
    p.program = [&](const lintel::ProgramRun&) {
      levelThen = lintel::testing::FileLine(p, "TRIBBS.SYS", 4);
      ledgerThen = p.ReadFile("OVEND.SUB");
      return lintel::ProgramOutcome{.end = End::kExited, .code = 0};
    };
    nextAnswer = p.Elapsed() + 2;
    Answers(c.answers);
    Run();
    ASSERT_EQ(p.programRuns.size(), 1u);
    EXPECT_EQ(p.programRuns[0].program, kCommand);
    EXPECT_EQ(p.programRuns[0].args, c.args);
    EXPECT_EQ(p.programRuns[0].timeoutSeconds, 10);
    EXPECT_EQ(levelThen, c.levelInDropFile);
    EXPECT_EQ(ledgerThen.empty(), c.args[0] == "key");
    EXPECT_THAT(AfterGrantLine(), Contains("GRANT COMMAND /srv/bbs/grant.sh EXITED WITH STATUS 0"));
  }
}

TEST_F(GrantTest, EveryOutcomeIsLoggedAndAFailureLeavesALineToApplyByHand) {
  const std::string byHand =
      "APPLY BY HAND (GRANT COMMAND FAILED): SUBSCRIPTION, USER RECORD 2, NAME JOHN DOE, LEVEL 30, "
      "EXPIRES 1997-09-15, CODE 7654321";
  const std::string head = std::string("GRANT COMMAND ") + kCommand;
  struct Case {
    const char* label;
    lintel::ProgramOutcome outcome;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"success, its output in the log",
       {.end = End::kExited, .code = 0, .output = "user 2 now in group vip\r\ndone\n"},
       {"GRANT COMMAND OUTPUT: user 2 now in group vip", "GRANT COMMAND OUTPUT: done",
        head + " EXITED WITH STATUS 0"}},
      {"a failing status", {.end = End::kExited, .code = 3, .output = "no such user"},
       {"GRANT COMMAND OUTPUT: no such user", head + " EXITED WITH STATUS 3", byHand}},
      {"ended by a signal", {.end = End::kSignalled, .code = 9},
       {head + " ENDED BY SIGNAL 9", byHand}},
      {"hangs", {.end = End::kTimedOut},
       {head + " TOOK LONGER THAN 10 SECONDS AND WAS KILLED", byHand}},
      {"missing", {.end = End::kNotStarted, .code = ENOENT},
       {head + " COULD NOT BE STARTED: No such file or directory", byHand}},
      {"not executable", {.end = End::kNotStarted, .code = EACCES},
       {head + " COULD NOT BE STARTED: Permission denied", byHand}},
      {"floods output, with control characters",
       {.end = End::kTimedOut, .output = "y\x1b[2J\x07\n", .outputLeftOut = 123456},
       {"GRANT COMMAND OUTPUT: y^[[2J^G", "GRANT COMMAND OUTPUT: 123456 MORE BYTES LEFT OUT",
        head + " TOOK LONGER THAN 10 SECONDS AND WAS KILLED", byHand}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Install(BbsSetup{});
    std::filesystem::remove(p.PathOf("OVEND.LOG"));
    std::filesystem::remove(p.PathOf("OVEND.SUB"));
    std::filesystem::remove(p.PathOf("USED25.TXT"));
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.SetEnv("OVEND_GRANT_COMMAND", kCommand);
    p.program = [&](const lintel::ProgramRun&) { return c.outcome; };
    p.sent.clear();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_EQ(AfterGrantLine(), c.logged);
    // Nothing is lost: the code stays retired, the caller keeps the grant,
    // and the door goes on to the menu.
    EXPECT_EQ(p.ReadFile("ACT25.SID"), "");
    EXPECT_EQ(p.ReadFile("USED25.TXT"), "7654321\r\n");
    EXPECT_EQ(lintel::testing::FileLine(p, "TRIBBS.SYS", 4), "30");
    EXPECT_EQ(UserExpiry(), "09/15/97");
    EXPECT_TRUE(Sent("Thank you! Your subscription will expire on 09/15/97!"));
    EXPECT_FALSE(Sent("user 2 now"));  // the output never reaches the caller
    EXPECT_EQ(Log().back().find("JOHN DOE EXITED THE DOOR AT "), 0u);
  }
}

TEST_F(GrantTest, NoCommandSetRunsNothing) {
  p.WriteFile("ACT25.SID", "7654321\r\n");
  Answers({"5", "7654321", "Q"});
  Run();
  EXPECT_TRUE(p.programRuns.empty());
  EXPECT_THAT(AfterGrantLine(), ::testing::IsEmpty());
}

// DOOR32.SYS for record 2 with an alias: a drop file no host reads back.
void UseDoor32(lintel::testing::FakePlatform& p, const std::string& alias) {
  p.WriteFile("DOOR32.SYS", CrLf({"2", "-1", "38400", "ENiGMA 0.0.14", "2", "MARY ROE", alias,
                                  "10", "60", "1", "1"}));
  std::string config = p.ReadFile("OVEND.CFG");
  p.WriteFile("OVEND.CFG", "DOOR32.SYS" + config.substr(config.find("\r\n")));
}

// The alias is the 11th argument wherever the drop file has one: DOOR32.SYS
// line 7, DOOR.SYS line 36, TRIBBS.SYS's 19th line.
TEST_F(GrantTest, TheAliasIsTheEleventhArgument) {
  const struct {
    const char* label;
    std::function<void()> install;
    const char* name;
  } cases[] = {
      {"DOOR32.SYS", [&] { UseDoor32(p, "mroe"); }, "MARY ROE"},
      {"DOOR.SYS",
       [&] {
         UseDoorSys("GR", "01/01/96");
         std::vector<std::string> lines = SplitCrLf(p.ReadFile("DOOR.SYS"));
         lines[35] = "mroe";
         p.WriteFile("DOOR.SYS", CrLf(lines));
       },
       "MARY ROE"},
      {"TRIBBS.SYS with a 19th line",
       [&] { p.WriteFile("TRIBBS.SYS", p.ReadFile("TRIBBS.SYS") + "mroe\r\n"); }, "JOHN DOE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Install(BbsSetup{});
    std::filesystem::remove(p.PathOf("USED25.TXT"));
    c.install();
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.SetEnv("OVEND_GRANT_COMMAND", kCommand);
    p.programRuns.clear();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    ASSERT_EQ(p.programRuns.size(), 1u);
    ASSERT_EQ(p.programRuns[0].args.size(), 11u);
    EXPECT_EQ(p.programRuns[0].args[3], c.name);
    EXPECT_EQ(p.programRuns[0].args[9], "");
    EXPECT_EQ(p.programRuns[0].args[10], "mroe");
  }
}

// Under DOOR32.SYS nothing goes back to the BBS: without a grant command
// every grant is a line for the sysop to apply by hand, with the alias and,
// for a key, the key; with one, the command carries it and no such line is
// written.
TEST_F(GrantTest, NoWayBackToTheBbsIsAppliedByHand) {
  const struct {
    const char* label;
    const char* command;
    std::vector<std::string> answers;
    std::vector<std::string> logged;
  } cases[] = {
      {"a subscription", "", {"5", "7654321", "Q"},
       {"APPLY BY HAND (NO WAY BACK TO THE BBS): SUBSCRIPTION, USER RECORD 2, NAME MARY ROE, "
        "ALIAS mroe, LEVEL 30, EXPIRES 1997-09-15, CODE 7654321"}},
      {"a key", "", {"4", "1234567", "2", "1", "Q"},
       {"APPLY BY HAND (NO WAY BACK TO THE BBS): KEY, USER RECORD 2, NAME MARY ROE, ALIAS mroe, "
        "LEVEL 10, EXPIRES 1997-03-15, CODE 1234567, TITLE Widget, Pro, KEY KEY-1"}},
      {"a grant command carries it", kCommand, {"5", "7654321", "Q"},
       {"GRANT COMMAND /srv/bbs/grant.sh EXITED WITH STATUS 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Install(BbsSetup{});
    for (const char* f : {"OVEND.LOG", "OVEND.SUB", "USED10.TXT", "USED25.TXT"})
      std::filesystem::remove(p.PathOf(f));
    UseDoor32(p, "mroe");
    p.WriteFile("ACT10.SID", "1234567\r\n");
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.WriteFile("WIDGET.LST", "KEY-1\r\n");
    p.SetEnv("OVEND_GRANT_COMMAND", c.command);
    nextAnswer = p.Elapsed() + 2;
    Answers(c.answers);
    Run();
    EXPECT_EQ(AfterGrantLine(), c.logged);
  }
}

// A drop file that cannot be written after the grant: the log says what to
// apply by hand and the caller is asked to contact the sysop.
TEST_F(GrantTest, DropFileThatCannotBeWrittenAfterTheGrant) {
  p.WriteFile("NODE1/TRIBBS.SYS", p.ReadFile("TRIBBS.SYS"));
  std::string config = p.ReadFile("OVEND.CFG");
  p.WriteFile("OVEND.CFG", "NODE1\\TRIBBS.SYS" + config.substr(config.find("\r\n")));
  p.WriteFile("ACT25.SID", "7654321\r\n");
  // While the caller types the code, the drop file's folder goes away.
  p.CallerTypes(2, "5");
  p.SysopKey(10, lintel::testing::keys::kF5);
  p.shell = [&] {
    std::filesystem::remove_all(p.PathOf("NODE1"));
    p.WriteFile("NODE1", "not a folder");
    return true;
  };
  p.CallerTypes(20, "\r");  // the continue prompt after the shell
  nextAnswer = 40;
  Answers({"7654321", "Q"});
  Run();
  EXPECT_EQ(p.shellRuns, 1);
  EXPECT_THAT(AfterGrantLine(),
              ElementsAre("APPLY BY HAND (DROP FILE NOT WRITTEN): SUBSCRIPTION, USER RECORD 2, "
                          "NAME JOHN DOE, LEVEL 30, EXPIRES 1997-09-15, CODE 7654321"));
  EXPECT_TRUE(Sent("Thank you! Your subscription will expire on 09/15/97!"));
  EXPECT_TRUE(Sent("Your BBS record could not be updated. Please contact your sysop!"));
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "7654321\r\n");
  EXPECT_EQ(UserExpiry(), "09/15/97");
}

// --- A BBS without a user file ----------------------------------------------

TEST_F(GrantTest, NoneAsTheUserFileDirectory) {
  const struct {
    const char* label;
    const char* item;
    const char* doorSysExpiry;  // nullptr: TRIBBS.SYS, which carries no date
    const char* shown;
    const char* startedFrom;
  } cases[] = {
      {"TRIBBS.SYS: from today", "NONE", nullptr, "07/10/97", "today"},
      {"any case", "none", nullptr, "07/10/97", "today"},
      {"blanks around it", "  None  ", nullptr, "07/10/97", "today"},
      {"the drop file's date", "NONE", "05/20/97", "11/20/97", "known"},
      {"a past drop-file date: from today", "NONE", "05/20/96", "07/10/97", "today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsSetup b;
    b.userDir = c.item;
    Install(b);
    std::filesystem::remove_all(p.PathOf("BBS/USERS.DAT"));
    std::filesystem::remove(p.PathOf("OVEND.SUB"));
    std::filesystem::remove(p.PathOf("USED25.TXT"));
    if (c.doorSysExpiry) UseDoorSys("GR", c.doorSysExpiry);
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.SetEnv("OVEND_GRANT_COMMAND", kCommand);
    p.programRuns.clear();
    p.sent.clear();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_TRUE(Sent(std::string("Thank you! Your subscription will expire on ") + c.shown + "!"));
    EXPECT_FALSE(p.Exists("BBS/USERS.DAT"));
    ASSERT_EQ(p.programRuns.size(), 1u);
    EXPECT_EQ(p.programRuns[0].args[7], c.startedFrom);
    EXPECT_EQ(p.ReadFile("USED25.TXT"), "7654321\r\n");
  }
}

// --- The ledger ----------------------------------------------------------------

// A BBS that hands every caller the same expiry date (01/01/96) and reads
// nothing back: the second code extends the first through the ledger, and
// the grant command hears of the extended date.
TEST_F(GrantTest, SecondCodeExtendsTheFirstThroughTheLedger) {
  BbsSetup b;
  b.userDir = "NONE";
  Install(b);
  p.SetEnv("OVEND_GRANT_COMMAND", kCommand);
  const struct {
    const char* shown;
    const char* expiry;
    const char* startedFrom;
  } grants[] = {{"07/10/97", "1997-07-10", "today"}, {"01/10/98", "1998-01-10", "known"}};
  for (const auto& g : grants) {
    UseDoorSys("GR", "01/01/96");
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.programRuns.clear();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_TRUE(Sent(std::string("Thank you! Your subscription will expire on ") + g.shown + "!"));
    ASSERT_EQ(p.programRuns.size(), 1u);
    EXPECT_EQ(p.programRuns[0].args[6], g.expiry);
    EXPECT_EQ(p.programRuns[0].args[7], g.startedFrom);
  }
  const std::string ledger = Ledger(), day = "2,MARY ROE,1998-01-10,30,1997-01-10 12:";
  EXPECT_EQ(ledger.substr(0, day.size()) + DigitShape(ledger.substr(day.size())), day + "##:##\r\n");
}

// Whatever the ledger holds, the caller without a good line of their own
// starts from today, and only the caller's line is rewritten.
TEST_F(GrantTest, LedgerWithoutTheCallersLine) {
  const std::string mine = "2,MARY ROE,";
  const struct {
    const char* label;
    std::string before;
    std::string kept;  // the ledger afterwards, before the caller's new line
  } cases[] = {
      {"missing", "", ""},
      {"empty", "-", ""},
      {"another caller's name on the same record", "2,JOHN DOE,1999-05-01,40,1997-01-01 10:00:00\r\n",
       "2,JOHN DOE,1999-05-01,40,1997-01-01 10:00:00\r\n"},
      {"cut off in the middle of the line", "2,MARY ROE,1999-0", "2,MARY ROE,1999-0\r\n"},
      {"cut off in the last field", "2,MARY ROE,1999-05-01,40,1997-01-0",
       "2,MARY ROE,1999-05-01,40,1997-01-0\r\n"},
      {"an impossible date", "2,MARY ROE,1999-02-30,40,1997-01-01 10:00:00\r\n",
       "2,MARY ROE,1999-02-30,40,1997-01-01 10:00:00\r\n"},
      {"binary garbage", std::string("\x00\xff\x13,,,\r\n\x80", 9),
       std::string("\x00\xff\x13,,,\r\n\x80\r\n", 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BbsSetup b;
    b.userDir = "NONE";
    Install(b);
    std::filesystem::remove(p.PathOf("OVEND.SUB"));
    if (c.before == "-") {
      p.WriteFile("OVEND.SUB", "");
    } else if (!c.before.empty()) {
      p.WriteFile("OVEND.SUB", c.before);
    }
    UseDoorSys("GR", "01/01/96");
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.sent.clear();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_TRUE(Sent("Thank you! Your subscription will expire on 07/10/97!"));
    const std::string after = Ledger();
    ASSERT_GE(after.size(), c.kept.size());
    EXPECT_EQ(after.substr(0, c.kept.size()), c.kept);
    const std::string line = after.substr(c.kept.size()), day = mine + "1997-07-10,30,1997-01-10 ";
    EXPECT_EQ(line.substr(0, day.size()) + DigitShape(line.substr(day.size())),
              day + "##:##:##\r\n");
  }
}

// The caller's own line among others: it counts, and it is replaced where
// it stood; the lines around it stay byte for byte.
TEST_F(GrantTest, CallersLineIsReplacedInPlace) {
  BbsSetup b;
  b.userDir = "NONE";
  Install(b);
  p.WriteFile("OVEND.SUB",
              "1,SAM SYSOP,2001-01-01,99,1996-12-24 08:00:00\r\n"
              " 2 , mary roe ,1997-11-30,25,1996-12-24 08:00:00\n"
              "garbage line\r\n"
              "3,Caller, With Comma,1998-01-01,20,1996-12-24 08:00:00\r\n");
  UseDoorSys("GR", "01/01/96");
  p.WriteFile("ACT25.SID", "7654321\r\n");
  Answers({"5", "7654321", "Q"});
  Run();
  EXPECT_TRUE(Sent("Thank you! Your subscription will expire on 05/30/98!"));
  std::vector<std::string> lines = SplitCrLf(Ledger());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "1,SAM SYSOP,2001-01-01,99,1996-12-24 08:00:00");
  EXPECT_THAT(lines[1], ::testing::StartsWith("2,MARY ROE,1998-05-30,30,1997-01-10 "));
  EXPECT_EQ(lines[2], "garbage line");
  EXPECT_EQ(lines[3], "3,Caller, With Comma,1998-01-01,20,1996-12-24 08:00:00");
}

TEST(LedgerLine, ReadsOnlyWholeEntries) {
  const struct {
    std::string line;
    bool reads;
    int64_t record = 0;
    std::string name = {};
    CivilDate expiry = {};
    int32_t level = 0;
  } cases[] = {
      {"2,Dana Whitfield,2027-03-15,30,2026-12-23 14:00:00", true, 2, "Dana Whitfield",
       {2027, 3, 15}, 30},
      {"17,Smith, John,2028-02-29,-1,2026-12-23 14:00:00", true, 17, "Smith, John", {2028, 2, 29},
       -1},
      {" 5 ,  Spaced  , 2027-01-01 , 20 , 2026-12-23 14:00:00 ", true, 5, "Spaced", {2027, 1, 1},
       20},
      {"2,Dana,2027-02-29,30,2026-12-23 14:00:00", false},  // not a leap year
      {"2,Dana,2027-13-01,30,2026-12-23 14:00:00", false},
      {"2,Dana,27-03-15,30,2026-12-23 14:00:00", false},
      {"2,,2027-03-15,30,2026-12-23 14:00:00", false},
      {"x,Dana,2027-03-15,30,2026-12-23 14:00:00", false},
      {"2,Dana,2027-03-15,thirty,2026-12-23 14:00:00", false},
      {"2,Dana,2027-03-15,30,2026-12-23", false},
      {"2,Dana,2027-03-15,30", false},
      {"99999999999,Dana,2027-03-15,30,2026-12-23 14:00:00", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = ParseLedgerLine(c.line);
    ASSERT_EQ(e.has_value(), c.reads);
    if (!e) continue;
    EXPECT_EQ(e->userRecord, c.record);
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->expiry, c.expiry);
    EXPECT_EQ(e->level, c.level);
    EXPECT_EQ(ParseLedgerLine(LedgerLine(*e))->name, c.name);  // written back, read the same
  }
}

TEST(LatestStart, TheLatestKnownDateUnlessItHasPassed) {
  const CivilDate today{2026, 12, 23};
  const struct {
    std::vector<std::optional<CivilDate>> dates;
    CivilDate start;
    bool known;
  } cases[] = {
      {{}, today, false},
      {{std::nullopt, std::nullopt}, today, false},
      {{CivilDate{2027, 3, 1}, CivilDate{2027, 5, 1}, CivilDate{2027, 4, 1}}, {2027, 5, 1}, true},
      {{CivilDate{2026, 1, 1}}, today, false},
      {{today}, today, true},
      {{CivilDate{1999, 12, 31}}, today, false},  // "never expires"
      {{CivilDate{1999, 12, 31}, CivilDate{2027, 1, 1}}, {2027, 1, 1}, true},
  };
  for (const auto& c : cases) {
    ExtensionStart s = LatestStart(c.dates, today);
    EXPECT_EQ(s.date, c.start);
    EXPECT_EQ(s.known, c.known);
  }
}

}  // namespace
}  // namespace ovend::testing
