#include "text/renderer.h"

#include <algorithm>

namespace lintel {
namespace {

// Code page 437 as Unicode code points.
constexpr uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Table {
  char text[256][4];
  constexpr Utf8Table() : text{} {
    for (int i = 0; i < 256; ++i) {
      uint32_t cp = kCp437[i];
      char* t = text[i];
      if (cp < 0x80) {
        t[0] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        t[0] = static_cast<char>(0xC0 | (cp >> 6));
        t[1] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        t[0] = static_cast<char>(0xE0 | (cp >> 12));
        t[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        t[2] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
  }
};
constexpr Utf8Table kUtf8;

// PC colour number to ANSI colour number (the map is its own inverse).
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

const char* Cp437ToUtf8(uint8_t ch) { return kUtf8.text[ch]; }

int Cp437FromUnicode(uint32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  for (int i = 0x80; i < 256; ++i)
    if (kCp437[i] == codePoint) return i;
  for (int i = 1; i < 0x20; ++i)
    if (kCp437[i] == codePoint) return i;
  if (codePoint == 0x2302) return 0x7F;
  return -1;
}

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
