#include "text/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace lintel {
namespace {

using namespace std::literals;

struct KeyCase {
  const char* terminal;
  std::string bytes;
  std::string key;
};

const std::string kUp = ExtendedKey(scan::kUp), kDown = ExtendedKey(scan::kDown),
                  kLeft = ExtendedKey(scan::kLeft), kRight = ExtendedKey(scan::kRight),
                  kHome = ExtendedKey(scan::kHome), kAltX = ExtendedKey(scan::kAltX),
                  kAltN = ExtendedKey(scan::kAltN);
std::string F(int n) { return ExtendedKey(static_cast<uint8_t>(scan::kF1 + n - 1)); }

// The sysop's keys as xterm and the Linux console send them, at once.
const KeyCase kCases[] = {
    {"xterm", "\x1b[A", kUp},       {"xterm", "\x1bOA", kUp},       {"xterm", "\x1b[B", kDown},
    {"xterm", "\x1bOB", kDown},     {"xterm", "\x1b[D", kLeft},     {"xterm", "\x1b[C", kRight},
    {"xterm", "\x1b[H", kHome},     {"xterm", "\x1bOH", kHome},     {"xterm", "\x1bOR", F(3)},
    {"xterm", "\x1bOS", F(4)},      {"xterm", "\x1b[15~", F(5)},    {"xterm", "\x1b[17~", F(6)},
    {"xterm", "\x1b[18~", F(7)},    {"xterm", "\x1b[19~", F(8)},    {"xterm", "\x1b[20~", F(9)},
    {"xterm", "\x1b[21~", F(10)},   {"xterm", "\x1bx", kAltX},      {"xterm", "\x1bn", kAltN},
    {"xterm 8-bit", "\xf8", kAltX}, {"xterm 8-bit", "\xee", kAltN}, {"xterm", "\x7f", "\x08"},
    {"linux", "\x1b[A", kUp},       {"linux", "\x1b[1~", kHome},    {"linux", "\x1b[[C", F(3)},
    {"linux", "\x1b[[D", F(4)},     {"linux", "\x1b[[E", F(5)},     {"linux", "\x1b[17~", F(6)},
    {"linux", "\x1b[21~", F(10)},   {"any", "\r", "\r"},            {"any", "\x08", "\x08"},
    {"any", "a", "a"},              {"any", "Z", "Z"},              {"any", "\x03", "\x03"},
    {"utf-8", "\xc3\xa9", "\x82"},  {"utf-8", "\xe2\x96\x88", "\xdb"},
};

TEST(KeyDecoder, SysopKeysOfXtermAndTheLinuxConsole) {
  for (const auto& c : kCases) {
    KeyDecoder d;
    d.Feed(c.bytes, 1000);
    EXPECT_EQ(d.Next(1000), c.key) << c.terminal << " " << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.Next(5000), "") << c.terminal << " leaves nothing behind";
  }
}

TEST(KeyDecoder, LoneEscapeIsToldFromASequenceByThePause) {
  KeyDecoder d;
  d.Feed("\x1b", 100);
  EXPECT_EQ(d.Next(100), "");
  EXPECT_EQ(d.MsUntilSettled(120), 30);
  EXPECT_EQ(d.Next(149), "");
  EXPECT_EQ(d.Next(150), "\x1b");
  EXPECT_EQ(d.MsUntilSettled(150), -1);

  // The rest of a sequence within the pause makes it one key.
  d.Feed("\x1b", 200);
  EXPECT_EQ(d.Next(220), "");
  d.Feed("[", 230);
  EXPECT_EQ(d.Next(270), "");
  d.Feed("A", 275);
  EXPECT_EQ(d.Next(275), kUp);

  // ESC then a key that starts no sequence: both come out.
  d.Feed("\x1b\x1b", 400);
  EXPECT_EQ(d.Next(400), "\x1b");
  EXPECT_EQ(d.Next(460), "\x1b");

  // Escape and then a letter after the pause are two keys, not Alt.
  d.Feed("\x1b", 500);
  EXPECT_EQ(d.Next(560), "\x1b");
  d.Feed("x", 600);
  EXPECT_EQ(d.Next(600), "x");
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWholeAndTypingKeepsItsOrder) {
  KeyDecoder d;
  d.Feed("a\x1b[1;5Ab\x1b[24~c\x1bOxd\x1b[[Ze", 0);
  std::string got;
  for (std::string k = d.Next(0); !k.empty(); k = d.Next(0)) got += k;
  EXPECT_EQ(got, "abcde");
}

TEST(KeyDecoder, ASequenceSplitAtAnyByteIsStillOneKey) {
  const std::string seq = "\x1b[19~";
  for (size_t cut = 1; cut < seq.size(); ++cut) {
    KeyDecoder d;
    d.Feed(seq.substr(0, cut), 0);
    EXPECT_EQ(d.Next(10), "") << cut;
    d.Feed(seq.substr(cut), 20);
    EXPECT_EQ(d.Next(20), F(8)) << cut;
  }
}

TEST(KeyDecoder, TerminfoSequencesAreAdded) {
  KeyDecoder d;
  d.AddSequence("\x1b[OWN", F(9));
  d.Feed("\x1b[OWN", 0);
  EXPECT_EQ(d.Next(0), F(9));
}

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
