// --check and the grant command: the command asked to look the sysop up
// ("check"), its answer in the report, and the warning when nothing can
// carry a grant back to the BBS.
#include "app/ovend_fixture.h"
#include "app/sysop_commands.h"
#include "support/check_report.h"
#include "support/collected_output.h"

namespace ovend::testing {
namespace {

using End = lintel::ProgramOutcome::End;
using ::testing::HasSubstr;
using ::testing::Not;

class CheckGrantTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* list : {"ACT10.SID", "ACT25.SID", "WIDGET.LST", "GADGET.LST"})
      p.WriteFile(list, "1234567\r\n");
    p.WriteFile("ACT25.SID", "7654321\r\n");
  }
  std::string Check(const std::string& grantCommand = {}) {
    test::CollectedOutput out;
    exitCode = CheckConfiguration(p, "OVEND.CFG", out, grantCommand);
    return test::Unwrapped(out.Text());
  }
  void UseDoor32() {
    p.WriteFile("DOOR32.SYS", CrLf({"2", "-1", "38400", "ENiGMA 0.0.14", "1", "SAM SYSOP",
                                    "sammy", "255", "60", "1", "1"}));
    std::string config = p.ReadFile("OVEND.CFG");
    p.WriteFile("OVEND.CFG", "DOOR32.SYS" + config.substr(config.find("\r\n")));
  }
  int exitCode = -1;
};

TEST_F(CheckGrantTest, TheCommandIsAskedToFindTheSysop) {
  UseDoor32();
  const struct {
    const char* label;
    lintel::ProgramOutcome outcome;
    int exitCode;
    const char* line;
  } cases[] = {
      {"found", {.end = End::kExited, .code = 0, .output = "user 1 is sysop\n"}, 0,
       "ok       OVEND_GRANT_COMMAND: g.sh check 1 \"Sam Sysop\" \"sammy\" reaches the BBS's "
       "user base: user 1 is sysop\n"},
      {"not found, its output in the line",
       {.end = End::kExited, .code = 255, .output = "No matching username\r\nbye\n"}, 1,
       "PROBLEM  OVEND_GRANT_COMMAND: g.sh check 1 \"Sam Sysop\" \"sammy\" EXITED WITH STATUS "
       "255: No matching username | bye. Fix: make the command find the sysop's user"},
      {"hangs", {.end = End::kTimedOut}, 1,
       "PROBLEM  OVEND_GRANT_COMMAND: g.sh check 1 \"Sam Sysop\" \"sammy\" TOOK LONGER THAN 10 "
       "SECONDS AND WAS KILLED, no output. Fix:"},
      {"missing", {.end = End::kNotStarted, .code = ENOENT}, 1,
       "PROBLEM  OVEND_GRANT_COMMAND: g.sh check 1 \"Sam Sysop\" \"sammy\" COULD NOT BE "
       "STARTED: No such file or directory, no output. Fix:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    p.programRuns.clear();
    p.program = [&](const lintel::ProgramRun&) { return c.outcome; };
    p.SetEnv("OVEND_GRANT_COMMAND", "g.sh");
    const std::string report = Check();
    ASSERT_EQ(p.programRuns.size(), 1u);
    EXPECT_EQ(p.programRuns[0].program, "g.sh");
    EXPECT_EQ(p.programRuns[0].args,
              (std::vector<std::string>{"check", "1", "Sam Sysop", "sammy"}));
    EXPECT_EQ(p.programRuns[0].timeoutSeconds, 10);
    EXPECT_THAT(report, HasSubstr(c.line));
    EXPECT_EQ(exitCode, c.exitCode) << report;
  }
}

// --grant-command names the command in place of the environment's; a path
// that is no file is a problem found without running anything.
TEST_F(CheckGrantTest, TheCommandGivenToTheCheckWins) {
  p.SetEnv("OVEND_GRANT_COMMAND", "from-env.sh");
  Check("given.sh");
  ASSERT_EQ(p.programRuns.size(), 1u);
  EXPECT_EQ(p.programRuns[0].program, "given.sh");
  // TRIBBS.SYS's record 2 is no sysop: the sysop's alias is not known.
  EXPECT_EQ(p.programRuns[0].args, (std::vector<std::string>{"check", "1", "Sam Sysop", ""}));

  p.programRuns.clear();
  const std::string report = Check(p.PathOf("no/such/grant.sh"));
  EXPECT_TRUE(p.programRuns.empty());
  EXPECT_THAT(report, HasSubstr("grant.sh is not a file. Fix:"));
  EXPECT_EQ(exitCode, 1);
}

// Without a grant command: under a drop file the BBS reads back, a note;
// under DOOR32.SYS, which no host reads back, a plain warning and how to
// make grants reach the BBS.
TEST_F(CheckGrantTest, WithoutACommandTheCheckSaysWhereGrantsGo) {
  std::string report = Check();
  EXPECT_THAT(report, HasSubstr("note     OVEND_GRANT_COMMAND: not set; grants reach the BBS only "
                                "through the drop file\n"));
  EXPECT_EQ(exitCode, 0) << report;
  UseDoor32();
  report = Check();
  EXPECT_THAT(report, HasSubstr("WARNING  OVEND_GRANT_COMMAND: not set, and the BBS never reads "
                                "DOOR32.SYS back: grants will NOT reach the BBS."));
  EXPECT_THAT(report, HasSubstr("APPLY BY HAND (NO WAY BACK TO THE BBS)"));
  EXPECT_THAT(report, HasSubstr("set OVEND_GRANT_COMMAND to a program"));
  EXPECT_THAT(report, Not(HasSubstr("through the drop file")));
  EXPECT_TRUE(p.programRuns.empty());
  EXPECT_EQ(exitCode, 0) << report;
}

}  // namespace
}  // namespace ovend::testing
