// Code redemption, fulfilment, the key path, import and the exits, as
// sessions on the test platform; the claim of one code by two nodes.
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ovend_fixture.h"
#include "support/host_system.h"

namespace ovend::testing {
namespace {

using ::testing::HasSubstr;
using lintel::testing::HostNeed;
using lintel::testing::WhyNot;

constexpr const char* kList10 = "1111111\r\n1234567\r\n2222222\r\n";

TEST_F(DoorTest, TenDollarSubscription) {
  p.WriteFile("ACT10.SID", kList10);
  Answers({"4", "1234567", "1", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n");
  EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
  EXPECT_EQ(Session().securityLevel, 20);
  EXPECT_EQ(Session().expiryDate, "06/15/97");
  EXPECT_EQ(Session().doorTimeAdjust, -15);
  EXPECT_EQ(UserExpiry(2), "06/15/97");
  EXPECT_EQ(UserExpiry(1), "12/01/96");
  EXPECT_EQ(UserExpiry(3), "12/01/96");
  EXPECT_EQ(p.ReadFile("BBS/USERS.DAT").size(), 3u * 1024);
  EXPECT_TRUE(Sent("Thank you! Your subscription will expire on 06/15/97!"));
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0], "SELECTED 'ENTER $10.00 CODE'.");
  EXPECT_EQ(actions[1], "ENTERED A VALID $ 10.00 CODE.1234567");
  EXPECT_EQ(actions[2], "GRANTED A SUBSCRIPTION FOR THE $10.00 CODE 1234567 TO USER RECORD 2, "
                        "JOHN DOE: LEVEL 20, EXPIRES 1997-06-15.");
  EXPECT_EQ(actions[3], "SELECTED 'QUIT'.");
  auto bulletin = Lines("BBS/DISPLAY/SUBS.BBS");
  ASSERT_EQ(bulletin.size(), 1u);
  EXPECT_THAT(bulletin[0], ::testing::StartsWith("JOHN DOE ENTERED A VALID $10.00 SID ON 01-10-1997 AT 12:0"));
  EXPECT_EQ(bulletin[0].size(), std::string("JOHN DOE ENTERED A VALID $10.00 SID ON 01-10-1997 AT 12:00:00").size());
}

TEST_F(DoorTest, TwentyFiveDollarCodeNeverAsksAndKeepsAHigherLevel) {
  BbsSetup b;
  b.securityLevel = "50";
  b.bonus25 = "-5";
  Install(b);
  p.WriteFile("ACT25.SID", "7654321\r\n");
  Answers({"5", "7654321", "Q"});
  Run();
  EXPECT_FALSE(Sent("Are you (1) subscribing"));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "7654321\r\n");
  EXPECT_EQ(Session().securityLevel, 50);
  EXPECT_EQ(Session().doorTimeAdjust, 5);
  EXPECT_EQ(UserExpiry(), "09/15/97");
  EXPECT_THAT(Actions(), ::testing::Contains("ENTERED A VALID $ 25.00 CODE.7654321"));
  EXPECT_THAT(p.ReadFile("BBS/DISPLAY/SUBS.BBS"), HasSubstr("ENTERED A VALID $25.00 SID ON "));
}

// A number of the configuration out of its range (months outside 1 to 12,
// a negative level, a bonus that cannot fit, a level beyond 32 bits, a
// number that is none) stops the session before the menu: LINTEL.ERR names
// the item and the configuration file, and no code is retired on it.
TEST_F(DoorTest, ANumberOutOfRangeStopsTheSessionBeforeTheMenu) {
  const struct {
    const char* name;
    void (*change)(BbsSetup&);
    const char* said;
  } cases[] = {
      {"months_negative", [](BbsSetup& b) { b.months25 = "-3"; }, "the $25.00 months item -3 is out of range: a number from 1 to 12"},
      {"months_zero", [](BbsSetup& b) { b.months10 = "0"; }, "the $10.00 months item 0 is out of range"},
      {"months_thirteen", [](BbsSetup& b) { b.months25 = "13"; }, "the $25.00 months item 13 is out of range"},
      {"months_huge", [](BbsSetup& b) { b.months25 = "1000000000"; }, "the $25.00 months item 1000000000 is out of range"},
      {"months_none", [](BbsSetup& b) { b.months25 = "six"; }, "the $25.00 months item \"six\" is not a number"},
      {"level_negative", [](BbsSetup& b) { b.level10 = "-1"; }, "the $10.00 security level item -1 is out of range"},
      {"level_huge", [](BbsSetup& b) { b.level25 = "9999999999"; }, "the $25.00 security level item 9999999999 is out of range"},
      {"bonus_cannot_fit", [](BbsSetup& b) { b.bonus25 = "-32768"; }, "the $25.00 bonus minutes item -32768 is out of range: a number from -1440 to 1440"},
      {"bonus_large", [](BbsSetup& b) { b.bonus10 = "40000"; }, "the $10.00 bonus minutes item 40000 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BbsSetup b;
    c.change(b);
    Install(b);
    p.WriteFile("ACT25.SID", "7654321\r\n");
    p.TakeSent();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_FALSE(Sent("ENTER NUMBER...(Q) TO QUIT:"));
    EXPECT_EQ(p.ReadFile("ACT25.SID"), "7654321\r\n");
    EXPECT_FALSE(p.Exists("USED25.TXT"));
    EXPECT_EQ(UserExpiry(), "03/15/97");
    const std::string errors = p.ReadFile("LINTEL.ERR");
    EXPECT_THAT(errors, HasSubstr("ERROR #  6  in Line 400 "));
    EXPECT_THAT(errors, HasSubstr("    OVEND.CFG: " + std::string(c.said)));
    std::filesystem::remove(p.PathOf("LINTEL.ERR"));
  }
}

struct DoorSysCase {
  const char* expiry;    // line 25 of DOOR.SYS
  const char* expected;  // line 25 afterwards and the user file's field
};

// DOOR.SYS carries the expiry date itself: it is the start date, and the
// new date goes back into it (the user file's field is only written).
TEST_F(DoorTest, DoorSysExpiryDateIsTheStartAndGoesBack) {
  const DoorSysCase cases[] = {
      {"05/20/97", "11/20/97"},
      {"NONE", "07/10/97"},
      {"", "07/10/97"},
      {"08/31/97", "02/28/98"},
  };
  for (const auto& c : cases) {
    // A caller of the user file's past date and of no ledger line, so the
    // drop file's date counts.
    Install(BbsSetup{.expiryOfCaller = "12/01/96"});
    std::filesystem::remove(p.PathOf("OVEND.SUB"));
    UseDoorSys("GR", c.expiry);
    p.WriteFile("ACT25.SID", "7654321\r\n");
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "7654321", "Q"});
    Run();
    EXPECT_EQ(Lines("DOOR.SYS").at(24), c.expected) << c.expiry;
    EXPECT_EQ(UserExpiry(), c.expected) << c.expiry;
    EXPECT_EQ(Lines("DOOR.SYS").at(14), "30") << c.expiry;
  }
}

struct MatchCase {
  const char* name;
  std::string list;
  std::string typed;
  std::string active;  // the list afterwards
  std::string used;    // USED10.TXT afterwards
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }


class MatchTest : public DoorTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTest, RetiresTheLastMatchingLineAsItStands) {
  const MatchCase& c = GetParam();
  p.WriteFile("ACT10.SID", c.list);
  Answers({"4", c.typed, "1", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), c.active);
  EXPECT_EQ(p.ReadFile("USED10.TXT"), c.used);
  const bool valid = !c.used.empty();
  EXPECT_EQ(Sent("INVALID CODE!!"), !valid);
  auto actions = Actions();
  if (valid) {
    EXPECT_THAT(actions, ::testing::Contains("ENTERED A VALID $ 10.00 CODE." +
                                             c.used.substr(0, c.used.find("\r\n"))));
    EXPECT_EQ(Session().doorTimeAdjust, -15);
  } else {
    EXPECT_THAT(actions, ::testing::Contains("JOHN DOE ENTERED AN INVALID CODE!!! #" + c.typed));
    EXPECT_EQ(Session().doorTimeAdjust, 0);
    EXPECT_FALSE(p.Exists("USED10.TXT"));
  }
}

const std::string kLongLine(100000, '7');

INSTANTIATE_TEST_SUITE_P(
    Codes, MatchTest,
    ::testing::Values(
        MatchCase{"exact", kList10, "1234567", "1111111\r\n2222222\r\n", "1234567\r\n"},
        MatchCase{"typed_leading_zeros", "12345\r\n", "0012345", "", "12345\r\n"},
        MatchCase{"list_line_with_blanks", "1111111\r\n  12345  \r\n", "0012345", "1111111\r\n",
                  "  12345  \r\n"},
        MatchCase{"identical_duplicates_both_go", "1234567\r\n9\r\n1234567\r\n", "1234567",
                  "9\r\n", "1234567\r\n1234567\r\n"},
        MatchCase{"other_spelling_stays", "1234567\r\n01234567\r\n", "1234567", "1234567\r\n",
                  "01234567\r\n"},
        MatchCase{"empty_and_letter_lines_never_match", "\r\nABCDEFG\r\n", "0000000",
                  "\r\nABCDEFG\r\n", ""},
        MatchCase{"typed_letters_never_match", "ABCDEFG\r\n0\r\n", "ABCDEFG", "ABCDEFG\r\n0\r\n",
                  ""},
        MatchCase{"no_final_line_end", "1111111\r\n1234567", "1234567", "1111111\r\n",
                  "1234567\r\n"},
        MatchCase{"lf_line_ends", "1111111\n1234567\n", "1234567", "1111111\r\n", "1234567\r\n"},
        MatchCase{"nul_bytes_and_long_lines_kept", std::string("\0\0x\r\n", 5) + kLongLine +
                                                       "\r\n1234567\r\n",
                  "1234567", std::string("\0\0x\r\n", 5) + kLongLine + "\r\n", "1234567\r\n"},
        MatchCase{"not_in_list", kList10, "7777777", kList10, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorTest, InvalidTwentyFiveDollarCodeHasTwoExclamationMarks) {
  p.WriteFile("ACT25.SID", "7654321\r\n");
  Answers({"5", "1111111", "Q"});
  Run();
  EXPECT_THAT(Actions(), ::testing::Contains("JOHN DOE ENTERED AN INVALID CODE!! #1111111"));
  EXPECT_TRUE(Sent("INVALID CODE!!"));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "7654321\r\n");
}

TEST_F(DoorTest, MissingListIsReportedAfterTheCodeAndNothingIsLogged) {
  Answers({"4", "1234567", "Q"});
  Run();
  EXPECT_TRUE(Sent("UNABLE TO LOCATE CODE LIST!!!PLEASE ALERT YOUR SYSOP!!!"));
  EXPECT_LT(p.sent.find("ENTER A VALID $10.00 CODE:"),
            p.sent.find("UNABLE TO LOCATE CODE LIST"));
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], "SELECTED 'ENTER $10.00 CODE'.");
  EXPECT_EQ(actions[1], "SELECTED 'QUIT'.");
}

TEST_F(DoorTest, EmptyListTakesTheNoCodesExit) {
  p.WriteFile("ACT10.SID", "");
  Answers({"4", "1234567", "Q"});
  Run();
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], "SELECTED 'ENTER $10.00 CODE'.");
  EXPECT_THAT(actions[1], ::testing::StartsWith("JOHN DOE EXITED THE DOOR AT "));
  EXPECT_THAT(actions[1], ::testing::EndsWith(". RECIEVED THE FOLLOWING MESSAGE:"));
  EXPECT_EQ(actions[2], "THERE ARE NO ACTIVE CODES FOUND!!!PLEASE ALERT YOUR SYSOP!!!");
  EXPECT_TRUE(Sent("THERE ARE NO ACTIVE CODES FOUND!!!PLEASE ALERT YOUR SYSOP!!!"));
  EXPECT_FALSE(p.Exists("LINTEL.ERR"));
}

struct KeepCase {
  const char* name;
  std::vector<std::string> answers;  // after the code
};
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }


class KeepCodeTest : public DoorTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepCodeTest, CodeStaysActive) {
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", "");  // an empty key list
  std::vector<std::string> answers = {"4", "1234567"};
  for (const auto& a : GetParam().answers) answers.push_back(a);
  answers.push_back("Q");
  Answers(answers);
  Run();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  EXPECT_FALSE(p.Exists("USED10.TXT"));
  EXPECT_EQ(Session().doorTimeAdjust, 0);
  EXPECT_EQ(Session().securityLevel, 10);
  EXPECT_EQ(UserExpiry(), "03/15/97");
  EXPECT_EQ(p.ReadFile("BBS/DISPLAY/SUBS.BBS"), "");
  // A cancelled entry is no sale: nothing says the code was entered.
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], "SELECTED 'ENTER $10.00 CODE'.");
  EXPECT_EQ(actions[1], "SELECTED 'QUIT'.");
}

INSTANTIATE_TEST_SUITE_P(Withdraw, KeepCodeTest,
                         ::testing::Values(KeepCase{"neither_1_nor_2", {"3"}},
                                           KeepCase{"menu_key_at_the_question", {"Q"}},
                                           KeepCase{"abort_selection", {"2", "A"}},
                                           KeepCase{"selection_zero", {"2", "0"}},
                                           KeepCase{"selection_above_titles", {"2", "3"}},
                                           KeepCase{"empty_key_list", {"2", "1"}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DoorTest, SoftwareKeyIsHandedOutOnceAndTheCodeRetired) {
  BbsSetup b;
  b.titles = "2\r\n\"Widget, Pro\"\r\nWIDGET\r\n\"Gad|get^s\"\r\nGADGET\r\n";
  Install(b);
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", "K@Y^1\r\nKEY-2\r\n");
  Answers({"4", "1234567", "2", "1", "Q"});
  Run();
  EXPECT_TRUE(Sent(" 1   Widget, Pro"));
  EXPECT_TRUE(Sent(" 2   Gad|get^s"));  // titles are shown as written
  EXPECT_TRUE(Sent("ENTER SELECTION. <A> TO ABORT!"));
  EXPECT_TRUE(Sent("Here is your key code. K@Y^1 Write this down NOW!!!"));
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "KEY-2\r\n");
  EXPECT_EQ(p.ReadFile("WIDGET.USD"), "K@Y^1   555-1234   JOHN DOE\r\n");
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n");
  EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
  EXPECT_EQ(Session().securityLevel, 10);
  EXPECT_EQ(UserExpiry(), "03/15/97");
  EXPECT_EQ(Session().doorTimeAdjust, -15);
  auto bulletin = Lines("BBS/DISPLAY/SUBS.BBS");
  ASSERT_EQ(bulletin.size(), 2u);
  EXPECT_EQ(bulletin[0], "REGISTERED Widget, Pro");
  EXPECT_THAT(bulletin[1], ::testing::StartsWith("JOHN DOE ENTERED A VALID $10.00 SID ON "));
  EXPECT_FALSE(p.Exists("WIDGET.TMP"));
}

TEST_F(DoorTest, LastKeyLeavesAnEmptyListAndTheNextCallerKeepsTheCode) {
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", "ONLY-KEY\r\n");
  Answers({"4", "1234567", "2", "1", "4", "1111111", "2", "1", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "");
  EXPECT_EQ(p.ReadFile("WIDGET.USD"), "ONLY-KEY   555-1234   JOHN DOE\r\n");
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n");
  EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
}

struct BlankKeyCase {
  const char* name;
  std::string keys;      // WIDGET.LST before
  const char* key;       // handed out, or nullptr: the code stays active
  std::string keysLeft;  // WIDGET.LST afterwards
};
void PrintTo(const BlankKeyCase& c, std::ostream* os) { *os << c.name; }

class BlankKeyTest : public DoorTest, public ::testing::WithParamInterface<BlankKeyCase> {};

// A blank line in a key list is no key: the caller gets the next real key,
// or keeps the code when none is left.
TEST_P(BlankKeyTest, BlankLinesAreNoKeys) {
  const BlankKeyCase& c = GetParam();
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", c.keys);
  Answers({"4", "1234567", "2", "1", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), c.keysLeft);
  if (c.key) {
    EXPECT_TRUE(Sent("Here is your key code. " + std::string(c.key) + " Write this down NOW!!!"));
    EXPECT_EQ(p.ReadFile("WIDGET.USD"), std::string(c.key) + "   555-1234   JOHN DOE\r\n");
    EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
  } else {
    EXPECT_FALSE(Sent("Here is your key code."));
    EXPECT_FALSE(p.Exists("WIDGET.USD"));
    EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
    EXPECT_FALSE(p.Exists("USED10.TXT"));
    EXPECT_EQ(p.ReadFile("BBS/DISPLAY/SUBS.BBS"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeyLists, BlankKeyTest,
    ::testing::Values(BlankKeyCase{"only_an_empty_line", "\r\n", nullptr, "\r\n"},
                      BlankKeyCase{"only_blank_lines", "  \r\n\r\n", nullptr, "  \r\n\r\n"},
                      BlankKeyCase{"blank_lines_before_the_key", "\r\n   \r\nKEY-1\r\nKEY-2\r\n",
                                   "KEY-1", "KEY-2\r\n"},
                      BlankKeyCase{"last_key_and_a_trailing_empty_line", "KEY-1\r\n\r\n", "KEY-1",
                                   "\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorTest, MissingKeyListEndsTheSessionWithTheCodeActive) {
  p.WriteFile("ACT10.SID", kList10);
  Answers({"4", "1234567", "2", "2", "Q"});
  Run();
  EXPECT_TRUE(Sent("FILE NOT FOUND!! ALERT YOUR SYSOP!!"));
  EXPECT_TRUE(Sent("FILE ACCESS ERROR.GADGET.LST. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE."));
  EXPECT_LT(p.sent.find("FILE NOT FOUND!!"), p.sent.find("FILE ACCESS ERROR."));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[2], "FILE: GADGET.LST");
  EXPECT_THAT(actions[3], ::testing::EndsWith(". RECIEVED THE FOLLOWING MESSAGE:"));
  EXPECT_EQ(actions[4],
            "FILE ACCESS ERROR.GADGET.LST. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.");
  // Which file and why, in the activity log and below the error's line.
  const std::string detail =
      "    GADGET.LST -> " + p.PathOf("GADGET.LST") + ": No such file or directory";
  EXPECT_EQ(actions[5], detail);
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr("ERROR #  53  in Line 480 "));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), ::testing::EndsWith("\r\n" + detail + "\r\n"));
}

constexpr const char* kUserFileMessage =
    "FILE ACCESS ERROR.BBS\\USERS.DAT. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";

struct UserFileCase {
  const char* name;
  std::string userRecord;
  int userRecords;
};
void PrintTo(const UserFileCase& c, std::ostream* os) { *os << c.name; }


class UserFileFailureTest : public DoorTest, public ::testing::WithParamInterface<UserFileCase> {};

TEST_P(UserFileFailureTest, EndsThroughTheFileAccessExitWithTheCodeActive) {
  BbsSetup b;
  b.userRecord = GetParam().userRecord;
  b.userRecords = GetParam().userRecords;
  Install(b);
  const std::string users = p.ReadFile("BBS/USERS.DAT");
  p.WriteFile("ACT10.SID", kList10);
  Answers({"4", "1234567", "1", "Q"});
  Run();
  EXPECT_TRUE(Sent(kUserFileMessage));
  EXPECT_EQ(p.ReadFile("BBS/USERS.DAT"), users);
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  EXPECT_FALSE(p.Exists("USED10.TXT"));
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], kUserFileMessage);
  EXPECT_THAT(log.back(), ::testing::StartsWith("    BBS\\USERS.DAT"));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr(" 63 "));
}

INSTANTIATE_TEST_SUITE_P(UserFile, UserFileFailureTest,
                         ::testing::Values(UserFileCase{"record_zero", "0", 3},
                                           UserFileCase{"file_shorter_than_record", "5", 3},
                                           UserFileCase{"record_cut_short", "2", 1}),
                         [](const auto& info) { return info.param.name; });

// A user file the door may read but not write (here the running test
// program itself, which even root cannot open for writing) is found out
// before the code is claimed, so the caller keeps the code.
TEST_F(DoorTest, UserFileThatCannotBeWrittenKeepsTheCodeActive) {
  if (const std::string why = WhyNot(HostNeed::kSymbolicLinks); !why.empty()) GTEST_SKIP() << why;
  // Under an emulator (qemu-user) the test program is a file the emulator
  // reads, not one the kernel runs, and so it is open to writing (opened
  // here without being cut short).
  if (std::fstream("/proc/self/exe", std::ios::in | std::ios::out | std::ios::binary))
    GTEST_SKIP() << "the running test program can be opened for writing here (qemu-user runs "
                    "it as a file it reads), so it cannot stand for a file nobody may write";
  Install(BbsSetup{});
  std::filesystem::remove(p.PathOf("BBS/USERS.DAT"));
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"),
                                  p.PathOf("BBS/USERS.DAT"));
  p.WriteFile("ACT10.SID", kList10);
  Answers({"4", "1234567", "1", "Q"});
  Run();
  EXPECT_TRUE(Sent(kUserFileMessage));
  EXPECT_FALSE(Sent("Thank you! Your subscription"));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  EXPECT_FALSE(p.Exists("USED10.TXT"));
}

struct BlockedCase {
  const char* name;
  const char* blocked;  // something that is no regular file stands there
  std::vector<std::string> answers;
};
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

// What stands where the door wants a file, and what the door says it is.
struct NoFile {
  const char* name;
  const char* said;
  const char* writtenSaid;  // said of a file the door writes
};
constexpr const char* kLinkSaid = "is a symbolic link; the door writes no file through a link";
constexpr NoFile kNoFiles[] = {
    {"directory", "is a directory, not a regular file", "is a directory, not a regular file"},
    {"fifo", "is a FIFO, not a regular file", "is a FIFO, not a regular file"},
    {"dev_null", "is a character device, not a regular file", kLinkSaid},
    {"dev_zero", "is a character device, not a regular file", kLinkSaid},
};

// Why the system cannot have it there; empty when it can.
std::string WhyNotMade(const NoFile& kind) {
  const std::string k = kind.name;
  if (k == "directory") return {};
  if (k == "link_to_a_file") return WhyNot(HostNeed::kSymbolicLinks);
  if (const std::string why = WhyNot(HostNeed::kFifos); !why.empty()) return why;
  return k == "fifo" ? std::string() : WhyNot(HostNeed::kSymbolicLinks);
}

void MakeNoFile(lintel::testing::FakePlatform& p, const std::string& name, const NoFile& kind) {
  const std::string path = p.PathOf(name);
  // A link leads to a file holding what the file held.
  const std::string held = p.Exists(name) ? p.ReadFile(name) : "";
  std::filesystem::remove(path);
  const std::string k = kind.name;
  if (k == "directory") {
    std::filesystem::create_directories(path);
  } else if (k == "fifo") {
    ASSERT_EQ(lintel::testing::MakeFifo(path), 0);
  } else if (k == "link_to_a_file") {
    p.WriteFile("elsewhere/" + name, held);
    std::filesystem::create_symlink(p.PathOf("elsewhere/" + name), path);
  } else {
    std::filesystem::create_symlink(k == "dev_null" ? "/dev/null" : "/dev/zero", path);
  }
}

std::string AccessMessage(std::string_view file) {
  return "FILE ACCESS ERROR." + std::string(file) +
         ". PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
}

class BlockedFileTest : public DoorTest,
                        public ::testing::WithParamInterface<std::tuple<BlockedCase, NoFile>> {};

// A list, a lock or a record of handed-out keys that is no file ends the
// session through the file-access exit before anything is taken, without
// waiting on a FIFO or writing into /dev/null: the code and the keys stay
// where they were. The message names the file; the log says what it is.
TEST_P(BlockedFileTest, EndsThroughTheFileAccessExitWithNothingLost) {
  const auto& [c, kind] = GetParam();
  if (const std::string why = WhyNotMade(kind); !why.empty()) GTEST_SKIP() << why;
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", "KEY-1\r\n");
  MakeNoFile(p, c.blocked, kind);
  Answers(c.answers);
  Run();
  EXPECT_TRUE(Sent(AccessMessage(c.blocked)));
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], AccessMessage(c.blocked));
  // The list that could not be opened, and why.
  EXPECT_THAT(log.back(), ::testing::StartsWith("    " + std::string(c.blocked) + " -> " +
                                                p.PathOf(c.blocked) + ": "));
  EXPECT_THAT(log.back(), HasSubstr(kind.writtenSaid));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  EXPECT_EQ(p.ReadFile("WIDGET.LST"), "KEY-1\r\n");
  EXPECT_FALSE(Sent("KEY-1"));
  EXPECT_EQ(Session().securityLevel, 10);
  EXPECT_EQ(UserExpiry(), "03/15/97");
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr("ERROR #  75 "));
  if (std::string(kind.name) == "link_to_a_file") {
    EXPECT_EQ(std::filesystem::symlink_status(p.PathOf(c.blocked)).type(),
              std::filesystem::file_type::symlink);
    EXPECT_FALSE(p.Exists("USED10.TXT") && p.ReadFile("USED10.TXT").find("1234567") != std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BlockedFileTest,
    ::testing::Combine(
        ::testing::Values(
            BlockedCase{"used_list", "USED10.TXT", {"4", "1234567", "1", "Q"}},
            BlockedCase{"list_lock", "ACT10.SID.LCK", {"4", "1234567", "1", "Q"}},
            BlockedCase{"keys_handed_out", "WIDGET.USD", {"4", "1234567", "2", "1", "Q"}},
            BlockedCase{"key_list_lock", "WIDGET.LST.LCK", {"4", "1234567", "2", "1", "Q"}}),
        ::testing::ValuesIn(kNoFiles)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A list, its lock, a record of handed-out keys or the key list's lock that
// is a symbolic link to a file elsewhere is never written through: the
// session ends naming the link, the code stays active, and the link and its
// file are as they were.
INSTANTIATE_TEST_SUITE_P(
    Links, BlockedFileTest,
    ::testing::Combine(
        ::testing::Values(
            BlockedCase{"active_list", "ACT10.SID", {"4", "1234567", "1", "Q"}},
            BlockedCase{"used_list", "USED10.TXT", {"4", "1234567", "1", "Q"}},
            BlockedCase{"list_lock", "ACT10.SID.LCK", {"4", "1234567", "1", "Q"}},
            BlockedCase{"keys_handed_out", "WIDGET.USD", {"4", "1234567", "2", "1", "Q"}},
            BlockedCase{"key_list", "WIDGET.LST", {"4", "1234567", "2", "1", "Q"}},
            BlockedCase{"key_list_lock", "WIDGET.LST.LCK", {"4", "1234567", "2", "1", "Q"}}),
        ::testing::Values(NoFile{"link_to_a_file", kLinkSaid, kLinkSaid})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

struct ListRole {
  const char* name;
  const char* list;
  bool sysop;
  std::vector<std::string> answers;
};
void PrintTo(const ListRole& c, std::ostream* os) { *os << c.name; }

class ListThatIsNoFileTest
    : public DoorTest,
      public ::testing::WithParamInterface<std::tuple<ListRole, NoFile>> {};

// An active list, a key list or an import file that is a FIFO or a link to
// a device is neither waited on nor read without end nor taken for an empty
// list: the session ends through the file-access exit naming it, and
// nothing is granted, taken or imported.
TEST_P(ListThatIsNoFileTest, EndsThroughTheFileAccessExitNamingIt) {
  const auto& [role, kind] = GetParam();
  if (const std::string why = WhyNotMade(kind); !why.empty()) GTEST_SKIP() << why;
  if (role.sysop) {
    InstallSysop();
  }
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("WIDGET.LST", "KEY-1\r\n");
  MakeNoFile(p, role.list, kind);
  const auto type = std::filesystem::symlink_status(p.PathOf(role.list)).type();
  Answers(role.answers);
  Run();
  EXPECT_TRUE(Sent(AccessMessage(role.list)));
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], AccessMessage(role.list));
  EXPECT_THAT(log.back(), ::testing::StartsWith("    " + std::string(role.list) + " -> "));
  EXPECT_THAT(log.back(), HasSubstr(kind.said));
  EXPECT_EQ(std::filesystem::symlink_status(p.PathOf(role.list)).type(), type);
  if (std::string(role.list) != "ACT10.SID") {
    EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  }
  EXPECT_FALSE(p.Exists("USED10.TXT"));
  EXPECT_FALSE(p.Exists("WIDGET.USD"));
  EXPECT_FALSE(Sent("Thank you!"));
  if (!role.sysop) {
    EXPECT_EQ(Session().securityLevel, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListThatIsNoFileTest,
    ::testing::Combine(
        ::testing::Values(
            ListRole{"active_list", "ACT10.SID", false, {"4", "1234567", "1", "Q"}},
            ListRole{"key_list", "WIDGET.LST", false, {"4", "1234567", "2", "1", "Q"}},
            ListRole{"import", "GENSID.10", true, {"I", "Q"}}),
        ::testing::Values(kNoFiles[1], kNoFiles[2], kNoFiles[3])),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A platform on which another node acts while this caller decides.
class RacingPlatform : public lintel::testing::FakePlatform {
 public:
  double at = 0;
  std::function<void()> rival;
  void Wait(int32_t seconds) override {
    if (rival && Elapsed() >= at) std::exchange(rival, nullptr)();
    FakePlatform::Wait(seconds);
  }
};

// A session in which another node claims the caller's code at a given time.
class RaceTest : public ::testing::Test {
 protected:
  RacingPlatform racing;
  std::unique_ptr<lintel::Frame> frame;
  int rivalTook = -1;

  void SetUp() override {
    racing.SetTime(1997, 1, 10, 12, 0, 0);
    InstallBbs(racing, BbsSetup{});
    racing.WriteFile("ACT10.SID", kList10);
    racing.SetCommandTail("OVEND.CFG");
  }

  // Another node claims the caller's code at this second.
  void RivalClaimsAt(double at) {
    racing.at = at;
    racing.rival = [&] {
      lintel::Frame node(racing);
      Ovend other(node);
      rivalTook = ClaimCode(other, kCode10, "1234567");
    };
  }

  // The caller's answers come every 20 seconds from second 2.
  void Run(const std::vector<std::string>& answers) {
    for (size_t i = 0; i < answers.size(); ++i)
      racing.CallerTypes(2 + 20 * static_cast<double>(i), answers[i]);
    frame = std::make_unique<lintel::Frame>(racing);
    lintel::RunDoor(*frame, [&] { RunOvend(*frame); });
  }
};

TEST_F(RaceTest, CodeTakenByAnotherNodeWhileTheCallerChoosesIsInvalid) {
  RivalClaimsAt(30);  // the caller is at the subscribe-or-register question
  Run({"4", "1234567", "1", "Q"});
  lintel::Frame& f = *frame;

  EXPECT_EQ(rivalTook, 1);
  EXPECT_EQ(racing.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n");
  EXPECT_EQ(racing.ReadFile("USED10.TXT"), "1234567\r\n");  // once, by the rival
  EXPECT_EQ(f.session.securityLevel, 10);
  EXPECT_EQ(f.session.doorTimeAdjust, 0);
  EXPECT_NE(racing.sent.find("INVALID CODE!!"), std::string::npos);
  auto log = WithoutNode(SplitCrLf(racing.ReadFile("OVEND.LOG")));
  EXPECT_THAT(log, ::testing::Contains("ENTERED A VALID $ 10.00 CODE.1234567"));
  EXPECT_THAT(log, ::testing::Contains("JOHN DOE ENTERED AN INVALID CODE!!! #1234567"));
  EXPECT_EQ(racing.ReadFile("BBS/DISPLAY/SUBS.BBS"), "");
}

TEST_F(RaceTest, CodeTakenByAnotherNodeWhileTheCallerPicksATitleLeavesTheKey) {
  racing.WriteFile("WIDGET.LST", "KEY-1\r\nKEY-2\r\n");
  RivalClaimsAt(50);  // the caller is at the title selection
  Run({"4", "1234567", "2", "1", "Q"});

  EXPECT_EQ(rivalTook, 1);
  EXPECT_EQ(racing.ReadFile("WIDGET.LST"), "KEY-1\r\nKEY-2\r\n");
  EXPECT_FALSE(racing.Exists("WIDGET.USD"));
  EXPECT_EQ(racing.sent.find("KEY-1"), std::string::npos);
  EXPECT_EQ(racing.ReadFile("USED10.TXT"), "1234567\r\n");  // once, by the rival
  EXPECT_EQ(frame->session.doorTimeAdjust, 0);
  EXPECT_NE(racing.sent.find("INVALID CODE!!"), std::string::npos);
  auto log = WithoutNode(SplitCrLf(racing.ReadFile("OVEND.LOG")));
  EXPECT_THAT(log, ::testing::Contains("JOHN DOE ENTERED AN INVALID CODE!!! #1234567"));
  EXPECT_EQ(racing.ReadFile("BBS/DISPLAY/SUBS.BBS"), "");
}

// The bulletin cannot take its line once the key is handed out: the caller
// still sees the key that is now recorded as theirs.
TEST_F(RaceTest, KeyIsShownWhenTheBulletinFailsAfterTheClaim) {
  racing.WriteFile("WIDGET.LST", "KEY-1\r\nKEY-2\r\n");
  racing.at = 50;  // the caller is at the title selection; the bulletin turns unwritable
  racing.rival = [&] {
    std::filesystem::remove(racing.PathOf("BBS/DISPLAY/SUBS.BBS"));
    std::filesystem::create_directories(racing.PathOf("BBS/DISPLAY/SUBS.BBS"));
  };
  Run({"4", "1234567", "2", "1", "Q"});

  EXPECT_EQ(racing.ReadFile("WIDGET.USD"), "KEY-1   555-1234   JOHN DOE\r\n");
  EXPECT_EQ(racing.ReadFile("USED10.TXT"), "1234567\r\n");
  const size_t key = racing.sent.find("Here is your key code. KEY-1 Write this down NOW!!!");
  EXPECT_NE(key, std::string::npos);
  const size_t message = racing.sent.find("FILE ACCESS ERROR.BBS\\DISPLAY\\SUBS.BBS. PLEASE");
  ASSERT_NE(message, std::string::npos);
  EXPECT_LT(key, message);
}

TEST(ClaimTest, TwoNodesClaimingTheSameCodesTogetherGetEachOnce) {
  if (const std::string why = WhyNot(HostNeed::kChildProcesses); !why.empty()) GTEST_SKIP() << why;
  lintel::testing::FakePlatform p;
  constexpr int kCodes = 40;
  std::string list;
  for (int i = 0; i < kCodes; ++i) list += std::to_string(1000000 + i) + "\r\n";
  p.WriteFile("ACT10.SID", list);
  lintel::Frame f(p);
  Ovend app(f);

  // Both processes claim every code at once; the other node's wins go to a
  // file of their own.
  auto claimAll = [&] {
    std::string won(kCodes, '0');
    for (int i = 0; i < kCodes; ++i)
      if (ClaimCode(app, kCode10, std::to_string(1000000 + i)) == 1) won[i] = '1';
    return won;
  };
  auto child = lintel::testing::StartChild([&] {
    std::ofstream out(p.PathOf("OTHER.WON"), std::ios::binary);
    out << claimAll();
    return out.flush() ? 0 : 3;
  });
  ASSERT_TRUE(child);
  const std::string mine = claimAll();
  EXPECT_EQ(child->Wait(), 0);
  const std::string theirs = p.ReadFile("OTHER.WON");
  ASSERT_EQ(theirs.size(), static_cast<size_t>(kCodes));
  for (int i = 0; i < kCodes; ++i)
    EXPECT_NE(mine[i], theirs[i]) << "code " << i << " went to both or neither";
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "");
  auto used = SplitCrLf(p.ReadFile("USED10.TXT"));
  EXPECT_EQ(used.size(), static_cast<size_t>(kCodes));
}

// --- Import ------------------------------------------------------------------------

class ImportTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    InstallSysop();
  }
  void Import() {
    Answers({"I", "\r", "Q"});
    Run();
  }
};

TEST_F(ImportTest, OnlyTwentyFiveDollarCodes) {
  p.WriteFile("ACT10.SID", kList10);
  p.WriteFile("ACT25.SID", "7654321\r\n");
  p.WriteFile("GENSID.25", "5555555\r\n6666666\r\n");
  Import();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "7654321\r\n5555555\r\n6666666\r\n");
  EXPECT_FALSE(p.Exists("GENSID.25"));
  EXPECT_FALSE(Sent("UNABLE TO LOCATE GENSID"));
  auto actions = Actions();
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_EQ(actions[0], "CHOSE TO IMPORT NEW SIDS.");
  EXPECT_EQ(actions[1], "GENSID.25: IMPORTED 2 CODES.");
}

TEST_F(ImportTest, NoActiveListYetBecomesACopy) {
  p.WriteFile("GENSID.10", "1234567\r\n7654321\r\n");
  Import();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1234567\r\n7654321\r\n");
  EXPECT_FALSE(p.Exists("GENSID.10"));
  EXPECT_FALSE(p.Exists("ACT25.SID"));
}

TEST_F(ImportTest, ListWithoutFinalLineEndGetsOneBeforeTheNewCodes) {
  p.WriteFile("ACT10.SID", "1111111\r\n2222222");
  p.WriteFile("GENSID.10", "3333333\r\n4444444");
  Import();
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n3333333\r\n4444444\r\n");
}

TEST_F(ImportTest, BothKindsAndTheSameFileTwiceImportedOnce) {
  p.WriteFile("GENSID.10", "1234567\r\n");
  p.WriteFile("GENSID.25", "7654321\r\n");
  Answers({"I", "\r", "Q"});
  Run();
  BbsSetup sysop;
  sysop.userRecord = "1";
  Install(sysop);  // a new drop file for the second session
  p.WriteFile("GENSID.10", "1234567\r\n");
  nextAnswer = p.Elapsed() + 2;
  Answers({"I", "\r", "4", "1234567", "1", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "7654321\r\n");
  // The second import finds the code active already and leaves it out.
  EXPECT_TRUE(Sent("GENSID.10: IMPORTED 0 CODES, SKIPPED 1 LINE: 1 ALREADY ACTIVE."));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "");
  EXPECT_EQ(p.ReadFile("USED10.TXT"), "1234567\r\n");
}

// Another node imported GENSID.10 while this one waited for the list: the
// file is gone when the lock comes, so there is nothing left to import and
// no error.
TEST(ImportRaceTest, ImportFileTakenByAnotherNodeWhileWaitingForTheList) {
  if (const std::string why = WhyNot(HostNeed::kChildProcesses); !why.empty()) GTEST_SKIP() << why;
  lintel::testing::FakePlatform p;
  p.WriteFile("ACT10.SID", "1111111\r\n");
  p.WriteFile("GENSID.10", "2222222\r\n");
  lintel::Frame f(p);
  Ovend app(f);
  auto otherNode = std::make_unique<lintel::ListLock>(p, "ACT10.SID", 0);
  auto child = lintel::testing::StartChild([&] {
    try {
      ImportAll(app);
    } catch (const lintel::DoorError&) {
      return 1;
    }
    return 0;
  });
  ASSERT_TRUE(child);
  while (!child->AsleepOrEnded()) std::this_thread::yield();
  // What the other node leaves: its codes in the list, the import file gone.
  p.WriteFile("ACT10.SID", "1111111\r\n2222222\r\n");
  std::filesystem::remove(p.PathOf("GENSID.10"));
  otherNode.reset();
  EXPECT_EQ(child->Wait(), 0) << "the import failed";
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1111111\r\n2222222\r\n");
  EXPECT_FALSE(p.Exists("GENSID.10"));
}

TEST_F(ImportTest, NeitherImportFile) {
  p.WriteFile("ACT10.SID", kList10);
  Import();
  EXPECT_TRUE(Sent("UNABLE TO LOCATE GENSID.10 AND GENSID.25. READ THE DOCS"));
  EXPECT_EQ(p.ReadFile("ACT10.SID"), kList10);
}

TEST_F(ImportTest, ImportFileStaysWhenTheListCannotBeWritten) {
  p.WriteFile("GENSID.10", "1234567\r\n");
  std::filesystem::create_directories(p.PathOf("ACT10.SID"));  // not a file: the rewrite fails
  Import();
  EXPECT_EQ(p.ReadFile("GENSID.10"), "1234567\r\n");
  EXPECT_TRUE(Sent(AccessMessage("ACT10.SID")));
}

// A caller's name with control bytes (ESC and an OSC sequence, BEL,
// backspace, NUL, DEL) and a leading "-" reaches no file and no argument as
// it is: OVEND.LOG, the bulletin, the ledger and the grant command get its
// printable form on one line, code-page 437 letters kept; the grant command
// gets no NUL and the same name a second code finds in the ledger.
TEST_F(DoorTest, ANameWithControlBytesIsWrittenPrintableEverywhere) {
  const std::string raw = std::string("-x \x1b]0;OWNED\x07\x08", 14) + std::string("\0", 1) +
                          "\x7f\x9b" "DOE";
  const std::string shown = "-x ^[]0;OWNED^G^H^@^?\x9b" "DOE";
  BbsSetup b;
  b.userName = raw;
  Install(b);
  p.SetEnv("OVEND_GRANT_COMMAND", "/srv/bbs/grant.sh");
  p.WriteFile("ACT25.SID", "2500001\r\n2500002\r\n");
  Answers({"5", "2500001", "5", "2500002", "Q"});
  Run();
  const std::string dirty = "\x1b\x07\x08\x7f";
  for (const char* file : {"OVEND.LOG", "BBS/DISPLAY/SUBS.BBS", "OVEND.SUB"}) {
    const std::string bytes = p.ReadFile(file);
    EXPECT_EQ(bytes.find_first_of(dirty), std::string::npos) << file;
    EXPECT_EQ(bytes.find('\0'), std::string::npos) << file;
    EXPECT_THAT(bytes, HasSubstr(shown)) << file;
  }
  EXPECT_THAT(Log(), ::testing::Contains(shown + " ENTERED DOOR AT 12:00:00 ON 01-10-1997."));
  // One ledger line: the second code found the first one's entry.
  ASSERT_EQ(Lines("OVEND.SUB").size(), 1u);
  EXPECT_THAT(Lines("OVEND.SUB")[0], ::testing::StartsWith("2," + shown + ",1998-03-15,"));
  ASSERT_EQ(p.programRuns.size(), 2u);
  for (const auto& run : p.programRuns) {
    ASSERT_GE(run.args.size(), 4u);
    EXPECT_EQ(run.args[3], shown);
    for (const auto& arg : run.args) EXPECT_EQ(arg.find('\0'), std::string::npos);
  }
}

// The hidden work files a stopped session left beside the ledger, the drop
// file and the directory probe are gone after the next session (the
// ledger's once it holds the ledger's lock), as those beside the lists are;
// files of other names stay.
TEST_F(DoorTest, HiddenWorkFilesOfTheLedgerDropFileAndProbeAreRemoved) {
  for (const char* name : {".OVEND.SUB.k3Jd9a", ".TRIBBS.SYS.a1b2c3", ".ovend-probe.Zz0099",
                           ".ACT25.SID.q1w2e3", ".OVEND.SUB.toolong7", "ovend-probe.abcdef"})
    p.WriteFile(name, "left behind");
  p.WriteFile("ACT25.SID", "2500001\r\n");
  Answers({"5", "2500001", "Q"});
  Run();
  EXPECT_TRUE(Sent("Thank you!"));
  for (const char* gone : {".OVEND.SUB.k3Jd9a", ".TRIBBS.SYS.a1b2c3", ".ovend-probe.Zz0099",
                           ".ACT25.SID.q1w2e3"})
    EXPECT_FALSE(p.Exists(gone)) << gone;
  EXPECT_TRUE(p.Exists(".OVEND.SUB.toolong7"));
  EXPECT_TRUE(p.Exists("ovend-probe.abcdef"));
}

// A caller who hangs up while the door waits for a lock another node
// holds ends the session then, not when the lock comes free: the log says
// the carrier was lost, and the list is as it was. (The start-up takes the
// list's lock when there is a journal to take over.)
TEST_F(DoorTest, AHangUpEndsAWaitForALock) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("ACT25.SID.JNL", "");
  const lintel::ListLock other(p, "ACT25.SID", 0);  // another node's, through a file of its own
  p.DropCarrierAt(5);
  Answers({"5", "2500001"});
  Run();
  EXPECT_LT(p.Elapsed(), 10);
  EXPECT_THAT(Log().back(), HasSubstr("CARRIER LOST."));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
  EXPECT_FALSE(Sent("ENTER NUMBER"));
}

// A lock held for 30 seconds: the caller is told the door is busy and goes
// back to the BBS; the log says which lock; the drop file goes back.
TEST_F(DoorTest, ALockHeldThirtySecondsSendsTheCallerBack) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("ACT25.SID.JNL", "");
  const lintel::ListLock other(p, "ACT25.SID", 0);  // another node's, through a file of its own
  Answers({"5", "2500001"});
  Run();
  EXPECT_GE(p.Elapsed(), kLockWaitSeconds);
  EXPECT_LT(p.Elapsed(), kLockWaitSeconds + 5);
  EXPECT_TRUE(Sent("THE DOOR IS BUSY RIGHT NOW. PLEASE TRY AGAIN IN A FEW MINUTES."));
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_THAT(log[log.size() - 3], HasSubstr(" EXITED THE DOOR AT "));
  EXPECT_EQ(log[log.size() - 2], "THE DOOR IS BUSY RIGHT NOW. PLEASE TRY AGAIN IN A FEW MINUTES.");
  EXPECT_EQ(log.back(), "    ACT25.SID.LCK: held by another node for 30 seconds");
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
  EXPECT_TRUE(Sent("\x1b"));  // the screen went out before the session ended
}

// A sale that cannot be written is a failure of its own, never taken for a
// lock another node holds: its error goes to LINTEL.ERR, and the caller is
// not told the door is busy.
TEST_F(DoorTest, ASaleThatCannotBeWrittenIsNoBusyDoor) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("OVEND.SAL/x", "");  // a directory where the sales file belongs
  Answers({"5", "2500001", "Q"});
  Run();
  EXPECT_FALSE(Sent("THE DOOR IS BUSY RIGHT NOW."));
  EXPECT_THAT(p.ReadFile("LINTEL.ERR"), HasSubstr(" in Line 560 "));
}

// The third invalid code of a session ends it: the caller is told and goes
// back to the BBS (the drop file written back as it came), the log says
// why, and the tries are kept with the record and the time.
TEST_F(DoorTest, ThreeInvalidCodesEndTheSession) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("ACT10.SID", kList10);
  Answers({"5", "2599999", "4", "1999999", "5", "2599998", "5", "2500001"});
  Run();
  EXPECT_TRUE(Sent("TOO MANY INVALID CODES. PLEASE CHECK YOUR CODE AND CALL AGAIN."));
  EXPECT_FALSE(Sent("Thank you!"));
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n");
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "JOHN DOE ENTERED 3 INVALID CODES IN THIS SESSION AND WAS RETURNED TO THE BBS.");
  EXPECT_THAT(log[log.size() - 2], HasSubstr("JOHN DOE EXITED THE DOOR AT "));
  EXPECT_EQ(log.back(), "TOO MANY INVALID CODES. PLEASE CHECK YOUR CODE AND CALL AGAIN.");
  EXPECT_EQ(Lines("OVEND.BAD"),
            (std::vector<std::string>{"2,1997-01-10 12:00:23", "2,1997-01-10 12:01:03",
                                      "2,1997-01-10 12:01:43"}));
}

// Ten invalid codes of one caller record within 24 hours, over any number
// of sessions: the record may try no code until the first of them is a
// day old; another record may; the tenth is logged with the time the hold
// ends, and tries older than a day leave the file.
TEST_F(DoorTest, TenInvalidCodesInADayHoldTheRecordBackUntilTheDayHasPassed) {
  std::string earlier = "2,1997-01-09 11:00:00\r\n";  // more than a day ago: dropped
  for (int i = 0; i < 9; ++i) earlier += "2,1997-01-09 " + std::to_string(13 + i) + ":00:00\r\n";
  earlier += "7,1997-01-10 08:00:00\r\n";
  p.WriteFile("OVEND.BAD", earlier);
  p.WriteFile("ACT25.SID", "2500001\r\n");
  Answers({"5", "2599999", "5", "Q"});
  Run();
  EXPECT_THAT(Log(), ::testing::Contains(
                         "USER RECORD 2 (JOHN DOE) ENTERED 10 INVALID CODES IN 24 HOURS: NO FURTHER "
                         "TRY UNTIL 1997-01-10 13:00:00."));
  EXPECT_THAT(Log(), ::testing::Contains(
                         "JOHN DOE MAY TRY NO CODE UNTIL 1997-01-10 13:00:00: 10 INVALID CODES IN "
                         "24 HOURS FOR USER RECORD 2."));
  EXPECT_TRUE(Sent("TOO MANY INVALID CODES TODAY. PLEASE TRY AGAIN TOMORROW OR ALERT YOUR SYSOP!!!"));
  EXPECT_EQ(Lines("OVEND.BAD").size(), 11u);
  EXPECT_EQ(Lines("OVEND.BAD").front(), "2,1997-01-09 13:00:00");

  // Still held a minute before the hour; free at it, and the code redeems.
  for (const auto& [minute, held] : {std::pair{59, true}, std::pair{60, false}}) {
    SCOPED_TRACE(minute);
    p.SetTime(1997, 1, 10, 12, minute, 0);
    p.TakeSent();
    nextAnswer = p.Elapsed() + 2;
    Answers({"5", "2500001", "Q"});
    Run();
    EXPECT_EQ(Sent("TOO MANY INVALID CODES TODAY."), held);
    EXPECT_EQ(Sent("Thank you!"), !held);
  }
}

}  // namespace
}  // namespace ovend::testing
