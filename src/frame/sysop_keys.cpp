// The sysop at the local console: the hot-key table that the field-input
// routine applies to every local key, the chat with the caller, the shell,
// the local display switch and the repaint of the caller's screen that
// follows chat and shell.
//
// Only keys from the sysop's own keyboard reach this table; nothing the
// caller sends is ever looked up here. With no sysop terminal no local key
// arrives at all, so none of this can run.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"
#include "text/keys.h"

namespace lintel {

using namespace frame_detail;

namespace {

// The clock as chat shows and counts it: "hh:mm" and minutes since midnight,
// read once so that both tell the same minute.
struct ClockMinute {
  std::string hhmm;
  int minute = 0;
};

ClockMinute ReadClock(Frame& f) {
  const DateTime now = f.platform.Now();
  return {HourMinuteText(now), MinuteOfDay(now)};
}

// The local window, colour and cursor in one step.
void LocalFrame(Frame& f, int top, int bottom, int row, int col, bool cursorShown) {
  LocalScreen& screen = f.platform.Screen();
  screen.SetWindow(top, bottom);
  screen.GotoXY(row, col);
  screen.ShowCursor(cursorShown);
}

// What the interrupted field had, so chat and shell can give it back.
struct Interrupted {
  SavedScreen screen{};
  int16_t row = 1;
  int16_t col = 1;
  std::string lastAnswer;
};

Interrupted Interrupt(Frame& f) {
  Interrupted was;
  was.screen = SaveScreen(f);
  was.row = f.curRow;
  was.col = f.curCol;
  was.lastAnswer = f.lastAnswer;
  return was;
}

// The caller's screen rebuilt from the copy, the cursor back where the field
// was and the field's text given back.
void Resume(Frame& f, const Interrupted& was) {
  RepaintScreen(f, was.screen);
  f.curRow = was.row;
  f.curCol = was.col;
  ShowText(f, std::string_view(), {.fg = 15, .bg = 0, .row = f.curRow, .col = f.curCol});
  f.lastAnswer = was.lastAnswer;
}

// --- The small actions behind the keys -------------------------------------

void AdjustTime(Frame& f, int16_t minutes) {
  f.session.sysopTimeAdjust = static_cast<int16_t>(f.session.sysopTimeAdjust + minutes);
  StatusLine(f);
}

// The level stops at the ends of its range (a drop file may give the
// largest one for a level it wrote beyond 32 bits).
void AdjustLevel(Frame& f, int32_t by) {
  int32_t& level = f.session.securityLevel;
  if (__builtin_add_overflow(level, by, &level)) level = by < 0 ? INT32_MIN : INT32_MAX;
  StatusLine(f);
}

// The help bar is drawn afresh so that it shows the flag's new mark.
void FlipToggle(Frame& f, bool& flag) {
  flag = !flag;
  f.helpShown = false;
  ToggleHelpLine(f);
}

// PCBoard keeps a one-letter sysop flag; the other kinds have none, but the
// status line is redrawn for every kind.
void FlipSysopFlag(Frame& f, const char* letter) {
  DoorSession& s = f.session;
  if (IsPcboardKind(s.dropFileKind))
    s.sysopFlag = s.sysopFlag == letter ? " " : letter;
  if (s.localDisplayOn) StatusLine(f);
}

// F9: the local display on or off. Switched on, the status bar area is
// blanked and the status line drawn; what was on the screen does not come
// back. Switched off, the local screen is cleared and stays empty while the
// caller's output goes on.
void SwitchLocalDisplay(Frame& f) {
  LocalScreen& screen = f.platform.Screen();
  DoorSession& s = f.session;
  if (!s.localDisplayOn) {
    s.localDisplayOn = true;
    LocalFrame(f, 1, kScreenRows, 24, 1, true);
    const auto barAttr = static_cast<uint8_t>(MakeAttribute(0, 7));
    const std::string blanks(kScreenCols, ' ');
    screen.PutText(24, 1, blanks, barAttr);
    screen.PutText(25, 1, blanks, barAttr);
    screen.SetColor(7, 0);
    LocalFrame(f, 1, 23, 1, 1, true);
    StatusLine(f);
  } else {
    s.localDisplayOn = false;
    screen.SetColor(7, 0);
    LocalFrame(f, 1, kScreenRows, 1, 1, false);
    screen.ClearWindow();
  }
}

// --- The key table -----------------------------------------------------------
// Each handler returns true when the field must end at once.

bool MoreTime(Frame& f) { AdjustTime(f, -5); return false; }
bool LessTime(Frame& f) { AdjustTime(f, 5); return false; }
bool LevelDown(Frame& f) { AdjustLevel(f, -1); return false; }
bool LevelUp(Frame& f) { AdjustLevel(f, 1); return false; }
bool HelpBar(Frame& f) { ToggleHelpLine(f); return false; }
bool PrinterToggle(Frame& f) { FlipToggle(f, f.session.printerOn); return false; }
bool PageBellToggle(Frame& f) { FlipToggle(f, f.session.pageBellOn); return false; }
bool Shell(Frame& f) { DosShell(f); return false; }
bool CallerAlarmToggle(Frame& f) { FlipToggle(f, f.session.callerAlarmOn); return false; }
bool DropCaller(Frame& f) {
  SessionEnd(f, SessionEndMode::kFarewell, SessionEndCause::kSysopDropped);
}
bool LocalDisplay(Frame& f) { SwitchLocalDisplay(f); return false; }
bool Chat(Frame& f) {
  if (!f.chatActive) ChatMode(f);
  return false;
}
bool SysopFlagX(Frame& f) { FlipSysopFlag(f, "X"); return false; }
bool SysopFlagN(Frame& f) { FlipSysopFlag(f, "N"); return false; }
// Escape ends the current chat line, and with it the chat; outside a chat it
// is no sysop key.
bool EndChatLine(Frame& f) { return f.chatActive; }

struct SysopKey {
  int16_t code;
  bool (*handler)(Frame&);
};

constexpr std::array kSysopKeys{
    SysopKey{ExtendedKeyCode(scan::kUp), MoreTime},
    SysopKey{ExtendedKeyCode(scan::kDown), LessTime},
    SysopKey{ExtendedKeyCode(scan::kLeft), LevelDown},
    SysopKey{ExtendedKeyCode(scan::kRight), LevelUp},
    SysopKey{ExtendedKeyCode(scan::kHome), HelpBar},
    SysopKey{ExtendedKeyCode(scan::kF3), PrinterToggle},
    SysopKey{ExtendedKeyCode(scan::kF4), PageBellToggle},
    SysopKey{ExtendedKeyCode(scan::kF5), Shell},
    SysopKey{ExtendedKeyCode(scan::kF7), CallerAlarmToggle},
    SysopKey{ExtendedKeyCode(scan::kF8), DropCaller},
    SysopKey{ExtendedKeyCode(scan::kF9), LocalDisplay},
    SysopKey{ExtendedKeyCode(scan::kF10), Chat},
    SysopKey{ExtendedKeyCode(scan::kAltX), SysopFlagX},
    SysopKey{ExtendedKeyCode(scan::kAltN), SysopFlagN},
    SysopKey{kEscapeKeyCode, EndChatLine},
};

}  // namespace

bool ApplySysopKey(Frame& f) {
  const auto* key = std::find_if(kSysopKeys.begin(), kSysopKeys.end(),
                                 [&](const SysopKey& k) { return k.code == f.keyCode; });
  return key != kSysopKeys.end() && key->handler(f);
}

void ChatMode(Frame& f) {
  FrameGuarded(f, [&] {
    DoorSession& s = f.session;
    const bool displayWasOn = s.localDisplayOn;
    s.localDisplayOn = true;
    const Interrupted was = Interrupt(f);

    ClearScreen(f);
    const ClockMinute start = ReadClock(f);
    ShowText(f, "Sysop CHAT active at " + start.hhmm, {.fg = 15, .bg = 0, .lineEnd = true});

    f.chatActive = true;
    f.curRow = 3;
    f.curCol = 1;
    // One chat line per field; both sides type into it, the sysop's Escape
    // ends the chat.
    const InputFieldOptions chatLine{.maxLength = 0,
                                     .timeoutSeconds = 0,
                                     .echoFg = 10,
                                     .echoBg = 0,
                                     .autoAccept = true,
                                     .prompt = "",
                                     .promptFg = 11,
                                     .promptBg = 0,
                                     .promptRow = 0,
                                     .promptCol = 0,
                                     .echoOn = true};
    for (bool ended = false; !ended;) {
      f.platform.Screen().GotoXY(f.curRow, f.curCol);
      ended = InputField(f, chatLine).end == FieldAnswer::End::kChatEnded;
      f.platform.Screen().GotoXY(f.curRow, f.curCol);
    }
    f.lastAnswer.clear();
    NewLines(f, 2);
    const ClockMinute end = ReadClock(f);
    ShowText(f, "Sysop CHAT ended at " + end.hhmm, {.fg = 15, .bg = 0, .lineEnd = true});

    // Time in chat is not charged to the caller. A chat across midnight
    // counts its real length rather than a negative one.
    const auto chatMinutes = static_cast<int>(MinutesBetween(start.minute, end.minute));
    s.sysopTimeAdjust = static_cast<int16_t>(s.sysopTimeAdjust - chatMinutes);
    StatusLine(f);

    f.chatActive = false;
    s.localDisplayOn = displayWasOn;
    if (!s.localDisplayOn) {
      LocalScreen& screen = f.platform.Screen();
      screen.SetColor(7, 0);
      screen.SetWindow(1, kScreenRows);
      screen.ClearWindow();
    }
    ContinuePrompt(f);
    Resume(f, was);
  });
}

void DosShell(Frame& f) {
  FrameGuarded(f, [&] {
    const Interrupted was = Interrupt(f);

    NewLines(f, 1);
    ShowText(f, "Sysop has exited to DOS ...", {.fg = 12, .bg = 0, .lineEnd = true});
    NewLines(f, 1);

    LocalScreen& screen = f.platform.Screen();
    screen.SetWindow(1, kScreenRows);
    screen.ClearWindow();
    if (!f.platform.RunShell()) throw DoorError(err::kDeviceUnavailable, loc::kSysopShell);
    screen.ClearWindow();
    // The time away is not the caller's inactivity.
    f.lastKeyTime = SecondsSinceMidnight(f);

    ClearScreen(f);
    NewLines(f, 2);
    ShowText(f, "I'm back. Thanks for waiting!",
             {.fg = 11, .bg = 0, .lineEnd = true, .centre = true});
    ContinuePrompt(f);
    Resume(f, was);
  });
}

void RepaintScreen(Frame& f, const SavedScreen& saved) {
  FrameGuarded(f, [&] {
    ClearScreen(f);

    struct Colours {
      int fg = 7, bg = 0;
      bool blink = false;
      bool operator==(const Colours&) const = default;
    };
    auto show = [&](const std::string& text, const Colours& c, bool lineEnd) {
      ShowText(f, std::string_view(text),
               {.fg = static_cast<int16_t>(c.fg),
                .bg = static_cast<int16_t>(c.bg),
                .blink = c.blink,
                .lineEnd = lineEnd});
    };
    auto coloursOf = [](uint16_t cell) {
      Colours c;
      SplitAttribute(c.fg, c.bg, cell >> 8);
      if (c.fg > 15) {
        c.fg -= 16;
        c.blink = true;
      }
      return c;
    };

    // The first cell's colours start as the previous ones, not blinking.
    Colours previous;
    SplitAttribute(previous.fg, previous.bg, saved[0] >> 8);
    previous.fg &= 15;
    std::string run;
    constexpr int kTextRows = 23;
    for (int row = 1; row <= kTextRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const uint16_t cell = saved[static_cast<size_t>((row - 1) * kScreenCols + (col - 1))];
        const char ch = static_cast<char>(cell & 0xFF);
        const Colours colours = coloursOf(cell);
        if (colours == previous) {
          run += ch;
        } else {
          show(run, previous, false);
          show(std::string(1, ch), colours, false);
          run.clear();
        }
        previous = colours;
      }
      show(run, previous, row < kTextRows);
      run.clear();
    }
  });
}

}  // namespace lintel
