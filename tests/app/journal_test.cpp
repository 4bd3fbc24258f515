// The claim journal: a step a stopped session left half made is finished
// by the next session that takes the list's lock, and logged; lists are
// checked as they are read (import files, key lists).
#include <filesystem>

#include "app/ovend_fixture.h"
#include "support/host_system.h"

namespace ovend::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

std::string Journal(const std::vector<std::string>& items) {
  return CrLf(items);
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
                                      "BYTES 323530303030310d0a" /* 2500001 CR LF */, "END"});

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
                "APPEND USED10.TXT", "AT 0", "BYTES 313233343536370d0a" /* 1234567 CR LF */,
                "LIST ACT10.SID",
                "WORK .ACT10.SID.aaaaaa", "APPEND WIDGET.USD", "AT 22",
                // CR LF, "KEY-1   555-1234   JOHN DOE", CR LF
                "BYTES 0d0a4b45592d312020203535352d313233342020204a4f484e20444f450d0a",
                "LIST WIDGET.LST",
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

// A journal is a file in a shared directory: one that is not what the door
// itself writes is moved aside (a time stamp added to its name) and logged,
// the lists are left as they are, and the session goes on: here the caller
// still redeems the code.
struct HostileCase {
  const char* name;
  std::string journal;
  const char* why;  // part of the log line
};

std::string Claim(const std::vector<std::string>& items) {
  std::vector<std::string> all{"OVEND CLAIM"};
  all.insert(all.end(), items.begin(), items.end());
  all.push_back("END");
  return Journal(all);
}

const std::vector<std::string> kClaimOf2500002 = {
    "PRICE 25", "CODE 32353030303032" /* 2500002 */, "PLACE 9", "GOODS subscription", "RECORD 3",
    "NAME ANN ROE", "ALIAS ", "NODE 2", "LEVEL 30", "EXPIRES 1997-09-15", "BONUS 30",
    "TIME 1997-01-10T11:00:00"};

std::vector<std::string> With(std::vector<std::string> items, const std::string& extra) {
  items.push_back(extra);
  return items;
}

const HostileCase kHostileCases[] = {
    {"RemovesTheList",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "REMOVE ACT25.SID", "END"}), "it removes ACT25.SID"},
    {"RemovesTheUserFile",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "REMOVE BBS/USERS.DAT", "END"}), "it removes"},
    {"InjectsACode",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "APPEND ACT25.SID", "AT 9",
              "BYTES 323539393939390d0a" /* 2599999 CR LF */, "END"}),
     "it appends to ACT25.SID"},
    {"AppendsToTheConfiguration",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "APPEND OVEND.CFG", "AT 0", "BYTES 410d0a", "END"}),
     "it appends to OVEND.CFG"},
    {"WorkFileOutsideTheDirectory",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "LIST ACT25.SID", "WORK ../OTHER", "END"}),
     "no work file of ACT25.SID"},
    {"WorkFileOfAnotherList",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "LIST ACT25.SID", "WORK .OTHER.abcdef", "END"}),
     "no work file of ACT25.SID"},
    {"WorkFileThatIsALink",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "LIST ACT25.SID", "WORK .ACT25.SID.link00", "END"}),
     "not a plain file"},
    {"OffsetNoFileHas",
     Journal({"OVEND JOURNAL", "WHAT x", "FOR y", "APPEND USED25.TXT",
              "AT 99999999999999999999999", "BYTES 410d0a", "END"}),
     "offset"},
    {"AnotherPricesClaim", Claim({"PRICE 10", "CODE 32353030303031" /* 2500001 */}), "a claim of price 10"},
    {"ClaimThatAppends",
     Claim(With(kClaimOf2500002, "APPEND USED25.TXT\r\nAT 0\r\nBYTES 410d0a")), "it appends to USED25.TXT"},
    {"Garbage", std::string("\x7f" "ELF\x02\x01\x01\r\nrandom bytes\r\n"), "the line"},
    {"DoneForNoRecord", Journal({"DONE 12345"}), "DONE for no record"},
    {"TooLarge", std::string(1 << 21, 'A') + "\r\n", "larger than"},
};

class HostileJournal : public DoorTest, public ::testing::WithParamInterface<HostileCase> {};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HostileJournal, IsMovedAsideLoggedAndTheSessionGoesOn) {
  const HostileCase& c = GetParam();
  // A work file that is a link to another file, beside every journal.
  const std::string noLinks = lintel::testing::WhyNot(lintel::testing::HostNeed::kSymbolicLinks);
  if (std::string_view(c.name) == "WorkFileThatIsALink" && !noLinks.empty()) GTEST_SKIP() << noLinks;
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("OTHER", "other");
  p.WriteFile("ACT25.SID.JNL", c.journal);
  if (noLinks.empty()) std::filesystem::create_symlink("OTHER", p.PathOf(".ACT25.SID.link00"));
  const std::string users = p.ReadFile("BBS/USERS.DAT");
  Answers({"5", "2500001", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("OTHER"), "other");
  EXPECT_FALSE(p.Exists("ACT25.SID.JNL"));
  // The caller's own redemption went through; nothing else changed.
  EXPECT_TRUE(Sent("Thank you! Your subscription will expire on"));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500001\r\n");
  std::string aside;
  for (const auto& e : std::filesystem::directory_iterator(p.Dir()))
    if (const std::string name = e.path().filename().string();
        name.starts_with("ACT25.SID.JNL.") && name != "ACT25.SID.JNL.LCK")  // not the journal's lock
      aside = name;
  EXPECT_EQ(aside, "ACT25.SID.JNL.19970110-120000");
  if (!aside.empty()) {
    EXPECT_EQ(p.ReadFile(aside), c.journal);
  }
  bool logged = false;
  for (const auto& l : Log())
    logged = logged || (l.starts_with("THE JOURNAL ACT25.SID.JNL IS NOT ONE THE DOOR WROTE (") &&
                        l.find(c.why) != std::string::npos &&
                        l.ends_with("): MOVED ASIDE AS " + aside + "; THE LISTS ARE LEFT AS THEY ARE."));
  EXPECT_TRUE(logged) << ::testing::PrintToString(Log());
}

INSTANTIATE_TEST_SUITE_P(Journal, HostileJournal, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a stop leaves is the door's: an empty journal (made, not yet
// written) and a record cut short are no records, and go.
TEST_F(DoorTest, AnEmptyOrCutShortJournalIsNoStep) {
  for (const std::string& journal :
       {std::string(), Journal({"OVEND JOURNAL", "WHAT x", "FOR y"}) + "LIST ACT2",
        Claim(kClaimOf2500002).substr(0, 60)}) {
    p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
    p.WriteFile("ACT25.SID.JNL", journal);
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "2500002", "Q"});
    Run();
    EXPECT_FALSE(p.Exists("ACT25.SID.JNL"));
    EXPECT_TRUE(Sent("Thank you!"));
    EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
    std::filesystem::remove(p.PathOf("USED25.TXT"));
    std::filesystem::remove(p.PathOf("OVEND.SAL"));
    p.sent.clear();
  }
}

// A mark appended after a record cut short still counts: the cut record is
// none (its code stays active), the finished claim before it is left done.
TEST_F(DoorTest, AMarkAfterACutShortRecordCounts) {
  p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
  const std::string done = Claim(kClaimOf2500002);
  p.WriteFile("ACT25.SID.JNL", done + Claim(kClaimOf2500002).substr(0, 40) + "\r\nDONE 0\r\n");
  Answers({"5", "2500001", "Q"});
  Run();
  EXPECT_TRUE(Sent("Thank you!"));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500002\r\n2500001\r\n");
  EXPECT_FALSE(LogHas(Log(), "APPLY BY HAND"));
  EXPECT_FALSE(p.Exists("ACT25.SID.JNL"));
}

// A claim whose session stopped before its grant was done: the next
// session takes the code out of the list, logs the grant for the sysop to
// apply by hand and records the sale as made by hand, once.
TEST_F(DoorTest, AGrantInterruptedIsFinishedByTheNextSession) {
  p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
  p.WriteFile("ACT25.SID.JNL", Claim(kClaimOf2500002));
  Answers({"Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500002\r\n");
  EXPECT_FALSE(p.Exists("ACT25.SID.JNL"));
  EXPECT_THAT(Log(), Contains("APPLY BY HAND (GRANT INTERRUPTED): SUBSCRIPTION, USER RECORD 3, "
                              "NAME ANN ROE, LEVEL 30, EXPIRES 1997-09-15, CODE 2500002"));
  EXPECT_TRUE(LogHas(Log(), "FINISHED AN INTERRUPTED STEP: $25.00 CODE 2500002, A SUBSCRIPTION "
                            "FOR ANN ROE (GRANT LOGGED TO APPLY BY HAND)."));
  EXPECT_EQ(p.ReadFile("OVEND.SAL"),
            "1997-01-10T11:00:00\t2\t3\tANN ROE\t\t25.00\tsubscription\t2500002\t30\t1997-09-15\tby "
            "hand\r\n");
  EXPECT_THAT(Lines("OVEND.SUB"), Contains(::testing::StartsWith("3,ANN ROE,1997-09-15,30,")));

  // A sale already recorded: its grant was done, nothing is logged again.
  p.WriteFile("ACT25.SID.JNL", Claim(kClaimOf2500002));
  std::filesystem::remove(p.PathOf("OVEND.LOG"));
  nextAnswer = p.Elapsed() + 2;
  Answers({"Q"});
  Run();
  EXPECT_FALSE(LogHas(Log(), "APPLY BY HAND"));
  EXPECT_EQ(SplitCrLf(p.ReadFile("OVEND.SAL")).size(), 1u);
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500002\r\n2500002\r\n");  // the claim's own record
}

// A key's claim, the key list's replacement and the record of who has the
// key in it, stopped right after the record: the next session makes both and
// logs the key to hand over.
TEST_F(DoorTest, AKeysGrantInterruptedNamesTheKey) {
  p.WriteFile("ACT10.SID", "1234567\r\n");
  p.WriteFile("WIDGET.LST", "KEY-1\r\nKEY-2\r\n");
  p.WriteFile(".WIDGET.LST.bbbbbb", "KEY-2\r\n");
  p.WriteFile("ACT10.SID.JNL",
              Journal({"OVEND CLAIM", "PRICE 10", "CODE 31323334353637" /* 1234567 */, "GOODS key",
                       "RECORD 2",
                       "NAME JOHN DOE", "LEVEL 10", "EXPIRES 1997-03-15", "TITLE Widget, Pro",
                       "KEY KEY-1", "BONUS 15", "TIME 1997-01-10T11:00:00", "LIST WIDGET.LST",
                       "WORK .WIDGET.LST.bbbbbb", "APPEND WIDGET.USD", "AT 0",
                       // "KEY-1   555-1234   JOHN DOE", CR LF
                       "BYTES 4b45592d312020203535352d313233342020204a4f484e20444f450d0a", "END"}));
  Answers({"Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "");
  EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "KEY-2\r\n");
  EXPECT_EQ(p.ReadFile("WIDGET.USD"), "KEY-1   555-1234   JOHN DOE\r\n");
  EXPECT_THAT(Log(), Contains("APPLY BY HAND (GRANT INTERRUPTED): KEY, USER RECORD 2, NAME JOHN "
                              "DOE, LEVEL 10, EXPIRES 1997-03-15, CODE 1234567, TITLE Widget, Pro, "
                              "KEY KEY-1"));
  EXPECT_TRUE(LogHas(Lines("OVEND.SAL"), "\tkey\t1234567\t0\tWidget, Pro\tby hand"));
}

// A claim another node is still granting (its record held) is left to it:
// its code is gone for this caller, and its grant is not logged by hand.
TEST_F(DoorTest, AClaimStillBeingGrantedIsLeftToItsSession) {
  p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
  const std::string claim = Claim(kClaimOf2500002);
  p.WriteFile("ACT25.SID.JNL", claim);
  auto held = lintel::RecordFile::Open(p, p.PathOf("ACT25.SID.JNL"), "ACT25.SID.JNL",
                                       false, 0);
  ASSERT_TRUE(held->Hold(0, claim.size()));
  Answers({"5", "2500002", "Q"});
  Run();
  EXPECT_TRUE(Sent("INVALID CODE!!"));
  EXPECT_FALSE(LogHas(Log(), "APPLY BY HAND"));
  // Its code left the list with the rewrite; the record stays for its session.
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500002\r\n");
  EXPECT_TRUE(p.Exists("ACT25.SID.JNL"));
  EXPECT_FALSE(p.Exists("OVEND.SAL"));
}

// Lists in small letters: the journal is named as the door writes its name,
// the work file after the list as it is spelled on disk (where the system
// matches names in any case, as the door named the list), and a stopped
// step is found again and finished; the lists keep their names.
TEST_F(DoorTest, ListsInSmallLettersAreFinishedAsInCapitals) {
  p.WriteFile("act25.sid", "2500001\r\n2500002\r\n");
  p.WriteFile(".act25.sid.ab12CD", "2500002\r\n");
  p.WriteFile("used25.txt", "2400000\r\n");
  p.WriteFile("ACT25.SID.JNL",
              Journal({"OVEND REWRITE", "LIST ACT25.SID", "WORK .act25.sid.ab12CD",
                       "APPEND USED25.TXT", "AT 9", "BYTES 323530303030310d0a" /* 2500001 CR LF */,
                       "END"}));
  Answers({"5", "2500002", "Q"});
  Run();
  EXPECT_TRUE(LogHas(Log(), "FINISHED AN INTERRUPTED STEP: A REWRITE OF ACT25.SID (ACT25.SID "
                            "REPLACED, RECORD ADDED TO USED25.TXT)."));
  EXPECT_TRUE(Sent("Thank you!"));
  EXPECT_EQ(p.ReadFile("act25.sid"), "");
  EXPECT_EQ(p.ReadFile("used25.txt"), "2400000\r\n2500001\r\n2500002\r\n");
  for (const auto& e : std::filesystem::directory_iterator(p.Dir())) {
    const std::string n = e.path().filename().string();
    EXPECT_FALSE(n.starts_with(".") || n.ends_with(".JNL") || n == "ACT25.SID" || n == "USED25.TXT")
        << n;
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
