// The door's lists, log and bulletin as the sysop may leave them: something
// that is no file in a list's place, and files whose last line has no end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

const Caller kSysop{.record = 1, .name = "Ray Morland", .level = 100, .minutes = 120};

std::string AccessMessage(std::string_view file) {
  return "FILE ACCESS ERROR." + std::string(file) +
         ". PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
}

// What stands in the list's place.
enum class NoFile { kFifo, kDevZero };

struct RoleCase {
  const char* name;
  const char* file;         // in the BBS directory
  bool sysop;
  std::vector<std::string> steps;  // menu key, then (prompt, answer) pairs
  bool atStartUp;           // the door ends before the menu (the kit's error report)
  int location;             // the error report's location then
  bool written = false;     // the door writes it: a link there is refused as a link
};

OVEND_E2E_PRINTS_NAME(RoleCase)

class NoFileInItsPlace : public DoorTest,
                         public ::testing::WithParamInterface<std::tuple<RoleCase, NoFile>> {};

// A FIFO is never waited on (it would block the door and every node that
// waits for the list's lock), /dev/zero never read into memory, neither is
// taken for an empty list: the session ends at once through the file-access
// exit that names the file (or, for the log and the bulletin at start-up,
// through the error report), the drop file goes back, and nothing is
// granted, taken or lost.
TEST_P(NoFileInItsPlace, EndsTheSessionSayingWhatItIs) {
  const auto& [role, kind] = GetParam();
  if (role.sysop) UseCaller(kSysop);
  const Caller who = role.sysop ? kSysop : caller;
  const std::string act10 = bbs.Read("ACT10.SID"), act25 = bbs.Read("ACT25.SID");
  const std::string keys = bbs.Read("TOOLBOX.LST");
  const std::string path = bbs.PathOf(role.file);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  if (kind == NoFile::kFifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    std::filesystem::create_symlink("/dev/zero", path);
  }

  auto door = Start();
  if (role.atStartUp) {
    ExpectExit(*door);
    const auto errors = SplitCrLf(bbs.Read("LINTEL.ERR"));
    // The error's line, and below it the file and what it is.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find(" -> " + bbs.PathOf(role.file) + ": "), std::string::npos) << errors[1];
    EXPECT_NE(errors[0].find("ERROR #  75  in Line " + std::to_string(role.location) + " "),
              std::string::npos)
        << errors[0];
  } else {
    Choose(*door, role.steps[0]);
    for (size_t i = 1; i + 1 < role.steps.size(); i += 2) {
      See(*door, role.steps[i]);
      door->Send(role.steps[i + 1]);
    }
    See(*door, AccessMessage(role.file));
    ExpectExit(*door);
    const auto log = LogLines(bbs);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], AccessMessage(role.file));
    const std::string said = kind == NoFile::kFifo ? "is a FIFO, not a regular file"
                             : role.written ? "is a symbolic link; the door writes no file through a link"
                                            : "is a character device, not a regular file";
    EXPECT_EQ(log.back().rfind("    " + std::string(role.file) + " -> ", 0), 0u) << log.back();
    EXPECT_NE(log.back().find(said), std::string::npos) << log.back();
    ExpectDropFile(who, who.level, 0);
  }
  EXPECT_EQ(door->Text().find("Thank you!"), std::string::npos);
  EXPECT_EQ(door->Text().find("Here is your key code."), std::string::npos);
  const std::string file = role.file;
  if (file != "ACT10.SID") {
    EXPECT_EQ(bbs.Read("ACT10.SID"), act10);
  }
  if (file != "ACT25.SID") {
    EXPECT_EQ(bbs.Read("ACT25.SID"), act25);
  }
  if (file != "TOOLBOX.LST") {
    EXPECT_EQ(bbs.Read("TOOLBOX.LST"), keys);
  }
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  // The entry is left as it was.
  const auto status = std::filesystem::symlink_status(path);
  EXPECT_EQ(status.type(), kind == NoFile::kFifo ? std::filesystem::file_type::fifo
                                                 : std::filesystem::file_type::symlink);
}

const std::vector<std::string> kTwentyFive = {"5", "ENTER A VALID $25.00 CODE:", "2500018"};
const std::vector<std::string> kTenForAKey = {"4", "ENTER A VALID $10.00 CODE:", "4711004",
                                              "<1 or 2>", "2",
                                              "ENTER SELECTION. <A> TO ABORT!", "2"};

INSTANTIATE_TEST_SUITE_P(
    Roles, NoFileInItsPlace,
    ::testing::Combine(
        ::testing::Values(RoleCase{"ActiveList", "ACT25.SID", false, kTwentyFive, false, 0},
                          RoleCase{"UsedList", "USED25.TXT", false, kTwentyFive, false, 0, true},
                          RoleCase{"Import", "GENSID.25", true, {"I"}, false, 0},
                          RoleCase{"KeyList", "TOOLBOX.LST", false, kTenForAKey, false, 0},
                          RoleCase{"KeysHandedOut", "TOOLBOX.USD", false, kTenForAKey, false, 0, true},
                          RoleCase{"Log", "OVEND.LOG", false, {}, true, 430},
                          RoleCase{"Bulletin", "BBS/DISPLAY/SUBS.BBS", false, {}, true, 420}),
        ::testing::Values(NoFile::kFifo, NoFile::kDevZero)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == NoFile::kFifo ? "Fifo" : "DevZero");
    });

// The used list, the handed-out keys, the log and the bulletin all end in
// a line without its line end (an editor, a crash of another program): each
// new record starts on a line of its own and the old last line keeps its
// bytes.
TEST_F(DoorTest, AppendsAfterALastLineWithoutItsEnd) {
  bbs.Write("USED25.TXT", "2400000");
  bbs.Write("TOOLBOX.USD", "TBX-0000   555-0100   Old Caller");
  bbs.Write("OVEND.LOG", "SYSOP NOTE");
  bbs.Write("BBS/DISPLAY/SUBS.BBS", "WELCOME");
  auto door = Start();
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on ");
  TakeKey(*door, "4711004", "2");
  See(*door, "Here is your key code. TBX-0001 Write this down NOW!!!");
  See(*door, kMenuPrompt, 20s);
  door->Send("Q");
  ExpectExit(*door);

  ExpectLines("USED25.TXT", {Is("2400000"), Is("2500018")});
  ExpectLines("USED10.TXT", {Is("4711004")});
  ExpectLines("TOOLBOX.USD", {Is("TBX-0000   555-0100   Old Caller"),
                              Is("TBX-0001   555-0199   Dana Whitfield")});
  const auto log = LogLines(bbs);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "SYSOP NOTE");
  EXPECT_EQ(log[1], std::string(24, '*'));
  const auto bulletin = SplitCrLf(bbs.Read("BBS/DISPLAY/SUBS.BBS"));
  ASSERT_EQ(bulletin.size(), 4u);
  EXPECT_EQ(bulletin[0], "WELCOME");
  EXPECT_EQ(bulletin[1].rfind("Dana Whitfield ENTERED A VALID $25.00 SID ON ", 0), 0u);
  EXPECT_EQ(bulletin[2], "REGISTERED Sysop's Toolbox, Deluxe");
  EXPECT_EQ(bulletin[3].rfind("Dana Whitfield ENTERED A VALID $10.00 SID ON ", 0), 0u);
}

// A list holding a line of 50 MB (a file pasted into it by mistake): the
// code after it is still found and claimed, and the long line keeps its
// bytes. (What it costs is the benchmarks' to measure.)
TEST_F(DoorTest, AListWithALineOf50MbStillRedeems) {
  const std::string huge(50u << 20, '7');
  bbs.Write("ACT25.SID", "2500017\r\n" + huge + "\r\n2500018\r\n");
  auto door = Start();
  EnterCode(*door, "5", "2500018");
  See(*door, "Thank you! Your subscription will expire on ", 30s);
  Quit(*door);
  EXPECT_TRUE(bbs.Read("ACT25.SID") == "2500017\r\n" + huge + "\r\n")
      << "the list's other lines changed";
  ExpectLines("USED25.TXT", {Is("2500018")});
}

}  // namespace
}  // namespace ovend::e2e
