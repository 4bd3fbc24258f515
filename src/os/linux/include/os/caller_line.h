// The caller's line behind the serial operations: a serial device of its
// own (UART mode) or the connection the BBS hands down, on standard input
// and output (FOSSIL mode) or by its descriptor (DOOR32.SYS). The line is
// one of its kinds (line_kinds.h), chosen once when it opens.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "os/line_kinds.h"
#include "platform/host_common.h"

namespace lintel {

class CallerLine {
 public:
  // Opens a serial device raw, 8 data bits, HUPCL off; speed 0 keeps the
  // line's speed; flow 1 XON/XOFF, 2 RTS/CTS, 3 both. Throws DoorError
  // (68 device unavailable, 70 permission denied) when it cannot be opened
  // or is no terminal.
  static std::unique_ptr<CallerLine> OpenDevice(const std::string& path, int32_t speed,
                                                int16_t flow);
  // How a socket is spoken to (platform/host_common.h).
  using SocketRules = LineSocketRules;
  // The inherited connection; nullptr when either descriptor is not open.
  // Its kind comes from what the descriptors are: a socket when both are
  // sockets (telnet or raw by rules), a terminal when the input is a
  // character device, else a pipe.
  static std::unique_ptr<CallerLine> Inherit(int in, int out,
                                             SocketRules rules = SocketRules::kTelnet);
  // Whether fd is a connection a host handed over: 3 or more, inherited
  // across exec (the door opens all of its own descriptors close-on-exec),
  // and a connected socket or a terminal. A closed descriptor, a file, a
  // pipe, a listening socket or one of the door's own files is not.
  static bool IsHandedOver(int fd);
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
  int InputFd() const { return hungUp_ ? -1 : Ends().in; }
  bool IsSameDevice(int fd) const;
  // Opened here (a serial device), not inherited.
  bool Owned() const { return std::holds_alternative<DeviceLine>(kind_); }
  // Carrier is a modem line (DCD) that must be asked for.
  bool HasModemLines() const {
    return std::visit([](const auto& k) { return k.HasModemLines(); }, kind_);
  }
  // A terminal handed over goes raw for as long as the line lasts (once: a
  // line reopened keeps it); its mode comes back when the line goes, on a
  // signal that ends the door, or at exit. A device has been raw since it
  // opened; the other kinds have no mode.
  void MakeRaw();

 private:
  // A closed set of kinds, known when the line opens: a variant holds the
  // kind in place, with no allocation and no call through a pointer for
  // every read and write, and std::visit makes every kind answer every
  // operation or the build fails.
  using Kind = std::variant<DeviceLine, TerminalLine, PipeLine, SocketLine>;
  static std::unique_ptr<CallerLine> OfKind(int in, int out, const struct stat& inStatus,
                                            const struct stat& outStatus, SocketRules rules);
  template <class K, class... Args>
  explicit CallerLine(std::in_place_type_t<K> kind, Args&&... args)
      : kind_(kind, std::forward<Args>(args)...) {}
  template <class F>
  decltype(auto) Visit(F&& f) {
    return std::visit(std::forward<F>(f), kind_);
  }
  const LineEnds& Ends() const {
    return std::visit([](const LineEnds& e) -> const LineEnds& { return e; }, kind_);
  }
  class StallClock;
  enum class Room { kRoom, kNotYet, kLost };
  // Waits up to 250 ms for room on the sink: kRoom, kNotYet (wait again),
  // kLost (carrier, a hang-up signal, the stall limit, an error).
  Room WaitForRoom(const Sink& sink, const std::function<bool()>& hangupSignalled,
                   const StallClock& stall);
  // One write of the next piece of rest; false when the line is lost.
  bool WritePiece(const Sink& sink, std::string_view& rest, StallClock& stall);
  // The line counts as hung up from now on.
  Room Lost() {
    hungUp_ = true;
    return Room::kLost;
  }

  Kind kind_;
  bool hungUp_ = false;
  bool sampled_ = false;
  bool drained_ = false;  // the last read took everything the descriptor had
  std::string rx_;
  size_t rxPos_ = 0;
};

}  // namespace lintel
