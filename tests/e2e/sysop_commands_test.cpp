// The sysop's commands of the built door at the shell: --help, --version, an
// unknown --word, and --check on the demo BBS and on broken copies of it.
// Nothing a command does may change the BBS directory.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ovend_version.h"
#include "e2e/bbs_fixture.h"
#include "support/check_report.h"
#include "platform/lintel_version.h"

namespace ovend::e2e {
namespace {

namespace fs = std::filesystem;

// Runs as this uid when the tests run as root, so that file permissions
// count (root may write a read-only directory).
constexpr uid_t kNobody = 65534;

struct Result {
  int exitCode = -1;
  std::string out, err;
  std::string shown;  // --check: standard output as printed, its long lines wrapped
};

using test::Unwrapped;

// What a test does while the command runs, handed its standard output so
// far each time more of it has come.
using WhileRunning = std::function<void(const std::string& out)>;

// Runs the door with these arguments in dir, standard input empty, as
// nobody when the tests run as root.
// A command that has not ended after 20 seconds is killed (and fails).
Result RunDoor(const std::string& dir, const std::vector<std::string>& args,
               const WhileRunning& whileRunning = {}) {
  const DoorForNobody door;
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    std::vector<char*> argv;
    std::string binary = door.Path();
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  Result r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        if (i == 0 && whileRunning) whileRunning(r.out);
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  if (open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exitCode = open > 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Every file below dir with its bytes (and the kind of what is not a file).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      files[rel] = e.is_directory() ? "<dir>" : "<special>";
    }
  }
  return files;
}

// The demo BBS in a scratch directory, owned by the user the door runs as.
class SysopCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(OVEND_SOURCE_DIR) / "demo", bbs_.Path(), fs::copy_options::recursive);
    fs::remove(bbs_.PathOf(".gitattributes"));
    ::chmod(bbs_.Path().c_str(), 0755);
  }
  // Hands the directory to the user the door runs as (after any changes).
  void GiveAway() {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(bbs_.Path().c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(bbs_.Path()))
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
  }
  Result Run(const std::vector<std::string>& args, const WhileRunning& whileRunning = {}) {
    GiveAway();
    const auto before = Snapshot(bbs_.Path());
    Result r = RunDoor(bbs_.Path(), args, whileRunning);
    EXPECT_EQ(Snapshot(bbs_.Path()), before) << "the command changed the BBS directory";
    if (std::find(args.begin(), args.end(), "--check") != args.end()) {
      r.shown = r.out;
      r.out = Unwrapped(r.out);
    }
    return r;
  }
  TempDir bbs_;
};

TEST_F(SysopCommandTest, HelpIsTheUsageOnStandardOutput) {
  for (const char* word : {"--help", "-h"}) {
    const Result r = Run({word});
    EXPECT_EQ(r.exitCode, 0) << word;
    EXPECT_EQ(r.out.rfind("Usage: ovend CONFIG", 0), 0u) << r.out;
    for (const char* topic : {"/FD", "/UTF8", "LOCAL", "/%IRQ%", "--check", "OVEND_CONSOLE",
                              "OVEND_DRIVE_", "PCBDAT", "OVEND_GRANT_COMMAND",
                              "OVEND_USERS_DAT_IS_TRIBBS", "NONE under every BBS but TriBBS",
                              "OVEND.LOG", "OVEND.SUB", "ACT10.SID", "Exit status"})
      EXPECT_NE(r.out.find(topic), std::string::npos) << topic;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(SysopCommandTest, VersionIsTheDoorsAndTheKitsOnOneLine) {
  const Result r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "ovend " + std::string(kOvendVersion) + " (door kit lintel " +
                       std::string(lintel::kLintelVersion) + ")\n");
}

TEST_F(SysopCommandTest, UnknownOptionIsAnErrorNeverAConfigurationPath) {
  // A file of that name is there: it must still not be taken as the configuration.
  bbs_.Write("--frobnicate", "TRIBBS.SYS\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, {"OVEND.CFG", "--frobnicate", "/FD"},
        {"--check"}, {"--check", "OVEND.CFG", "EXTRA"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_EQ(r.err.rfind("ovend: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: ovend"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(Run({"--frobnicate"}).err.find("unknown option --frobnicate"), std::string::npos);
}

TEST_F(SysopCommandTest, CheckPassesTheDemoBbs) {
  const Result r = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("PROBLEM"), std::string::npos) << r.out;
  for (const char* line :
       {"ok       drop file: TRIBBS.SYS at TRIBBS.SYS", "4 caller records of 1024 bytes",
        "ok       ACT10.SID: 4 codes", "ok       ACT25.SID: 3 codes",
        "ok       TOOLBOX.LST: 2 keys", "ok       working directory", "The door can run.\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

struct Breakage {
  const char* name;
  std::function<void(TempDir&)> breakIt;
  const char* line;  // the start of the report's line that names the problem
};

class CheckFindsTheProblem : public SysopCommandTest,
                             public ::testing::WithParamInterface<Breakage> {};

TEST_P(CheckFindsTheProblem, ExitsOneAndNamesIt) {
  GetParam().breakIt(bbs_);
  GiveAway();
  const Result r = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find(std::string("\n") + GetParam().line), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The door cannot run"), std::string::npos);
}

// Line `index` (from 0) of the demo's configuration set to text.
std::function<void(TempDir&)> ConfigLine(size_t index, std::string text) {
  return [index, text](TempDir& d) {
    std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
    lines.at(index) = text;
    d.Write("OVEND.CFG", CrLf(lines));
  };
}

void Chmod(const TempDir& d, const char* rel, mode_t mode) {
  ASSERT_EQ(::chmod(d.PathOf(rel).c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BrokenDemo, CheckFindsTheProblem,
    ::testing::Values(
        Breakage{"MissingCodeList", [](TempDir& d) { d.Remove("ACT25.SID"); },
                 "PROBLEM  ACT25.SID: not found"},
        Breakage{"MissingKeyList", [](TempDir& d) { d.Remove("OMTERM.LST"); },
                 "PROBLEM  OMTERM.LST: not found"},
        Breakage{"UnreadableUserFile", [](TempDir& d) { Chmod(d, "TRIBBS/USERS.DAT", 0200); },
                 "PROBLEM  user file TRIBBS\\USERS.DAT"},
        Breakage{"ReadOnlyWorkingDirectory", [](TempDir& d) { Chmod(d, ".", 0555); },
                 "PROBLEM  working directory"},
        Breakage{"CodeListWithBadLines",
                 [](TempDir& d) { d.Write("ACT10.SID", d.Read("ACT10.SID") + "12345\r\nABCDEFG\r\n"); },
                 "PROBLEM  ACT10.SID: 2 lines are not seven digits (line 5, 6)"},
        Breakage{"CodeInBothLists",
                 [](TempDir& d) { d.Write("ACT25.SID", d.Read("ACT25.SID") + "1234567\r\n"); },
                 "PROBLEM  ACT10.SID and ACT25.SID: 1 code is in both lists"},
        Breakage{"CodeAlreadyUsed", [](TempDir& d) { d.Write("USED10.TXT", "2345678\r\n"); },
                 "PROBLEM  ACT10.SID: 1 code is already in USED10.TXT"},
        Breakage{"UserFileCutShort",
                 [](TempDir& d) { d.Write("TRIBBS/USERS.DAT", d.Read("TRIBBS/USERS.DAT").substr(0, 1500)); },
                 "PROBLEM  user file TRIBBS\\USERS.DAT"},
        Breakage{"NoDisplayDirectory", [](TempDir& d) { fs::remove_all(d.PathOf("TRIBBS/DISPLAY")); },
                 "PROBLEM  BBS home TRIBBS: has no DISPLAY directory"},
        Breakage{"BulletinInAFolderThatIsNotThere",
                 [](TempDir& d) {
                   std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
                   lines.at(4) = "NEWS\\SUBS";
                   d.Write("OVEND.CFG", CrLf(lines));
                 },
                 "PROBLEM  bulletin TRIBBS\\DISPLAY\\NEWS\\SUBS.BBS: "},
        Breakage{"NegativeLevel", ConfigLine(5, "-1"),
                 "PROBLEM  $10.00 security level: -1 is out of range: a number from 0 to "},
        Breakage{"NegativeMonths", ConfigLine(8, "-3"),
                 "PROBLEM  $25.00 months: -3 is out of range: a number from 1 to 12"},
        Breakage{"ThirteenMonths", ConfigLine(7, "13"),
                 "PROBLEM  $10.00 months: 13 is out of range: a number from 1 to 12"},
        Breakage{"BonusThatCannotFit", ConfigLine(10, "-32768"),
                 "PROBLEM  $25.00 bonus minutes: -32768 is out of range: a number from -1440 to 1440"},
        Breakage{"LockFileIsADirectory", [](TempDir& d) { fs::create_directory(d.PathOf("ACT10.SID.LCK")); },
                 "PROBLEM  lock file ACT10.SID.LCK: is a directory"},
        Breakage{"UnknownDropFile",
                 [](TempDir& d) {
                   std::string cfg = d.Read("OVEND.CFG");
                   d.Write("OVEND.CFG", "NODE1.TXT" + cfg.substr(cfg.find('\r')));
                 },
                 "PROBLEM  drop file: line 1 \"NODE1.TXT\" names no drop file"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the door runs with but the sysop should mend: a warning, exit 0,
// and no line of the report wider than 100 columns.
class CheckWarnsOf : public SysopCommandTest, public ::testing::WithParamInterface<Breakage> {};

TEST_P(CheckWarnsOf, ExitsZeroAndNamesIt) {
  GetParam().breakIt(bbs_);
  const Result r = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find(GetParam().line), std::string::npos) << GetParam().line << "\n" << r.out;
  std::istringstream lines(r.shown);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Demo, CheckWarnsOf,
    ::testing::Values(
        Breakage{"MissingAccessText", [](TempDir& d) { d.Remove("access.txt"); },
                 "WARNING  access.txt: missing"},
        Breakage{"CreditLineTooWide",
                 [](TempDir& d) {
                   std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
                   lines.back() = "\"" + std::string(64, 'c') + "\"";
                   d.Write("OVEND.CFG", CrLf(lines));
                 },
                 "WARNING  credit line: the how-it-works line is 81 columns wide"},
        Breakage{"NumberTooWide",
                 [](TempDir& d) {
                   std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
                   lines.at(lines.size() - 3) = std::string(30, '9');
                   d.Write("OVEND.CFG", CrLf(lines));
                 },
                 "WARNING  $10.00 number: the how-it-works line is 81 columns wide"},
        Breakage{"EmptyActiveList", [](TempDir& d) { d.Write("ACT25.SID", ""); },
                 "WARNING  ACT25.SID: empty, and the menu offers $25.00 codes"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the configuration path names: never a hang, a write or a crash.
struct BadConfig {
  const char* name;
  std::function<std::string(TempDir&)> make;  // gives the path to check
  const char* says;
};

class CheckOfABadConfiguration : public SysopCommandTest,
                                 public ::testing::WithParamInterface<BadConfig> {};

TEST_P(CheckOfABadConfiguration, IsAPlainReport) {
  const std::string path = GetParam().make(bbs_);
  const Result r = Run({"--check", path});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PROBLEM  configuration file " + path + ": " + GetParam().says),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CheckOfABadConfiguration,
    ::testing::Values(
        BadConfig{"Missing", [](TempDir&) { return std::string("NOPE.CFG"); }, "not found"},
        BadConfig{"Empty", [](TempDir& d) { d.Write("E.CFG", ""); return std::string("E.CFG"); },
                  "is empty"},
        BadConfig{"Binary",
                  [](TempDir& d) {
                    d.Write("B.CFG", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16) +
                                         std::string(4000, '\0'));
                    return std::string("B.CFG");
                  },
                  "line 1 holds control characters"},
        BadConfig{"Short", [](TempDir& d) { d.Write("S.CFG", "TRIBBS.SYS\r\nBBS\r\n"); return std::string("S.CFG"); },
                  "ends after 2 lines"},
        BadConfig{"ItemsMissing",
                  [](TempDir& d) {
                    d.Write("I.CFG", "TRIBBS.SYS\r\nBBS\r\nRay\r\nMorland\r\nSUBS\r\n20\r\n");
                    return std::string("I.CFG");
                  },
                  "ends before all of the door's items"},
        BadConfig{"Directory", [](TempDir& d) { fs::create_directory(d.PathOf("D.CFG")); return std::string("D.CFG"); },
                  "is a directory"},
        BadConfig{"Fifo",
                  [](TempDir& d) {
                    ::mkfifo(d.PathOf("F.CFG").c_str(), 0644);
                    return std::string("F.CFG");
                  },
                  "is a FIFO"},
        BadConfig{"Device", [](TempDir&) { return std::string("/dev/zero"); }, "is a character device"},
        BadConfig{"LinkToADevice",
                  [](TempDir& d) {
                    fs::create_symlink("/dev/null", d.PathOf("N.CFG"));
                    return std::string("N.CFG");
                  },
                  "is a character device"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovend::e2e

namespace ovend::e2e {
namespace {

// The configuration's line `line` (from 1) replaced.
void SetConfigLine(TempDir& d, size_t line, const std::string& text) {
  std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
  lines.at(line - 1) = text;
  d.Write("OVEND.CFG", CrLf(lines));
}

constexpr const char* kRiskLine =
    "WARNING  user file TRIBBS\\USERS.DAT: a USERS.DAT is configured but the drop file is DOOR.SYS, "
    "not TRIBBS.SYS";

// A USERS.DAT under another drop file than TRIBBS.SYS: the check names the
// risk and the way to silence it; the door can run all the same.
TEST_F(SysopCommandTest, CheckWarnsOfAUsersDatUnderAnotherDropFile) {
  SetConfigLine(bbs_, 1, "DOOR.SYS");
  const Result warned = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(warned.exitCode, 0) << warned.out;
  EXPECT_NE(warned.out.find(kRiskLine), std::string::npos) << warned.out;
  EXPECT_NE(warned.out.find("set OVEND_USERS_DAT_IS_TRIBBS=1 to silence this warning"),
            std::string::npos);

  ::setenv("OVEND_USERS_DAT_IS_TRIBBS", "1", 1);
  const Result silenced = Run({"--check", "OVEND.CFG"});
  ::unsetenv("OVEND_USERS_DAT_IS_TRIBBS");
  EXPECT_EQ(silenced.exitCode, 0) << silenced.out;
  EXPECT_EQ(silenced.out.find("WARNING"), std::string::npos) << silenced.out;

  // TRIBBS.SYS itself, and NONE, are never warned about.
  SetConfigLine(bbs_, 1, "TRIBBS.SYS");
  EXPECT_EQ(Run({"--check", "OVEND.CFG"}).out.find("WARNING"), std::string::npos);
  SetConfigLine(bbs_, 1, "DOOR.SYS");
  SetConfigLine(bbs_, 12, "None");
  const Result none = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(none.out.find("WARNING"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("ok       user file: NONE: no USERS.DAT is written"), std::string::npos)
      << none.out;
}

// The drop file's folder not there yet (a host may make it for the first
// caller): a warning, the door can run; a file where its folder should be is
// a problem.
TEST_F(SysopCommandTest, CheckOfADropFileWhoseFolderIsMissing) {
  SetConfigLine(bbs_, 1, "NODE9\\TRIBBS.SYS");
  const Result missing = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(missing.exitCode, 0) << missing.out;
  EXPECT_NE(missing.out.find("\nWARNING  drop file: TRIBBS.SYS at NODE9\\TRIBBS.SYS"),
            std::string::npos)
      << missing.out;

  // The path as the sysop wrote it, small letters and all.
  SetConfigLine(bbs_, 1, "node9\\tribbs.sys");
  const Result asWritten = Run({"--check", "OVEND.CFG"});
  EXPECT_NE(asWritten.out.find("\nWARNING  drop file: TRIBBS.SYS at node9\\tribbs.sys"),
            std::string::npos)
      << asWritten.out;

  SetConfigLine(bbs_, 1, "NODE9\\TRIBBS.SYS");
  bbs_.Write("NODE9", "a file");
  const Result notAFolder = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(notAFolder.exitCode, 1) << notAFolder.out;
  EXPECT_NE(notAFolder.out.find("\nPROBLEM  drop file: TRIBBS.SYS at NODE9\\TRIBBS.SYS"),
            std::string::npos)
      << notAFolder.out;
}

// The report's lines reach standard output as they are made, not at the
// end: the grant command here answers only once the lines before it have
// been seen (and gives up after five seconds).
TEST_F(SysopCommandTest, CheckShowsItsLinesAsTheyCome) {
  TempDir scripts;
  const std::string go = scripts.PathOf("go");
  scripts.Write("grant.sh", "#!/bin/sh\n"
                            "i=0\n"
                            "while [ ! -e '" + go + "' ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done\n"
                            "if [ -e '" + go + "' ]; then echo 'seen in time'; else echo 'nothing seen'; fi\n");
  ::chmod(scripts.PathOf("grant.sh").c_str(), 0755);
  ::chmod(scripts.Path().c_str(), 0755);
  std::string seenFirst;
  const Result r = Run({"--check", "OVEND.CFG", "--grant-command", scripts.PathOf("grant.sh")},
                       [&](const std::string& out) {
                         if (!seenFirst.empty() || out.find("OVEND.SUB: ") == std::string::npos) return;
                         seenFirst = out;
                         scripts.Write("go", "");
                       });
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(seenFirst.find("OVEND_GRANT_COMMAND"), std::string::npos) << seenFirst;
  EXPECT_NE(r.out.find("OVEND_GRANT_COMMAND: " + scripts.PathOf("grant.sh") +
                       " check 1 \"Ray Morland\" \"\" reaches the BBS's user base: seen in time\n"),
            std::string::npos)
      << r.out;
}

// --check asks the grant command to find the sysop (the configuration's
// name, record 1): a command that does passes, one that fails is a problem
// with what it printed. --grant-command names it in place of the
// environment's.
TEST_F(SysopCommandTest, CheckRunsTheGrantCommandsCheck) {
  TempDir scripts;
  scripts.Write("grant.sh",
                "#!/bin/sh\n"
                "if [ \"$1\" = check ] && [ \"$2\" = 1 ] && [ \"$3\" = 'Ray Morland' ] && "
                "[ $# = 4 ]; then echo \"found $3\"; exit 0; fi\n"
                "echo \"no such user: $3\" >&2; exit 3\n");
  scripts.Write("other.sh", "#!/bin/sh\necho 'No matching username'; exit 255\n");
  for (const char* f : {"grant.sh", "other.sh"}) ::chmod(scripts.PathOf(f).c_str(), 0755);
  ::chmod(scripts.Path().c_str(), 0755);

  const Result found = Run({"--check", "OVEND.CFG", "--grant-command", scripts.PathOf("grant.sh")});
  EXPECT_EQ(found.exitCode, 0) << found.out;
  EXPECT_NE(found.out.find("ok       OVEND_GRANT_COMMAND: " + scripts.PathOf("grant.sh") +
                           " check 1 \"Ray Morland\" \"\" reaches the BBS's user base: found "
                           "Ray Morland\n"),
            std::string::npos)
      << found.out;

  ::setenv("OVEND_GRANT_COMMAND", scripts.PathOf("other.sh").c_str(), 1);
  const Result failed = Run({"--check", "OVEND.CFG"});
  const Result given = Run({"--grant-command", scripts.PathOf("grant.sh"), "--check", "OVEND.CFG"});
  ::unsetenv("OVEND_GRANT_COMMAND");
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  EXPECT_NE(failed.out.find("\nPROBLEM  OVEND_GRANT_COMMAND: " + scripts.PathOf("other.sh") +
                            " check 1 \"Ray Morland\" \"\" EXITED WITH STATUS 255: No matching "
                            "username. Fix: "),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(given.exitCode, 0) << given.out;
}

TEST_F(SysopCommandTest, CheckListsTheLedgersSubscribers) {
  EXPECT_NE(Run({"--check", "OVEND.CFG"}).out.find("note     OVEND.SUB: no subscriber yet"),
            std::string::npos);
  bbs_.Write("OVEND.SUB", CrLf({"2,Dana Whitfield,2027-03-15,30,2026-12-23 14:00:00",
                                "2,Dana Whitf", "7,Lee Okafor,2026-09-01,20,2026-06-01 09:30:00"}));
  const Result r = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* line :
       {"ok       OVEND.SUB: 2 subscribers\n",
        "note     subscriber: record 2, Dana Whitfield, level 30, expires 2027-03-15 (changed "
        "2026-12-23 14:00:00)\n",
        "note     subscriber: record 7, Lee Okafor, level 20, expires 2026-09-01 (changed "
        "2026-06-01 09:30:00)\n",
        "note     OVEND.SUB: 1 line is no subscriber's"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// The local time `ago` seconds before `now`, as OVEND.BAD writes it.
std::string StampAgo(std::time_t now, std::time_t ago) {
  const std::time_t t = now - ago;
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The check shows which caller records typed invalid codes in the last day
// and which of them may try no code, and until when.
TEST_F(SysopCommandTest, CheckShowsTheCallerRecordsHeldBackForInvalidCodes) {
  EXPECT_NE(Run({"--check", "OVEND.CFG"})
                .out.find("ok       OVEND.BAD: no caller record is held back (limits: 3 a "
                          "session, 10 a caller record in 24 hours)"),
            std::string::npos);
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> tries;
  for (int i = 0; i < 10; ++i) tries.push_back("3," + StampAgo(now, 3600 + i * 60));
  tries.push_back("4," + StampAgo(now, 600));
  tries.push_back("5," + StampAgo(now, 2 * 86400));
  bbs_.Write("OVEND.BAD", CrLf(tries));
  const Result r = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const std::string& line :
       {"WARNING  OVEND.BAD: user record 3: 10 invalid codes in the last 24 hours, may try no "
        "code until " + StampAgo(now, 3600 + 9 * 60 - 86400) + "\n",
        std::string("note     OVEND.BAD: user record 4: 1 invalid code in the last 24 hours\n")})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("user record 5"), std::string::npos) << r.out;
}

// A code a claim took is gone for the check too, though the list still
// holds it until its rewrite.
TEST_F(SysopCommandTest, CheckCountsAClaimedCodeAsGone) {
  bbs_.Write("ACT25.SID", CrLf({"2500001", "2500002"}));
  bbs_.Write("ACT25.SID.JNL",
             CrLf({"OVEND CLAIM", "PRICE 25", "CODE 32353030303032", "GOODS subscription",
                   "RECORD 3", "NAME ANN ROE", "LEVEL 30", "EXPIRES 2027-09-15",
                   "TIME 2026-12-25T11:00:00", "END"}));
  const Result r = Run({"--check", "OVEND.CFG"});
  for (const char* line : {"ok       ACT25.SID: 1 code\n",
                           "note     ACT25.SID: 1 code is claimed and leaves the list with its next "
                           "rewrite\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(bbs_.Read("ACT25.SID"), CrLf({"2500001", "2500002"}));  // the check changes nothing
}

}  // namespace
}  // namespace ovend::e2e

namespace ovend::e2e {
namespace {

// What the configuration names, made a FIFO, a device or a directory: the
// check never opens such a thing (a FIFO would hold it for ever), it says
// what it is.
struct BadNamedPath {
  const char* name;
  std::function<void(TempDir&)> make;
  const char* says;  // within the report's PROBLEM line
};

class CheckOfABadNamedPath : public SysopCommandTest,
                             public ::testing::WithParamInterface<BadNamedPath> {};

void Fifo(TempDir& d, const char* rel) {
  fs::remove_all(d.PathOf(rel));
  ASSERT_EQ(::mkfifo(d.PathOf(rel).c_str(), 0644), 0) << rel;
}

void Device(TempDir& d, const char* rel) {
  fs::remove_all(d.PathOf(rel));
  fs::create_symlink("/dev/zero", d.PathOf(rel));
}

TEST_P(CheckOfABadNamedPath, IsAPlainReport) {
  GetParam().make(bbs_);
  const Result r = Run({"--check", "OVEND.CFG"});
  ::unsetenv("PCBDAT");
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  bool found = false;
  std::istringstream report(r.out);
  for (std::string line; std::getline(report, line);)
    found = found || (line.starts_with("PROBLEM  ") && line.find(GetParam().says) != std::string::npos);
  EXPECT_TRUE(found) << GetParam().says << "\n" << r.out;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CheckOfABadNamedPath,
    ::testing::Values(
        BadNamedPath{"DropFileFifo", [](TempDir& d) { Fifo(d, "TRIBBS.SYS"); },
                     "TRIBBS.SYS): is a FIFO, not a file"},
        BadNamedPath{"DropFileDirectory",
                     [](TempDir& d) {
                       d.Remove("TRIBBS.SYS");
                       fs::create_directory(d.PathOf("TRIBBS.SYS"));
                     },
                     "TRIBBS.SYS): is a directory, not a file"},
        BadNamedPath{"PcboardDatFifo",
                     [](TempDir& d) {
                       std::vector<std::string> lines = SplitCrLf(d.Read("OVEND.CFG"));
                       lines.at(0) = "PCBOARD.SYS";
                       d.Write("OVEND.CFG", CrLf(lines));
                       d.Write("PCBOARD.SYS", std::string(128, 'x'));
                       Fifo(d, "PCBOARD.DAT");
                       ::setenv("PCBDAT", d.PathOf("PCBOARD.DAT").c_str(), 1);
                     },
                     "PCBOARD.DAT: is a FIFO"},
        BadNamedPath{"UserFileFifo", [](TempDir& d) { Fifo(d, "TRIBBS/USERS.DAT"); },
                     "USERS.DAT): is a FIFO, not a file"},
        BadNamedPath{"DisplayIsADevice", [](TempDir& d) { Device(d, "TRIBBS/DISPLAY"); },
                     "BBS home TRIBBS: DISPLAY is a character device"},
        BadNamedPath{"BulletinFifo", [](TempDir& d) { Fifo(d, "TRIBBS/DISPLAY/SUBS.BBS"); },
                     "SUBS.BBS): is a FIFO, not a file"},
        BadNamedPath{"CodeListDevice", [](TempDir& d) { Device(d, "ACT25.SID"); },
                     "ACT25.SID: is a character device, not a file"},
        BadNamedPath{"UsedListFifo", [](TempDir& d) { Fifo(d, "USED10.TXT"); },
                     "USED10.TXT: is a FIFO, not a file"},
        BadNamedPath{"ImportFileFifo", [](TempDir& d) { Fifo(d, "GENSID.10"); },
                     "GENSID.10: is a FIFO, not a file"},
        BadNamedPath{"JournalFifo", [](TempDir& d) { Fifo(d, "ACT10.SID.JNL"); },
                     "ACT10.SID.JNL: is a FIFO, not a file"},
        BadNamedPath{"KeyListFifo", [](TempDir& d) { Fifo(d, "TOOLBOX.LST"); },
                     "TOOLBOX.LST: is a FIFO, not a file"},
        BadNamedPath{"LedgerFifo", [](TempDir& d) { Fifo(d, "OVEND.SUB"); },
                     "OVEND.SUB: is a FIFO, not a file"},
        BadNamedPath{"LedgerLockFifo", [](TempDir& d) { Fifo(d, "OVEND.SUB.LCK"); },
                     "lock file OVEND.SUB.LCK: is a FIFO, not a file"},
        BadNamedPath{"LogFifo", [](TempDir& d) { Fifo(d, "OVEND.LOG"); },
                     "OVEND.LOG: is a FIFO, not a file"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The shop ----------------------------------------------------------------

class ShopCommandTest : public SysopCommandTest {
 protected:
  Result Shop(const std::vector<std::string>& args) {
    GiveAway();
    return RunDoor(bbs_.Path(), args);
  }
  std::vector<std::string> Lines(const char* file) { return SplitCrLf(bbs_.Read(file)); }
};

// Every code is seven digits, none equal (by its number, leading zeros
// aside) to one of either price's active, used or waiting lists, and all
// different.
TEST_F(ShopCommandTest, GenerateAppendsUniqueCodes) {
  bbs_.Write("USED10.TXT", "2345679\r\n");
  bbs_.Write("USED25.TXT", "42\r\n");
  std::set<uint32_t> known;
  for (const char* f : {"ACT10.SID", "ACT25.SID", "GENSID.10", "USED10.TXT", "USED25.TXT"})
    for (const std::string& l : Lines(f))
      if (!l.empty() && l.find_first_not_of("0123456789 ") == std::string::npos)
        known.insert(static_cast<uint32_t>(std::stoul(l)));
  const std::vector<std::string> before = Lines("GENSID.10");

  Result r = Shop({"--generate", "2000", "--value", "10", "OVEND.CFG"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("GENSID.10: 2000 new $10.00 codes appended"), std::string::npos) << r.out;
  r = Shop({"--value", "10", "--generate", "1000", "OVEND.CFG"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::vector<std::string> after = Lines("GENSID.10");
  ASSERT_EQ(after.size(), before.size() + 3000);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  std::set<uint32_t> made;
  bool leadingZero = false;
  for (size_t i = before.size(); i < after.size(); ++i) {
    const std::string& c = after[i];
    ASSERT_EQ(c.size(), 7u) << c;
    ASSERT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
    leadingZero = leadingZero || c[0] == '0';
    const auto n = static_cast<uint32_t>(std::stoul(c));
    EXPECT_EQ(known.count(n), 0u) << c << " is in a list already";
    EXPECT_TRUE(made.insert(n).second) << c << " made twice";
  }
  // A tenth of all codes start with 0: 3000 codes without one would be a
  // source that never gives them.
  EXPECT_TRUE(leadingZero);
  EXPECT_FALSE(bbs_.Exists("GENSID.25"));
  const auto log = LogLines(bbs_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "GENERATED 1000 NEW $10.00 CODES INTO GENSID.10.");
  EXPECT_EQ(Lines("OVEND.LOG").back().rfind("[SHELL] ", 0), 0u);
}

TEST_F(ShopCommandTest, GenerateToStandardOutputChangesNoList) {
  const std::string gensid = bbs_.Read("GENSID.10");
  const Result r = Shop({"--generate", "5", "--value", "25", "--stdout", "OVEND.CFG"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> codes = SplitCrLf(r.out);  // LF lines: one piece
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
  EXPECT_EQ(r.out.size(), 5u * 8);
  EXPECT_FALSE(bbs_.Exists("GENSID.25"));
  EXPECT_EQ(bbs_.Read("GENSID.10"), gensid);
}

// The lists' lock cannot be taken: nothing is made, the reason is named.
TEST_F(ShopCommandTest, GenerateWithAListItCannotLock) {
  bbs_.Write("ACT25.SID.LCK", "");
  GiveAway();
  ASSERT_EQ(::chown(bbs_.PathOf("ACT25.SID.LCK").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(bbs_.PathOf("ACT25.SID.LCK").c_str(), 0400), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a lock file the door cannot open";
  const Result r = RunDoor(bbs_.Path(), {"--generate", "3", "--value", "25", "OVEND.CFG"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ACT25.SID.LCK"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(bbs_.Exists("GENSID.25"));
}

TEST_F(ShopCommandTest, GenerateUsedWrongly) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--generate", "5", "OVEND.CFG"},
        {"--generate", "5", "--value", "15", "OVEND.CFG"},
        {"--generate", "0", "--value", "10", "OVEND.CFG"},
        {"--generate", "x", "--value", "10", "OVEND.CFG"},
        {"--generate", "5", "--value", "10"},
        {"--generate", "5", "--value", "10", "A.CFG", "B.CFG"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[1];
    EXPECT_NE(r.err.find("ovend --generate N --value 10|25"), std::string::npos) << r.err;
  }
}

TEST_F(ShopCommandTest, ImportSkipsWhatIsActiveUsedOrRepeated) {
  bbs_.Write("USED25.TXT", "2500009\r\n");
  bbs_.Write("GENSID.25", "2525001\r\n2500009\r\n2500010\r\n2500010\r\nnot a code\r\n2500011\r\n");
  const Result r = Shop({"--import", "OVEND.CFG"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "GENSID.10: IMPORTED 3 CODES.\n"
            "GENSID.25: IMPORTED 2 CODES, SKIPPED 4 LINES: 1 ALREADY ACTIVE, 1 ALREADY USED, "
            "1 REPEATED IN THE FILE, 1 NOT A CODE.\n"
            "  lines that are no seven-digit code: 5\n");
  EXPECT_EQ(Lines("ACT25.SID"), (std::vector<std::string>{"2525001", "2525002", "2525003", "2500010", "2500011"}));
  EXPECT_FALSE(bbs_.Exists("GENSID.10"));
  EXPECT_FALSE(bbs_.Exists("GENSID.25"));
  const auto log = LogLines(bbs_);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "GENSID.25: IMPORTED 2 CODES, SKIPPED 4 LINES: 1 ALREADY ACTIVE, 1 ALREADY "
                      "USED, 1 REPEATED IN THE FILE, 1 NOT A CODE."),
            log.end());
  // Nothing left: said, not an error.
  const Result again = Shop({"--import", "OVEND.CFG"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_NE(again.out.find("UNABLE TO LOCATE GENSID.10 AND GENSID.25"), std::string::npos);
}

// Sales of three months and both prices, subscribers now and soon ending,
// and what is left to sell. The report changes nothing.
TEST_F(ShopCommandTest, ReportOfSalesSpanningMonths) {
  const std::string today = TodayDashed();  // mm-dd-yyyy
  const int year = std::stoi(today.substr(6));
  const std::string next = std::to_string(year + 1), last = std::to_string(year - 1);
  auto sale = [](std::string time, int record, std::string name, std::string price, std::string what,
                 std::string code, std::string goods) {
    return time + "\t1\t" + std::to_string(record) + "\t" + name + "\t\t" + price + "\t" + what +
           "\t" + code + "\t30\t" + goods + "\tdrop file";
  };
  // Today plus 10 days, as yyyy-mm-dd.
  const std::chrono::year_month_day soon{std::chrono::floor<std::chrono::days>(
      std::chrono::system_clock::now() + std::chrono::days(10))};
  char soonText[16];
  std::snprintf(soonText, sizeof soonText, "%04d-%02u-%02u", static_cast<int>(soon.year()),
                static_cast<unsigned>(soon.month()), static_cast<unsigned>(soon.day()));
  bbs_.Write("OVEND.SAL", CrLf({
      sale(last + "-11-03T10:00:00+00:00", 2, "Dana Whitfield", "25.00", "subscription", "2500001", last + "-12-01"),
      sale(last + "-11-20T10:00:00+00:00", 3, "Lee Park", "10.00", "key", "1000001", "Ombral Terminal 2.1"),
      sale(last + "-12-01T10:00:00+00:00", 3, "Lee Park", "10.00", "subscription", "1000002", soonText),
      sale(last + "-12-02T10:00:00+00:00", 4, "Kim, Jo", "25.00", "subscription", "2500002", next + "-06-30"),
      sale(next + "-01-02T10:00:00+00:00", 5, "Old Timer", "10.00", "subscription", "1000003", last + "-01-01"),
      "a line that is no sale",
  }));
  const Result r = Run({"--report", "OVEND.CFG"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& want :
       {last + "-11  10.00  1      1             10.00", last + "-11  25.00  1      0             25.00",
        last + "-12  10.00  1      0             10.00", last + "-12  25.00  1      0             25.00",
        next + "-01  10.00  1      0             10.00", std::string("total           5                    80.00"),
        std::string("3       Lee Park  30     ") + soonText, std::string("Kim, Jo"),
        std::string("10.00  4       3"), std::string("25.00  3       0"),
        std::string("Ombral Terminal 2.1              OMTERM.LST   3")})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  // Dana's subscription ended last year, Old Timer's before it.
  EXPECT_EQ(r.out.find("Dana Whitfield"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Old Timer"), std::string::npos) << r.out;
  const size_t ending = r.out.find("Subscriptions ending within 30 days");
  ASSERT_NE(ending, std::string::npos);
  EXPECT_NE(r.out.find("Lee Park", ending), std::string::npos);
  EXPECT_EQ(r.out.find("Kim, Jo", ending), std::string::npos);
  EXPECT_NE(r.err.find("OVEND.SAL: 1 line is no sale"), std::string::npos) << r.err;

  const Result csv = Run({"--report", "--csv", "OVEND.CFG"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_NE(csv.out.find("Sales by month and price\nmonth,price,sales,of them keys,revenue\n" + last +
                         "-11,10.00,1,1,10.00\n"),
            std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("4,\"Kim, Jo\",30," + next + "-06-30"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\nCodes left\nprice,active,waiting to import\n10.00,4,3\n25.00,3,0\n"),
            std::string::npos)
      << csv.out;
}

// The first steps of a sysop trying the door at the shell, with no terminal.
TEST_F(ShopCommandTest, FirstSteps) {
  for (const char* word : {"-v", "-V"}) {
    const Result r = Run({word});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("ovend " + std::string(kOvendVersion) + " ", 0), 0u) << word;
  }
  Result r = Shop({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("a configuration file is needed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("`ovend --help` explains"), std::string::npos) << r.err;
  r = Shop({"nofile.cfg"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("the configuration file nofile.cfg is not there"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ovend --check nofile.cfg"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ovend::e2e
