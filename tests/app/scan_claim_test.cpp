// The scan of an active list and the claim of a code, checked against the
// plain rule they must keep: every line read one by one, a line matching
// when its numeric value is the typed code's, the last match taken, and
// every line identical to it moved out, the rest written with CR LF.
#include <random>

#include "app/ovend_fixture.h"

namespace ovend::testing {
namespace {

struct Plain {
  bool found = false;
  std::string matched;
  std::string rest;  // the list after the claim of matched
  int taken = 0;
};

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

Plain PlainRule(const std::string& bytes, const std::string& entered) {
  Plain r;
  const NumberView wanted = ReadNumberView(entered);
  const auto lines = SplitLines(bytes);
  if (wanted.hasDigits) {
    for (const auto& line : lines) {
      if (ReadNumberView(line) == wanted) {
        r.found = true;
        r.matched = line;
      }
    }
  }
  for (const auto& line : lines) {
    if (r.found && line == r.matched) {
      ++r.taken;
    } else {
      r.rest += line + "\r\n";
    }
  }
  return r;
}

// A door on the test platform, for one list after another.
struct Node {
  lintel::testing::FakePlatform p;
  lintel::Frame f{p};
  Ovend app{f};
};

// One list, one typed code: the door's scan and claim against the rule, the
// claim once with what the scan learnt and once reading the list itself.
void ExpectAsThePlainRule(Node& node, const std::string& bytes, const std::string& entered,
                          const std::string& name) {
  lintel::testing::FakePlatform& p = node.p;
  const Plain want = PlainRule(bytes, entered);
  for (bool reuse : {true, false}) {
    p.WriteFile("ACT25.SID", bytes);
    p.WriteFile("USED25.TXT", "");
    CodeMatch scan = FindCode(node.app, kCode25, entered);
    ASSERT_EQ(scan.found, want.found) << name << " typed " << entered;
    if (!want.found) return;
    ASSERT_EQ(scan.matchedCode, want.matched) << name << " typed " << entered;
    EXPECT_EQ(ClaimCode(node.app, kCode25, scan.matchedCode, reuse ? &scan : nullptr), want.taken)
        << name;
    EXPECT_EQ(p.ReadFile("ACT25.SID"), want.rest) << name << " typed " << entered;
    std::string used;
    for (int i = 0; i < want.taken; ++i) used += want.matched + "\r\n";
    EXPECT_EQ(p.ReadFile("USED25.TXT"), used) << name;
  }
}

TEST(ScanAndClaim, ListShapes) {
  const std::string longLine(10 << 20, '3');
  const struct {
    const char* name;
    std::string bytes;
  } shapes[] = {
      {"CR LF", "1111111\r\n2500017\r\n2222222\r\n"},
      {"LF", "1111111\n2500017\n2222222\n"},
      {"CR", "1111111\r2500017\r2222222\r"},
      {"mixed", "1111111\r\n2500017\n2222222\r3333333\r\n"},
      {"no final line end", "1111111\r\n2222222\r\n2500017"},
      {"no final line end, not the code", "2500017\r\n2222222"},
      {"blank lines", "\r\n1111111\r\n\r\n2500017\r\n\r\n"},
      {"leading zeros", "1111111\r\n002500017\r\n2500017\r\n"},
      {"blanks around", "1111111\r\n  2500017  \r\n\t2500017\r\n"},
      {"first line", "2500017\r\n1111111\r\n"},
      {"last line", "1111111\r\n2500017\r\n"},
      {"twice", "2500017\r\n1111111\r\n2500017\r\n"},
      {"twice, two spellings", "2500017\r\n1111111\r\n02500017\r\n"},
      {"inside a longer number", "12500017\r\n25000170\r\n2500017\r\n"},
      {"only inside longer numbers", "12500017\r\n25000170\r\n"},
      {"the number among other text", "2500017 PAID\r\nCODE 2500017\r\n2500017.00\r\n"},
      {"signs and fractions", "-2500017\r\n+2500017\r\n2500017.5\r\n"},
      {"a 10 MB line", "1111111\r\n" + longLine + "\r\n2500017\r\n" + longLine},
      {"a 10 MB line holding the digits", "2500017\r\n" + longLine + "2500017\r\n9\r\n"},
  };
  const char* typed[] = {"2500017", "02500017", " 2500017", "0", "0000000", "ABCDEFG",
                         "-2500017", "2500017.5", ".5"};
  Node node;
  for (const auto& shape : shapes) {
    const bool huge = shape.bytes.size() > (1 << 20);
    for (const char* entered : typed)
      if (!huge || entered == typed[0]) ExpectAsThePlainRule(node, shape.bytes, entered, shape.name);
  }
}

// Lists made at random from the pieces the rule cares about, old and new
// compared on each.
TEST(ScanAndClaim, RandomListsAsThePlainRule) {
  std::mt19937 random(20261223);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* codes[] = {"2500017", "0000001", "2500018", "1000000"};
  Node node;
  for (int round = 0; round < 200; ++round) {
    const bool crLfOnly = pick(2) == 0;
    const char* ends[] = {"\r\n", "\n", "\r"};
    std::string bytes;
    const int lines = 1 + pick(40);
    for (int i = 0; i < lines; ++i) {
      std::string line;
      switch (pick(8)) {
        case 0: line = ""; break;
        case 1: line = std::string(static_cast<size_t>(pick(3)), '0') + codes[pick(4)]; break;
        case 2: line = " " + std::string(codes[pick(4)]) + " "; break;
        case 3: line = std::to_string(pick(10)) + codes[pick(4)]; break;
        case 4: line = std::string(codes[pick(4)]) + (pick(2) ? ".0" : " X"); break;
        case 5: line = std::to_string(1000000 + pick(9000000)); break;
        default: line = codes[pick(4)]; break;
      }
      bytes += line;
      if (i + 1 < lines || pick(4) != 0) bytes += crLfOnly ? "\r\n" : ends[pick(3)];
    }
    const std::string entered = pick(4) == 0 ? "0" + std::string(codes[pick(4)]) : codes[pick(4)];
    ExpectAsThePlainRule(node, bytes, entered, "round " + std::to_string(round) + ": " + bytes);
  }
}

// Lists longer than the reader's piece (256 KiB), the lines the rule cares
// about put a few bytes either side of where a piece ends: a line, a CR LF
// or the typed digits cut in two by a read, old and new compared on each.
TEST(ScanAndClaim, RandomListsAcrossReadPiecesAsThePlainRule) {
  std::mt19937 random(20261224);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* interesting[] = {"2500017", "02500017", "12500017", "2500017 X", ""};
  constexpr size_t kPiece = 262144;
  Node node;
  for (int round = 0; round < 16; ++round) {
    const bool crLfOnly = round % 2 == 0;
    const char* ends[] = {"\r\n", "\n", "\r"};
    auto end = [&] { return crLfOnly ? "\r\n" : ends[pick(3)]; };
    std::string bytes;
    for (size_t boundary = kPiece; boundary <= 3 * kPiece; boundary += kPiece) {
      const size_t to = boundary - static_cast<size_t>(pick(24));
      while (bytes.size() < to) bytes += std::to_string(1000000 + pick(1000000)) + end();
      for (int i = pick(3); i >= 0; --i) bytes += std::string(interesting[pick(5)]) + end();
    }
    bytes += "2500017";
    if (pick(2)) bytes += end();
    ExpectAsThePlainRule(node, bytes, pick(3) ? "2500017" : "02500017",
                         "round " + std::to_string(round));
  }
}

// The claim takes what the scan learnt only while the list is the one the
// scan read: a list another node has rewritten in between is read again,
// and a code that node took is never granted.
TEST(ScanAndClaim, AListChangedSinceTheScanIsReadAgain) {
  const struct {
    const char* name;
    std::string between;  // the list as another node leaves it; empty: unchanged
    int taken;
    std::string rest;
  } cases[] = {
      {"unchanged", "", 1, "1111111\r\n2222222\r\n"},
      {"the code taken", "1111111\r\n2222222\r\n", 0, "1111111\r\n2222222\r\n"},
      {"another code taken", "2500017\r\n2222222\r\n", 1, "2222222\r\n"},
      {"codes added", "1111111\r\n2500017\r\n2222222\r\n3333333\r\n2500017\r\n", 2,
       "1111111\r\n2222222\r\n3333333\r\n"},
  };
  for (const auto& c : cases) {
    lintel::testing::FakePlatform p;
    lintel::Frame f(p);
    Ovend app(f);
    p.WriteFile("ACT25.SID", "1111111\r\n2500017\r\n2222222\r\n");
    CodeMatch scan = FindCode(app, kCode25, "2500017");
    ASSERT_TRUE(scan.positionsKnown) << c.name;
    if (!c.between.empty()) lintel::ReplaceFileBytes(p, "ACT25.SID", c.between, 0);
    EXPECT_EQ(ClaimCode(app, kCode25, scan.matchedCode, &scan), c.taken) << c.name;
    EXPECT_EQ(p.ReadFile("ACT25.SID"), c.rest) << c.name;
  }
}

}  // namespace
}  // namespace ovend::testing
