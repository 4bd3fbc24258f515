#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kFixture = {
    " My BBS ",          // 1 BBS name
    "Jane",              // 2 sysop first name
    "Sysop",             // 3 sysop last name
    "COM2",              // 4 port
    "2400 BAUD,N,8,1",   // 5 speed line
    " 0 ",               // 6
    "JOHN",              // 7 first name
    "DOE",               // 8 last name
    "SPRINGFIELD",       // 9 city
    "1",                 // 10 graphics
    "20",                // 11 level
    "30",                // 12 minutes left
};

class DorinfoDef : public DropFileTest {};

TEST_F(DorinfoDef, MapsEveryLine) {
  StartAt(14, 0);
  s.sysopFirstName = "Cfg";
  Read("DORINFO3.DEF", kFixture);
  EXPECT_EQ(s.dropFileKind, kDorinfoDef);
  EXPECT_EQ(s.dropBbsName, "My BBS");
  EXPECT_EQ(s.sysopFirstName, "Cfg");
  EXPECT_EQ(s.comPortName, "COM2");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_FALSE(s.isSysop);
  // Only the leading number of "2400 BAUD,N,8,1" is taken, and it serves as both speeds because
  // the file has just the one.
  EXPECT_EQ(s.connectSpeed, "2400");
  EXPECT_EQ(s.portSpeed, "2400");
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.lastName, "DOE");
  EXPECT_EQ(s.userName, "JOHN DOE");
  EXPECT_EQ(s.city, "SPRINGFIELD");
  EXPECT_EQ(s.graphicsMode, "1");
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.securityLevel, 20);
  EXPECT_EQ(s.minutesLeftAtEntry, 30);
  // Comes from the digit in DORINFO3.DEF; no line of the file holds it.
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_EQ(s.timesOn, 1);
  // The file has no last call either, and this kind fills in a fixed date rather than the clock's.
  EXPECT_EQ(s.lastCallDate, "01-01-80");
  EXPECT_EQ(s.loginTime, "14:00");
}

// What the session changed is written with the leading blank of the
// decimal form; the rest goes back as read.
TEST_F(DorinfoDef, ChangedNumbersComeBackWithLeadingBlanks) {
  StartAt(14, 0);
  Read("DORINFO3.DEF", kFixture);
  // Level 20, 30 minutes at entry, 10 in the door.
  EXPECT_EQ(WriteBack("DORINFO3.DEF", 10), With(kFixture, {{12, " 20"}}));
  // Until now the level went back as "20" without a blank, because it was unchanged. Changing it
  // to 30 gives " 30", while the minutes stay at 30 - 10 = 20.
  s.securityLevel = 30;
  EXPECT_EQ(WriteBack("DORINFO3.DEF", 10), With(kFixture, {{11, " 30"}, {12, " 20"}}));
}

// The leading blank stands where a minus sign would be, so a negative level has none.
TEST_F(DorinfoDef, NegativeNumbersHaveNoBlank) {
  StartAt(14, 0);
  Read("DORINFO3.DEF", With(kFixture, {{11, "-5"}}));
  EXPECT_EQ(WriteBack("DORINFO3.DEF", 0)[10], "-5");
}

// A file name and the node it must give; the contents are the same in every case.
struct NodeCase {
  std::string name;
  int16_t node;
  friend std::ostream& operator<<(std::ostream& o, const NodeCase& c) { return o << c.name; }
};

class DorinfoNode : public DropFileTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(DorinfoNode, FromTheFileName) {
  StartAt(14, 0);
  Read(GetParam().name, kFixture);
  EXPECT_EQ(s.nodeNumber, GetParam().node);
}

// Digits 1 to 9 give the node, in either letter case. A zero, a letter or no digit at all gives
// node 1.
INSTANTIATE_TEST_SUITE_P(Cases, DorinfoNode,
                         ::testing::Values(NodeCase{"DORINFO3.DEF", 3}, NodeCase{"DORINFO1.DEF", 1},
                                           NodeCase{"DORINFO9.DEF", 9}, NodeCase{"DORINFO.DEF", 1},
                                           NodeCase{"DORINFO0.DEF", 1}, NodeCase{"dorinfo2.def", 2},
                                           NodeCase{"DORINFOA.DEF", 1}));

struct DorinfoPortCase {
  std::string line4, line5;
  int16_t comPort;
  std::string connectSpeed;
  bool isSysop;
  std::string written4;
  friend std::ostream& operator<<(std::ostream& o, const DorinfoPortCase& c) {
    return o << "'" << c.line4 << "' '" << c.line5 << "'";
  }
};

class DorinfoPorts : public DropFileTest, public ::testing::WithParamInterface<DorinfoPortCase> {};

TEST_P(DorinfoPorts, PortAndSpeed) {
  const auto& c = GetParam();
  StartAt(14, 0);
  Read("DORINFO1.DEF", With(kFixture, {{4, c.line4}, {5, c.line5}}));
  EXPECT_EQ(s.comPort, c.comPort);
  EXPECT_EQ(s.connectSpeed, c.connectSpeed);
  EXPECT_EQ(s.portSpeed, c.connectSpeed);
  EXPECT_EQ(s.isSysop, c.isSysop);
  auto back = WriteBack("DORINFO1.DEF", 0);
  EXPECT_EQ(back[3], c.written4);
  EXPECT_EQ(back[4], c.line5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DorinfoPorts,
    ::testing::Values(DorinfoPortCase{"COM1", "38400 BAUD,N,8,1", 1, "38400", false, "COM1"},
                      DorinfoPortCase{"COM0", "0 BAUD,N,8,1", 0, "LOCAL", true, "COM0"},
                      DorinfoPortCase{"COM16", "2400 BAUD", 0, "LOCAL", true, "COM16"},
                      DorinfoPortCase{"COM2", "57600", 2, "57600", false, "COM2"},
                      DorinfoPortCase{"COM2", "", 2, "", false, "COM2"}));

TEST_F(DorinfoDef, GraphicsZeroTurnsColourOff) {
  // Any of the tested values but "0" turns colour on, so "2" counts as well as "1".
  for (auto [line, on] : {std::pair{"0", false}, {"1", true}, {"2", true}}) {
    StartAt(14, 0);
    Read("DORINFO1.DEF", With(kFixture, {{10, line}}));
    EXPECT_EQ(s.colorOn, on) << line;
    EXPECT_EQ(WriteBack("DORINFO1.DEF", 0)[9], line);
  }
}

// The tail may be a number, text or blank padding, and its length counts too: three empty lines
// must return as three.
TEST_F(DorinfoDef, ThirteenthAndFurtherLinesComeBack) {
  struct Case {
    std::vector<std::string> tail;
    std::vector<std::string> writtenTail;
  } cases[] = {
      {{}, {}},
      {{"-1"}, {"-1"}},
      {{""}, {""}},
      {{"", "more"}, {"", "more"}},
      {{"", "", ""}, {"", "", ""}},  // blank padding
      {{"-1", "more", ""}, {"-1", "more", ""}},
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    auto lines = kFixture;
    lines.insert(lines.end(), c.tail.begin(), c.tail.end());
    Read("DORINFO1.DEF", lines);
    auto back = WriteBack("DORINFO1.DEF", 0);
    // Checked first because begin() + 12 below is only valid when at least twelve lines came back.
    ASSERT_EQ(back.size(), 12 + c.writtenTail.size()) << ::testing::PrintToString(c.tail);
    EXPECT_EQ(std::vector<std::string>(back.begin() + 12, back.end()), c.writtenTail);
  }
}

}  // namespace
}  // namespace lintel::testing
