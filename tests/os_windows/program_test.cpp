// The grant command's runner on Windows: started without a shell, its
// output kept up to the limit, its status, and its end with everything it
// started at the time limit (a job object).
#include <winsock2.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "os/program.h"
#include "os_windows/windows_fixture.h"

namespace lintel {
namespace {

class ProgramTest : public testing::ScratchFolder {
 protected:
  ProgramOutcome Run(std::vector<std::string> args, int timeoutSeconds = 10,
                     size_t outputLimit = 16 * 1024) {
    return RunProgramProcess({.program = helper, .args = std::move(args),
                              .timeoutSeconds = timeoutSeconds, .outputLimit = outputLimit},
                             "", "");
  }
  const std::string helper = testing::ProgramFolder() + "\\program_helper.exe";
};

TEST_F(ProgramTest, OutputAndExitStatusAreKept) {
  const ProgramOutcome out = Run({"print", "granted 30 minutes"});
  EXPECT_EQ(out.end, ProgramOutcome::End::kExited);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.output, "granted 30 minutes");
  const ProgramOutcome failed = Run({"exit", "7"});
  EXPECT_EQ(failed.end, ProgramOutcome::End::kExited);
  EXPECT_EQ(failed.code, 7);
}

TEST_F(ProgramTest, ArgumentsArriveAsTheyWereGiven) {
  const ProgramOutcome out =
      Run({"args", "two words", "", "quote\"inside", "C:\\dir\\", "back\\\\\"slash"});
  EXPECT_EQ(out.output, "two words\n\nquote\"inside\nC:\\dir\\\nback\\\\\"slash\n");
}

TEST_F(ProgramTest, OutputPastTheLimitIsCountedNotKept) {
  const ProgramOutcome out = Run({"flood", "100000"}, 10, 1000);
  EXPECT_EQ(out.end, ProgramOutcome::End::kExited);
  EXPECT_EQ(out.output, std::string(1000, 'x'));
  EXPECT_EQ(out.outputLeftOut, 99000u);
}

TEST_F(ProgramTest, AMissingProgramIsNotStarted) {
  const ProgramOutcome out = RunProgramProcess({.program = dir_ + "/none.exe"}, "", "");
  EXPECT_EQ(out.end, ProgramOutcome::End::kNotStarted);
  EXPECT_EQ(out.code, ENOENT);
  // A name without a folder is looked for in the search path, with the
  // extensions Windows tries.
  const ProgramOutcome found = RunProgramProcess(
      {.program = "program_helper", .args = {"exit", "3"}}, testing::ProgramFolder(), ".COM;.EXE");
  EXPECT_EQ(found.end, ProgramOutcome::End::kExited);
  EXPECT_EQ(found.code, 3);
}

TEST_F(ProgramTest, AtTheTimeLimitTheProgramEndsWithWhatItStarted) {
  const std::string mark = dir_ + "/lingered";
  const int64_t before = MonotonicMs();
  // The program starts a child that would write the mark after 3 s, and
  // waits as long itself; both are ended at 1 s.
  const ProgramOutcome out = Run({"spawn", "3000", mark}, 1);
  EXPECT_EQ(out.end, ProgramOutcome::End::kTimedOut);
  EXPECT_LT(MonotonicMs() - before, 2900);
  ::Sleep(3500);
  EXPECT_EQ(::GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the program's child outlived the time limit";
}

TEST(CommandLine, WordsAreQuotedAsTheRuntimeReadsThem) {
  EXPECT_EQ(CommandLineOf({"grant.exe", "plain", "two words", ""}), "grant.exe plain \"two words\" \"\"");
  EXPECT_EQ(CommandLineOf({"a\\b", "say \"hi\"", "end\\ "}), "a\\b \"say \\\"hi\\\"\" \"end\\ \"");
  EXPECT_EQ(CommandLineOf({"C:\\dir\\ x\\"}), "\"C:\\dir\\ x\\\\\"");
}

}  // namespace
}  // namespace lintel
