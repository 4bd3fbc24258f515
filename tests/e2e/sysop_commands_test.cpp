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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/ovend_version.h"
#include "e2e/bbs_fixture.h"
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
};

// Runs build/ovend with these arguments in dir, standard input empty.
// A command that has not ended after 20 seconds is killed (and fails).
Result RunDoor(const std::string& dir, const std::vector<std::string>& args) {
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
    std::string binary = OVEND_BINARY;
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
  Result Run(const std::vector<std::string>& args) {
    GiveAway();
    const auto before = Snapshot(bbs_.Path());
    Result r = RunDoor(bbs_.Path(), args);
    EXPECT_EQ(Snapshot(bbs_.Path()), before) << "the command changed the BBS directory";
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
        Breakage{"LockFileIsADirectory", [](TempDir& d) { fs::create_directory(d.PathOf("ACT10.SID.LCK")); },
                 "PROBLEM  lock file ACT10.SID.LCK: is a directory"},
        Breakage{"UnknownDropFile",
                 [](TempDir& d) {
                   std::string cfg = d.Read("OVEND.CFG");
                   d.Write("OVEND.CFG", "NODE1.TXT" + cfg.substr(cfg.find('\r')));
                 },
                 "PROBLEM  drop file: line 1 \"NODE1.TXT\" names no drop file"}),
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

  bbs_.Write("NODE9", "a file");
  const Result notAFolder = Run({"--check", "OVEND.CFG"});
  EXPECT_EQ(notAFolder.exitCode, 1) << notAFolder.out;
  EXPECT_NE(notAFolder.out.find("\nPROBLEM  drop file: TRIBBS.SYS at NODE9\\TRIBBS.SYS"),
            std::string::npos)
      << notAFolder.out;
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

}  // namespace
}  // namespace ovend::e2e
