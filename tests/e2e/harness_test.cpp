// The pty harness itself, driven with a shell instead of the door, so a
// fault in the harness is not mistaken for one in the door.
#include <gtest/gtest.h>

#include "e2e/bbs_fixture.h"
#include "e2e/door_process.h"

namespace ovend::e2e {
namespace {

TEST(VisibleText, RemovesWhatATerminalDoesNotShow) {
  struct Case {
    std::vector<std::string> chunks;
    std::string want;
  };
  const Case cases[] = {
      {{"\x1b[2J\x1b[1;1HMENU"}, "MENU"},
      {{"\x1b[1;35;40mVEND\x1b[0m"}, "VEND"},
      {{"ab\x1b[", "1;3", "1mcd"}, "abcd"},  // a sequence split across reads
      {{std::string("line\0\r\n", 7)}, "line\r\n"},
      {{"\x1b" "7saved\x1b" "8"}, "saved"},
      {{"bell\a\b!"}, "bell!"},
      {{"\x1b(Bset\x1b[>0c\x1b[2 q!"}, "set!"},  // escape sequences of three bytes and more
      {{"\x1b]0;title\x07X"}, "X"},                  // a window title
      {{"\x1b[1", "2\x18X"}, "X"},                   // CAN drops a sequence
      {{"\x1bPq#0;1!1", "4~\x07-\x1b\\X"}, "X"},     // a device's payload
  };
  for (const Case& c : cases) {
    VisibleText v;
    for (const auto& chunk : c.chunks) v.Feed(chunk);
    EXPECT_EQ(v.Text(), c.want);
  }
}

// The reference terminal and the comparison: the same screen for what both
// models draw alike (colours, positions, code-page 437), a difference where
// the kit's console model follows the PC's ANSI driver and a VT does not.
TEST(ReferenceTerminal, ComparesTheKitsScreenRowByRow) {
  const struct {
    std::string bytes;
    bool same;
  } cases[] = {
      {"\x1b[5;10f\x1b[1;36;44mHi\x1b[0m \x1b[5;33;40mthere", true},
      {"\x1b[1;37;41m\x1b[2J\x1b[H\xb0\xdb\xc9\xcd\xbb\x1b[0m\r\nnext", true},
      {"\x1b[24;1H" + std::string(3, '\n') + "bottom\x1b[1;1Htop", true},  // scrolling
      {"\x1b[1;78Habcdef", true},  // the wrap at the last column
      {"ab\x1b[2Jc", false},        // the PC's driver homes the cursor on a clear
      {"\x1b[7mreverse", false},    // no reverse video in a PC attribute
      {"\x1b[2;2Hx\x1b[1;5;31my", true},
      // Strings and cancelled sequences, which both consume alike.
      {"\x1b]0;title\x07X\x1b]2;other\x1b\\Y", true},
      {"\x1b[1;2\x18X\x1b[3\x1aY", true},
      {"\x1bPq#0;2;0;0;0#1!14~-\x1b\\X\x1bP1$qm\x1b\\Y", true},
      {"\x1b[2\r\x1b[5CX", true},  // a control inside a sequence is run
      {"\x1bOAx", true},            // a single shift shifts the one character after it
  };
  for (const auto& c : cases) {
    lintel::LocalScreen kit;
    kit.SetWindow(1, kCallerRows);
    ReferenceTerminal reference(kCallerRows, lintel::kScreenCols);
    kit.Write(c.bytes);
    reference.Write(c.bytes);
    EXPECT_EQ(ScreenDifferences(kit, reference).empty(), c.same)
        << testing::PrintToString(c.bytes) << "\n" << ScreenDifferences(kit, reference);
  }
}

DoorOptions Shell(const TempDir& dir, std::string script) {
  return {.cwd = dir.Path(), .args = {"-c", std::move(script)}, .env = {{"GREETING", "hello"}},
          .binary = "/bin/sh"};
}

TEST(DoorProcess, PlaysTheCallerOverAPty) {
  TempDir dir;
  // The child sees a terminal, its working directory and its environment,
  // and reads what the test types.
  DoorProcess p(Shell(dir, "stty raw -echo; test -t 0 && echo tty; pwd; echo $GREETING;"
                           " printf 'PROMPT:'; read -r line; echo \"got<$line>\"; exit 3"));
  ASSERT_TRUE(p.Expect("tty")) << p.Tail();
  ASSERT_TRUE(p.Expect(dir.Path())) << p.Tail();
  ASSERT_TRUE(p.Expect("hello")) << p.Tail();
  ASSERT_TRUE(p.Expect("PROMPT:")) << p.Tail();
  p.Send("12345\n");  // raw mode: no CR to LF translation
  EXPECT_EQ(p.ExpectOneOf({"nothing", "got<12345>"}), 1) << p.Tail();
  EXPECT_EQ(p.WaitExit(), std::optional<int>(3));
}

TEST(DoorProcess, TextWaitedForOnceIsNotFoundAgain) {
  TempDir dir;
  DoorProcess p(Shell(dir, "echo MENU; echo MENU; echo END"));
  EXPECT_TRUE(p.Expect("MENU"));
  EXPECT_TRUE(p.Expect("MENU"));
  EXPECT_FALSE(p.Expect("MENU", 2s));  // the line closes at the end
  EXPECT_EQ(p.WaitExit(), std::optional<int>(0));
}

TEST(DoorProcess, HangUpReachesTheChild) {
  TempDir dir;
  DoorProcess p(Shell(dir, "trap 'echo gone > hup.txt; exit 0' HUP; echo ready; while :; do read -r x; done"));
  ASSERT_TRUE(p.Expect("ready")) << p.Tail();
  p.HangUp();
  EXPECT_TRUE(p.WaitExit().has_value());
  EXPECT_EQ(dir.Read("hup.txt"), "gone\n");
}

}  // namespace
}  // namespace ovend::e2e
