// What bad files get from the real door: the messages and exits the door
// has for them, nothing lost, never a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

class BadInput : public DoorTest {};

TEST_F(BadInput, ConfigurationEndingEarlyIsReportedAndNothingIsTouched) {
  bbs.Write("OVEND.CFG", CrLf({"TRIBBS.SYS", "Ombral Point BBS", "Ray", "Morland", "SUBS", "20",
                               "30"}));
  const std::string dropFile = bbs.Read("TRIBBS.SYS");
  auto door = Start();
  ExpectExit(*door);

  // Input past end (62) while the door's items are read; the report is the
  // sysop's, nothing goes to the caller.
  EXPECT_EQ(door->Raw(), "");
  ExpectLines("LINTEL.ERR", {Like(Is("Lintel: ERROR #  62  in Line 400  ON ").pattern + Today() +
                                  " AT " + kTime)});
  // The report hands the caller back to the BBS: the drop file as it was, but
  // for the minutes left, which lose one when the clock passed a minute while
  // the report waited.
  std::vector<std::string> before = SplitCrLf(dropFile), after = SplitCrLf(bbs.Read("TRIBBS.SYS"));
  ASSERT_EQ(after.size(), before.size());
  const int minutes = std::stoi(before[6]);
  EXPECT_THAT(after[6], ::testing::AnyOf(std::to_string(minutes), std::to_string(minutes - 1)));
  after[6] = before[6];
  EXPECT_EQ(after, before);
  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "OVEND.LOG");
  std::erase(files, "BBS/DISPLAY/SUBS.BBS");
  files.push_back("LINTEL.ERR");
  ExpectFiles(files);
}

TEST_F(BadInput, TheDropFileIsReadAndNamedAsTheSysopWroteIt) {
  // The caller's drop file in folders written in small letters; beside them
  // folders whose names differ only in case, with another caller's file.
  ConfigItems items = config;
  items.dropFile = "Nodes\\node1\\tribbs.sys";
  UseConfig(items);
  Caller other = caller;
  other.name = "Someone Else";
  bbs.Write("Nodes/node1/tribbs.sys", CrLf(TribbsLines(caller)));
  bbs.Write("NODES/NODE1/TRIBBS.SYS", CrLf(TribbsLines(other)));
  bbs.Remove("TRIBBS.SYS");
  {
    auto door = Start();
    Quit(*door);
    ExpectExit(*door);
  }
  EXPECT_NE(bbs.Read("OVEND.LOG").find(caller.name + " ENTERED DOOR"), std::string::npos);
  EXPECT_EQ(bbs.Read("OVEND.LOG").find(other.name), std::string::npos);
  EXPECT_EQ(bbs.Read("NODES/NODE1/TRIBBS.SYS"), CrLf(TribbsLines(other)));
  ExpectDropFile(caller, caller.level, 0, "Nodes/node1/tribbs.sys");

  // A drop file that is not there is named as written.
  items.dropFile = "Nodes\\node2\\tribbs.sys";
  UseConfig(items);
  bbs.Write("Nodes/node2/other.txt", "");
  {
    auto door = Start();
    ExpectExit(*door, 20s);
  }
  EXPECT_NE(bbs.Read("LINTEL.ERR").find("    Nodes\\node2\\tribbs.sys -> " +
                                        bbs.PathOf("Nodes/node2/tribbs.sys") +
                                        ": No such file or directory"),
            std::string::npos)
      << bbs.Read("LINTEL.ERR");
}

TEST_F(BadInput, MessyCodeListStillRedeemsAndKeepsEveryOtherLine) {
  const std::string longLine(100000, '7');
  const std::string withNul("12\0" "34567", 8);
  // An empty line, letters, a very long number, a NUL byte, and the code on
  // a last line without a line end.
  bbs.Write("ACT10.SID", "\r\nABCDEFG\r\n" + longLine + "\r\n" + withNul + "\r\n4711002\r\n4711005");
  auto door = Start();
  EnterCode(*door, "4", "4711005");
  See(*door, "<1 or 2>");
  door->Send("1");
  See(*door, "Thank you! Your subscription will expire on 06/15/40!");
  Quit(*door);

  EXPECT_EQ(bbs.Read("ACT10.SID"), CrLf({"", "ABCDEFG", longLine, withNul, "4711002"}));
  ExpectLines("USED10.TXT", {Is("4711005")});
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{
                                                Is("SELECTED 'ENTER $10.00 CODE'."),
                                                Is("ENTERED A VALID $ 10.00 CODE.4711005"),
                                                GrantedLine("A SUBSCRIPTION", "10", "4711005"),
                                                Is("SELECTED 'QUIT'."), NormalExitLine(caller)});
  ExpectDropFile(caller, 20, 15);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), WithExpiry(users, 2, "06/15/40"));
  std::vector<std::string> files = DefaultFiles();
  files.insert(files.end(), {"USED10.TXT", "OVEND.SUB", "OVEND.SAL"});
  ExpectFiles(files);
}

// A user record the door cannot write: the session ends through the
// file-access exit before the code is claimed, so the code stays active.
struct RecordCase {
  const char* name;
  int record;
};

OVEND_E2E_PRINTS_NAME(RecordCase)

class UserRecord : public DoorTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(UserRecord, FileAccessExitKeepsTheCode) {
  Caller c = caller;
  c.record = GetParam().record;
  UseCaller(c);
  const std::string act10 = bbs.Read("ACT10.SID");
  auto door = Start();
  EnterCode(*door, "4", "4711002");
  See(*door, "<1 or 2>");
  door->Send("1");
  const std::string message =
      "FILE ACCESS ERROR.BBS\\USERS.DAT. PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
  See(*door, message);
  ExpectExit(*door);
  EXPECT_EQ(door->Text().find("Thank you!"), std::string::npos);

  ExpectLines("OVEND.LOG", Header(c) + std::vector<Want>{Is("SELECTED 'ENTER $10.00 CODE'."),
                                                          Is("ENTERED A VALID $ 10.00 CODE.4711002"),
                                                          ExitWithMessageLine(c), Is(message),
                                                          Like(R"(    BBS\\USERS\.DAT( -> .*)?: .*record.*)")});
  // Bad record number (63) at the user file's step.
  ExpectLines("LINTEL.ERR",
              {ErrorLine(63, 470), Like(R"(    BBS\\USERS\.DAT( -> .*)?: .*record.*)")});
  EXPECT_EQ(bbs.Read("ACT10.SID"), act10);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectLines("BBS/DISPLAY/SUBS.BBS", {});
  ExpectDropFile(c, c.level, 0);
  std::vector<std::string> files = DefaultFiles();
  files.push_back("LINTEL.ERR");
  ExpectFiles(files);
}

INSTANTIATE_TEST_SUITE_P(Records, UserRecord,
                         ::testing::Values(RecordCase{"Zero", 0}, RecordCase{"BeyondTheFile", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovend::e2e
