// The sysop's terminal beside the caller's line (OVEND_CONSOLE in FOSSIL
// mode): it mirrors the session, its keys act on the caller, and the
// caller's bytes never act as the sysop's keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

class SysopConsole : public DoorTest {};

TEST_F(SysopConsole, MirrorsTheSessionAndItsKeysActOnTheCaller) {
  std::filesystem::create_directories(bbs.PathOf("BBS/DISPLAY"));
  DoorProcess door({.cwd = bbs.Path(), .args = {"OVEND.CFG", "/FD"}, .console = true});
  See(door, kMenuPrompt);
  ASSERT_TRUE(door.ConsoleExpect("VEND SUBSCRIPTION DOOR")) << door.ConsoleText();
  ASSERT_TRUE(door.ConsoleExpect("Dana Whitfield")) << door.ConsoleText();  // the status bar

  // The caller sends the sequence of the sysop's F8 key: it is no key here.
  door.Send("1");  // the prompt is already there
  See(door, kContinue);
  door.Send("\x1b[19~");
  door.Send("\r");
  See(door, kMenuPrompt);

  // The sysop gives three levels and five minutes, then drops the caller.
  door.ConsoleSend("\x1b[C");
  door.ConsoleSend("\x1b[C");
  door.ConsoleSend("\x1b[C");
  door.ConsoleSend("\x1b[A");
  door.ConsoleSend("\x1b[19~");
  See(door, "Thank you for using OMBRAL VEND FOR TRIBBS");
  See(door, "Please wait while Ombral Point BBS reloads.");
  ExpectExit(door);

  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is(" SELECTED OPTION 'VEND INFO'."),
                                                             EndLine(caller, "DROPPED BY THE SYSOP (F8).")});
  ExpectDropFile(caller, caller.level + 3, 5);
  EXPECT_EQ(bbs.Read("BBS/USERS.DAT"), users);
  ExpectFiles(DefaultFiles());
}

}  // namespace
}  // namespace ovend::e2e
