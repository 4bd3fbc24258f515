// The kinds of caller's line: a serial device the door opens itself, and
// what a host hands over (a terminal, a pipe each way, a socket by the
// telnet rules or raw). Each kind knows its descriptors and how they are
// read, written, flushed and asked for carrier; CallerLine holds one kind,
// chosen once when the line opens, and keeps what every kind shares (the
// bytes received, the hang-up, the waits for room and the stall limit).
//
// Every kind answers the same operations, most of them from LineEnds:
//   Read(rx, ready)   appends what waits, without waiting (see ReadOutcome);
//   Output()          where a send goes and in what pieces (see Sink);
//   Write(fd, piece)  one write of a piece to the Sink's descriptor;
//   Wire(bytes, buf)  the bytes as they go on the wire;
//   DiscardWaiting()  true when the descriptor dropped its input itself;
//   CarrierDropped()  true when a modem line says carrier is down;
//   HasModemLines(), MakeRaw().
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "os/terminal.h"
#include "text/telnet.h"

namespace lintel {

// What one read of a line's descriptor found.
enum class ReadOutcome {
  kMore,     // read again: a full buffer came, or the read was interrupted
  kDrained,  // everything the descriptor had was taken
  kUnsure,   // nothing taken, and nothing known about what waits
  kGone,     // end of input or an error: the caller is gone
};

// Where a send goes: the descriptor, and the most it is handed in one write.
// kWhole: the descriptor never blocks (the door's own, or a socket sent to
// without waiting) and takes what it has room for. A smaller piece: the
// descriptor is the host's and may block, so every piece waits for room
// first and is no larger than the descriptor takes whole once it has room.
struct Sink {
  static constexpr size_t kWhole = SIZE_MAX;
  int fd;
  size_t piece;
  bool Blocks() const { return piece != kWhole; }
};

// The two descriptors of a line (one and the same for most kinds), and the
// answers of a kind that has nothing of its own to say.
struct LineEnds {
  int in, out;
  ssize_t Write(int fd, std::string_view piece) const;
  std::string_view Wire(std::string_view bytes, std::string&) const { return bytes; }
  bool DiscardWaiting() const { return false; }
  bool CarrierDropped() const { return false; }
  bool HasModemLines() const { return false; }
  void MakeRaw() {}
};

// A serial device the door opened itself (UART mode): its own description,
// opened without blocking, raw, its mode given back when the line goes.
struct DeviceLine : LineEnds {
  struct Opened {
    int fd;
    struct termios mode;
  };
  // Opens path for reading and writing; throws DoorError (68 device
  // unavailable, 70 permission denied) when it cannot or it is no terminal.
  static Opened Open(const std::string& path);
  explicit DeviceLine(const Opened& opened);
  ~DeviceLine();
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;
  // Raw, 8 data bits, HUPCL off; speed 0 keeps the line's speed; flow 1
  // XON/XOFF, 2 RTS/CTS, 3 both. Throws DoorError when the mode is refused.
  void Configure(const std::string& path, int32_t speed, int16_t flow);

  ReadOutcome Read(std::string& rx, bool ready);
  Sink Output() const { return {in, Sink::kWhole}; }
  bool DiscardWaiting() const;
  bool CarrierDropped() const;
  bool HasModemLines() const { return modemLines; }

  struct termios saved;  // the mode the device was found in
  bool modemLines = false;  // carrier is a modem line (DCD) that must be asked for
};

// A terminal the host hands over (a pty it relays, a tty): raw for the
// session. Its input is the terminal; its output is written through a
// description of the door's own that does not block, when the output is a
// character device that can be opened again, else through the host's.
struct TerminalLine : LineEnds {
  // outDevice: the output's device when it is a character device, else 0;
  // hostPiece: what the host's output description is handed at a time.
  TerminalLine(int in, int out, dev_t outDevice, size_t hostPiece);
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  ReadOutcome Read(std::string& rx, bool ready);
  Sink Output();
  bool DiscardWaiting() const;
  void MakeRaw();

  dev_t outDevice;
  size_t hostPiece;
  int own = -1;  // the door's own description of the output
  bool ownTried = false;
  TerminalMode mode;
};

// Descriptors of the host's that may block, read and written as they are:
// a pipe each way (a host that runs the door with its standard I/O
// redirected), and whatever else is neither a terminal nor a socket.
struct PipeLine : LineEnds {
  ReadOutcome Read(std::string& rx, bool ready);
  Sink Output() const { return {out, piece}; }
  size_t piece;
};

// A connected socket, received from and sent to without waiting, by the
// telnet rules (commands taken out, byte 255 doubled) or raw.
struct SocketLine : LineEnds {
  ReadOutcome Read(std::string& rx, bool ready);
  Sink Output() const { return {out, Sink::kWhole}; }
  ssize_t Write(int fd, std::string_view piece) const;
  std::string_view Wire(std::string_view bytes, std::string& buffer) const;
  std::optional<TelnetFilter> telnet;  // none: raw
};

}  // namespace lintel
