// Programs started for the sysop: real processes, their outcomes, their
// output, and what they are not given.
#include "os/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/fake_platform.h"

namespace lintel {
namespace {

using End = ProgramOutcome::End;
using testing::FakePlatform;

constexpr std::string_view kPath = "/usr/bin:/bin";

// A shell script in the test directory, made executable.
std::string Script(FakePlatform& fp, std::string_view name, std::string_view body,
                   mode_t mode = 0755) {
  fp.WriteFile(name, "#!/bin/sh\n" + std::string(body) + "\n");
  std::string path = fp.PathOf(name);
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(RunProgram, OutcomesOfEveryKindOfProgram) {
  FakePlatform fp;
  const struct {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    End end;
    int code;
    std::string output;
  } cases[] = {
      {"arguments arrive one by one, unexpanded",
       Script(fp, "args.sh", R"(for a in "$@"; do printf '[%s]' "$a"; done)"),
       {"subscription", "Dana O'Brien; rm -rf $HOME", "", "*"},
       End::kExited, 0, "[subscription][Dana O'Brien; rm -rf $HOME][][*]"},
      {"exit status", Script(fp, "fail.sh", "echo out; echo err >&2; exit 3"), {}, End::kExited, 3,
       "out\nerr\n"},
      {"standard input is empty", Script(fp, "cat.sh", "cat; echo done"), {}, End::kExited, 0,
       "done\n"},
      {"a name found in PATH", "true", {}, End::kExited, 0, ""},
      {"ended by a signal", Script(fp, "kill.sh", "kill -TERM $$"), {}, End::kSignalled, SIGTERM,
       ""},
      {"missing", fp.PathOf("nowhere.sh"), {}, End::kNotStarted, ENOENT, ""},
      {"a name not in PATH", "no-such-program-here", {}, End::kNotStarted, ENOENT, ""},
      {"not executable", Script(fp, "plain.sh", "exit 0", 0644), {}, End::kNotStarted, EACCES,
       ""},
      {"a directory", fp.Dir(), {}, End::kNotStarted, EACCES, ""},
      {"empty", "", {}, End::kNotStarted, ENOENT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramOutcome out = RunProgramProcess({.program = c.program, .args = c.args}, kPath);
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.output, c.output);
    EXPECT_EQ(out.outputLeftOut, 0u);
  }
}

TEST(RunProgram, NoDescriptorOfTheDoorReachesTheProgram) {
  FakePlatform fp;
  int keep = ::open("/dev/null", O_RDONLY);  // not close-on-exec, as the caller's socket may be
  ASSERT_GE(keep, 3);
  // Descriptors 3 to 9 and the one held open here (the shell keeps its
  // script on 10).
  ProgramOutcome out = RunProgramProcess(
      {.program = Script(fp, "fds.sh",
                         "for i in 3 4 5 6 7 8 9 \"$1\"; do [ -e /proc/$$/fd/$i ] && echo $i; done; "
                         "readlink /proc/$$/fd/0"),
       .args = {std::to_string(keep)}},
      kPath);
  ::close(keep);
  EXPECT_EQ(out.end, End::kExited);
  EXPECT_EQ(out.output, "/dev/null\n");
}

TEST(RunProgram, AProgramThatHangsIsKilledWithWhatItStarted) {
  FakePlatform fp;
  ProgramOutcome out = RunProgramProcess(
      {.program = Script(fp, "hang.sh", "sleep 300 & echo $!; wait"), .timeoutSeconds = 1}, kPath);
  EXPECT_EQ(out.end, End::kTimedOut);
  const pid_t child = std::stoi(out.output);
  // The background sleep was in the program's group and got the kill too;
  // it may take a moment to be reaped by whoever inherited it.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string state;
    std::getline(in, state);
    gone = state.empty() || state.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(RunProgram, OutputWithoutEndIsCountedNotKept) {
  FakePlatform fp;
  ProgramOutcome flood = RunProgramProcess(
      {.program = "yes", .args = {"flood"}, .timeoutSeconds = 1, .outputLimit = 100}, kPath);
  EXPECT_EQ(flood.end, End::kTimedOut);
  EXPECT_EQ(flood.output.size(), 100u);
  EXPECT_EQ(flood.output.substr(0, 12), "flood\nflood\n");
  EXPECT_GT(flood.outputLeftOut, 100000u);  // read on, so the program was never blocked

  // A program that writes a lot and ends is not held up by the limit.
  ProgramOutcome chatty = RunProgramProcess(
      {.program = Script(fp, "chatty.sh", "head -c 1000000 /dev/zero; exit 4"), .outputLimit = 10},
      kPath);
  EXPECT_EQ(chatty.end, End::kExited);
  EXPECT_EQ(chatty.code, 4);
  EXPECT_EQ(chatty.output.size() + chatty.outputLeftOut, 1000000u);
}

}  // namespace
}  // namespace lintel
