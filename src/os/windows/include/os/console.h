// The sysop's console on Windows: the door's own console window shows the
// local screen (through virtual-terminal sequences where the console has
// them, through the console's cell buffer otherwise) and gives its keys as
// the door's key codes. And the console's control events, held as
// process-wide state because Windows delivers them to the process, on a
// thread of its own: closing the window, CTRL_BREAK, logoff and shutdown
// are carrier loss.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/renderer.h"
#include "text/screen.h"

namespace lintel {

// Installs the control handler (once per process) and starts a session,
// whose end a close waits for. Ctrl-C is a key of the sysop's, never an
// end; every other event counts and wakes waits.
void InstallConsoleEvents();
// How many control events other than Ctrl-C have arrived so far.
unsigned ConsoleEventCount();
// Set at each of them (manual reset: a wait resets it).
HANDLE ConsoleEventHandle();
// Windows ends the process when the handler of a close, logoff or shutdown
// returns: it waits (at most a few seconds) until the door says its
// session has ended, so that the drop file is written back first.
void ConsoleSessionEnded();

// The console's own input (CONIN$) or output (CONOUT$), whatever the
// process's standard handles are; INVALID_HANDLE_VALUE without a console.
// An inheritable one is for a program the door starts on the console.
HANDLE OpenConsoleHandle(const char* name, bool inheritable);

// The door's key code of one key press (see keys.h): the character in
// code page 437, or a zero byte and the PC scan code of an extended key
// (function keys with Shift, Ctrl and Alt as the PC numbers them, Alt and
// a letter or digit). Empty for a key that gives nothing (Shift alone).
std::string PcKeyOf(WORD scanCode, WCHAR ch, DWORD controlState);

class SysopConsole {
 public:
  SysopConsole() = default;
  ~SysopConsole() { Close(); }
  SysopConsole(const SysopConsole&) = delete;
  SysopConsole& operator=(const SysopConsole&) = delete;

  // Takes the process's console (its own window's buffers, whatever
  // standard I/O is): raw keys, code page 437 keys, the screen drawn afresh.
  // False when the process has no console.
  bool Open();
  // Its modes back, the cursor below the picture.
  void Close();
  bool Active() const { return in_ != nullptr; }
  // What a wait for keys waits on.
  HANDLE Input() const { return in_; }
  // The console's own buffers: what a caller's line on standard I/O is
  // compared with.
  bool IsSameConsole(HANDLE h) const;

  void Present(const LocalScreen& screen);
  void Invalidate() { valid_ = false; renderer_.Invalidate(); }
  // The keys pressed since the last call, without waiting.
  void ReadKeys(std::vector<std::string>& keys);
  void FlushKeys();
  void Beep();
  // The modes as found while the sysop's shell runs, and raw again after.
  void Suspend();
  void Resume();

 private:
  void Raw();
  bool ActsOnSequences();
  void PlainCells();
  void DrawCells(const LocalScreen& screen);
  void Write(std::string_view bytes);

  HANDLE in_ = nullptr, out_ = nullptr;
  DWORD savedIn_ = 0, savedOut_ = 0;
  UINT savedOutputCp_ = 0, savedInputCp_ = 0;
  bool vt_ = false;
  bool valid_ = false;
  ScreenRenderer renderer_;
  std::array<Cell, kScreenRows * kScreenCols> last_{};
  COORD origin_{0, 0};  // the window's top left cell in the buffer
  int lastRow_ = -1, lastCol_ = -1;
  bool lastCursorShown_ = true;
};

}  // namespace lintel
