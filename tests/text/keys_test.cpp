#include "text/keys.h"

#include <gtest/gtest.h>

#include <map>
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

// Keys as names: an extended key by its name, a control as ^ and its
// letter, Escape as Esc, a byte above 127 in hex, a character as itself.
std::string Name(const std::string& key) {
  static const std::map<std::string, std::string> kNames = {
      {kUp, "Up"},     {kDown, "Down"}, {kLeft, "Left"}, {kRight, "Right"}, {kHome, "Home"},
      {kAltX, "AltX"}, {kAltN, "AltN"}, {F(1), "F1"},    {F(3), "F3"},       {F(8), "F8"}};
  if (auto it = kNames.find(key); it != kNames.end()) return it->second;
  const auto b = static_cast<uint8_t>(key[0]);
  if (key.size() != 1) return "?";
  if (b == 0x1b) return "Esc";
  if (b < 0x20) return std::string("^") + static_cast<char>(b + 0x40);
  if (b >= 0x80) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    return hex;
  }
  return key;
}

// Every key that the bytes give, read as they arrive and then after the
// pause, names joined by spaces.
std::string KeysOf(KeyDecoder& d, int64_t now) {
  std::string out;
  for (std::string k = d.Next(now); !k.empty(); k = d.Next(now)) out += (out.empty() ? "" : " ") + Name(k);
  return out;
}

struct Keys {
  const char* what;
  std::string bytes;
  std::string keys;
};

// The decoder alone, bytes in and keys out: where a key sequence ends is
// the control-sequence parser's answer, and a typed character is read by
// the one UTF-8 decoder, or as Latin-1 when it is no UTF-8.
const Keys kKeyRows[] = {
    {"a CSI", "\x1b[A", "Up"},
    {"SS3 and its character", "\x1bOR", "F3"},
    {"the Linux console's ESC [ [ and a letter", "\x1b[[C", "F3"},
    {"ESC and a letter of the table", "\x1bx\x1bN", "AltX AltN"},
    {"ESC and a string introducer is Alt and that letter", "\x1bX", "AltX"},
    {"ESC and a letter of no key: Escape, then the letter", "\x1bq", "Esc q"},
    {"no string opens from the keyboard", "\x1bPa\x1b]b", "Esc P a Esc ] b"},
    {"an unknown CSI is swallowed", "\x1b[1;5Az", "z"},
    {"and one the parser ignores", "\x1b[1:2Az", "z"},
    {"a control inside ends it: the control is typed", "\x1b[12\x18z", "^X z"},
    {"DEL inside too", "\x1b[2\x7f~", "^H ~"},
    {"ESC cuts a sequence", "\x1b[1\x1b[B", "Down"},
    {"ESC ESC", "\x1b\x1b[A", "Esc Up"},
    {"ESC and a control", "\x1b\r", "Esc ^M"},
    {"ESC and DEL", "\x1b\x7f", "Esc ^H"},
    {"SS3 and no character", "\x1bO\x1b[A", "Up"},
    {"a byte above 127 ends it", "\x1b[\xc3\xa9", "\\x82"},
    {"held sequences settle at the pause", "\x1b[", "Esc ["},
    {"an SS3", "\x1bO", "Esc O"},
    {"a lone ESC", "\x1b", "Esc"},
    {"UTF-8", "\xc3\xa9\xe2\x96\x88", "\\x82 \\xdb"},
    {"Latin-1", "\xe9" "a\xe9", "\\x82 a \\x82"},
    {"an overlong form is no UTF-8: Latin-1", "\xe0\x80\x80", "\\x85"},
    {"nor a surrogate", "\xed\xa0\x80", "\\xa1 \\xff"},
    {"a UTF-8 character never finished", "\xe2\x96", "\\x83"},
    {"a control's glyph is no character", "\xe2\x98\xba" "a", "a"},
    {"8-bit meta", "\xf8\xee", "AltX AltN"},
    {"NUL is dropped, DEL and BS are Backspace", std::string("\0a\x7f\b", 4), "a ^H ^H"},
};

TEST(KeyDecoder, BytesInKeysOut) {
  for (const Keys& r : kKeyRows) {
    KeyDecoder d;
    d.Feed(r.bytes, 0);
    std::string got = KeysOf(d, 0);
    const std::string later = KeysOf(d, 1000);
    if (!later.empty()) got += (got.empty() ? "" : " ") + later;
    EXPECT_EQ(got, r.keys) << r.what;
  }
}

// The same keys when the bytes come one at a time, each within the pause.
TEST(KeyDecoder, BytesOneAtATimeGiveTheSameKeys) {
  for (const Keys& r : kKeyRows) {
    KeyDecoder d;
    std::string got;
    int64_t now = 0;
    for (char b : r.bytes) {
      d.Feed(std::string(1, b), now);
      const std::string k = KeysOf(d, now);
      if (!k.empty()) got += (got.empty() ? "" : " ") + k;
      now += 10;
    }
    const std::string later = KeysOf(d, now + 1000);
    if (!later.empty()) got += (got.empty() ? "" : " ") + later;
    EXPECT_EQ(got, r.keys) << r.what;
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

// A terminfo sequence is taken when the parser reads it as one key
// sequence, whole; the first entry for a sequence stands.
TEST(KeyDecoder, TerminfoSequencesAreAdded) {
  KeyDecoder d;
  EXPECT_TRUE(d.AddSequence("\x1b[29~", F(9)));
  EXPECT_TRUE(d.AddSequence("\x1bP", F(1)));  // the VT52's PF1
  EXPECT_TRUE(d.AddSequence("\x1b?w", F(8)));  // its keypad in alternate mode
  EXPECT_TRUE(d.AddSequence("\x1b[A", F(2)));  // known already: stays Up
  EXPECT_FALSE(d.AddSequence("\x1b[OWN", F(9)));  // a CSI ESC [ O and two letters after it
  EXPECT_FALSE(d.AddSequence("\x1b[1", F(9)));    // never ends
  EXPECT_FALSE(d.AddSequence("[A", F(9)));
  d.Feed("\x1b[29~\x1bP\x1b?w\x1b[A", 0);
  EXPECT_EQ(d.Next(0), F(9));
  EXPECT_EQ(d.Next(0), F(1));
  EXPECT_EQ(d.Next(0), F(8));
  EXPECT_EQ(d.Next(0), kUp);
}

}  // namespace
}  // namespace lintel
