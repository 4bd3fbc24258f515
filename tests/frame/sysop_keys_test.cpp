// The sysop at the console: hot keys, chat, the shell and the display
// switch, driven through the test platform's scripted caller and keys.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/fake_platform.h"

namespace lintel {
namespace {

using testing::FakePlatform;
using testing::Key;
namespace keys = testing::keys;

// A remote TriBBS caller with 60 minutes left and security level 0, started
// the way the BBS starts the door.
struct Session {
  explicit Session(int hour = 9, int minute = 5, int second = 7) {
    p.SetTime(1994, 1, 31, hour, minute, second);
    p.WriteFile("OVEND.CFG", "TRIBBS.SYS\r\nTest BBS\r\nJoe\r\nSysop\r\n");
    p.WriteFile("TRIBBS.SYS",
                "5\r\nJane Caller\r\nSECRET\r\n0\r\nN\r\nY\r\n60\r\n555-1234\r\n"
                "Springfield\r\n01/01/70\r\n1\r\n1\r\n38400\r\n38400\r\n\r\nY\r\n"
                "Test BBS\r\nJoe Sysop\r\n");
    p.SetCommandTail("OVEND.CFG");
    f.session.doorTitle = "OMBRAL VEND FOR TRIBBS";
    f.session.doorVersion = "v4.5";
    f.session.inactivitySeconds = 240;
    DoorStartup(f);
    f.session.sysopFlag = " ";
  }

  // A field as the door asks for an answer; Enter ends it.
  FieldAnswer Answer() {
    InputFieldOptions o;
    o.maxLength = 20;
    o.echoFg = 14;
    return InputField(f, o);
  }

  // The sysop's Escape ends the chat at `at`; the caller then answers the
  // continue prompt and the interrupted field with Enter.
  void EndChatAndAnswer(double at) {
    p.SysopKey(at, keys::kEscape);
    p.CallerTypes(at + 1, "\r");
    p.CallerTypes(at + 2, "\r");
    Answer();
  }

  // One local key, as the field-input routine hands it to the table.
  bool Press(const std::string& key) {
    f.keyCode = KeyCode(key);
    return ApplySysopKey(f);
  }

  std::string Row(int row) const { return p.Row(row); }
  // Columns from..to (1-based, inclusive) of a local row.
  std::string Cols(int row, int from, int to) const {
    return p.Row(row).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  }

  FakePlatform p;
  Frame f{p};
};

// The caller's terminal: the bytes the caller received, interpreted.
LocalScreen CallerScreen(std::string_view bytes) {
  LocalScreen screen;
  screen.Write(bytes);
  return screen;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// --- Time and level ------------------------------------------------------------

struct ArrowCase {
  const char* name;
  std::vector<std::string> keys;
  int16_t timeAdjust;
  int32_t level;
  int col;             // where on row 25 the change shows
  std::string shown;
};

void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.name; }

class ArrowKeys : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowKeys, ChangeTheSessionAndShowAtOnce) {
  const ArrowCase& c = GetParam();
  Session s;
  ASSERT_EQ(s.Cols(25, 71, 73), " 60");
  for (const auto& key : c.keys) s.p.SysopKey(1, key);
  s.p.CallerTypes(2, "\r");
  const FieldAnswer answer = s.Answer();

  EXPECT_EQ(s.f.session.sysopTimeAdjust, c.timeAdjust);
  EXPECT_EQ(s.f.session.securityLevel, c.level);
  // No half-minute refresh happened between the keys and the Enter, so the
  // bar shows what the keys themselves drew.
  EXPECT_EQ(s.Cols(25, c.col, c.col + static_cast<int>(c.shown.size()) - 1), c.shown);
  EXPECT_EQ(answer.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ArrowKeys,
    ::testing::Values(
        ArrowCase{"ThreeUpGiveFifteenMinutes", {keys::kUp, keys::kUp, keys::kUp}, -15, 0, 71, " 75"},
        ArrowCase{"DownTakesFive", {keys::kDown}, 5, 0, 71, " 55"},
        ArrowCase{"LeftFromZeroGivesMinusOne", {keys::kLeft}, 0, -1, 15, "Sec(0)=-1 "},
        ArrowCase{"RightTwice", {keys::kRight, keys::kRight}, 0, 2, 15, "Sec(0)=2 "}),
    [](const auto& info) { return info.param.name; });

// A level the drop file gave beyond 32 bits is held at the largest one; the
// arrows stop at the ends of the range instead of wrapping round.
TEST(ArrowKeysAtTheEnds, LevelStaysInRange) {
  struct Case {
    int32_t level;
    std::string key;
    int32_t after;
  } cases[] = {
      {INT32_MAX, keys::kRight, INT32_MAX},
      {INT32_MIN, keys::kLeft, INT32_MIN},
      {INT32_MAX, keys::kLeft, INT32_MAX - 1},
  };
  for (const auto& c : cases) {
    Session s;
    s.f.session.securityLevel = c.level;
    s.Press(c.key);
    EXPECT_EQ(s.f.session.securityLevel, c.after) << c.level;
  }
}

// --- The sysop flag ------------------------------------------------------------

struct FlagCase {
  const char* name;
  DropFileKind kind;
  std::vector<std::string> keys;
  std::string flag;
  bool displayOn;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class SysopFlagKeys : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SysopFlagKeys, FlipForPcboardAndRedrawForEveryKind) {
  const FlagCase& c = GetParam();
  Session s;
  s.f.session.dropFileKind = c.kind;
  if (!c.displayOn) s.Press(keys::kF9);
  StatusLine(s.f);
  s.p.Screen().PutText(24, 1, "scribble", 0x07);

  for (const auto& key : c.keys) EXPECT_FALSE(s.Press(key));

  EXPECT_EQ(s.f.session.sysopFlag, c.flag);
  if (c.displayOn) {
    EXPECT_EQ(s.Cols(24, 1, 8), "1 (38400") << "the status line is redrawn";
    if (c.kind == kPcboardSys || c.kind == kUsersSys) {
      EXPECT_EQ(s.p.Screen().At(24, 74).ch, static_cast<uint8_t>(c.flag[0]));
    }
  } else {
    EXPECT_EQ(s.Cols(24, 1, 8), "scribble") << "nothing is drawn while the display is off";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SysopFlagKeys,
    ::testing::Values(
        FlagCase{"PcboardAltX", kPcboardSys, {keys::kAltX}, "X", true},
        FlagCase{"PcboardAltXTwice", kPcboardSys, {keys::kAltX, keys::kAltX}, " ", true},
        FlagCase{"PcboardAltNAfterAltX", kPcboardSys, {keys::kAltX, keys::kAltN}, "N", true},
        FlagCase{"PcboardAltNTwice", kPcboardSys, {keys::kAltN, keys::kAltN}, " ", true},
        FlagCase{"UsersSysAltN", kUsersSys, {keys::kAltN}, "N", true},
        FlagCase{"DoorSysAltX", kDoorSys, {keys::kAltX}, " ", true},
        FlagCase{"DoorSysAltN", kDoorSys, {keys::kAltN}, " ", true},
        FlagCase{"PcboardAltXDisplayOff", kPcboardSys, {keys::kAltX}, "X", false}),
    [](const auto& info) { return info.param.name; });

// --- The toggles and the help bar ------------------------------------------------

struct ToggleCase {
  const char* name;
  std::string key;
  bool DoorSession::*flag;
  int markCol;
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class ToggleKeys : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleKeys, FlipAndShowTheHelpBarWithTheNewMark) {
  const ToggleCase& c = GetParam();
  Session s;
  ASSERT_FALSE(s.f.session.*c.flag);

  s.Press(c.key);
  EXPECT_TRUE(s.f.session.*c.flag);
  EXPECT_TRUE(s.f.helpShown);
  EXPECT_EQ(s.Cols(25, 1, 11), "  F3=Print[");
  EXPECT_EQ(s.Cols(25, c.markCol, c.markCol), "Y");

  // Pressed again while the help bar is up: the bar stays, the mark flips.
  s.Press(c.key);
  EXPECT_FALSE(s.f.session.*c.flag);
  EXPECT_TRUE(s.f.helpShown);
  EXPECT_EQ(s.Cols(25, c.markCol, c.markCol), "N");

  // Home goes back to the status bar.
  s.Press(keys::kHome);
  EXPECT_FALSE(s.f.helpShown);
  EXPECT_EQ(s.Cols(25, 60, 68), "HOME=Help");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ToggleKeys,
    ::testing::Values(ToggleCase{"F3Printer", keys::kF3, &DoorSession::printerOn, 12},
                      ToggleCase{"F4PageBell", keys::kF4, &DoorSession::pageBellOn, 24},
                      ToggleCase{"F7CallerAlarm", keys::kF7, &DoorSession::callerAlarmOn, 47}),
    [](const auto& info) { return info.param.name; });

TEST(SysopKeys, HomeSwitchesToTheHelpBarAndBack) {
  Session s;
  s.Press(keys::kHome);
  EXPECT_TRUE(s.f.helpShown);
  EXPECT_EQ(s.Cols(25, 1, 11), "  F3=Print[");
  s.Press(keys::kHome);
  EXPECT_FALSE(s.f.helpShown);
  EXPECT_EQ(s.Cols(25, 60, 68), "HOME=Help");
}

// --- Keys without a sysop meaning ----------------------------------------------

TEST(SysopKeys, KeysTheTableDoesNotHoldDoNothing) {
  Session s;
  const std::vector<std::string> others = {Key(0x3B), Key(0x3C), Key(0x40), Key(0x49),
                                           Key(0x1E), Key(0x00), keys::kEscape, "A", "\r"};
  const auto cells = s.p.Screen().Cells();
  const DoorSession before = s.f.session;
  s.p.TakeSent();
  for (const auto& key : others) {
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(key.back())));
    EXPECT_FALSE(s.Press(key));
  }
  EXPECT_EQ(s.f.session.sysopTimeAdjust, before.sysopTimeAdjust);
  EXPECT_EQ(s.f.session.securityLevel, before.securityLevel);
  EXPECT_EQ(s.f.session.sysopFlag, before.sysopFlag);
  EXPECT_EQ(s.f.session.localDisplayOn, before.localDisplayOn);
  EXPECT_FALSE(s.f.chatActive);
  EXPECT_EQ(s.p.shellRuns, 0);
  EXPECT_EQ(s.p.sent, "");
  EXPECT_TRUE(s.p.Screen().Cells() == cells);
}

TEST(SysopKeys, EscapeOutsideAChatDoesNotEndTheField) {
  Session s;
  s.p.CallerTypes(1, "ab");
  s.p.SysopKey(2, keys::kEscape);
  s.p.CallerTypes(3, "c\r");
  const FieldAnswer answer = s.Answer();
  EXPECT_EQ(answer.Text(), "abc");
}

TEST(SysopKeys, TheCallerCannotSendSysopKeys) {
  Session s;
  // The bytes of F5, F10, F8 and Escape as the local keyboard gives them.
  s.p.CallerTypes(1, std::string("\0?\0D\0B\x1b", 7));
  s.p.CallerTypes(2, "ok\r");
  const FieldAnswer answer = s.Answer();
  // They arrive as plain characters, typed into the field.
  EXPECT_EQ(answer.Text(), "?DBok");
  EXPECT_EQ(s.p.shellRuns, 0);
  EXPECT_FALSE(s.f.chatActive);
  EXPECT_EQ(s.p.sent.find("Sysop"), std::string::npos);
  EXPECT_TRUE(s.p.portOpen);
}

// --- Dropping the caller ---------------------------------------------------------

TEST(SysopKeys, F8EndsTheSessionWithTheFarewell) {
  Session s;
  s.p.SysopKey(1, keys::kLeft);
  s.p.SysopKey(2, keys::kF8);
  s.p.CallerTypes(3, "\r");
  EXPECT_THROW(s.Answer(), DoorExit);

  EXPECT_NE(s.p.sent.find("Thank you for using "), std::string::npos);
  EXPECT_NE(s.p.sent.find("reloads."), std::string::npos);
  EXPECT_FALSE(s.p.portOpen);
  // The lowered level reaches the BBS.
  EXPECT_NE(s.p.ReadFile("TRIBBS.SYS").find("SECRET\r\n-1\r\n"), std::string::npos);
}

// --- The local display switch ------------------------------------------------------

TEST(SysopKeys, F9SwitchesTheLocalDisplayOffAndOn) {
  Session s;
  ShowText(s.f, "Before", {.row = 5, .col = 1});

  s.Press(keys::kF9);
  EXPECT_FALSE(s.f.session.localDisplayOn);
  EXPECT_FALSE(s.p.Screen().CursorShown());
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << row;

  // The caller's output goes on; nothing shows locally.
  s.p.TakeSent();
  ShowText(s.f, "Hidden", {.row = 6, .col = 1});
  EXPECT_NE(s.p.sent.find("Hidden"), std::string::npos);
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << row;

  s.Press(keys::kF9);
  EXPECT_TRUE(s.f.session.localDisplayOn);
  EXPECT_TRUE(s.p.Screen().CursorShown());
  EXPECT_EQ(s.p.Screen().WindowTop(), 1);
  EXPECT_EQ(s.p.Screen().WindowBottom(), 23);
  EXPECT_NE(s.Row(24).find("Jane Caller"), std::string::npos);
  EXPECT_NE(s.Row(25).find("HOME=Help"), std::string::npos);
  // What was on the screen does not come back.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << row;
}

// --- Chat ------------------------------------------------------------------------

struct ChatCase {
  const char* name;
  int hour, minute, second;  // clock at the start
  double escapeAt;           // F10 comes at 1
  int16_t timeAdjust;
  const char* started;
  const char* ended;
};

void PrintTo(const ChatCase& c, std::ostream* os) { *os << c.name; }

class ChatLength : public ::testing::TestWithParam<ChatCase> {};

TEST_P(ChatLength, IsGivenBackToTheCaller) {
  const ChatCase& c = GetParam();
  Session s(c.hour, c.minute, c.second);
  s.p.CallerTypes(0.5, "ab");
  s.p.SysopKey(1, keys::kF10);
  s.p.CallerTypes(2, "hello sysop\r");
  // Both sides keep typing, so the inactivity watch stays quiet.
  for (double at = 100; at < c.escapeAt; at += 100) s.p.SysopTypes(at, "x");
  s.p.SysopKey(c.escapeAt, keys::kEscape);
  s.p.CallerTypes(c.escapeAt + 2, "\r");  // the continue prompt
  s.p.CallerTypes(c.escapeAt + 3, "c\r");
  const FieldAnswer answer = s.Answer();

  EXPECT_EQ(s.f.session.sysopTimeAdjust, c.timeAdjust);
  // The minutes in the door are given back: the caller has as much left as
  // at the start.
  EXPECT_EQ(s.f.session.minutesLeft, 60);
  EXPECT_FALSE(s.f.chatActive);
  EXPECT_EQ(answer.Text(), "abc");
  EXPECT_NE(s.p.sent.find(std::string("Sysop CHAT active at ") + c.started), std::string::npos);
  EXPECT_NE(s.p.sent.find(std::string("Sysop CHAT ended at ") + c.ended), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Chat, ChatLength,
    ::testing::Values(ChatCase{"SevenMinutes", 9, 5, 7, 421, -7, "09:05", "09:12"},
                      ChatCase{"WithinOneMinute", 9, 5, 7, 40, 0, "09:05", "09:05"},
                      ChatCase{"AcrossMidnight", 23, 58, 30, 241, -4, "23:58", "00:02"}),
    [](const auto& info) { return info.param.name; });

TEST(Chat, OnlyTheSysopsEscapeEndsItAndF10IsIgnoredInside) {
  Session s;
  s.p.SysopKey(1, keys::kF10);
  s.p.CallerTypes(2, "\x1b");
  s.p.CallerTypes(3, "still here");
  s.p.SysopKey(4, keys::kF10);
  s.p.CallerTypes(5, " yes\r");
  s.EndChatAndAnswer(6);

  const std::string& sent = s.p.sent;
  EXPECT_EQ(Count(sent, "Sysop CHAT active at "), 1u);
  const size_t end = sent.find("Sysop CHAT ended at ");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(Count(sent, "Sysop CHAT ended at "), 1u);
  // The caller's whole line was typed into the chat before it ended.
  const LocalScreen caller = CallerScreen(std::string_view(sent).substr(0, end));
  EXPECT_EQ(caller.RowText(3).substr(0, 15), "still here yes ");
  EXPECT_FALSE(s.f.chatActive);
}

TEST(Chat, ALongLineWrapsAtTheWord) {
  Session s;
  // Seven words of ten characters, then a word that reaches column 80.
  std::string line;
  for (char w = 'A'; w <= 'G'; ++w) line += std::string("abcdefgh") + w + " ";
  s.p.SysopKey(1, keys::kF10);
  s.p.CallerTypes(2, line + "wrappings go on");
  s.EndChatAndAnswer(3);

  const std::string& sent = s.p.sent;
  const size_t end = sent.find("Sysop CHAT ended at ");
  ASSERT_NE(end, std::string::npos);
  const LocalScreen caller = CallerScreen(std::string_view(sent).substr(0, end));
  EXPECT_EQ(caller.RowText(3), line + std::string(10, ' '));
  EXPECT_EQ(caller.RowText(4).substr(0, 15), "wrappings go on");
}

TEST(Chat, WithTheDisplayOffLeavesItOffAndTheLocalScreenEmpty) {
  Session s;
  s.Press(keys::kF9);
  ASSERT_FALSE(s.f.session.localDisplayOn);
  s.p.SysopKey(1, keys::kF10);
  s.p.CallerTypes(2, "hi\r");
  s.EndChatAndAnswer(3);

  EXPECT_NE(s.p.sent.find("Sysop CHAT ended at "), std::string::npos);
  EXPECT_FALSE(s.f.session.localDisplayOn);
  EXPECT_FALSE(s.f.chatActive);
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << row;
}

// The continue prompt's "no line end" belongs to its own field: a chat the
// sysop starts while the door waits there still ends every chat line.
TEST(Chat, StartedAtAContinuePromptEndsEachChatLine) {
  Session s;
  s.f.session.ansiOn = false;
  s.p.SysopKey(1, keys::kF10);
  s.p.CallerTypes(2, "one\r");
  s.p.CallerTypes(3, "two\r");
  s.p.SysopKey(4, keys::kEscape);
  s.p.CallerTypes(5, "\r");  // the chat's own continue prompt
  s.p.CallerTypes(6, "\r");  // the interrupted one
  s.p.TakeSent();
  ContinuePrompt(s.f);

  EXPECT_NE(s.p.sent.find("one\r\ntwo\r\n"), std::string::npos) << s.p.sent;
  EXPECT_FALSE(s.f.noNewlineOnce);
}

TEST(Chat, F8InsideTheChatEndsTheSession) {
  Session s;
  s.p.SysopKey(1, keys::kF10);
  s.p.SysopKey(2, keys::kF8);
  EXPECT_THROW(s.Answer(), DoorExit);
  EXPECT_NE(s.p.sent.find("Thank you for using "), std::string::npos);
  EXPECT_FALSE(s.p.portOpen);
}

// --- The repaint -----------------------------------------------------------------

TEST(Repaint, AfterChatTheCallerSeesRowsOneToTwentyThreeInTheirColours) {
  Session s;
  s.f.session.colorOn = true;
  ClearScreen(s.f);
  ShowText(s.f, "Main menu", {.fg = 14, .bg = 1, .row = 1, .col = 1});
  ShowText(s.f, "blinking", {.fg = 12, .bg = 0, .blink = true, .row = 5, .col = 30});
  ShowText(s.f, "dim blink", {.fg = 3, .bg = 4, .blink = true, .row = 9, .col = 2});
  ShowText(s.f, "dim", {.fg = 3, .bg = 4, .row = 12, .col = 40});
  ShowText(s.f, "the last cell", {.fg = 10, .bg = 2, .row = 23, .col = 68});
  s.f.curRow = 7;
  s.f.curCol = 11;
  s.f.lastAnswer = "typed";
  const auto before = s.p.Screen().Cells();

  s.p.SysopKey(1, keys::kEscape);
  s.p.CallerTypes(2, "\r");
  ChatMode(s.f);

  const LocalScreen caller = CallerScreen(s.p.sent);
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& was = before[static_cast<size_t>((row - 1) * kScreenCols + col - 1)];
      ASSERT_EQ(caller.At(row, col), was) << "caller, row " << row << " col " << col;
      ASSERT_EQ(s.p.Screen().At(row, col), was) << "local, row " << row << " col " << col;
    }
  }
  EXPECT_EQ(s.f.curRow, 7);
  EXPECT_EQ(s.f.curCol, 11);
  EXPECT_EQ(s.f.lastAnswer, "typed");
  EXPECT_EQ(caller.CursorRow(), 7);
  EXPECT_EQ(caller.CursorCol(), 11);
  EXPECT_EQ(s.p.Screen().CursorRow(), 7);
  EXPECT_EQ(s.p.Screen().CursorCol(), 11);
}

TEST(Repaint, SendsNeitherTheStatusBarNorMoreThanTwentyThreeRows) {
  Session s;
  s.f.session.colorOn = true;
  SavedScreen saved{};
  for (size_t i = 0; i < saved.size(); ++i)
    saved[i] = static_cast<uint16_t>(('a' + i / kScreenCols % 26) | (0x1E << 8));
  s.p.TakeSent();
  RepaintScreen(s.f, saved);
  const std::string sent = s.p.TakeSent();
  const LocalScreen caller = CallerScreen(sent);
  EXPECT_EQ(caller.RowText(1), std::string(80, 'a'));
  EXPECT_EQ(caller.RowText(23), std::string(80, 'w'));
  EXPECT_EQ(caller.At(23, 80).attr, 0x1E);
  EXPECT_EQ(sent.find('x'), std::string::npos) << "row 24 is not sent";
  EXPECT_EQ(Count(sent, "\r\n"), 22u);
}

// Every change of colour shows the run before it, even when that run is
// empty (two changes in a row, a change in the last cell of row 23): an ANSI
// caller then gets a position and colour with no text, so the cursor
// sequence of that cell comes twice.
TEST(Repaint, AnEmptyRunIsStillShownBeforeAChange) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> coloured;  // (row, col) cells in another colour
    std::string position;
    size_t times;
  } cases[] = {
      {"two changes in a row", {{1, 2}}, "\x1b[1;3f", 2},
      {"the last cell", {{23, 80}}, "\x1b[23;80f", 2},
      {"a run between two changes", {{1, 2}, {1, 3}}, "\x1b[1;4f", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    SavedScreen saved{};
    saved.fill(static_cast<uint16_t>(' ' | (0x07 << 8)));
    for (auto [row, col] : c.coloured)
      saved[static_cast<size_t>((row - 1) * kScreenCols + col - 1)] =
          static_cast<uint16_t>('x' | (0x0C << 8));
    s.p.TakeSent();
    RepaintScreen(s.f, saved);
    EXPECT_EQ(Count(s.p.TakeSent(), c.position), c.times);
  }
}

TEST(Repaint, APlainTextCallerGetsTheTextWithoutSequences) {
  Session s;
  s.f.session.ansiOn = false;
  SavedScreen saved{};
  saved.fill(static_cast<uint16_t>(' ' | (0x07 << 8)));
  saved[0] = static_cast<uint16_t>('M' | (0x1E << 8));
  saved[kScreenCols + 1] = static_cast<uint16_t>('x' | (0x8C << 8));  // blinking
  s.p.TakeSent();
  RepaintScreen(s.f, saved);
  const std::string sent = s.p.TakeSent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos);
  EXPECT_EQ(sent.substr(0, 2), "\fM");
  EXPECT_EQ(sent.substr(2 + 79, 5), "\r\n x ");
}

// --- The shell -------------------------------------------------------------------

TEST(Shell, ReturnsToTheFieldWithItsTextAndTheInactivityClockReset) {
  Session s;
  std::string callerSawBeforeShell;
  bool localClearedForShell = false;
  s.p.shell = [&] {
    callerSawBeforeShell = s.p.sent;
    localClearedForShell = s.p.Screen().WindowBottom() == kScreenRows &&
                           s.Row(1) == std::string(80, ' ') && s.Row(25) == std::string(80, ' ');
    s.p.DelayUnits(300);  // the sysop is away for about five minutes
    return true;
  };
  s.p.CallerTypes(0.5, "ab");
  s.p.SysopKey(1, keys::kF5);
  // The caller answers the prompt nearly four minutes after the sysop is back:
  // idle time counts from the return, not from the F5.
  s.p.CallerTypes(1 + 297 + 230, "\r");
  s.p.CallerTypes(1 + 297 + 232, "c\r");
  const FieldAnswer answer = s.Answer();

  EXPECT_EQ(s.p.shellRuns, 1);
  EXPECT_TRUE(localClearedForShell);
  EXPECT_NE(callerSawBeforeShell.find("Sysop has exited to DOS ..."), std::string::npos);
  EXPECT_NE(s.p.sent.find("I'm back. Thanks for waiting!"), std::string::npos);
  EXPECT_EQ(answer.Text(), "abc");
  // The shell's time is not credited, unlike chat.
  EXPECT_EQ(s.f.session.sysopTimeAdjust, 0);
}

// A field with a time-out that the sysop interrupts for longer than the
// time-out goes on where it was: the time away does not run it out.
TEST(Shell, AndChatDoNotRunOutTheInterruptedFieldsTimeOut) {
  struct Case {
    const char* name;
    std::string key;
  } cases[] = {{"shell", keys::kF5}, {"chat", keys::kF10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.p.shell = [&] {
      s.p.DelayUnits(300);
      return true;
    };
    s.p.CallerTypes(0.5, "12");
    s.p.SysopKey(100, c.key);
    if (c.key == keys::kF10) s.p.SysopKey(300, keys::kEscape);  // a chat of 200 seconds
    s.p.CallerTypes(420, "\r");  // the continue prompt
    s.p.CallerTypes(450, "3\r");
    InputFieldOptions o{.maxLength = 7, .timeoutSeconds = 240, .autoAccept = true};
    const FieldAnswer answer = InputField(s.f, o);
    EXPECT_EQ(answer.Text(), "123");
  }
}

TEST(Shell, ThatCannotStartGoesToTheErrorReport) {
  Session s;
  s.p.shell = [] { return false; };
  s.p.SysopKey(1, keys::kF5);
  s.p.CallerTypes(2, "\r");
  EXPECT_THROW(s.Answer(), DoorExit);
  EXPECT_EQ(s.p.shellRuns, 1);
  EXPECT_NE(s.p.ReadFile("LINTEL.ERR").find("Lintel: ERROR #  68  in Line 1400  ON "),
            std::string::npos);
}

}  // namespace
}  // namespace lintel
