// The claim journal: a step a stopped session left half made is finished
// by the next session that takes the list's lock, and logged; lists are
// checked as they are read (import files, key lists).
#include <filesystem>

#include "app/ovend_fixture.h"

namespace ovend::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

std::string Journal(const std::vector<std::string>& items) {
  return CrLf(items);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool LogHas(const std::vector<std::string>& log, std::string_view part) {
  for (const auto& l : log)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The files a journal and a stopped session may leave, and what the next
// session (the sysop, starting and quitting) makes of them.
struct LeftCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // as left
  std::vector<std::pair<std::string, std::string>> after;  // "" = must not exist
  const char* logged;                                      // part of the log line
};

class LeftBehind : public DoorTest, public ::testing::WithParamInterface<LeftCase> {};

const std::string kClaim25 = Journal({"OVEND JOURNAL", "WHAT $25.00 CODE 2500001 TO USED25.TXT",
                                      "FOR Dana Whitfield", "LIST ACT25.SID",
                                      "WORK .ACT25.SID.ab12CD", "APPEND USED25.TXT", "AT 9",
                                      "BYTES " + Hex("2500001\r\n"), "END"});

const LeftCase kLeftCases[] = {
    {"KilledAfterTheJournal",
     {{"ACT25.SID", "2500001\r\n2500002\r\n"},
      {".ACT25.SID.ab12CD", "2500002\r\n"},
      {"USED25.TXT", "2400000\r\n"},
      {"ACT25.SID.JNL", kClaim25}},
     {{"ACT25.SID", "2500002\r\n"},
      {".ACT25.SID.ab12CD", ""},
      {"USED25.TXT", "2400000\r\n2500001\r\n"},
      {"ACT25.SID.JNL", ""}},
     "$25.00 CODE 2500001 TO USED25.TXT FOR Dana Whitfield (ACT25.SID REPLACED, RECORD ADDED TO "
     "USED25.TXT)"},
    {"KilledAfterTheNewList",
     {{"ACT25.SID", "2500002\r\n"}, {"USED25.TXT", "2400000\r\n"}, {"ACT25.SID.JNL", kClaim25}},
     {{"ACT25.SID", "2500002\r\n"}, {"USED25.TXT", "2400000\r\n2500001\r\n"}, {"ACT25.SID.JNL", ""}},
     "(RECORD ADDED TO USED25.TXT)"},
    {"DiskFullHalfwayThroughTheRecord",
     {{"ACT25.SID", "2500002\r\n"}, {"USED25.TXT", "2400000\r\n2500"}, {"ACT25.SID.JNL", kClaim25}},
     {{"USED25.TXT", "2400000\r\n2500001\r\n"}},
     "(RECORD COMPLETED IN USED25.TXT)"},
    {"KilledBeforeTheJournalWasRemoved",
     {{"ACT25.SID", "2500002\r\n"},
      {"USED25.TXT", "2400000\r\n2500001\r\n"},
      {"ACT25.SID.JNL", kClaim25}},
     {{"USED25.TXT", "2400000\r\n2500001\r\n"}, {"ACT25.SID.JNL", ""}},
     "(NOTHING WAS LEFT TO DO)"},
    {"ImportKilledBeforeTheImportFileWent",
     {{"ACT10.SID", "1111111\r\n1000001\r\n"},
      {"GENSID.10", "1000001\r\n"},
      {"ACT10.SID.JNL",
       Journal({"OVEND JOURNAL", "WHAT IMPORT OF 1 CODES FROM GENSID.10 INTO ACT10.SID", "FOR x",
                "LIST ACT10.SID", "WORK .ACT10.SID.zzzzzz", "REMOVE GENSID.10", "END"})}},
     {{"ACT10.SID", "1111111\r\n1000001\r\n"}, {"GENSID.10", ""}, {"ACT10.SID.JNL", ""}},
     "(GENSID.10 REMOVED)"},
    {"KeyClaimKilledAfterTheJournal",
     {{"ACT10.SID", "1234567\r\n2222222\r\n"},
      {".ACT10.SID.aaaaaa", "2222222\r\n"},
      {"WIDGET.LST", "KEY-1\r\nKEY-2\r\n"},
      {".WIDGET.LST.bbbbbb", "KEY-2\r\n"},
      {"WIDGET.USD", "KEY-0   555-0000   ANN"},  // 22 bytes, no line end
      {"ACT10.SID.JNL",
       Journal({"OVEND JOURNAL", "WHAT $10.00 CODE 1234567, A KEY OF Widget", "FOR JOHN DOE",
                "APPEND USED10.TXT", "AT 0", "BYTES " + Hex("1234567\r\n"), "LIST ACT10.SID",
                "WORK .ACT10.SID.aaaaaa", "APPEND WIDGET.USD", "AT 22",
                "BYTES " + Hex("\r\nKEY-1   555-1234   JOHN DOE\r\n"), "LIST WIDGET.LST",
                "WORK .WIDGET.LST.bbbbbb", "END"})}},
     {{"ACT10.SID", "2222222\r\n"},
      {"USED10.TXT", "1234567\r\n"},
      {"WIDGET.LST", "KEY-2\r\n"},
      {"WIDGET.USD", "KEY-0   555-0000   ANN\r\nKEY-1   555-1234   JOHN DOE\r\n"},
      {".ACT10.SID.aaaaaa", ""},
      {".WIDGET.LST.bbbbbb", ""}},
     "FOR JOHN DOE (ACT10.SID REPLACED, WIDGET.LST REPLACED, RECORD ADDED TO USED10.TXT, RECORD "
     "ADDED TO WIDGET.USD)"},
    {"StaleWorkFilesWithoutAJournal",
     {{"ACT25.SID", "2500001\r\n"},
      {".ACT25.SID.q1w2e3", "half"},
      {".ACT25.SID.JNL.r4t5y6", "half"}},
     {{"ACT25.SID", "2500001\r\n"}, {".ACT25.SID.q1w2e3", ""}, {".ACT25.SID.JNL.r4t5y6", ""}},
     "REMOVED 1 WORK FILE LEFT BEHIND BESIDE ACT25.SID."},
    {"StaleKeyListWorkFile",
     {{"WIDGET.LST", "KEY-1\r\n"}, {".WIDGET.LST.q1w2e3", "half"}, {".GADGET.LST.q1w2e3", "x"}},
     {{"WIDGET.LST", "KEY-1\r\n"}, {".WIDGET.LST.q1w2e3", ""}, {".GADGET.LST.q1w2e3", ""}},
     "REMOVED 1 WORK FILE LEFT BEHIND BESIDE WIDGET.LST."},
};

void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LeftBehind, TheNextSessionFinishesAndLogsIt) {
  const LeftCase& c = GetParam();
  for (const auto& [name, bytes] : c.files) p.WriteFile(name, bytes);
  Answers({"Q"});
  Run();
  for (const auto& [name, bytes] : c.after) {
    if (bytes.empty()) {
      EXPECT_FALSE(p.Exists(name)) << name;
    } else {
      EXPECT_EQ(p.ReadFile(name), bytes) << name;
    }
  }
  EXPECT_TRUE(LogHas(Log(), c.logged)) << ::testing::PrintToString(Log());
}

INSTANTIATE_TEST_SUITE_P(Journal, LeftBehind, ::testing::ValuesIn(kLeftCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal is a file in a shared directory: one that names a file outside
// the price's own lists, a work file that is not the list's, or an offset
// no file has, is not followed; the redemption ends through the file-access exit with the
// lists untouched.
TEST_F(DoorTest, AJournalNamingAForeignFileIsNotFollowed) {
  const std::string journals[] = {
      Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "LIST ACT25.SID", "WORK ../OTHER", "END"}),
      Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "REMOVE BBS/USERS.DAT", "END"}),
      Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "APPEND OVEND.CFG", "AT 0", "BYTES 41", "END"}),
      Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "LIST ACT25.SID"}),
      Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "APPEND USED25.TXT",
               "AT 99999999999999999999999", "BYTES 41", "END"}),
  };
  for (const auto& journal : journals) {
    p.WriteFile("ACT25.SID", "2500001\r\n");
    p.WriteFile("OTHER", "other");
    p.WriteFile("ACT25.SID.JNL", journal);
    const std::string users = p.ReadFile("BBS/USERS.DAT");
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "2500001"});
    Run();
    EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
    EXPECT_EQ(p.ReadFile("OTHER"), "other");
    EXPECT_EQ(p.ReadFile("BBS/USERS.DAT"), users);
    EXPECT_TRUE(p.Exists("ACT25.SID.JNL"));
    EXPECT_FALSE(p.Exists("USED25.TXT"));
    // The exit names the journal; the log says why below its message.
    EXPECT_TRUE(Sent("FILE ACCESS ERROR.ACT25.SID.JNL. PLEASE CHECK"));
    EXPECT_THAT(Log().back(), ::testing::StartsWith("    ACT25.SID.JNL: cannot be finished: "));
    std::filesystem::remove(p.PathOf("OVEND.LOG"));
  }
}

// A redemption leaves no journal and no work file, and the next claim finds
// the lists whole.
TEST_F(DoorTest, AClaimLeavesNoJournalNorWorkFile) {
  p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
  p.WriteFile("USED25.TXT", "2400000");  // no line end after the last record
  Answers({"5", "2500001", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2400000\r\n2500001\r\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(p.Dir()))
    names.push_back(e.path().filename().string());
  for (const auto& n : names) {
    EXPECT_FALSE(n.starts_with(".")) << n;
    EXPECT_FALSE(n.ends_with(".JNL")) << n;
  }
}

// --- Lists checked as they are read -------------------------------------------

class ImportCheck : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    InstallSysop();
  }
};

TEST_F(ImportCheck, LinesThatAreNoCodesAreSkippedCountedAndLogged) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("GENSID.25", std::string("2500002\r\n  2500003 \r\n\r\n250000\r\n25000044\r\n") +
                               "25O0005\r\n\x01\xff\x80garbage\r\n+2500006\r\n\t2500007\t\r\n");
  Answers({"I", "\r", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n2500002\r\n2500003\r\n2500007\r\n");
  EXPECT_FALSE(p.Exists("GENSID.25"));
  EXPECT_TRUE(Sent("GENSID.25: IMPORTED 3 CODES, SKIPPED 5 LINES: 5 NOT A CODE."));
  EXPECT_THAT(Log(), Contains("GENSID.25: 5 LINES THAT ARE NO SEVEN-DIGIT CODES WERE NOT "
                              "IMPORTED (LINES 4, 5, 6, 7, 8)."));
}

TEST_F(ImportCheck, AnImportOfCodesOnlySkipsNothing) {
  p.WriteFile("GENSID.10", "1000001\r\n\r\n1000002\r\n");
  Answers({"I", "\r", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1000001\r\n1000002\r\n");
  EXPECT_TRUE(Sent("GENSID.10: IMPORTED 2 CODES."));
  EXPECT_FALSE(Sent("SKIPPED"));
  EXPECT_FALSE(LogHas(Log(), "NOT IMPORTED"));
}

TEST_F(DoorTest, KeyLinesWithControlCharactersStayAndAreNeverHandedOut) {
  p.WriteFile("ACT10.SID", "1234567\r\n");
  p.WriteFile("WIDGET.LST", std::string("\r\nBAD\x01KEY\r\n\x1b[2J\r\nGOOD-KEY\r\nNEXT\r\n"));
  Answers({"4", "1234567", "2", "1", "Q"});
  Run();
  EXPECT_TRUE(Sent("Here is your key code. GOOD-KEY Write this down NOW!!!"));
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "BAD\x01KEY\r\n\x1b[2J\r\nNEXT\r\n");
  EXPECT_EQ(p.ReadFile("WIDGET.USD"), "GOOD-KEY   555-1234   JOHN DOE\r\n");
  EXPECT_THAT(Log(), Contains("WIDGET.LST LINE 2 HOLDS CONTROL CHARACTERS AND IS NOT HANDED OUT "
                              "AS A KEY."));
  EXPECT_THAT(Log(), Contains("WIDGET.LST LINE 3 HOLDS CONTROL CHARACTERS AND IS NOT HANDED OUT "
                              "AS A KEY."));
}

TEST_F(DoorTest, AKeyListOfOnlyControlCharactersKeepsTheCode) {
  p.WriteFile("ACT10.SID", "1234567\r\n");
  p.WriteFile("WIDGET.LST", "\x7f\x02\r\n");
  Answers({"4", "1234567", "2", "1", "Q"});
  Run();
  EXPECT_FALSE(Sent("Here is your key code."));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1234567\r\n");
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "\x7f\x02\r\n");
  EXPECT_FALSE(p.Exists("WIDGET.USD"));
  EXPECT_TRUE(LogHas(Log(), "WIDGET.LST LINE 1 HOLDS CONTROL CHARACTERS"));
}

}  // namespace
}  // namespace ovend::testing
