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

struct ShortCase {
  std::string name;
  size_t linesWritten;
  friend std::ostream& operator<<(std::ostream& o, const ShortCase& c) { return o << c.name; }
};

class ShortDropFile : public DropFileTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortDropFile, EmptyFileGivesEmptyValuesAndTheFullLayout) {
  StartAt(14, 0);
  platform.WriteFile("DOOR.SYS", "");
  Read(GetParam().name, std::string());
  // DORINFOx.DEF joins the empty first and last names with a blank.
  EXPECT_EQ(s.userName, GetParam().name == "DORINFO1.DEF" ? " " : "");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.securityLevel, 0);
  EXPECT_EQ(s.minutesLeftAtEntry, 0);
  auto back = WriteBack(GetParam().name, 0);
  EXPECT_EQ(back.size(), GetParam().linesWritten);
}

TEST_P(ShortDropFile, OneLineOfBlanks) {
  StartAt(14, 0);
  platform.WriteFile("DOOR.SYS", "   \r\n");
  Read(GetParam().name, std::string("   \r\n"));
  EXPECT_EQ(s.securityLevel, 0);
  EXPECT_EQ(WriteBack(GetParam().name, 0).size(), GetParam().linesWritten);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortDropFile,
                         ::testing::Values(ShortCase{"TRIBBS.SYS", 18}, ShortCase{"DOOR.SYS", 32},
                                           ShortCase{"DORINFO1.DEF", 12},
                                           ShortCase{"CALLINFO.BBS", 36},
                                           ShortCase{"SFDOORS.DAT", 32},
                                           ShortCase{"USERINFO.DAT", 19}));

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

TEST_F(DropFileTest, LettersWhereNumbersBelong) {
  StartAt(14, 0);
  std::vector<std::string> lines(52, "abc");
  lines[0] = "COMx:";
  Read("DOOR.SYS", lines);
  EXPECT_EQ(s.comPort, 0);
  EXPECT_EQ(s.securityLevel, 0);
  EXPECT_EQ(s.nodeNumber, 0);
  EXPECT_EQ(s.minutesLeftAtEntry, 0);
  EXPECT_EQ(s.uploads, 0);
  EXPECT_FALSE(s.localDisplayOn);
  auto back = WriteBack("DOOR.SYS", 0);
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[14], "0");
  EXPECT_EQ(back[2], "0");   // a kept number
  EXPECT_EQ(back[9], "abc");
  EXPECT_EQ(back[22], "abc");  // a kept line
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
  EXPECT_EQ(back[14], "9223372036854775807");
}

TEST_F(DropFileTest, LineEndsOfEveryKind) {
  StartAt(14, 0);
  Read("TRIBBS.SYS", std::string("5\nJohn Doe\rPW\r\n20\n\n"));
  EXPECT_EQ(s.userRecord, 5);
  EXPECT_EQ(s.userName, "John Doe");
  EXPECT_EQ(s.password, "PW");
  EXPECT_EQ(s.securityLevel, 20);
  auto back = WriteBack("TRIBBS.SYS", 0);
  EXPECT_EQ(std::vector<std::string>(back.begin(), back.begin() + 4),
            (std::vector<std::string>{"5", "John Doe", "PW", "20"}));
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
