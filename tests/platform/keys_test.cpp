/*
 * Feeds raw terminal bytes to a KeyDecoder and checks the keys that come out, then checks the key
 * sequences read from terminfo data. Feed and Next take the time in milliseconds as an argument,
 * so the decoder tests play out pauses without sleeping. An empty string from Next means that no
 * key is ready yet. The terminfo tests parse entries built in memory byte by byte, and at the end
 * look up the machine's own xterm entry.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace lintel {
namespace {

using namespace std::literals;

// One row: the bytes are fed in a single piece and key is what the first Next must return. The
// terminal name only labels a failure.
struct KeyCase {
  const char* terminal;
  std::string bytes;
  std::string key;
};

// kCases copies these strings during start-up, so they must stay defined above it.
const std::string kUp = ExtendedKey(scan::kUp), kDown = ExtendedKey(scan::kDown),
                  kLeft = ExtendedKey(scan::kLeft), kRight = ExtendedKey(scan::kRight),
                  kHome = ExtendedKey(scan::kHome), kAltX = ExtendedKey(scan::kAltX),
                  kAltN = ExtendedKey(scan::kAltN);
// Counts up from the code of F1, so F(3) is kF1 + 2. This holds only while the codes are
// consecutive; the tests use 3 to 10.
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
    // Four seconds later a held-back Escape or partial sequence would have come out as a key.
    EXPECT_EQ(d.Next(5000), "") << c.terminal << " leaves nothing behind";
  }
}

TEST(KeyDecoder, LoneEscapeIsToldFromASequenceByThePause) {
  KeyDecoder d;
  d.Feed("\x1b", 100);
  EXPECT_EQ(d.Next(100), "");
  // Escape came at 100 and settles at 150, so 30 ms remain at 120. With nothing pending the answer
  // is -1.
  EXPECT_EQ(d.MsUntilSettled(120), 30);
  EXPECT_EQ(d.Next(149), "");
  EXPECT_EQ(d.Next(150), "\x1b");
  EXPECT_EQ(d.MsUntilSettled(150), -1);

  // The rest of a sequence within the pause makes it one key.
  d.Feed("\x1b", 200);
  EXPECT_EQ(d.Next(220), "");
  d.Feed("[", 230);
  // 70 ms after the Escape but only 40 after the bracket: the pause counts from the latest byte.
  EXPECT_EQ(d.Next(270), "");
  d.Feed("A", 275);
  EXPECT_EQ(d.Next(275), kUp);

  // ESC then a key that starts no sequence: both come out.
  d.Feed("\x1b\x1b", 400);
  // The second Escape shows that the first starts no sequence, so the first comes out at once; the
  // second still waits out its own pause.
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
  // Four unknown sequences stand between the letters. Each must end at its own last byte: the A of
  // the first is swallowed, the b after it is typing.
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
    // The first part is 10 ms old here and the rest comes at 20, inside the pause, so no cut may
    // release a lone Escape.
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

// A compiled terminfo entry with the given string capabilities.
std::string CompiledEntry(int magic, const std::vector<std::pair<int, std::string>>& caps) {
  // Offsets are found by capability number, so the table reaches the highest one: index 87 needs
  // 88 entries.
  int count = 0;
  for (const auto& c : caps) count = std::max(count, c.first + 1);
  std::string names = "test|a test terminal";
  names += '\0';
  std::string table;
  // An offset of -1 marks a capability the entry lacks.
  std::vector<int> offsets(static_cast<size_t>(count), -1);
  for (const auto& [index, text] : caps) {
    offsets[static_cast<size_t>(index)] = static_cast<int>(table.size());
    table += text;
    table += '\0';
  }
  auto shortLe = [](std::string& out, int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  std::string d;
  for (int v : {magic, static_cast<int>(names.size()), 1, 2, count, static_cast<int>(table.size())})
    shortLe(d, v);
  d += names;
  d += '\1';  // one boolean
  // Numbers start on an even offset. Here 12 header bytes, 21 of names and 1 boolean make 34, so
  // no padding is added; a name of another length can need it.
  if (d.size() % 2) d += '\0';
  // The 01036 format stores numbers in 32 bits, 0432 in 16.
  const int numberSize = magic == 01036 ? 4 : 2;
  d += std::string(static_cast<size_t>(2 * numberSize), '\xff');
  for (int o : offsets) shortLe(d, o);
  d += table;
  return d;
}

TEST(Terminfo, KeyCapabilitiesOfBothFormats) {
  for (int magic : {0432, 01036}) {
    auto keys = ParseTerminfoKeys(CompiledEntry(
        magic, {{87, "\x1bOA"}, {69, "\x1b[13~"}, {55, "\x7f"}, {76, "\x1b[1~"}, {5, "\x1b[2J"}}));
    std::map<std::string, std::string> got(keys.begin(), keys.end());
    EXPECT_EQ(got.size(), 3u) << magic;  // kbs is no sequence; clear is no key
    EXPECT_EQ(got["\x1bOA"], kUp);
    EXPECT_EQ(got["\x1b[13~"], F(3));
    EXPECT_EQ(got["\x1b[1~"], kHome);
  }
}

TEST(Terminfo, MalformedDataGivesNoKeys) {
  std::string good = CompiledEntry(0432, {{87, "\x1bOA"}});
  // The third entry lost its last three bytes while its header still states the full table size.
  // The fourth has a wrong magic: 0432 is stored as 1A 01, not 1A 02.
  const std::string bad[] = {"", "garbage", good.substr(0, good.size() - 3),
                             "\x1a\x02" + good.substr(2)};
  for (const auto& b : bad) EXPECT_TRUE(ParseTerminfoKeys(b).empty());
}

TEST(Terminfo, TheInstalledXtermEntryWhenThereIsOne) {
  // Each variable reads as empty, so the lookup gets no directory from this environment.
  auto env = [](const char*) { return std::string(); };
  auto keys = LoadTerminfoKeys("xterm", env);
  if (keys.empty()) GTEST_SKIP() << "no terminfo entry for xterm on this machine";
  std::map<std::string, std::string> got(keys.begin(), keys.end());
  EXPECT_EQ(got["\x1bOR"], F(3));
  EXPECT_EQ(got["\x1b[21~"], F(10));
  EXPECT_TRUE(LoadTerminfoKeys("../../etc/passwd", env).empty());
  EXPECT_TRUE(LoadTerminfoKeys("no-such-terminal", env).empty());
}

}  // namespace
}  // namespace lintel
