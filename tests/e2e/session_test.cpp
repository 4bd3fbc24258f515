// Whole sessions of the real door over a pseudo-terminal in FOSSIL mode, in a
// sample BBS directory; after each, every file the door may touch is checked.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

using namespace std::string_literals;

const Caller kSysop{.record = 1, .name = "Ray Morland", .level = 100, .minutes = 120};
const Caller kNoExpiry{.record = 3, .name = "Lee Okafor", .level = 10, .minutes = 45};

std::string Bulletin(const Caller& c, std::string_view value) {
  return c.name + " ENTERED A VALID $" + std::string(value) + ".00 SID ON ";
}

class Session : public DoorTest {
 protected:
  Want BulletinLine(const Caller& c, std::string_view value) {
    return Like(Is(Bulletin(c, value)).pattern + Today() + " AT " + kTime);
  }
};

TEST_F(Session, MenuForACallerAndQuit) {
  auto door = Start();
  for (const char* line : {"VEND SUBSCRIPTION DOOR", "(1)....VEND INFO.", "(2)....WHAT YOU GET.",
                           "(3)....HOW IT WORKS.", "(4)....ENTER A $10.00 CODE.",
                           "(5)....ENTER A $25.00 CODE"}) {
    // 18 blanks, the text, blanks up to 66 characters.
    std::string shown = std::string(18, ' ') + line;
    See(*door, shown + std::string(66 - shown.size(), ' ') + "\r\n");
  }
  See(*door, kMenuPrompt);
  EXPECT_EQ(door->Text().find("IMPORT NEW SIDS"), std::string::npos);
  EXPECT_EQ(door->Text().find("VIEW LOG FILE"), std::string::npos);
  // The sysop's choices do nothing for a caller, and keys that are no
  // choice are not even echoed: the menu is not drawn again.
  door->Send("Iv7x\rQ");
  ExpectExit(*door);
  const std::string text = door->Text();
  EXPECT_EQ(text.find("VEND SUBSCRIPTION DOOR"), text.rfind("VEND SUBSCRIPTION DOOR"));
  EXPECT_NE(text.find(std::string(kMenuPrompt) + "Q"), std::string::npos);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'QUIT'."),
                                                               NormalExitLine(caller)});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectFiles(DefaultFiles());
}

TEST_F(Session, InformationScreensAndWhatYouGet) {
  auto door = Start();
  Choose(*door, "1");
  See(*door, std::string(15, ' ') + "The VEND service allows people to pay for ");
  See(*door, "service, you will need to use the VEND 900 door again.");
  See(*door, kContinue);
  door->Send("\r");

  Choose(*door, "2");
  See(*door, "WHAT YOU GET");
  See(*door, "3 months of full access for $10.00.");
  See(*door, kContinue);
  door->Send("\r");

  Choose(*door, "3");
  See(*door, "How to use Ombral Vend for TriBBS");
  See(*door, std::string(29, ' ') + "a) 1-900-555-0110 for a $10.00 code.");
  See(*door, std::string(29, ' ') + "b) 1-900-555-0125 for a $25.00 code.");
  See(*door, std::string(17, ' ') + "Numbers provided by Premium Line Services");
  See(*door, kContinue);
  door->Send("\r");
  See(*door, "make sure.");
  See(*door, kContinue);
  door->Send("\r");
  Quit(*door);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is(" SELECTED OPTION 'VEND INFO'."),
                                                               Is("SELECTED 'WHAT YOU GET'."),
                                                               Is("SELECTED 'HOW IT WORKS'."),
                                                               Is("SELECTED 'QUIT'."),
                                                               NormalExitLine(caller)});
  ExpectDropFile(caller, caller.level, 0);
  ExpectFiles(DefaultFiles());
}

TEST_F(Session, HowItWorksWithoutTheSysopsNumbers) {
  ConfigItems items = config;
  items.phone10 = items.phone25 = items.credit = "";  // blank lines: the file ends first
  UseConfig(items);
  auto door = Start();
  Choose(*door, "3");
  See(*door, std::string(29, ' ') + "a) (ask your sysop) for a $10.00 code.");
  See(*door, std::string(29, ' ') + "b) (ask your sysop) for a $25.00 code.");
  See(*door, std::string(17, ' ') + "Ask your sysop for the numbers to call.");
  See(*door, kContinue);
  door->Send("\r");
  See(*door, kContinue);
  door->Send("\r");
  Quit(*door);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'HOW IT WORKS'."),
                                                               Is("SELECTED 'QUIT'."),
                                                               NormalExitLine(caller)});
  ExpectFiles(DefaultFiles());
}

// --- Subscriptions ----------------------------------------------------------

struct SubscriptionCase {
  const char* name;
  Caller caller;
  const char* kindValue;  // "10" or "25"
  const char* typed;      // the code as the caller types it
  const char* matched;    // the list line it matches
  std::string newExpiry;  // mm/dd/yy in the user file
  int level;              // the level afterwards
  int bonus;
};

OVEND_E2E_PRINTS_NAME(SubscriptionCase)

class Subscription : public Session, public ::testing::WithParamInterface<SubscriptionCase> {};

TEST_P(Subscription, RaisesLevelMovesExpiryRetiresCode) {
  const SubscriptionCase& c = GetParam();
  UseCaller(c.caller);
  const bool ten = std::string(c.kindValue) == "10";
  const std::string active = ten ? "ACT10.SID" : "ACT25.SID";
  const std::string used = ten ? "USED10.TXT" : "USED25.TXT";
  std::vector<std::string> remaining = SplitCrLf(bbs.Read(active));
  std::erase(remaining, std::string(c.matched));
  const std::string otherList = bbs.Read(ten ? "ACT25.SID" : "ACT10.SID");

  auto door = Start();
  EnterCode(*door, ten ? "4" : "5", c.typed);
  if (ten) {
    See(*door, "Are you (1) subscribing to this BBS, or (2) registering software? <1 or 2>");
    door->Send("1");
  }
  See(*door, "Thank you! Your subscription will expire on " + c.newExpiry + "!");
  Quit(*door);
  if (!ten) {
    EXPECT_EQ(door->Text().find("subscribing"), std::string::npos);
  }

  ExpectLines("OVEND.LOG",
              Header(c.caller) +
                  std::vector<Want>{Is(std::string("SELECTED 'ENTER $") + c.kindValue + ".00 CODE'."),
                                    Is(std::string("ENTERED A VALID $ ") + c.kindValue +
                                       ".00 CODE." + c.matched),
                                    GrantedLine("A SUBSCRIPTION", c.kindValue, c.matched),
                                    Is("SELECTED 'QUIT'."), NormalExitLine(c.caller)});
  ExpectDropFile(c.caller, c.level, c.bonus);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), WithExpiry(users, c.caller.record, c.newExpiry));
  EXPECT_EQ(bbs.Read(active), CrLf(remaining));
  ExpectLines(used, {Is(c.matched)});
  EXPECT_EQ(bbs.Read(ten ? "ACT25.SID" : "ACT10.SID"), otherList);
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {BulletinLine(c.caller, c.kindValue)});
  // The ledger holds the caller's new expiry and level.
  const std::string iso = "20" + c.newExpiry.substr(6, 2) + "-" + c.newExpiry.substr(0, 2) + "-" +
                          c.newExpiry.substr(3, 2);
  ExpectLines("OVEND.SUB", {Like(std::to_string(c.caller.record) + "," + c.caller.name + "," +
                                 iso + "," + std::to_string(c.level) + R"(,\d{4}-\d\d-\d\d )" +
                                 kTime)});
  // The sale, carried back to the BBS by the drop file.
  ExpectLines("OVEND.SAL",
              {Like(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\t1\t)" + std::to_string(c.caller.record) +
                    "\t" + c.caller.name + R"(\t[^\t]*\t)" + c.kindValue + R"(\.00\tsubscription\t)" +
                    c.matched + "\t" + std::to_string(c.level) + "\t" + iso + "\tdrop file")});
  std::vector<std::string> files = DefaultFiles();
  files.insert(files.end(), {used, "OVEND.SUB", "OVEND.SAL"});
  ExpectFiles(files);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Subscription,
    ::testing::Values(
        SubscriptionCase{"TenDollarsFromTheUserFileDate", Caller{}, "10", "4711002", "4711002",
                         "06/15/40", 20, 15},
        // Leading zeros typed, blanks around the list line: the line is
        // retired exactly as it stands.
        SubscriptionCase{"TenDollarsLeadingZeros", Caller{}, "10", "0815001", " 815001 ",
                         "06/15/40", 20, 15},
        // No date in the user file: twelve months from today.
        SubscriptionCase{"TwentyFiveDollarsFromToday", kNoExpiry, "25", "2500018", "2500018",
                         TodayPlusMonths(12), 30, 30},
        // A higher level stays.
        SubscriptionCase{"TwentyFiveDollarsKeepsHigherLevel",
                         Caller{.record = 2, .name = "Dana Whitfield", .level = 50}, "25",
                         "2500017", "2500017", "03/15/41", 50, 30}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Software keys ----------------------------------------------------------

TEST_F(Session, TenDollarSoftwareKey) {
  auto door = Start();
  EnterCode(*door, "4", "4711003");
  See(*door, "<1 or 2>");
  door->Send("2");
  See(*door, " 1   Ombral Terminal");
  See(*door, " 2   Sysop's Toolbox, Deluxe");
  See(*door, "ENTER SELECTION. <A> TO ABORT!");
  door->Send("1");
  // The key is shown as written, "@" and "^" included.
  See(*door, "Here is your key code. OMT-7731-@^X1 Write this down NOW!!!");
  See(*door, kMenuPrompt, 20s);  // the key stays on the screen for 10 seconds
  door->Send("Q");
  ExpectExit(*door);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{
                                                Is("SELECTED 'ENTER $10.00 CODE'."),
                                                Is("ENTERED A VALID $ 10.00 CODE.4711003"),
                                                GrantedLine("A KEY", "10", "4711003"),
                                                Is("SELECTED 'QUIT'."), NormalExitLine(caller)});
  ExpectLines("OMTERM.LST", {Is("OMT-7731-Q2")});
  ExpectLines("OMTERM.USD", {Is("OMT-7731-@^X1   555-0199   Dana Whitfield")});
  ExpectLines("TOOLBOX.LST", {Is("TBX-0001")});
  ExpectLines("ACT10.SID", {Is("4711002"), Is(" 815001 "), Is("4711004")});
  ExpectLines("USED10.TXT", {Is("4711003")});
  ExpectLines("BBS/DISPLAY/SUBS.BBS",
              {Is("REGISTERED Ombral Terminal"), BulletinLine(caller, "10")});
  ExpectDropFile(caller, caller.level, 15);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectLines("OVEND.SAL", {Like(R"(\S+\t1\t)" + std::to_string(caller.record) + "\t" + caller.name +
                                 R"(\t[^\t]*\t10\.00\tkey\t4711003\t0\tOmbral Terminal\tdrop file)")});
  std::vector<std::string> files = DefaultFiles();
  files.insert(files.end(), {"OMTERM.USD", "USED10.TXT", "OVEND.SAL"});
  ExpectFiles(files);
}

// A caller who withdraws, and a title with no key left, keep the code.
struct KeepCase {
  const char* name;
  const char* toolboxKeys;                 // TOOLBOX.LST
  std::vector<std::string> answers;        // after the code: question, then selection
};

OVEND_E2E_PRINTS_NAME(KeepCase)

class CodeStaysActive : public Session, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(CodeStaysActive, NothingRetiredNothingGranted) {
  const KeepCase& c = GetParam();
  bbs.Write("TOOLBOX.LST", c.toolboxKeys);
  const std::string act10 = bbs.Read("ACT10.SID");
  auto door = Start();
  EnterCode(*door, "4", "4711004");
  const char* prompts[] = {"<1 or 2>", "ENTER SELECTION. <A> TO ABORT!"};
  for (size_t i = 0; i < c.answers.size(); ++i) {
    See(*door, prompts[i]);
    door->Send(c.answers[i]);
  }
  Quit(*door);
  EXPECT_EQ(door->Text().find("Here is your key code."), std::string::npos);

  // A cancelled entry is no sale: nothing says a valid code was entered.
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{
                                                Is("SELECTED 'ENTER $10.00 CODE'."),
                                                Is("SELECTED 'QUIT'."), NormalExitLine(caller)});
  EXPECT_EQ(bbs.Read("ACT10.SID"), act10);
  EXPECT_EQ(bbs.Read("TOOLBOX.LST"), c.toolboxKeys);
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectFiles(DefaultFiles());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CodeStaysActive,
    ::testing::Values(KeepCase{"NeitherOneNorTwo", "TBX-0001\r\n", {"3"}},
                      KeepCase{"AbortAtTheSelection", "TBX-0001\r\n", {"2", "A"}},
                      KeepCase{"SelectionOutOfRange", "TBX-0001\r\n", {"2", "3"}},
                      KeepCase{"EmptyKeyList", "", {"2", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, MissingKeyListEndsTheSessionAndKeepsTheCode) {
  bbs.Remove("TOOLBOX.LST");
  const std::string act10 = bbs.Read("ACT10.SID");
  auto door = Start();
  TakeKey(*door, "4711004", "2");
  See(*door, "FILE NOT FOUND!! ALERT YOUR SYSOP!!");
  const std::string message =
      "FILE ACCESS ERROR.TOOLBOX.LST. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
  See(*door, message);
  ExpectExit(*door);

  ExpectLines("OVEND.LOG",
              Header(caller) + std::vector<Want>{Is("SELECTED 'ENTER $10.00 CODE'."),
                                                 Is("ENTERED A VALID $ 10.00 CODE.4711004"),
                                                 Is("FILE: TOOLBOX.LST"),
                                                 ExitWithMessageLine(caller), Is(message),
                                                 DetailLine("TOOLBOX.LST", "TOOLBOX.LST",
                                                            "No such file or directory")});
  EXPECT_EQ(bbs.Read("ACT10.SID"), act10);
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "TOOLBOX.LST");
  // File not found (53) at the key list's step.
  ExpectLines("LINTEL.ERR", {ErrorLine(53, 480),
                             DetailLine("TOOLBOX.LST", "TOOLBOX.LST", "No such file or directory")});
  files.push_back("LINTEL.ERR");
  ExpectFiles(files);
}

// --- Codes that are not redeemed --------------------------------------------

TEST_F(Session, InvalidCodesOfBothKinds) {
  auto door = Start();
  EnterCode(*door, "4", "9999999");
  See(*door, "INVALID CODE!!");
  EnterCode(*door, "5", "4711002");  // a $10.00 code is no $25.00 code
  See(*door, "INVALID CODE!!");
  Quit(*door);

  ExpectLines("OVEND.LOG",
              Header(caller) + std::vector<Want>{
                                   Is("SELECTED 'ENTER $10.00 CODE'."),
                                   Is("Dana Whitfield ENTERED AN INVALID CODE!!! #9999999"),
                                   Is("SELECTED 'ENTER $25.00 CODE'."),
                                   Is("Dana Whitfield ENTERED AN INVALID CODE!! #4711002"),
                                   Is("SELECTED 'QUIT'."), NormalExitLine(caller)});
  ExpectLines("ACT10.SID", {Is("4711002"), Is("4711003"), Is(" 815001 "), Is("4711004")});
  ExpectLines("ACT25.SID", {Is("2500017"), Is("2500018")});
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  // Each invalid code with the caller's record and its time.
  const auto tries = SplitCrLf(bbs.Read("OVEND.BAD"));
  ASSERT_EQ(tries.size(), 2u);
  for (const auto& t : tries) EXPECT_TRUE(t.starts_with(std::to_string(caller.record) + ",")) << t;
  std::vector<std::string> files = DefaultFiles();
  files.push_back("OVEND.BAD");
  ExpectFiles(files);
}

TEST_F(Session, MissingCodeListBackToTheMenu) {
  bbs.Remove("ACT10.SID");
  auto door = Start();
  EnterCode(*door, "4", "4711002");
  See(*door, "UNABLE TO LOCATE CODE LIST!!!PLEASE ALERT YOUR SYSOP!!!");
  Quit(*door);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'ENTER $10.00 CODE'."),
                                                               Is("SELECTED 'QUIT'."),
                                                               NormalExitLine(caller)});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "ACT10.SID");
  ExpectFiles(files);
}

TEST_F(Session, EmptyCodeListEndsTheSession) {
  bbs.Write("ACT25.SID", "");
  auto door = Start();
  EnterCode(*door, "5", "2500017");
  const std::string message = "THERE ARE NO ACTIVE CODES FOUND!!!PLEASE ALERT YOUR SYSOP!!!";
  See(*door, message);
  ExpectExit(*door);

  ExpectLines("OVEND.LOG",
              Header(caller) + std::vector<Want>{Is("SELECTED 'ENTER $25.00 CODE'."),
                                                 ExitWithMessageLine(caller), Is(message)});
  EXPECT_EQ(bbs.Read("ACT25.SID"), "");
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectFiles(DefaultFiles());
}

// --- The sysop's choices ----------------------------------------------------

struct ImportCase {
  const char* name;
  std::optional<std::string> act10, gensid10, act25, gensid25;  // before; nullopt: absent
  std::optional<std::string> act10After, act25After;
};

OVEND_E2E_PRINTS_NAME(ImportCase)

class Import : public Session, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(Import, AppendsImportFilesAndDeletesThem) {
  const ImportCase& c = GetParam();
  UseCaller(kSysop);
  auto place = [&](const char* file, const std::optional<std::string>& bytes) {
    if (bytes) {
      bbs.Write(file, *bytes);
    } else {
      bbs.Remove(file);
    }
  };
  place("ACT10.SID", c.act10);
  place("GENSID.10", c.gensid10);
  place("ACT25.SID", c.act25);
  place("GENSID.25", c.gensid25);

  auto door = Start();
  See(*door, std::string(18, ' ') + "(I)....IMPORT NEW SIDS");
  See(*door, std::string(18, ' ') + "(V)....VIEW LOG FILE");
  SysopImports(*door, "i");
  Quit(*door);
  EXPECT_EQ(door->Text().find("UNABLE TO LOCATE GENSID"), std::string::npos);

  std::vector<Want> log = Header(kSysop);
  log.push_back(Is("CHOSE TO IMPORT NEW SIDS."));
  // Each price's counts, $10.00 first.
  if (c.gensid10) log.push_back(Like(R"(GENSID\.10: IMPORTED \d+ CODES?\.)"));
  if (c.gensid25) log.push_back(Like(R"(GENSID\.25: IMPORTED \d+ CODES?\.)"));
  log.push_back(Is("SELECTED 'QUIT'."));
  log.push_back(NormalExitLine(kSysop));
  ExpectLines("OVEND.LOG", log);
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "ACT10.SID");
  std::erase(files, "ACT25.SID");
  const std::vector<std::pair<std::string, std::optional<std::string>>> lists{
      {"ACT10.SID", c.act10After}, {"ACT25.SID", c.act25After}};
  for (const auto& [name, after] : lists) {
    if (after) {
      EXPECT_EQ(bbs.Read(name), *after) << name;
      files.push_back(name);
    }
  }
  ExpectDropFile(kSysop, kSysop.level, 0);
  ExpectFiles(files);  // the import files are gone
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Import,
    ::testing::Values(
        ImportCase{"OnlyTwentyFive", "4711002\r\n", std::nullopt, "2500017\r\n",
                   "2600001\r\n2600002\r\n", "4711002\r\n", "2500017\r\n2600001\r\n2600002\r\n"},
        ImportCase{"NoActiveListYet", std::nullopt, "5550001\r\n5550002\r\n", std::nullopt,
                   std::nullopt, "5550001\r\n5550002\r\n", std::nullopt},
        // A last line without a line end gets one before the new codes.
        ImportCase{"BothKindsLastLineUnended", "4711002\r\n4711003", "5550001\r\n",
                   "2500017", "2600001\r\n", "4711002\r\n4711003\r\n5550001\r\n",
                   "2500017\r\n2600001\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, ImportedCodeRedeemsAndNothingLeftToImport) {
  UseCaller(kSysop);
  bbs.Write("GENSID.10", CrLf({"5550001", "5550002"}));
  auto door = Start();
  SysopImports(*door, "I");
  EnterCode(*door, "4", "5550002");
  See(*door, "<1 or 2>");
  door->Send("1");
  See(*door, "Thank you! Your subscription will expire on 10/04/41!");
  Choose(*door, "I");
  // The message stays until a key.
  See(*door, "UNABLE TO LOCATE GENSID.10 AND GENSID.25. READ THE DOCS");
  See(*door, "to Continue");
  door->Send("\r");
  Quit(*door);

  ExpectLines("OVEND.LOG", Header(kSysop) + std::vector<Want>{
                                                Is("CHOSE TO IMPORT NEW SIDS."),
                                                Is("GENSID.10: IMPORTED 2 CODES."),
                                                Is("SELECTED 'ENTER $10.00 CODE'."),
                                                Is("ENTERED A VALID $ 10.00 CODE.5550002"),
                                                GrantedLine("A SUBSCRIPTION", "10", "5550002"),
                                                Is("CHOSE TO IMPORT NEW SIDS."),
                                                Is("SELECTED 'QUIT'."), NormalExitLine(kSysop)});
  ExpectLines("ACT10.SID", {Is("4711002"), Is("4711003"), Is(" 815001 "), Is("4711004"),
                            Is("5550001")});
  ExpectLines("USED10.TXT", {Is("5550002")});
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {BulletinLine(kSysop, "10")});
  ExpectDropFile(kSysop, kSysop.level, 15);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), WithExpiry(users, 1, "10/04/41"));
  std::vector<std::string> files = DefaultFiles();
  files.insert(files.end(), {"USED10.TXT", "OVEND.SUB", "OVEND.SAL"});
  ExpectFiles(files);
}

TEST_F(Session, SysopViewsTheLog) {
  UseCaller(kSysop);
  const std::vector<std::string> earlier{std::string(24, '*'), " ",
                                         "Lee Okafor ENTERED DOOR AT 10:00:00 ON 01-02-2026.",
                                         "SELECTED 'QUIT'.",
                                         "Lee Okafor EXITED THE DOOR AT 10:01:00 ON 01-02-2026"};
  bbs.Write("OVEND.LOG", CrLf(earlier));
  auto door = Start();
  Choose(*door, "V");
  See(*door, "Lee Okafor EXITED THE DOOR AT 10:01:00 ON 01-02-2026");
  See(*door, "Ray Morland ENTERED DOOR AT ");
  See(*door, kContinue);
  // The log shown does not hold the line of this choice yet.
  EXPECT_EQ(door->Text().find("VIEW LOG FILE'"), std::string::npos);
  door->Send("\r");
  Quit(*door);

  std::vector<Want> before;
  for (const auto& l : earlier) before.push_back(Is(l));
  ExpectLines("OVEND.LOG", before + Header(kSysop) +
                               std::vector<Want>{Is("SELECTED 'VIEW LOG FILE'."),
                                                 Is("SELECTED 'QUIT'."), NormalExitLine(kSysop)});
  ExpectDropFile(kSysop, kSysop.level, 0);
  ExpectFiles(DefaultFiles());
}

TEST_F(Session, SysopStopsALongLogAfterThePageAndTheLogGoesOn) {
  UseCaller(kSysop);
  std::vector<std::string> earlier;
  for (int i = 1; i <= 30; ++i) earlier.push_back("OLD LINE " + std::to_string(i));
  bbs.Write("OVEND.LOG", CrLf(earlier));
  auto door = Start();
  Choose(*door, "V");
  See(*door, "OLD LINE 21");
  See(*door, "to Continue or (E) to Exit");
  EXPECT_FALSE(door->Shows("OLD LINE 22"));
  door->Send("e");
  See(*door, kContinue);
  door->Send("\r");
  Quit(*door);
  EXPECT_EQ(door->Text().find("OLD LINE 22"), std::string::npos);

  std::vector<Want> before;
  for (const auto& l : earlier) before.push_back(Is(l));
  ExpectLines("OVEND.LOG", before + Header(kSysop) +
                               std::vector<Want>{Is("SELECTED 'VIEW LOG FILE'."),
                                                 Is("SELECTED 'QUIT'."), NormalExitLine(kSysop)});
}

// A LOCAL session: the terminal is the sysop's console, the items come from
// OVEND.CFG in the working directory, and no drop file is read or written.
TEST_F(Session, LocalSessionAtTheConsole) {
  const std::string dropFile = bbs.Read("TRIBBS.SYS");
  auto door = Start({"LOCAL"});
  See(*door, "(I)....IMPORT NEW SIDS");  // the local user is the sysop
  See(*door, kMenuPrompt);
  door->Send("q");
  See(*door, "Returning");  // the renderer skips the blanks between the words
  ExpectExit(*door);

  const Caller local{.name = "SysOp"};
  ExpectLines("OVEND.LOG", Header(local) + std::vector<Want>{Is("SELECTED 'QUIT'."),
                                                             NormalExitLine(local)});
  EXPECT_EQ(bbs.Read("TRIBBS.SYS"), dropFile);
  ExpectFiles(DefaultFiles());
}

// --- Start-up and the line --------------------------------------------------

TEST_F(Session, MissingUserFileEndsAtStartUp) {
  bbs.Remove("BBS/USERS.DAT");
  auto door = Start();
  See(*door, "FILE ACCESS ERROR.BBS\\USERS.DAT. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.");
  ExpectExit(*door);
  EXPECT_EQ(door->Text().find(kMenuPrompt), std::string::npos);

  ExpectDropFile(caller, caller.level, 0);
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "BBS/USERS.DAT");
  std::erase(files, "OVEND.LOG");  // the log is not opened yet
  std::erase(files, "BBS/DISPLAY/SUBS.BBS");
  // File not found (53) at the user-file check.
  // Below it, which file and why.
  ExpectLines("LINTEL.ERR", {ErrorLine(53, 410), DetailLine("BBS\\USERS.DAT", "BBS/USERS.DAT",
                                                            "No such file or directory")});
  files.push_back("LINTEL.ERR");
  ExpectFiles(files);
}

// A telnet BBS hands the door its connected socket: the caller's option
// negotiations are taken out and not answered, CR NUL and CR LF are one
// Enter, and a byte 255 in the door's text goes out doubled.
TEST_F(Session, TelnetCallerOnASocket) {
  ConfigItems items = config;
  items.titles[0].first = "Ombral\xffTerminal";
  UseConfig(items);
  std::filesystem::create_directories(bbs.PathOf("BBS/DISPLAY"));
  auto door = std::make_unique<DoorProcess>(
      DoorOptions{.cwd = bbs.Path(), .args = {"OVEND.CFG", "/FD"}, .line = Line::kSocket});
  See(*door, kMenuPrompt);
  // DO ECHO, WILL SUPPRESS-GO-AHEAD, a terminal-type subnegotiation, then 1.
  door->Send("\xff\xfd\x01\xff\xfb\x03\xff\xfa\x18\x00VT100\xff\xf0" "1"s);
  See(*door, kContinue);
  door->Send("\r\0"s);
  Choose(*door, "3");
  See(*door, kContinue);
  door->Send("\r\n");
  See(*door, kContinue);
  door->Send("\r\n");
  EnterCode(*door, "4", "4711002");
  See(*door, "<1 or 2>");
  door->Send("2");
  See(*door, " 1   Ombral\xff\xffTerminal");
  See(*door, "ENTER SELECTION. <A> TO ABORT!");
  door->Send("A");
  Quit(*door);

  // Nothing was answered: the only 255s are the title's, doubled.
  const std::string& raw = door->Raw();
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\xff'), 2) << raw;
  ExpectLines("OVEND.LOG",
              Header(caller) + std::vector<Want>{Is(" SELECTED OPTION 'VEND INFO'."),
                                                 Is("SELECTED 'HOW IT WORKS'."),
                                                 Is("SELECTED 'ENTER $10.00 CODE'."),
                                                 Is("SELECTED 'QUIT'."), NormalExitLine(caller)});
  ExpectDropFile(caller, caller.level, 0);
  ExpectLines("ACT10.SID", {Is("4711002"), Is("4711003"), Is(" 815001 "), Is("4711004")});
  ExpectFiles(DefaultFiles());
}

// Hang-up and the signals a BBS ends a node with take the carrier-lost path:
// the drop file still goes back to the BBS, nothing else is touched.
struct LineLossCase {
  const char* name;
  int signal;  // 0: the line is dropped
};

OVEND_E2E_PRINTS_NAME(LineLossCase)

class LineLoss : public Session, public ::testing::WithParamInterface<LineLossCase> {};

TEST_P(LineLoss, InTheCodeFieldWritesTheDropFileBack) {
  auto door = Start();
  EnterCode(*door, "4", "471");
  See(*door, "471");  // echoed: the door is in the field
  if (GetParam().signal == 0) {
    door->HangUp();
  } else {
    door->Signal(GetParam().signal);
  }
  ExpectExit(*door);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'ENTER $10.00 CODE'."),
                                                             EndLine(caller, "CARRIER LOST.")});
  ExpectDropFile(caller, caller.level, 0);
  ExpectLines("ACT10.SID", {Is("4711002"), Is("4711003"), Is(" 815001 "), Is("4711004")});
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectFiles(DefaultFiles());
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLoss,
                         ::testing::Values(LineLossCase{"HangUp", 0},
                                           LineLossCase{"Sigterm", SIGTERM},
                                           LineLossCase{"Sighup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

class LineLossInALockWait : public Session,
                            public ::testing::WithParamInterface<LineLossCase> {};

// Another process (here the test) holds the lock a claim takes while the
// door waits for it: a hang-up, SIGTERM or SIGHUP ends the session at once,
// nothing is claimed, the drop file goes back, and the lock file stays where
// it was.
TEST_P(LineLossInALockWait, EndsTheSessionWhileItWaits) {
  auto door = Start();
  See(*door, kMenuPrompt);
  const int held =
      ::open(bbs.PathOf("ACT10.SID.JNL.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  door->Send("4");
  See(*door, "ENTER A VALID $10.00 CODE:");
  door->Send("4711002");
  See(*door, "<1 or 2>");
  door->Send("1");
  std::this_thread::sleep_for(300ms);  // the door is waiting for the lock now
  if (GetParam().signal == 0) {
    door->HangUp();
  } else {
    door->Signal(GetParam().signal);
  }
  ExpectExit(*door, 3s);
  ::close(held);
  // It never got past the lock to the claim.
  EXPECT_EQ(door->Text().find("Thank you!"), std::string::npos);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'ENTER $10.00 CODE'."),
                                                             Is("ENTERED A VALID $ 10.00 CODE.4711002"),
                                                             EndLine(caller, "CARRIER LOST.")});
  ExpectDropFile(caller, caller.level, 0);
  ExpectLines("ACT10.SID", {Is("4711002"), Is("4711003"), Is(" 815001 "), Is("4711004")});
  EXPECT_FALSE(bbs.Exists("ACT10.SID.JNL"));
  EXPECT_TRUE(bbs.Exists("ACT10.SID.JNL.LCK"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLossInALockWait,
                         ::testing::Values(LineLossCase{"HangUp", 0},
                                           LineLossCase{"Sigterm", SIGTERM},
                                           LineLossCase{"Sighup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller's terminal is raw while the door runs and as it was afterwards,
// however the door ends, and whether the host hands it over cooked or raw.
struct TerminalCase {
  const char* name;
  const char* act10;  // the $10.00 list: an empty one ends the session
  bool quits;
  const char* handed = "";  // stty's settings for the terminal before the door starts
};

OVEND_E2E_PRINTS_NAME(TerminalCase)

class TerminalMode : public Session, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalMode, RestoredAtTheEnd) {
  bbs.Write("ACT10.SID", GetParam().act10);
  std::filesystem::create_directories(bbs.PathOf("BBS/DISPLAY"));
  DoorProcess door({.cwd = bbs.Path(),
                    .args = {"-c",
                             (*GetParam().handed ? "stty " + std::string(GetParam().handed) + "; "
                                                 : std::string()) +
                                 "stty -g > stty.before; \"$0\" OVEND.CFG /FD;"
                                 " stty -g > stty.after; echo done",
                             OVEND_BINARY},
                    .binary = "/bin/sh"});
  Choose(door, "4");
  See(door, "ENTER A VALID $10.00 CODE:");
  door.Send("1234");
  See(door, "1234");
  door.Send("567");
  if (GetParam().quits) {
    See(door, "INVALID CODE!!");
    Choose(door, "Q");
  }
  See(door, "done");
  EXPECT_TRUE(door.WaitExit().has_value());
  // No echo by the terminal: the door echoes each key once.
  const std::string& text = door.Text();
  EXPECT_EQ(text.find("1234"), text.rfind("1234")) << text;
  EXPECT_NE(bbs.Read("stty.before"), "");
  EXPECT_EQ(bbs.Read("stty.after"), bbs.Read("stty.before"));
}

INSTANTIATE_TEST_SUITE_P(Exits, TerminalMode,
                         ::testing::Values(TerminalCase{"NormalExit", "7654321\r\n", true},
                                           TerminalCase{"NoCodesExit", "", false},
                                           TerminalCase{"HandedRaw", "7654321\r\n", true,
                                                        "raw -echo -echonl -iexten cs8 -parenb"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller without ANSI gets plain text only: not one escape sequence from
// the menu, the information screens, the prompts or a redemption.
TEST_F(Session, PlainTextCallerGetsNoEscapeSequences) {
  std::vector<std::string> lines = TribbsLines(caller);
  lines[5] = "N";
  bbs.Write("TRIBBS.SYS", CrLf(lines));
  auto door = Start();
  Choose(*door, "1");
  See(*door, kContinue);
  door->Send("\r");
  Choose(*door, "3");
  See(*door, kContinue);
  door->Send("\r");
  See(*door, kContinue);
  door->Send("\r");
  EnterCode(*door, "5", "2500017");
  See(*door, "Thank you! Your subscription will expire on 03/15/41!");
  EnterCode(*door, "4", "1111111");
  See(*door, "INVALID CODE!!");
  Quit(*door);
  EXPECT_EQ(door->Raw().find('\x1b'), std::string::npos) << door->Raw();
  EXPECT_NE(door->Raw().find('\f'), std::string::npos);  // the screen is cleared with a form feed

  lines[3] = "30";
  std::vector<std::string> got = SplitCrLf(bbs.Read("TRIBBS.SYS"));
  ASSERT_EQ(got.size(), 18u);
  got[6] = lines[6];  // minutes left: checked by the other sessions
  EXPECT_EQ(got, lines);
}

}  // namespace
}  // namespace ovend::e2e
