// The caller's line behind the serial operations: a serial device of its
// own (UART mode) or the connection the BBS hands down as standard input and
// output (FOSSIL mode), with telnet rules when that is a socket.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/telnet.h"

namespace lintel {

class CallerLine {
 public:
  // Opens a serial device raw, 8 data bits, HUPCL off; speed 0 keeps the
  // line's speed; flow 1 XON/XOFF, 2 RTS/CTS, 3 both. Throws DoorError
  // (68 device unavailable, 70 permission denied) when it cannot be opened
  // or is no terminal.
  static std::unique_ptr<CallerLine> OpenDevice(const std::string& path, int32_t speed,
                                                int16_t flow);
  // The inherited connection; nullptr when either descriptor is not open.
  static std::unique_ptr<CallerLine> Inherit(int in, int out);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // The next byte 1..255 or 0 when none waits; never waits.
  int ReadChar();
  // Everything received so far is discarded.
  void Purge();
  // Sends every byte in order, waiting while the descriptor is full. False
  // when carrier went (the rest is dropped). hangupSignalled is asked while
  // it waits.
  bool Send(std::string_view bytes, const std::function<bool()>& hangupSignalled);
  bool CarrierLost();
  // Takes in what waits on the descriptor without waiting.
  void Pull();
  bool Buffered() const { return rxPos_ < rx_.size(); }
  // The descriptor to wait on for input, -1 once the line is hung up.
  int InputFd() const { return hungUp_ ? -1 : in_; }
  bool IsSameDevice(int fd) const;
  // Opened here (a serial device), not inherited.
  bool Owned() const { return owned_; }

 private:
  CallerLine(int in, int out, bool owned);

  int in_, out_;
  bool owned_;
  bool inSocket_ = false, outSocket_ = false;
  bool modemLines_ = false;
  bool hungUp_ = false;
  bool restoreMode_ = false;
  struct termios savedMode_ {};
  TelnetFilter telnet_;
  std::string rx_;
  size_t rxPos_ = 0;
};

}  // namespace lintel
