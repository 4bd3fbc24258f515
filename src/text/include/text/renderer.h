// The renderer: shows the in-memory local screen on the sysop's terminal.
//
// It composes every byte it sends from the cells: code page 437 characters
// as UTF-8, attributes as SGR colours, cursor moves and visibility. No byte
// of a drop file, a text file or the caller ever reaches the terminal, so a
// control character in a cell shows as its code-page 437 glyph. Each frame
// sends only the cells that changed since the last one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/screen.h"

namespace lintel {

// What puts a terminal's own state back as it was found: colours reset,
// cursor shown, line wrap on. Every way out sends it (the session's end, a
// signal that ends the process, the sysop's shell).
inline constexpr std::string_view kTerminalReset = "\x1b[0m\x1b[?25h\x1b[?7h";

class ScreenRenderer {
 public:
  // The bytes that bring the terminal from the last frame to this screen.
  // The first frame (and the first after Invalidate) clears and draws all.
  std::string Frame(const LocalScreen& screen);
  // The terminal no longer shows the last frame (after a shell, at start).
  void Invalidate() { valid_ = false; }

  // What puts the terminal back as it was found at the end: the reset and
  // the cursor below the picture.
  static std::string Restore();

 private:
  void MoveTo(std::string& out, int row, int col);
  void Pen(std::string& out, uint8_t attr);

  std::array<Cell, kScreenRows * kScreenCols> last_{};
  bool valid_ = false;
  int lastBells_ = 0;
  bool cursorShown_ = true;
  // Where the terminal's cursor is (0: unknown) and its current colour.
  int termRow_ = 0, termCol_ = 0;
  int pen_ = -1;
};

}  // namespace lintel
