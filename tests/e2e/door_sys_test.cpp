// A BBS that writes DOOR.SYS: the expiry date comes from the drop file's
// own date line, goes back there in its own form and into the user file.
#include <gtest/gtest.h>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

std::vector<std::string> DoorSysLines(std::string_view expiry) {
  return {// lines 1 to 10
          "COM1:", "38400", "8", "1", "115200", "Y", "N", "N", "N", "Dana Whitfield",
          // 11 to 20
          "Ombral Point, OR", "555-0199", "555-0198", "TRUSTNO1", "10", "42", "12-01-26", "3600",
          "60", "GR",
          // 21 to 30: line 25 is the expiry date
          "24", "N", "1,2,3", "1", std::string(expiry), "2", "Z", "5", "7", "0",
          // 31 to 40
          "1024", "04/12/71", "C:\\BBS\\", "C:\\BBS\\", "Ray Morland", "Dana", "04:00", "Y", "Y",
          "Y",
          // 41 to 52
          "7", "0", "12-01-26", "13:05", "09:00", "100", "0", "10", "20", "likes doors", "3", "17"};
}

struct DoorSysCase {
  const char* name;
  const char* expiryLine;  // line 25 as the BBS wrote it
  const char* userFileDate;
  std::string newExpiry;
};

OVEND_E2E_PRINTS_NAME(DoorSysCase)

class DoorSys : public DoorTest, public ::testing::WithParamInterface<DoorSysCase> {};

TEST_P(DoorSys, SubscriptionMovesTheDropFilesDate) {
  const DoorSysCase& c = GetParam();
  ConfigItems items = config;
  items.dropFile = "DOOR.SYS";
  UseConfig(items);
  bbs.Remove("TRIBBS.SYS");
  const std::vector<std::string> lines = DoorSysLines(c.expiryLine);
  bbs.Write("DOOR.SYS", CrLf(lines));
  users = WithExpiry(users, 2, c.userFileDate);
  bbs.Write("BBS/USERS.DAT", users);

  auto door = Start();
  EnterCode(*door, "4", "4711002");
  See(*door, "<1 or 2>");
  door->Send("1");
  See(*door, "Thank you! Your subscription will expire on " + c.newExpiry + "!");
  Quit(*door);

  // Only the level, the time left (seconds and minutes, which agree) and
  // the date change.
  std::vector<std::string> want = lines;
  want[14] = "20";
  want[24] = c.newExpiry;
  std::vector<std::string> got = SplitCrLf(bbs.Read("DOOR.SYS"));
  ASSERT_EQ(got.size(), 52u);
  ExpectMinutesLeft(got[18], 60, 15);
  want[18] = got[18];
  want[17] = std::to_string(std::stoi(got[18]) * 60);
  EXPECT_EQ(got, want);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), WithExpiry(users, 2, c.newExpiry));
  ExpectLines("USED10.TXT", {Is("4711002")});

  std::vector<std::string> files = DefaultFiles();
  std::erase(files, "TRIBBS.SYS");
  files.insert(files.end(), {"DOOR.SYS", "OVEND.SUB", "OVEND.SAL", "USED10.TXT"});
  ExpectFiles(files);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DoorSys,
    ::testing::Values(
        // The later of the drop file's date and the user file's counts.
        DoorSysCase{"FromTheDropFilesDate", "03/15/41", "03/15/40", "06/15/41"},
        DoorSysCase{"FromTheUserFilesDate", "03/15/39", "03/15/40", "06/15/40"},
        // The BBSes' fixed "never expires" starts from today.
        DoorSysCase{"NeverExpiresStartsToday", "12/31/99", "01/31/90", TodayPlusMonths(3)},
        DoorSysCase{"PastDateStartsToday", "01/31/90", "01/31/90", TodayPlusMonths(3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovend::e2e
