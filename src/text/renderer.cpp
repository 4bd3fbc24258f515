#include "text/renderer.h"

#include <algorithm>

#include "text/cp437.h"

namespace lintel {
namespace {

// PC colour number to ANSI colour number (the map is its own inverse).
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

void ScreenRenderer::MoveTo(std::string& out, int row, int col) {
  if (row == termRow_ && col == termCol_) return;
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
  termRow_ = row;
  termCol_ = col;
}

void ScreenRenderer::Pen(std::string& out, uint8_t attr) {
  if (pen_ == attr) return;
  out += "\x1b[0";
  if (attr & 0x08) out += ";1";
  if (attr & 0x80) out += ";5";
  out += ";3";
  out += kPcToAnsi[attr & 7];
  out += ";4";
  out += kPcToAnsi[(attr >> 4) & 7];
  out += 'm';
  pen_ = attr;
}

std::string ScreenRenderer::Frame(const LocalScreen& screen) {
  std::string out;
  const auto& cells = screen.Cells();
  if (!valid_) {
    // Line wrap off, so that the last column never scrolls the terminal.
    // The clear is made in the colour of a blank cell, not in whatever
    // colours the terminal has by default.
    out += "\x1b[?7l";
    pen_ = -1;
    Pen(out, Cell{}.attr);
    out += "\x1b[H\x1b[2J";
    termRow_ = 1;
    termCol_ = 1;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenCols; ++c) {
      const Cell& cell = cells[(r - 1) * kScreenCols + (c - 1)];
      Cell& old = last_[(r - 1) * kScreenCols + (c - 1)];
      if (valid_ && cell == old) continue;
      if (!valid_ && cell == Cell{}) {  // already blank after the clear
        old = cell;
        continue;
      }
      MoveTo(out, r, c);
      Pen(out, cell.attr);
      out += Cp437ToUtf8(cell.ch);
      old = cell;
      termCol_ = c == kScreenCols ? 0 : c + 1;  // at the margin the position is unknown
      if (termCol_ == 0) termRow_ = 0;
    }
  }
  if (screen.Bells() > lastBells_) out += '\a';
  lastBells_ = screen.Bells();
  if (!out.empty() || !valid_ || screen.CursorRow() != termRow_ ||
      std::min(screen.CursorCol(), kScreenCols) != termCol_)
    MoveTo(out, screen.CursorRow(), std::min(screen.CursorCol(), kScreenCols));
  if (!valid_ || screen.CursorShown() != cursorShown_) {
    out += screen.CursorShown() ? "\x1b[?25h" : "\x1b[?25l";
    cursorShown_ = screen.CursorShown();
  }
  valid_ = true;
  return out;
}

std::string ScreenRenderer::Restore() {
  return std::string(kTerminalReset) + "\x1b[" + std::to_string(kScreenRows) + ";1H\r\n";
}

}  // namespace lintel
