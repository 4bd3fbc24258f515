// Terminal modes and the signals that reach the door, held as process-wide
// state because the kernel delivers signals to the process, not to a door.
//
// Every terminal the door puts into raw mode is registered here with the
// mode it was found in, so that a signal that ends the process (SIGINT,
// SIGQUIT, SIGABRT, a crash) or a plain exit() still puts it back. SIGHUP, SIGPIPE and
// SIGTERM are carrier loss: they only count and wake every registered
// waiting door through its self-pipe; the door ends the session itself.
#pragma once

#include <termios.h>

namespace lintel {

// Installs the handlers (once per process).
void InstallSignalHandlers();
// How many SIGHUP, SIGPIPE and SIGTERM have arrived so far.
unsigned HangupSignalCount();
// How many times the process was continued after a stop (SIGCONT); the
// terminals are raw again, and the screen needs drawing afresh.
unsigned ContinueSignalCount();
// A descriptor the hang-up handler writes one byte to (a self-pipe's write
// end, non-blocking). Returns false when every slot is taken.
bool RegisterWakeFd(int fd);
void UnregisterWakeFd(int fd);

// The raw mode of one terminal, held as a unit: the mode it was found in,
// the raw mode in use, and whether it is applied.
class TerminalMode {
 public:
  TerminalMode() = default;
  ~TerminalMode() { Restore(); }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // Saves the mode of fd and sets raw mode (no echo, no line editing, no
  // signals from keys, no output translation). console: the restore also
  // resets colours and shows the cursor. False when fd is no terminal.
  bool MakeRaw(int fd, bool console);
  // The saved mode back for a while (the shell), and raw again after it.
  void Suspend();
  void Resume();
  // The saved mode back for good.
  void Restore();
  bool Active() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int slot_ = -1;
  struct termios saved_ {};
  struct termios raw_ {};
};

}  // namespace lintel
