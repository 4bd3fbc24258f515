// Which of the sysop's commands the program's arguments ask for, and which
// arguments are a door's command tail.
#include <gtest/gtest.h>

#include "app/sysop_commands.h"

namespace ovend {
namespace {

using Kind = SysopCommand::Kind;

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<Kind> kind;  // nullopt: a session
  const char* argument = "";
  const char* grantCommand = "";
};

class SysopCommandOfArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(SysopCommandOfArgs, IsRead) {
  const ArgsCase& c = GetParam();
  const std::optional<SysopCommand> command = SysopCommandOf(c.args);
  ASSERT_EQ(command.has_value(), c.kind.has_value());
  if (!command) return;
  EXPECT_EQ(command->kind, *c.kind);
  EXPECT_EQ(command->argument, c.argument);
  EXPECT_EQ(command->grantCommand, c.grantCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SysopCommandOfArgs,
    ::testing::Values(
        ArgsCase{"Session", {"NODE1.CFG", "/FD"}, std::nullopt},
        ArgsCase{"Local", {"LOCAL"}, std::nullopt},
        ArgsCase{"NoArguments", {}, std::nullopt},
        ArgsCase{"PathWithDashes", {"/srv/bbs/my--door/NODE1.CFG"}, std::nullopt},
        ArgsCase{"SingleDashWord", {"-x.cfg"}, std::nullopt},
        ArgsCase{"Help", {"--help"}, Kind::kHelp},
        ArgsCase{"ShortHelp", {"-h"}, Kind::kHelp},
        ArgsCase{"HelpAfterAPath", {"NODE1.CFG", "--help"}, Kind::kHelp},
        ArgsCase{"Version", {"--version"}, Kind::kVersion},
        ArgsCase{"Check", {"--check", "NODE1.CFG"}, Kind::kCheck, "NODE1.CFG"},
        ArgsCase{"CheckWithoutFile", {"--check"}, Kind::kUsageError,
                 "--check needs the configuration file to check"},
        ArgsCase{"CheckTwoFiles", {"--check", "A.CFG", "B.CFG"}, Kind::kUsageError,
                 "--check takes one word, the configuration file: ovend --check FILE "
                 "[--grant-command PATH]"},
        ArgsCase{"CheckWithGrantCommand", {"--check", "A.CFG", "--grant-command", "./g.sh"},
                 Kind::kCheck, "A.CFG", "./g.sh"},
        ArgsCase{"GrantCommandFirst", {"--grant-command", "/x/g", "--check", "A.CFG"},
                 Kind::kCheck, "A.CFG", "/x/g"},
        ArgsCase{"GrantCommandWithoutPath", {"--check", "A.CFG", "--grant-command"},
                 Kind::kUsageError, "--grant-command needs the grant command's path"},
        ArgsCase{"GrantCommandTwice",
                 {"--check", "A.CFG", "--grant-command", "a", "--grant-command", "b"},
                 Kind::kUsageError, "--grant-command needs the grant command's path"},
        ArgsCase{"GrantCommandWithoutCheck", {"--grant-command", "./g.sh"}, Kind::kUsageError,
                 "--grant-command goes with --check: ovend --check FILE --grant-command PATH"},
        ArgsCase{"Unknown", {"--frobnicate"}, Kind::kUsageError, "unknown option --frobnicate"},
        ArgsCase{"UnknownInATail", {"NODE1.CFG", "--local", "/FD"}, Kind::kUsageError,
                 "unknown option --local"},
        ArgsCase{"CaseMatters", {"--HELP"}, Kind::kUsageError, "unknown option --HELP"},
        ArgsCase{"BareDashes", {"--"}, Kind::kUsageError, "unknown option --"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovend
