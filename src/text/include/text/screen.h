// The sysop's local screen: an 80 by 25 PC text screen held in memory.
//
// Each cell holds a code-page 437 character and a PC attribute
// (blink << 7 | background << 4 | foreground, foreground 0..15). Text written
// to the console device "CONS:" goes through Write(), which interprets the
// ANSI subset that the door and ANSI art use; the banner and the status bar
// write cells directly. The screen does no I/O: a renderer shows it on the
// sysop's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/control_sequence.h"

namespace lintel {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  LocalScreen();

  // Console output with ANSI interpretation: ESC [ r ; c H or f, A, B, C, D,
  // s, u, J, K, m; CR, LF, BS, BEL, TAB, FF. Every other control sequence,
  // escape sequence and string (OSC, DCS, SOS, PM, APC) is consumed whole and
  // ignored; a control character inside a sequence is run, and the sequence
  // goes on; CAN or SUB inside one drops it. Any other control character
  // shows as its code-page 437 glyph, as on the PC's console.
  void Write(std::string_view bytes);
  // A line end on the console: CR LF, scrolling inside the text window.
  void NewLine();

  // Direct cell writes (no interpretation, no cursor movement).
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  void PutText(int row, int col, std::string_view text, uint8_t attr);
  const Cell& At(int row, int col) const;

  // Cursor, 1-based; positions are clamped to the screen.
  void GotoXY(int row, int col);
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  void ShowCursor(bool shown) { cursorShown_ = shown; }
  bool CursorShown() const { return cursorShown_; }

  // Text window: the rows that scroll and that a clear empties.
  void SetWindow(int top, int bottom);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }
  void ClearWindow();  // blanks the window in the current colour, cursor to its top left

  // Current colour, as a PC attribute or as foreground 0..31 and background.
  void SetColor(int fg, int bg);
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t Attribute() const { return attr_; }

  // The bell counter: how often BEL was written (the platform sounds it).
  int Bells() const { return bells_; }

  // The 2000 cells, row by row, character in the low byte, attribute in the
  // high byte.
  void CopyVideoPage(uint16_t* dest) const;

  // For tests and the renderer: a row as text (cp437 bytes), rows 1..25.
  std::string RowText(int row) const;
  const std::array<Cell, kScreenRows * kScreenCols>& Cells() const { return cells_; }

 private:
  void PutChar(uint8_t ch);
  void LineFeed();
  void ScrollUp();
  void RunSequence(const ControlSequence& seq);
  void SelectGraphicRendition(const ControlSequence& seq);

  std::array<Cell, kScreenRows * kScreenCols> cells_;
  int row_ = 1, col_ = 1;
  int savedRow_ = 1, savedCol_ = 1;
  int top_ = 1, bottom_ = kScreenRows;
  uint8_t attr_ = 0x07;
  bool cursorShown_ = true;
  int bells_ = 0;
  SequenceTokenizer sequences_;
};

// PC attribute helpers of the machine layer.
// attribute = (fg AND 16) * 8 + (bg AND 15) * 16 + (fg AND 15)
int MakeAttribute(int fg, int bg);
// fg = (attr AND 15) + 16 when bit 7 is set; bg = (attr / 16) AND 7
void SplitAttribute(int& fg, int& bg, int attr);

}  // namespace lintel
