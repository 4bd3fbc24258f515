// What the door needs of the machine, as one interface.
//
// Only code behind this interface touches the operating system. The Linux
// platform (linux_platform.h) drives the caller's line, the sysop's terminal,
// the clock and the process; the test platform (tests/support) replaces all
// of it with a virtual clock, scripted input and captured output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace lintel {

// Local wall-clock time.
struct DateTime {
  int year = 1994, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// The FOSSIL driver's answer when it is present.
inline constexpr int16_t kFossilPresent = 6484;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Process -----------------------------------------------------------
  // The command tail: the program's arguments joined by single blanks.
  virtual std::string CommandTail() = 0;
  // An environment variable; unset reads as empty text.
  virtual std::string Env(std::string_view name) = 0;
  virtual void GetDosVersion(int16_t& major, int16_t& minor) = 0;
  // The directory relative paths are taken from (the door's working
  // directory). Ends without a separator.
  virtual std::string WorkDir() = 0;

  // --- Clock -------------------------------------------------------------
  virtual DateTime Now() = 0;
  // Waits until caller input, a local key, or the next whole second of the
  // clock, whichever comes first. Never spins.
  virtual void Wait() = 0;
  // Waits n units of 18 ticks of 1/18.2 s. When keyEnds is set, a local key
  // ends the wait early (the key stays pending).
  virtual void DelayUnits(int n, bool keyEnds = false) = 0;

  // --- The caller's line -------------------------------------------------
  // port: comPort; word: the IRQ in UART mode, receives the FOSSIL answer in
  // FOSSIL mode (kFossilPresent when the driver is there); speed 0 keeps the
  // line as the BBS set it; flow 3 is RTS/CTS and XON/XOFF.
  virtual void ComOpen(int16_t port, int16_t& word, int16_t lineA, int16_t lineB,
                       int32_t speed, int16_t flow, int16_t fossil) = 0;
  // Closing a port that is not open does nothing.
  virtual void ComClose() = 0;
  virtual void ComPurgeInput() = 0;
  // The next received character 1..255, or 0 when none waits. Never waits.
  virtual int ComReadChar() = 0;
  // Sends every byte in order; when carrier goes, the rest is dropped and the
  // carrier-loss event is raised.
  virtual void ComSendString(std::string_view bytes) = 0;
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
  // Runs the sysop's shell interactively on the sysop's terminal and takes
  // the terminal back afterwards. Returns false when it could not be started.
  virtual bool RunShell() = 0;
};

// --- Machine routines built on the platform --------------------------------

// Each character of text as an 8 by 8 block of the font, one cell per set
// pixel, drawn with the first character of fill (219 when fill is empty).
void BigBanner(LocalScreen& screen, std::string_view text, std::string_view fill, int row,
               int col, int attr);
// Blanks the local cell before (row, col) (the last column of the row above
// when col is 1) and moves row and col there.
void LocalBackspace(LocalScreen& screen, int16_t& row, int16_t& col);
// The 8 by 8 font for codes 0..127: eight rows, bit 7 is the leftmost pixel.
const uint8_t* FontGlyph(uint8_t code);

// The clock as the door writes it: "hh:mm", "hh:mm:ss" and "mm-dd-yyyy".
std::string HourMinuteText(const DateTime& t);
std::string TimeOfDayText(const DateTime& t);
std::string DateText(const DateTime& t);

// Seconds since midnight of a time of day.
inline int32_t SecondsOfDay(const DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

}  // namespace lintel
