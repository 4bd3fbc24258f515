// The sysop's status bar and key-help bar on rows 24 and 25 of the local
// screen. They are written cell by cell and never reach the caller; the
// status bar also keeps the session's time accounts.
#include <cstdio>
#include <string>

#include "display/display.h"
#include "dropfile/dropfile.h"

namespace lintel {
namespace {

constexpr uint8_t kBar = 0x70;        // black on white
constexpr uint8_t kNode = 0x4E;       // yellow on red
constexpr uint8_t kBlinkFlag = 0xF0;  // blinking black on white

// Writes text at a column of a bar row; the column after it is returned.
// Cells beyond column 80 are left out.
int Put(LocalScreen& screen, int row, int col, std::string_view text, uint8_t attr = kBar) {
  screen.PutText(row, col, text, attr);
  return col + static_cast<int>(text.size());
}

// Minutes right-aligned so that they end in column 73: four places from
// column 70 above 999, else three from column 71. A number too wide for its
// places is shown whole from the first one.
void PutMinutes(LocalScreen& screen, int row, int minutes) {
  const bool wide = minutes > 999;
  const size_t width = wide ? 4 : 3;
  std::string digits = std::to_string(minutes);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  Put(screen, row, wide ? 70 : 71, digits);
}

// Times On: "##,###" above 9999, "#,###" from 1000, "###" from 100, "##"
// from 10; below 10 with the blanks a number is printed with.
std::string TimesOnText(int n) {
  char text[16];
  if (n >= 1000) {
    std::snprintf(text, sizeof text, "%d,%03d", n / 1000, n % 1000);
  } else if (n >= 10) {
    std::snprintf(text, sizeof text, "%d", n);
  } else {
    std::snprintf(text, sizeof text, n < 0 ? "%d " : " %d ", n);
  }
  return text;
}

// The node number in yellow on red, a blank after it below 10.
int PutNode(LocalScreen& screen, const DoorSession& s) {
  std::string node = std::to_string(s.nodeNumber);
  if (s.nodeNumber < 10) node += ' ';
  return Put(screen, 24, 1, node, kNode);
}


// Runs draw with the window widened over the bar rows and both bar rows
// blanked; afterwards the text window, the colour and the cursor are the
// text output's again.
template <class Draw>
void DrawBar(Door& door, Draw&& draw) {
  LocalScreen& screen = door.platform.Screen();
  screen.ShowCursor(false);
  screen.SetWindow(1, kScreenRows);
  for (int row = 24; row <= 25; ++row)
    for (int col = 1; col <= kScreenCols; ++col) screen.PutCell(row, col, ' ', kBar);
  draw(screen);
  screen.SetWindow(1, 23);
  screen.SetColor(15, 0);
  screen.GotoXY(door.curRow, door.curCol);
  screen.ShowCursor(true);
}

}  // namespace

void StatusLine(Door& door) {
  Guarded(door, [&] {
    DoorSession& s = door.session;
    const DateTime now = door.platform.Now();
    RefreshTime(s, now);
    if (!s.localDisplayOn) return;
    door.helpShown = false;
    DrawBar(door, [&](LocalScreen& screen) {
      int col = PutNode(screen, s);
      col = Put(screen, 24, col, "(" + s.connectSpeed);
      if (!s.localMode && s.errorCorrected) col = Put(screen, 24, col, "E");
      col = Put(screen, 24, col, ") " + s.userName);
      const std::string title = s.doorTitle + s.doorVersion;
      const int length = static_cast<int>(title.size());
      int titleCol = length <= 79 ? (79 - length) / 2 : -((length - 79 + 1) / 2);
      if (titleCol < col) titleCol = col + 2;
      Put(screen, 24, titleCol, title);
      PutMinutes(screen, 24, s.minutesUsed);
      if (IsPcboardKind(s.dropFileKind)) Put(screen, 24, 74, s.sysopFlag.substr(0, 1), kBlinkFlag);
      Put(screen, 24, 75, s.loginTime);

      Put(screen, 25, 1, s.ansiOn ? "G" : "A");
      Put(screen, 25, 3, "(" + s.lastCallDate + ")  ");
      Put(screen, 25, 15, "Sec(0)=" + std::to_string(s.securityLevel));
      col = Put(screen, 25, 27, "Times On=" + TimesOnText(s.timesOn));
      Put(screen, 25, col,
          "  Up:Dn=" + std::to_string(s.uploads) + ":" + std::to_string(s.downloads));
      Put(screen, 25, 60, "HOME=Help");
      PutMinutes(screen, 25, s.minutesLeft);
      Put(screen, 25, 75, HourMinuteText(now));
    });
  });
}

void ToggleHelpLine(Door& door) {
  Guarded(door, [&] {
    DoorSession& s = door.session;
    if (door.helpShown) {
      door.helpShown = false;
      if (s.localDisplayOn) StatusLine(door);
      return;
    }
    door.helpShown = true;
    if (!s.localDisplayOn) return;
    DrawBar(door, [&](LocalScreen& screen) {
      const int col = PutNode(screen, s);
      if (IsPcboardKind(s.dropFileKind)) {
        Put(screen, 24, col,
            "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   "
            "\x1b = Level-");
      } else {
        Put(screen, 24, col,
            " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     "
            "\x1b = Subtract Level ");
      }
      Put(screen, 25, 1,
          "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat");
      Put(screen, 25, 12, s.printerOn ? "Y" : "N");
      Put(screen, 25, 24, s.pageBellOn ? "Y" : "N");
      Put(screen, 25, 47, s.callerAlarmOn ? "Y" : "N");
    });
  });
}

}  // namespace lintel
