// Drop files as BBSes and accidents really leave them: short, empty,
// blank, letters for numbers, NUL bytes, very long lines, binary garbage,
// and the fuzz corpus replayed through every reader and writer.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/dropfile_exercise.h"
#include "drop_file_test.h"

namespace lintel::testing {
namespace {

class ShortDropFile : public DropFileTest, public ::testing::WithParamInterface<std::string> {};

// A file with fewer lines than its format: the missing lines read as empty,
// a minutes line without a number as a local session's minutes, and the
// file comes back with the lines it had, never with zeros in their place.
TEST_P(ShortDropFile, ComesBackWithTheLinesItHad) {
  for (const std::string bytes : {"", "   \r\n", "x\n"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    s = DoorSession{};
    StartAt(14, 0);
    platform.WriteFile("DOOR.SYS", bytes);
    Read(GetParam(), bytes);
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.securityLevel, 0);
    EXPECT_EQ(s.minutesLeftAtEntry, kLocalMinutesLeft);
    EXPECT_TRUE(WriteDropFile(platform, s));
    EXPECT_EQ(platform.ReadFile(GetParam()), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortDropFile,
                         ::testing::Values("TRIBBS.SYS", "DOOR.SYS", "DORINFO1.DEF",
                                           "CALLINFO.BBS", "SFDOORS.DAT", "USERINFO.DAT"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '.');
                           return name;
                         });

// Every writer touches only what the session changed: a file with blanks
// around its values, LF and CR LF mixed and no end on its last line comes
// back byte for byte from a session that changed nothing, and with only the
// level's line changed (in the format's own form) after a grant.
TEST_F(DropFileTest, EveryFormatWritesBackOnlyWhatChanged) {
  const struct {
    const char* name;
    int lines;
    int levelLine;  // 0: the level is not in this file
    const char* level;
  } cases[] = {
      {"TRIBBS.SYS", 19, 4, "77"},   {"DOOR.SYS", 52, 15, "77"},
      {"DORINFO1.DEF", 13, 11, " 77"}, {"CALLINFO.BBS", 36, 4, "77"},
      {"SFDOORS.DAT", 33, 11, "77"}, {"USERINFO.DAT", 19, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (int i = 1; i <= c.lines; ++i) lines.push_back(" " + std::to_string(i % 7) + "/x ");
    lines[0] = "COM1";
    lines[1] = "2400";
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i)
      bytes += lines[i] + (i + 1 == lines.size() ? "" : i % 2 ? "\n" : "\r\n");
    s = DoorSession{};
    StartAt(14, 0);
    platform.WriteFile("DOOR.SYS", bytes);
    Read(c.name, bytes);
    EXPECT_TRUE(WriteDropFile(platform, s));
    EXPECT_EQ(platform.ReadFile(c.name), bytes);
    if (c.levelLine == 0) continue;
    s.securityLevel = 77;
    EXPECT_TRUE(WriteDropFile(platform, s));
    std::string want;
    for (size_t i = 0; i < lines.size(); ++i) {
      want += static_cast<int>(i) + 1 == c.levelLine ? std::string(c.level) : lines[i];
      want += i + 1 == lines.size() ? "" : i % 2 ? "\n" : "\r\n";
    }
    EXPECT_EQ(platform.ReadFile(c.name), want);
  }
}

// A 3-line TRIBBS.SYS: what the session changes on a line the file did not
// have is added (the level a grant raised), the lines between stay empty,
// and nothing else is: the minutes left, which it never had, stay out.
TEST_F(DropFileTest, AShortFileGetsOnlyTheLinesAChangeNeeds) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", std::string("5\nJohn Doe\nPW\n"));
  WriteBack("TRIBBS.SYS", 10);
  EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), "5\nJohn Doe\nPW\n");
  s.securityLevel = 30;
  s.doorTimeAdjust = -15;
  WriteBack("TRIBBS.SYS", 10);
  EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), "5\nJohn Doe\nPW\n30\n");
  Read("DOOR.SYS", std::string("COM1:\r\n2400"));
  s.expiryDate = "12/25/27";
  WriteBack("DOOR.SYS", 0);
  std::string expiryOnLine25 = "COM1:\r\n2400\r\n";
  for (int line = 3; line < 25; ++line) expiryOnLine25 += "\r\n";
  EXPECT_EQ(platform.ReadFile("DOOR.SYS"), expiryOnLine25 + "12/25/27\r\n");
}

TEST_F(DropFileTest, EmptyFilesAreLocalWhereTheFormatSaysSo) {
  // An empty port or speed line: no port, a local session.
  struct Case {
    std::string name;
    bool local;
  } cases[] = {{"DOOR.SYS", true},      {"DORINFO1.DEF", true}, {"CALLINFO.BBS", true},
               {"SFDOORS.DAT", true},   {"TRIBBS.SYS", false}};
  for (const auto& c : cases) {
    s = DoorSession{};
    StartAt(14, 0);
    Read(c.name, std::string());
    EXPECT_EQ(s.localMode, c.local) << c.name;
  }
}

// Letters where a number belongs read as 0 (the minutes as a local
// session's), and the line goes back as it was read, never as a zero: the
// door could not read it. A value the session changes is written.
TEST_F(DropFileTest, LettersWhereNumbersBelong) {
  StartAt(14, 0);
  std::vector<std::string> lines(52, "abc");
  lines[0] = "COMx:";
  Read("DOOR.SYS", lines);
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.securityLevel, 0);
  EXPECT_EQ(s.nodeNumber, 0);
  EXPECT_EQ(s.minutesLeftAtEntry, kLocalMinutesLeft);
  EXPECT_EQ(s.uploads, 0);
  EXPECT_FALSE(s.localDisplayOn);
  s.doorTimeAdjust = -30;  // bonus minutes: the minutes line stays as read all the same
  EXPECT_EQ(WriteBack("DOOR.SYS", 5), lines);
  s.securityLevel = 30;
  EXPECT_EQ(WriteBack("DOOR.SYS", 5), With(lines, {{15, "30"}}));
  for (const char* name : {"TRIBBS.SYS", "CALLINFO.BBS", "DORINFO1.DEF", "SFDOORS.DAT"}) {
    SCOPED_TRACE(name);
    s = DoorSession{};
    StartAt(14, 0);
    const std::vector<std::string> letters(36, "abc");
    Read(name, letters);
    EXPECT_EQ(s.minutesLeftAtEntry, kLocalMinutesLeft);
    EXPECT_EQ(WriteBack(name, 5), letters);
  }
}

TEST_F(DropFileTest, NulBytesStayInTheirFields) {
  StartAt(14, 0);
  std::string name("JO\0HN", 5);
  std::vector<std::string> lines = {"1", name, "PW", std::string("2\0" "0", 3)};
  Read("TRIBBS.SYS", lines);
  EXPECT_EQ(s.userName, name);
  EXPECT_EQ(s.securityLevel, 2);
  auto back = WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(back[1], name);
}

TEST_F(DropFileTest, VeryLongLines) {
  StartAt(14, 0);
  std::string longName(1 << 20, 'N');
  std::string longNumber(100000, '9');
  std::vector<std::string> lines(52);
  lines[0] = "COM1:";
  lines[9] = longName;
  lines[14] = longNumber;
  lines[32] = "x";
  lines[33] = "y";
  Read("DOOR.SYS", lines);
  EXPECT_EQ(s.userName, longName);
  EXPECT_EQ(s.securityLevel, INT32_MAX);
  auto back = WriteBack("DOOR.SYS", 0);
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[9], longName);
  EXPECT_EQ(back[14], longNumber);  // unchanged: as read, whatever the field holds
}

TEST_F(DropFileTest, LineEndsOfEveryKind) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", std::string("5\nJohn Doe\rPW\r\n20\n\n"));
  EXPECT_EQ(s.userRecord, 5);
  EXPECT_EQ(s.userName, "John Doe");
  EXPECT_EQ(s.password, "PW");
  EXPECT_EQ(s.securityLevel, 20);
  // Each line keeps its own end.
  WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), "5\nJohn Doe\rPW\r\n20\n\n");
  s.securityLevel = 30;
  WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(platform.ReadFile("TRIBBS.SYS"), "5\nJohn Doe\rPW\r\n30\n\n");
}

// Deterministic garbage: every byte value, line ends among them.
std::string Garbage(uint32_t seed, size_t length) {
  std::string out(length, '\0');
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

TEST_F(DropFileTest, BinaryGarbageThroughEveryReaderAndWriter) {
  StartAt(14, 0);
  for (uint32_t seed = 1; seed <= 20; ++seed)
    EXPECT_NO_THROW(exercise::ExerciseDropFiles(platform, platform.Dir(), Garbage(seed, 64 * seed)))
        << seed;
}

TEST_F(DropFileTest, FuzzCorpusReplays) {
  StartAt(14, 0);
  std::filesystem::path corpus = std::filesystem::path(OVEND_SOURCE_DIR) / "fuzz/corpus/dropfile";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NO_THROW(exercise::ExerciseDropFiles(platform, platform.Dir(), bytes.str()))
        << entry.path();
    ++files;
  }
  EXPECT_GT(files, 0u) << "no corpus in " << corpus;
}

}  // namespace
}  // namespace lintel::testing
