// Grants that reach a BBS which reads no drop file back: the grant command,
// NONE as the user-file directory, the ledger across sessions, and the log
// line of every way a session ends.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

class Grants : public DoorTest {
 protected:
  std::unique_ptr<DoorProcess> StartWith(std::vector<std::pair<std::string, std::string>> env) {
    std::filesystem::create_directories(bbs.PathOf("BBS/DISPLAY"));
    return std::make_unique<DoorProcess>(
        DoorOptions{.cwd = bbs.Path(), .args = {"OVEND.CFG", "/FD"}, .env = std::move(env)});
  }

  // A script in the BBS directory, executable.
  std::string Script(std::string_view name, std::string_view body) {
    bbs.Write(name, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(bbs.PathOf(name).c_str(), 0755);
    return bbs.PathOf(name);
  }

  // DOOR.SYS as a host writes it that knows no expiry: line 25 always
  // 01/01/99; the caller is record 2.
  void UseDoorSys(std::string_view name) {
    std::vector<std::string> lines(52, "");
    const std::vector<std::string> head = {
        "COM1:", "38400", "8", "1", "115200", "Y", "N", "N", "N", std::string(name),
        "Ombral Point, OR", "555-0199", "555-0198", "X", "10", "42", "12-01-26", "3600", "60",
        "GR", "24", "N", "", "", "01/01/99", "2"};
    for (size_t i = 0; i < head.size(); ++i) lines[i] = head[i];
    bbs.Write("DOOR.SYS", CrLf(lines));
  }

  // The door with samples/grant-enigma.sh as its grant command, and a
  // stand-in for ENiGMA½'s node that records its arguments in enigma/CALLS
  // and answers "user info" with the user id `id` (a shell word).
  std::unique_ptr<DoorProcess> StartWithSampleEnigma(std::string_view id) {
    Script("enigma/bin/node",
           "printf '%s|' \"$@\" >> \"$ENIGMA/CALLS\"; echo >> \"$ENIGMA/CALLS\"\n"
           "[ \"$3\" = info ] && echo \"ID           : " + std::string(id) + "\"; exit 0");
    bbs.Write("enigma/oputil.js", "");
    const std::string sample = std::string(OVEND_SOURCE_DIR) + "/samples/grant-enigma.sh";
    return StartWith({{"OVEND_GRANT_COMMAND", sample},
                      {"ENIGMA", bbs.PathOf("enigma")},
                      {"PATH", bbs.PathOf("enigma/bin") + ":/usr/bin:/bin"}});
  }

  void WithoutUserFile(std::string_view dropFile) {
    ConfigItems items = config;
    items.dropFile = std::string(dropFile);
    items.userDir = "none";
    UseConfig(items);
    bbs.Remove("BBS/USERS.DAT");
  }

  // "2,Dana Whitfield,yyyy-mm-dd,30,<stamp>" for an expiry mm/dd/yy.
  static std::string LedgerPattern(const std::string& name, const std::string& mmddyy) {
    return Is("2," + name + ",20" + mmddyy.substr(6, 2) + "-" + mmddyy.substr(0, 2) + "-" +
              mmddyy.substr(3, 2) + ",30,")
               .pattern +
           R"(\d{4}-\d\d-\d\d )" + kTime;
  }
};

struct CommandCase {
  const char* name;
  const char* body;  // the script after its first line
  std::vector<Want> logged;  // the log lines after the valid-code line
};

OVEND_E2E_PRINTS_NAME(CommandCase)

class GrantCommand : public Grants, public ::testing::WithParamInterface<CommandCase> {};

// The command gets the grant as its arguments, without a shell, once the
// drop file already holds the new level; whatever the command does, the
// caller keeps the grant and the door goes on.
TEST_P(GrantCommand, RunsAfterTheGrantAndItsOutcomeIsLogged) {
  const CommandCase& c = GetParam();
  std::string program = Script("grant.sh", c.body ? c.body : "exit 0");
  if (!c.body) ::chmod(program.c_str(), 0644);
  auto door = StartWith({{"OVEND_GRANT_COMMAND", program}});
  EnterCode(*door, "5", "2500018");
  const std::string expiry = "03/15/41";  // a year after the user file's 03/15/40
  See(*door, "Thank you! Your subscription will expire on " + expiry + "!");
  See(*door, kMenuPrompt, 20s);  // after the command (at most 10 s) and the pause
  door->Send("Q");
  ExpectExit(*door);

  EXPECT_EQ(door->Text().find("out:"), std::string::npos);  // nothing reached the caller
  const std::string byHand = "APPLY BY HAND (GRANT COMMAND FAILED): SUBSCRIPTION, USER RECORD 2, "
                             "NAME Dana Whitfield, LEVEL 30, EXPIRES 2041-03-15, CODE 2500018";
  std::vector<Want> log = Header(caller);
  log.push_back(Is("SELECTED 'ENTER $25.00 CODE'."));
  log.push_back(Is("ENTERED A VALID $ 25.00 CODE.2500018"));
  log.push_back(GrantedLine("A SUBSCRIPTION", "25", "2500018"));
  for (Want w : c.logged) {
    if (w.pattern == "BY HAND") w = Is(byHand);
    log.push_back(w);
  }
  log.push_back(Is("SELECTED 'QUIT'."));
  log.push_back(NormalExitLine(caller));
  ExpectLines("OVEND.LOG", log);
  ExpectDropFile(caller, 30, 30);
  ExpectLines("USED25.TXT", {Is("2500018")});
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), WithExpiry(users, 2, expiry));
}

const std::string kHead = "GRANT COMMAND " + std::string("\\S+/grant\\.sh");

INSTANTIATE_TEST_SUITE_P(
    Outcomes, GrantCommand,
    ::testing::Values(
        // Each argument on a line of its own, then the drop file's level line.
        CommandCase{"Arguments",
                    R"sh(for a in "$@"; do echo "out: $a"; done; echo "out: level $(sed -n 4p TRIBBS.SYS)")sh",
                    {Is("GRANT COMMAND OUTPUT: out: subscription"), Is("GRANT COMMAND OUTPUT: out: 25"),
                     Is("GRANT COMMAND OUTPUT: out: 2"),
                     Is("GRANT COMMAND OUTPUT: out: Dana Whitfield"),
                     Is("GRANT COMMAND OUTPUT: out: 30"), Is("GRANT COMMAND OUTPUT: out: 12"),
                     Is("GRANT COMMAND OUTPUT: out: 2041-03-15"),
                     Is("GRANT COMMAND OUTPUT: out: known"), Is("GRANT COMMAND OUTPUT: out: 30"),
                     // No title for a subscription, and TRIBBS.SYS has no alias.
                     Is("GRANT COMMAND OUTPUT: out: "), Is("GRANT COMMAND OUTPUT: out: "),
                     Is("GRANT COMMAND OUTPUT: out: level 30"),
                     Like(kHead + " EXITED WITH STATUS 0")}},
        CommandCase{"Fails", "echo 'out: no such user' >&2; exit 3",
                    {Is("GRANT COMMAND OUTPUT: out: no such user"),
                     Like(kHead + " EXITED WITH STATUS 3"), Want{"BY HAND"}}},
        CommandCase{"TimesOut", "echo 'out: waiting'; exec sleep 60",
                    {Is("GRANT COMMAND OUTPUT: out: waiting"),
                     Like(kHead + " TOOK LONGER THAN 10 SECONDS AND WAS KILLED"), Want{"BY HAND"}}},
        CommandCase{"NotExecutable", nullptr,
                    {Like(kHead + " COULD NOT BE STARTED: Permission denied"), Want{"BY HAND"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Grants, MissingCommandLosesNothing) {
  auto door = StartWith({{"OVEND_GRANT_COMMAND", bbs.PathOf("no/such/grant.sh")}});
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on 03/15/41!");
  Quit(*door);
  std::vector<std::string> log = LogLines(bbs);
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(log[log.size() - 4].find("COULD NOT BE STARTED: No such file or directory"),
            std::string::npos);
  EXPECT_EQ(log[log.size() - 3].rfind("APPLY BY HAND (GRANT COMMAND FAILED): ", 0), 0u);
  ExpectDropFile(caller, 30, 30);
}

// A BBS without a USERS.DAT: nothing is written there, and the expiry starts
// from the drop file's date (none in TRIBBS.SYS: today).
TEST_F(Grants, NoneAsTheUserFileDirectory) {
  WithoutUserFile("TRIBBS.SYS");
  auto door = Start();
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on " + TodayPlusMonths(12) + "!");
  Quit(*door);
  ExpectDropFile(caller, 30, 30);
  ExpectLines("OVEND.SUB", {Like(LedgerPattern(caller.name, TodayPlusMonths(12)))});
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "BBS/USERS.DAT");
  files.insert(files.end(), {"USED25.TXT", "OVEND.SUB", "OVEND.SAL"});
  ExpectFiles(files);
}

// Under a host that hands every caller 01/01/99 and reads nothing back, the
// second code extends the first: the ledger remembers it.
TEST_F(Grants, SecondCodeExtendsTheFirstThroughTheLedger) {
  WithoutUserFile("DOOR.SYS");
  bbs.Remove("TRIBBS.SYS");
  for (const auto& [code, expiry] : {std::pair{"2500017", TodayPlusMonths(12)},
                                     std::pair{"2500018", TodayPlusMonths(24)}}) {
    UseDoorSys(caller.name);  // the host writes the drop file anew
    auto door = Start();
    EnterCode(*door, "5", code);
    See(*door, "Thank you! Your subscription will expire on " + expiry + "!");
    Quit(*door);
  }
  ExpectLines("OVEND.SUB", {Like(LedgerPattern(caller.name, TodayPlusMonths(24)))});
}

// The same record under another name is another person: their line is not
// used and stays.
TEST_F(Grants, LedgerLineOfAnotherNameIsNotUsed) {
  WithoutUserFile("DOOR.SYS");
  bbs.Remove("TRIBBS.SYS");
  const std::string stranger = "2,Someone Else,2044-01-01,50,2026-01-01 10:00:00";
  bbs.Write("OVEND.SUB", CrLf({stranger}));
  UseDoorSys(caller.name);
  auto door = Start();
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on " + TodayPlusMonths(12) + "!");
  Quit(*door);
  ExpectLines("OVEND.SUB", {Is(stranger), Like(LedgerPattern(caller.name, TodayPlusMonths(12)))});
}

// Every way a session ends leaves its line in the log: here the time used
// up; a hang-up, the signals and the sysop's F8 in their own tests.
TEST_F(Grants, TimeUsedUpEndsWithItsLine) {
  caller.minutes = 1;
  UseCaller(caller);
  auto door = Start();
  See(*door, "Sorry, but your time has expired!");
  ExpectExit(*door);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{EndLine(caller, "TIME USED UP.")});
}

// The sample grant command for ENiGMA½, run by the door: ENiGMA½'s own
// oputil.js (here a stand-in) is asked for the caller by record, never by
// name, and that record joins the subscribers' group; a key changes
// nothing. The real oputil is exercised by scripts/hosts-test.sh.
TEST_F(Grants, SampleEnigmaGrantCommandCallsOputil) {
  auto door = StartWithSampleEnigma("$4");
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on 03/15/41!");
  TakeKey(*door, "4711002", "1");
  See(*door, "Write this down NOW!!!");
  Quit(*door);
  EXPECT_EQ(bbs.Read("enigma/CALLS"),
            "oputil.js|user|info|2|\noputil.js|user|group|2|+subscribers|\n");
  const std::vector<std::string> log = LogLines(bbs);
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("APPLY BY HAND");
  }));  // no grant failed
}

// A user whose name is the caller's record number is what oputil finds
// first: the sample sees another user id answer, changes nothing, and the
// grant is left to the sysop.
TEST_F(Grants, SampleEnigmaGrantCommandRefusesAnotherUsersId) {
  auto door = StartWithSampleEnigma("7");
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on 03/15/41!");
  Quit(*door);
  EXPECT_EQ(bbs.Read("enigma/CALLS"), "oputil.js|user|info|2|\n");
  const std::vector<std::string> log = LogLines(bbs);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("APPLY BY HAND (GRANT COMMAND FAILED)");
  }));
}

}  // namespace
}  // namespace ovend::e2e
