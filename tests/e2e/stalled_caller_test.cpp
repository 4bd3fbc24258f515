// A caller whose connection stops taking bytes while the door sends.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

// "What you get" is a 4 MB ANSI animation and the caller's end takes
// nothing more once the menu is on the screen: after a minute without
// progress the send gives up as at a lost carrier, the session ends the
// usual way and the drop file goes back to the BBS.
TEST_F(DoorTest, CallerWhoStopsReadingDuringALargeFileIsLost) {
  std::string art;
  for (int i = 0; art.size() < (4u << 20); ++i)
    art += "\x1b[1;3" + std::to_string(i % 8) + "m\x1b[A" + std::string(72, '#') + "\r\n";
  bbs.Write("access.txt", art);
  auto door = Start();
  See(*door, kMenuPrompt);
  door->StopReading();
  door->Send("2");
  const auto status = door->WaitExit(150s);
  ASSERT_TRUE(status.has_value()) << "the door was still waiting on the caller";
  EXPECT_EQ(*status, 0);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'WHAT YOU GET'."),
                                                            EndLine(caller, "CARRIER LOST.")});
  ExpectDropFile(caller, caller.level, 0);
  EXPECT_FALSE(std::filesystem::exists(bbs.PathOf("LINTEL.ERR")));
}

}  // namespace
}  // namespace ovend::e2e
