// Clearing both screens, module CLREOL (one line from a column to its end)
// and module SCRSAVE (the local screen copied into memory).
#include "display/display.h"

namespace lintel {
namespace {

// Writes a sequence and a line end to the console device. The console
// knows nothing of the text window, so the line end below the last text row
// moves the cursor down rather than scrolling the caller's text away.
void ConsoleWriteLine(LocalScreen& screen, std::string_view bytes) {
  const int top = screen.WindowTop(), bottom = screen.WindowBottom();
  screen.SetWindow(1, kScreenRows);
  screen.Write(bytes);
  screen.NewLine();
  screen.SetWindow(top, bottom);
}

std::string ClearSequence(const DoorSession& s, int bg, std::string_view final) {
  auto [prefix, suffix] = AnsiColorPair(s, 15, bg);
  return prefix + suffix + ESC + std::string(final);
}

}  // namespace

int16_t ClearScreen(Door& door, int16_t bg) {
  if (bg >= 8 && bg <= 31) {
    bg = static_cast<int16_t>(bg % 8);
  } else if (bg < 0 || bg > 31) {
    bg = 0;
  }
  Guarded(door, [&] {
    DoorSession& s = door.session;
    door.curRow = 1;
    door.curCol = 1;
    const std::string seq = ClearSequence(s, bg, "[2J");
    // A PC's ANSI driver puts the cursor home when it clears; a VT-style
    // terminal (xterm, PuTTY, most telnet callers) leaves it where it was,
    // and text the door writes next without a position would land there.
    if (!s.localMode) SendToCaller(door, s.ansiOn ? seq + ESC + "[H" : "\f");
    if (s.localDisplayOn) {
      LocalScreen& screen = door.platform.Screen();
      screen.GotoXY(1, 1);
      if (s.ansiOn) {
        ConsoleWriteLine(screen, seq);
      } else {
        screen.SetColor(15, bg);
        screen.ClearWindow();
      }
      StatusLine(door);
    }
  });
  return bg;
}

void ClearToEol(Door& door, int16_t row, int16_t col, int16_t bg) {
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  Guarded(door, [&] {
    DoorSession& s = door.session;
    LocalScreen& screen = door.platform.Screen();
    const std::string seq = ClearSequence(s, bg, "[0K");
    if (s.localDisplayOn) {
      screen.GotoXY(row, col);
      ConsoleWriteLine(screen, seq);
    }
    if (!s.localMode) {
      ShowText(door, std::string_view(), {.fg = 0, .bg = 0, .row = row, .col = col});
      SendToCaller(door, seq);
    }
    ShowText(door, std::string_view(), {.fg = 0, .bg = 0, .row = door.curRow, .col = door.curCol});
    screen.GotoXY(door.curRow, door.curCol);
  });
}

SavedScreen SaveScreen(Door& door) {
  // One screen page in memory, and no retrace timing to wait for.
  SavedScreen cells{};
  door.platform.Screen().CopyVideoPage(cells.data());
  return cells;
}

}  // namespace lintel
