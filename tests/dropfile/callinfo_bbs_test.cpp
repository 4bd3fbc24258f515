#include "drop_file_test.h"

namespace lintel::testing {
namespace {

const std::vector<std::string> kFixture = {
    "JOHN DOE",            // 1 name
    "3",                   // 2 speed code
    "SPRINGFIELD",         // 3 city
    "40",                  // 4 level
    "50",                  // 5 minutes left
    "COLOR",               // 6 colour
    "SECRET",              // 7 password
    "12",                  // 8 user record
    "5",                   // 9 minutes used
    "13:00",               // 10 time text
    "13:55 01/30/94",      // 11 log-on time and more
    "line 12",             // 12
    "2",                   // 13 files today
    "4294967295",          // 14 daily limit, "unlimited"
    "100",                 // 15 K today
    "4294967295",          // 16 kept number
    "555-1212",            // 17 phone
    "01/15/94 10:00",      // 18 last call and more
    "N",                   // 19 expert
    "Z",                   // 20 protocol
    "01/14/94",            // 21 new-files scan
    "33",                  // 22 times on
    "24",                  // 23 page length
    "line 24",             // 24
    "7",                   // 25 uploads
    "8",                   // 26 downloads
    "line 27",             // 27
    "MODEM",               // 28 connection type
    "COM2",                // 29 port
    "02/03/70",            // 30 birth date
    "38400",               // 31 port speed
    "line 32",             // 32
    "V.42bis/MNP5",        // 33 error correction
    "line 34",             // 34
    "4",                   // 35 node
    "line 36",             // 36
};

class CallinfoBbs : public DropFileTest {};

TEST_F(CallinfoBbs, MapsEveryLine) {
  StartAt(14, 0);
  Read("CALLINFO.BBS", kFixture);
  EXPECT_EQ(s.dropFileKind, kCallinfoBbs);
  EXPECT_EQ(s.userName, "JOHN DOE");
  EXPECT_EQ(s.connectSpeed, "9600");
  EXPECT_EQ(s.city, "SPRINGFIELD");
  EXPECT_EQ(s.securityLevel, 40);
  EXPECT_EQ(s.minutesLeftAtEntry, 50);
  EXPECT_EQ(s.graphicsMode, "COLOR");
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.password, "SECRET");
  EXPECT_EQ(s.userRecord, 12);
  EXPECT_FALSE(s.isSysop);
  EXPECT_EQ(s.loginTime, "13:55");
  EXPECT_EQ(s.loginMinute, 13 * 60 + 55);
  EXPECT_EQ(s.filesToday, 2);
  EXPECT_EQ(s.dailyDownloadLimitK, INT32_MAX);
  EXPECT_EQ(s.dailyDownloadK, 100);
  EXPECT_EQ(s.homePhone, "555-1212");
  EXPECT_EQ(s.lastCallDate, "01-15-94");
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_EQ(s.protocol, "Z");
  EXPECT_EQ(s.lastScanDate, "01/14/94");
  EXPECT_EQ(s.timesOn, 33);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.uploads, 7);
  EXPECT_EQ(s.downloads, 8);
  EXPECT_EQ(s.comPortName, "COM2");
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.birthDate, "02/03/70");
  EXPECT_EQ(s.portSpeed, "38400");
  EXPECT_TRUE(s.errorCorrected);
  EXPECT_EQ(s.nodeNumber, 4);
  EXPECT_TRUE(s.localDisplayOn);
}

TEST_F(CallinfoBbs, UnchangedSessionComesBackWithTimeLevelAndMinutesUsed) {
  StartAt(14, 0);
  Read("CALLINFO.BBS", kFixture);
  s.securityLevel = 60;
  // Log-on 13:55, 10 minutes in the door: 15 used, 40 left.
  EXPECT_EQ(WriteBack("CALLINFO.BBS", 10), With(kFixture, {{4, "60"}, {5, "40"}, {9, "15"}}));
}

struct CodeCase {
  std::string line2, line28, line29;
  std::string connectSpeed;
  friend std::ostream& operator<<(std::ostream& o, const CodeCase& c) {
    return o << "'" << c.line2 << "' '" << c.line28 << "' '" << c.line29 << "'";
  }
};

class CallinfoSpeeds : public DropFileTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CallinfoSpeeds, CodeTable) {
  const auto& c = GetParam();
  StartAt(14, 0);
  Read("CALLINFO.BBS", With(kFixture, {{2, c.line2}, {28, c.line28}, {29, c.line29}}));
  EXPECT_EQ(s.connectSpeed, c.connectSpeed);
  EXPECT_EQ(s.localMode, c.connectSpeed == "LOCAL");
  auto back = WriteBack("CALLINFO.BBS", 0);
  ASSERT_EQ(back.size(), 36u);
  EXPECT_EQ(back[1], c.line2);  // unchanged: the code as the BBS wrote it
  EXPECT_EQ(back[27], c.line28);
  EXPECT_EQ(back[28], c.line29);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallinfoSpeeds,
    ::testing::Values(CodeCase{"0", "MODEM", "COM1", "2400"},
                      CodeCase{"1", "MODEM", "COM1", "300"},
                      CodeCase{"2", "MODEM", "COM1", "1200"},
                      CodeCase{"3", "MODEM", "COM1", "9600"},
                      CodeCase{"4", "MODEM", "COM1", "19200"},
                      CodeCase{"5", "MODEM", "COM1", "LOCAL"},
                      CodeCase{"6", "MODEM", "COM1", "6"},
                      CodeCase{"33600", "MODEM", "COM1", "33600"},
                      CodeCase{"3", "Local", "COM1", "LOCAL"},
                      CodeCase{"3", "MODEM", "COM0", "LOCAL"},
                      CodeCase{"3", "MODEM", "COM16", "LOCAL"},
                      // WWIV: the bare port number.
                      CodeCase{"3", "TELNET", "1", "9600"},
                      CodeCase{"3", "TELNET", "0", "LOCAL"},
                      CodeCase{"3", "TELNET", "COM1:", "9600"},
                      CodeCase{"3", "MODEM", "LOCAL", "LOCAL"}));

TEST_F(CallinfoBbs, ColourOnlyForColor) {
  for (auto [line, on] : {std::pair{"COLOR", true}, {"color", false}, {"MONO", false}}) {
    StartAt(14, 0);
    Read("CALLINFO.BBS", With(kFixture, {{6, line}}));
    EXPECT_EQ(s.colorOn, on) << line;
  }
}

TEST_F(CallinfoBbs, SlashedDateOnLine18ComesBackAsRead) {
  StartAt(14, 0);
  Read("CALLINFO.BBS", With(kFixture, {{18, "12/24/93 23:00"}}));
  EXPECT_EQ(s.lastCallDate, "12-24-93");
  EXPECT_EQ(WriteBack("CALLINFO.BBS", 0)[17], "12/24/93 23:00");
}

// WWIV writes 31 lines ended by LF, a city of one blank: the file comes
// back with its 31 lines, its own line ends, every line it does not
// interpret byte for byte, and only the minutes left and used changed.
TEST_F(CallinfoBbs, AShortFileComesBackWithItsOwnLinesAndLineEnds) {
  for (const char* end : {"\n", "\r\n"}) {
    for (size_t length : {30u, 31u}) {
      SCOPED_TRACE(std::to_string(length) + (end[0] == '\n' ? " LF" : " CR LF"));
      s = DoorSession{};
      StartAt(14, 0);
      auto lines = kFixture;
      lines.resize(length);
      lines[2] = " ";  // a city of one blank
      std::string bytes;
      for (const std::string& line : lines) bytes += line + end;
      Read("CALLINFO.BBS", bytes);
      EXPECT_EQ(s.nodeNumber, 1);
      EXPECT_FALSE(s.errorCorrected);
      EXPECT_EQ(s.portSpeed, length > 30 ? "38400" : "");
      EXPECT_TRUE(WriteDropFile(platform, s));
      EXPECT_EQ(platform.ReadFile("CALLINFO.BBS"), bytes);
      // Log-on 13:55, 10 minutes in the door: 15 used, 40 left.
      WriteBack("CALLINFO.BBS", 10);
      lines[4] = "40";
      lines[8] = "15";
      std::string changed;
      for (const std::string& line : lines) changed += line + end;
      EXPECT_EQ(platform.ReadFile("CALLINFO.BBS"), changed);
    }
  }
}

TEST_F(CallinfoBbs, NodeBelowOneIsOne) {
  StartAt(14, 0);
  Read("CALLINFO.BBS", With(kFixture, {{35, "-3"}}));
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_EQ(WriteBack("CALLINFO.BBS", 0)[34], "-3");  // unchanged: as read
}

TEST_F(CallinfoBbs, LinesAfterThe36thComeBack) {
  StartAt(14, 0);
  auto lines = kFixture;
  lines.push_back("line 37");
  Read("CALLINFO.BBS", lines);
  auto back = WriteBack("CALLINFO.BBS", 0);
  ASSERT_EQ(back.size(), 37u);
  EXPECT_EQ(back[36], "line 37");
}

TEST_F(CallinfoBbs, UserRecordOneIsTheSysop) {
  StartAt(14, 0);
  Read("CALLINFO.BBS", With(kFixture, {{8, "1"}}));
  EXPECT_TRUE(s.isSysop);
}

}  // namespace
}  // namespace lintel::testing
