// The caller's line behind the serial operations: a serial device of its
// own (UART mode) or the connection the BBS hands down as standard input and
// output (FOSSIL mode), with telnet rules when that is a socket.
#pragma once

#include <sys/types.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "text/telnet.h"

namespace lintel {

class CallerLine {
 public:
  // Opens a serial device raw, 8 data bits, HUPCL off; speed 0 keeps the
  // line's speed; flow 1 XON/XOFF, 2 RTS/CTS, 3 both. Throws DoorError
  // (68 device unavailable, 70 permission denied) when it cannot be opened
  // or is no terminal.
  static std::unique_ptr<CallerLine> OpenDevice(const std::string& path, int32_t speed,
                                                int16_t flow);
  // How a socket is spoken to: always by the telnet rules; never (bytes
  // pass raw); by them unless it is a Unix socket (a host's bridge, which
  // speaks telnet to the caller itself); or by them only when its peer is
  // elsewhere (a peer on this machine taken for such a bridge).
  enum class SocketRules { kTelnet, kRaw, kTelnetUnlessUnix, kTelnetUnlessLocalPeer };
  // The inherited connection; nullptr when either descriptor is not open.
  static std::unique_ptr<CallerLine> Inherit(int in, int out,
                                             SocketRules rules = SocketRules::kTelnet);
  // Whether fd is a connection a host handed over: 3 or more, inherited
  // across exec (the door opens all of its own descriptors close-on-exec),
  // and a connected socket or a terminal. A closed descriptor, a file, a
  // pipe, a listening socket or one of the door's own files is not.
  static bool IsHandedOver(int fd);
  ~CallerLine();
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // The next byte 1..255 or 0 when none waits; never waits.
  int ReadChar();
  // Everything received so far is discarded.
  void Purge();
  // Sends every byte in order, waiting while the descriptor is full. False
  // when carrier went (the rest is dropped). hangupSignalled is asked while
  // it waits. When the line takes no byte for stallSeconds (0: no limit),
  // the caller's end is taken for gone: the line counts as hung up.
  bool Send(std::string_view bytes, const std::function<bool()>& hangupSignalled,
            int stallSeconds = 0);
  bool CarrierLost();
  // Takes in what waits on the descriptor without waiting; `ready` when a
  // poll has just said there is something (the first read needs no poll).
  void Pull(bool ready = false);
  // The line as the door's last wait found it holds until the door waits
  // again: the passes after a wait ask the descriptor nothing more when
  // that wait read everything there was. Off while the door is not waiting.
  void SetSampled(bool sampled) { sampled_ = sampled; }
  bool Buffered() const { return rxPos_ < rx_.size(); }
  // The descriptor to wait on for input, -1 once the line is hung up.
  int InputFd() const { return hungUp_ ? -1 : in_; }
  bool IsSameDevice(int fd) const;
  // Opened here (a serial device), not inherited.
  bool Owned() const { return owned_; }
  // Carrier is a modem line (DCD) that must be asked for.
  bool HasModemLines() const { return modemLines_; }

 private:
  // inStatus and outStatus: what the two descriptors are (fstat).
  CallerLine(int in, int out, bool owned, SocketRules rules, const struct stat& inStatus,
             const struct stat& outStatus);

  int in_, out_;
  bool inCharDevice_ = false;  // a terminal (or another character device)
  dev_t outDevice_ = 0;        // the output's device when it is a character device
  int ownWrite_ = -1;  // a terminal's own description, opened without blocking
  bool ownWriteTried_ = false;
  bool owned_;
  bool inSocket_ = false, outSocket_ = false, outPipe_ = false;
  bool telnetIn_ = false, telnetOut_ = false;
  bool modemLines_ = false;
  bool hungUp_ = false;
  bool sampled_ = false;
  bool drained_ = false;  // the last read took everything the descriptor had
  bool restoreMode_ = false;
  struct termios savedMode_ {};
  TelnetFilter telnet_;
  std::string rx_;
  size_t rxPos_ = 0;
};

}  // namespace lintel
