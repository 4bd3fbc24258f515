// What the door needs of the machine, as one interface.
//
// Only code behind this interface touches the operating system. The Linux
// platform (linux_platform.h) drives the caller's line, the sysop's terminal,
// the clock and the process; the test platform (tests/support) replaces all
// of it with a virtual clock, scripted input and captured output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/font.h"
#include "text/screen.h"

namespace lintel {

// Local wall-clock time.
struct DateTime {
  int year = 1994, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// A program the door starts for the sysop (not the interactive shell): run
// without a shell, standard input /dev/null, standard output and error
// captured, in a process group of its own so that nothing it starts
// outlives its time limit.
struct ProgramRun {
  // A path, or a name looked up in PATH.
  std::string program = {};
  std::vector<std::string> args = {};  // after the program's own name
  int timeoutSeconds = 10;        // then the group is killed
  // At most this much output is kept; the rest is read and counted, so a
  // program that writes without end is never blocked by the door.
  size_t outputLimit = 16 * 1024;
};

struct ProgramOutcome {
  enum class End {
    kExited,      // code: the exit status
    kSignalled,   // code: the signal that ended it
    kTimedOut,    // killed at the time limit
    kNotStarted,  // code: the errno of the failed start (missing, not executable ...)
  };
  End end = End::kNotStarted;
  int code = 0;
  std::string output = {};  // standard output and error as they came
  uint64_t outputLeftOut = 0;  // bytes beyond outputLimit
};

// The FOSSIL driver's answer when it is present.
inline constexpr int16_t kFossilPresent = 6484;

// How ComOpen opens the caller's line.
struct ComOpenOptions {
  int16_t port = 1;      // comPort: 1 is COM1
  // FOSSIL mode: the caller's line is the door's standard I/O, not the port.
  bool fossil = false;
  // The serial mode's IRQ, for a serial driver that needs one; 0 lets it
  // use the port's usual IRQ (a Linux serial device needs none).
  int16_t irq = 0;
  int32_t speed = 0;     // 0 keeps the line as the BBS set it
  bool xonXoff = true;   // flow control by XON/XOFF
  bool rtsCts = true;    // and by RTS/CTS
};

// The version of DOS a door asks for; the platforms answer with 6.22.
struct DosVersion {
  int16_t major = 6;
  int16_t minor = 22;
};

// The telnet rules on a caller's line that is a socket.
enum class SocketRules {
  // By what the connection is: a TCP socket a host hands over by its
  // descriptor is the caller's own connection (telnet rules, whatever the
  // peer's address); a Unix socket is a host's bridge (raw). Standard I/O
  // keeps its own rule: telnet in FOSSIL mode; under a drop file that names
  // the connection, telnet unless the peer is on this machine.
  kByConnection,
  // The host bridges the caller itself and speaks telnet to them
  // (Synchronet's socket door): a handed socket passes bytes raw; standard
  // I/O as kByConnection.
  kHostBridge,
  // The sysop's choice (/TELNET, /RAW), on every socket whatever the host.
  kTelnet,
  kRaw,
};

class FileSystem;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Process -----------------------------------------------------------
  // The command tail: the program's arguments joined by single blanks.
  virtual std::string CommandTail() = 0;
  // An environment variable; unset reads as empty text.
  virtual std::string Env(std::string_view name) = 0;
  virtual DosVersion GetDosVersion() = 0;
  // The directory relative paths are taken from (the door's working
  // directory). Ends without a separator.
  virtual std::string WorkDir() = 0;
  // The files the door reads and writes: the host's file system unless a
  // platform keeps its own (in memory, for instance).
  virtual FileSystem& Files();
  // Where the paths of a DOS drive letter ('A' to 'Z') are: OVEND_DRIVE_ and
  // the letter, "" when that is not set. A platform whose own paths have
  // drive letters keeps an unset letter as it is ("C:").
  virtual std::string DriveRoot(char letter) { return Env(std::string("OVEND_DRIVE_") + letter); }

  // --- Clock -------------------------------------------------------------
  virtual DateTime Now() = 0;
  // Milliseconds of a clock that only goes forward, from any start: for
  // how long ago something happened, to the millisecond.
  virtual int64_t ElapsedMs() {
    const DateTime t = Now();
    return (int64_t{t.hour} * 3600 + t.minute * 60 + t.second) * 1000;
  }
  // Waits until caller input, a local key, or the clock's `seconds`-th
  // whole second from now (1: the next one), whichever comes first. A
  // platform may wake earlier (a carrier line it must look at each second),
  // never later. Never spins.
  virtual void Wait(int32_t seconds = 1) = 0;
  // Waits n units of 18 ticks of 1/18.2 s. When keyEnds is set, a local key
  // ends the wait early (the key stays pending). A hang-up signal always
  // ends it at once: the session must end while the host still waits.
  virtual void DelayUnits(int n, bool keyEnds = false) = 0;
  // A short wait of this many milliseconds between two tries of something
  // that is not ready yet (a lock another node holds). A hang-up signal
  // ends it at once.
  virtual void Pause(int milliseconds) = 0;
  // What a wait for a lock does between its tries, told the lock file (as
  // the door names it) and how long it has waited so far: set by the session, whose checks (hang-up, carrier, the
  // time limit, its own patience) may end the wait by throwing. Without
  // one, a lock is waited for until it is free.
  std::function<void(std::string_view lockFile, int64_t waitedMs)> lockWait;

  // --- The caller's line -------------------------------------------------
  // Returns the FOSSIL answer: in FOSSIL mode kFossilPresent when the
  // connection is there, 0 when it is not; 0 in serial mode, where a port
  // that cannot be opened throws.
  virtual int16_t ComOpen(const ComOpenOptions& o) = 0;
  // The connection a host hands over by its descriptor (DOOR32.SYS): handle
  // when it is 3 or more and names a connected socket or a terminal that the
  // door inherited, otherwise standard input and output, as in FOSSIL mode.
  // A handed descriptor is the caller's line, so the door's standard I/O is
  // never the sysop's terminal then: that is OVEND_CONSOLE's, or there is
  // none. Which telnet rules a socket gets: see SocketRules. Returns
  // kFossilPresent when there is a connection, 0 otherwise. Reopening after
  // ComClose takes the same connection again.
  virtual int16_t ComOpenHandle(int32_t handle) = 0;
  // Whether the telnet rules apply on a caller's line that is a socket, for
  // every line opened from now on (a terminal is never spoken to by them).
  virtual void ComUseSocketRules(SocketRules rules) = 0;
  // Whether the caller's terminal speaks UTF-8: output above 127 goes out
  // as the UTF-8 of its code-page 437 character, and the caller's UTF-8 is
  // read as code-page 437 (a character it lacks is ignored). For every line
  // opened from now on.
  virtual void ComUseUtf8(bool on) = 0;
  // Closing a port that is not open does nothing.
  virtual void ComClose() = 0;
  virtual void ComPurgeInput() = 0;
  // The next received character 1..255, or 0 when none waits. Never waits.
  virtual int ComReadChar() = 0;
  // Sends every byte in order; when carrier goes, the rest is dropped and the
  // carrier-loss event is raised.
  virtual void ComSendString(std::string_view bytes) = 0;
  // A platform may hold what was sent and write it at once when the door
  // waits or closes the port, a screen in one write; this sends what it
  // holds now (the end of an answer, before a long step).
  virtual void ComFlush() {}
  // A send that makes no progress for this many seconds (the caller's end
  // takes no more bytes) is carrier loss: the rest is dropped and the
  // carrier-loss event raised. 0 is no limit. Kept across ComClose/ComOpen.
  virtual void ComSetStallLimit(int seconds) = 0;
  // True when the port is open and carrier is down; false with no port open.
  virtual bool ComCarrierLost() = 0;
  // The carrier-loss event: raised by a send that found carrier down, or by
  // a hang-up signal. The door takes it at its next check point.
  virtual bool CarrierEventRaised() = 0;
  virtual void ClearCarrierEvent() = 0;

  // --- The sysop's console -----------------------------------------------
  virtual LocalScreen& Screen() = 0;
  // One local key without waiting: "" for none, one character, or a zero
  // byte followed by the PC scan code for an extended key.
  virtual std::string ReadLocalKey() = 0;
  virtual void FlushKeyboard() = 0;
  // Sounds the local speaker.
  virtual void Beep() = 0;
  // Whether local keys can arrive at all: the sysop has a terminal.
  virtual bool HasLocalKeyboard() = 0;
  // One line for whoever started the door, outside the door's screens
  // (standard error): why the door ends before it has begun.
  virtual void NoticeToOperator(std::string_view line) = 0;
  // Runs the sysop's shell interactively on the sysop's terminal and takes
  // the terminal back afterwards. Returns false when it could not be started.
  virtual bool RunShell() = 0;

  // --- Programs ------------------------------------------------------------
  // Runs a program to its end or its time limit; never throws for the
  // program's own failures (they are in the outcome).
  virtual ProgramOutcome RunProgram(const ProgramRun& run) = 0;
  // --- Whoever started the door -------------------------------------------
  // Lines about a failure that ends the door, for standard error: written
  // once the sysop's terminal is given back (so they stay readable there),
  // and never when standard error is the caller's line.
  virtual void ReportOnStandardError(std::string_view lines) = 0;
  // One line for the system log (syslog: facility user, priority error),
  // tagged with the program's name, where a sysop sees what a door started
  // by a BBS could tell nobody else. A platform without one drops it.
  virtual void SystemLog(std::string_view /*tag*/, std::string_view /*line*/) {}

  // --- Randomness -----------------------------------------------------------
  // Fills `bytes` from the system's cryptographic random source; false
  // when there is none (a platform without one never makes up numbers).
  virtual bool RandomBytes(unsigned char* /*bytes*/, size_t /*length*/) { return false; }
};

// --- Machine routines built on the platform --------------------------------

// Where and how BigBanner draws.
struct BannerOptions {
  int row = 1, col = 1;  // the top left cell of the first character
  uint8_t fill = 219;    // the character of every set pixel (the full block)
  int attr = 0x07;
};
// Each character of text as an 8 by 8 block of the font, one cell per set
// pixel; cells off the screen are left out.
void BigBanner(LocalScreen& screen, std::string_view text, const BannerOptions& o);
// A cell of the 80 by 25 screen, rows and columns from 1.
struct CellPosition {
  int16_t row = 1;
  int16_t col = 1;
  bool operator==(const CellPosition&) const = default;
};
// Blanks the local cell before `at` (the last column of the row above when
// at is in column 1) and puts the cursor there; returns that cell, or `at`
// itself at the top left corner.
CellPosition LocalBackspace(LocalScreen& screen, CellPosition at);

// The clock as the door writes it: "hh:mm", "hh:mm:ss" and "mm-dd-yyyy".
std::string HourMinuteText(const DateTime& t);
std::string TimeOfDayText(const DateTime& t);
std::string DateText(const DateTime& t);

// Seconds since midnight of a time of day.
inline int32_t SecondsOfDay(const DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }
// Minutes since midnight of a time of day.
inline int32_t MinuteOfDay(const DateTime& t) { return t.hour * 60 + t.minute; }
// Minutes from one time of day to a later one (both minutes since midnight),
// counting on across midnight: 0 to 1439.
inline int64_t MinutesBetween(int64_t from, int64_t to) {
  return ((to - from) % 1440 + 1440) % 1440;
}

}  // namespace lintel
