// The sysop's key sequences from the system's terminfo database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "os/terminfo.h"
#include "text/keys.h"

namespace lintel {
namespace {

const std::string kUp = ExtendedKey(scan::kUp), kHome = ExtendedKey(scan::kHome);
std::string F(int n) { return ExtendedKey(static_cast<uint8_t>(scan::kF1 + n - 1)); }

// The terminfo variables of this process, set for one test and put back.
class TerminfoEnvironment {
 public:
  TerminfoEnvironment() {
    for (auto& [name, value] : saved_) {
      const char* v = std::getenv(name);
      value = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(name);
    }
  }
  ~TerminfoEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }

 private:
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TERMINFO", {}},
                                                                  {"TERMINFO_DIRS", {}}};
};

// A terminfo entry of the tests' own, compiled by tic into a scratch
// directory.
class CompiledEntry {
 public:
  explicit CompiledEntry(const std::string& source) {
    char tmpl[] = "/tmp/ovend-terminfo-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::ofstream(dir_ + "/entry.src") << source;
    const std::string tic = "tic -x -o " + dir_ + " " + dir_ + "/entry.src 2>/dev/null";
    compiled_ = std::system(tic.c_str()) == 0;
  }
  ~CompiledEntry() { std::filesystem::remove_all(dir_); }
  const std::string& Dir() const { return dir_; }
  bool Compiled() const { return compiled_; }

 private:
  std::string dir_;
  bool compiled_ = false;
};

// The entry is found through TERMINFO and through any directory of
// TERMINFO_DIRS; only key capabilities that start with ESC are taken.
TEST(Terminfo, KeysOfAnEntryFoundThroughTheEnvironment) {
  CompiledEntry entry(
      "ovend-test|a terminal of the door's tests,\n"
      "\tkcuu1=\\E[OWNu, kf3=\\E[OWN3, khome=\\E[1~, kbs=^?, clear=\\E[2J, kf9=x,\n");
  ASSERT_TRUE(entry.Compiled()) << "tic (ncurses-bin) is needed";
  const std::pair<const char*, std::string> settings[] = {
      {"TERMINFO", entry.Dir()},
      {"TERMINFO_DIRS", "/nonexistent/terminfo:" + entry.Dir()},
      {"TERMINFO_DIRS", entry.Dir() + ":/usr/share/terminfo"},
  };
  for (const auto& [name, value] : settings) {
    TerminfoEnvironment env;
    ::setenv(name, value.c_str(), 1);
    auto keys = LoadTerminfoKeys("ovend-test");
    std::map<std::string, std::string> got(keys.begin(), keys.end());
    EXPECT_EQ(got.size(), 3u) << name << "=" << value;
    EXPECT_EQ(got["\x1b[OWNu"], kUp) << name;
    EXPECT_EQ(got["\x1b[OWN3"], F(3)) << name;
    EXPECT_EQ(got["\x1b[1~"], kHome) << name;
  }
  TerminfoEnvironment env;
  EXPECT_TRUE(LoadTerminfoKeys("ovend-test").empty()) << "found without the variables";
}

TEST(Terminfo, TheInstalledXtermEntryWhenThereIsOne) {
  TerminfoEnvironment env;
  auto keys = LoadTerminfoKeys("xterm");
  if (keys.empty()) GTEST_SKIP() << "no terminfo entry for xterm on this machine";
  std::map<std::string, std::string> got(keys.begin(), keys.end());
  EXPECT_EQ(got["\x1bOR"], F(3));
  EXPECT_EQ(got["\x1b[21~"], F(10));
  EXPECT_TRUE(LoadTerminfoKeys("../../etc/passwd").empty());
  EXPECT_TRUE(LoadTerminfoKeys("no-such-terminal").empty());
}

}  // namespace
}  // namespace lintel
