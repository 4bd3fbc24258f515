// An independent model of the caller's terminal: libvterm, a VT/xterm
// terminal emulator of its own, fed the bytes the caller receives, so that
// the door's screens are checked against a terminal that is not the kit's
// own console model. A byte above 127 is a code-page 437 character, as on a
// PC caller's terminal; it is handed to libvterm as its Unicode character,
// converted by the C library's iconv (not by the kit's table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/screen.h"

struct VTerm;
struct VTermScreen;

namespace ovend::e2e {

class ReferenceTerminal {
 public:
  ReferenceTerminal(int rows, int cols);
  ~ReferenceTerminal();
  ReferenceTerminal(const ReferenceTerminal&) = delete;
  ReferenceTerminal& operator=(const ReferenceTerminal&) = delete;

  // Bytes for a PC caller: above 127, code-page 437 characters.
  void Write(std::string_view bytes);
  // Bytes for a caller whose terminal speaks UTF-8, as they are.
  void WriteUtf8(std::string_view bytes);

  // A cell as the caller sees it: its Unicode character (a blank for an
  // empty cell) and its colours as a PC attribute (blink << 7 | background
  // << 4 | foreground 0..15, bold being the bright half), plus kUnderline
  // and kReverse, which a PC attribute cannot hold.
  struct Cell {
    uint32_t ch = ' ';
    int attr = 0x07;
  };
  static constexpr int kUnderline = 0x100, kReverse = 0x200;
  Cell At(int row, int col) const;  // 1-based
  int CursorRow() const;
  int CursorCol() const;
  int Rows() const { return rows_; }

  // The Unicode character of a code-page 437 byte (through iconv; below 128
  // the byte itself, 0 a blank).
  static uint32_t FromCp437(uint8_t ch);

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, cols_;
};

// Where the kit's model of the caller's screen (rows 1..rows) and the
// reference differ: "" when every row shows the same characters in the same
// colours (for a blank only its background counts) and the cursor is in the
// same place; else both versions of each row that differs.
std::string ScreenDifferences(const lintel::LocalScreen& kit, const ReferenceTerminal& reference);

}  // namespace ovend::e2e
