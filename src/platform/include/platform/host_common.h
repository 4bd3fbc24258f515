// What the platforms of both systems do alike, with no call of the system:
// reading the command tail's switches, the rules a caller's socket is
// spoken to by, the serial port a ComOpen names, the characters read from
// and sent to the caller's line, and the output held for one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/utf8_line.h"

namespace lintel {

// Two words the same without regard to case (ASCII letters).
bool SameWordAnyCase(std::string_view a, std::string_view b);

// FOSSIL mode: standard I/O is the caller's line (the switch /FD, in any
// case, as one of the blank-separated words of the arguments: a BBS may
// hand the whole tail over as one argument). A LOCAL session opens no
// port, so its terminal is the sysop's whatever else the tail says.
bool FossilTail(const std::vector<std::string>& args);

// How a caller's line that is a socket is spoken to: always by the telnet
// rules; never (bytes pass raw); by them unless it is a Unix socket (a
// host's bridge, which speaks telnet to the caller itself); or by them only
// when its peer is elsewhere (a peer on this machine taken for such a
// bridge).
enum class LineSocketRules { kTelnet, kRaw, kTelnetUnlessUnix, kTelnetUnlessLocalPeer };

// The rules of a line opened under the door's choice: handed, a socket the
// host named by its number; standardIo, the rule standard I/O keeps in this
// mode (telnet in FOSSIL mode, telnet unless the peer is on this machine
// under a drop file that names the connection).
LineSocketRules RulesForLine(SocketRules chosen, bool handed, LineSocketRules standardIo);

// The number n of the serial port (COMn) that ComOpen's port names: the
// number itself, or the PC's I/O base address of COM1..COM4. Throws
// DoorError (device unavailable) when it names none.
int16_t SerialPortNumber(int16_t port);

// The flow control ComOpen asks of a serial port: 1 XON/XOFF, 2 RTS/CTS,
// 3 both, 0 none.
int16_t SerialFlow(const ComOpenOptions& o);

// One character from the caller's line: a byte, or with utf8 the code page
// 437 character that the UTF-8 bytes read one by one make; 0 when none is
// there yet. Line is the system's caller line.
template <class Line>
int ReadCallerChar(Line& line, bool utf8, Utf8Reader& reader) {
  if (!utf8) return line.ReadChar();
  while (int byte = line.ReadChar()) {
    if (int ch = reader.Feed(static_cast<uint8_t>(byte))) return ch;
  }
  return 0;
}

struct CallerSendOptions {
  bool utf8 = false;     // code page 437 goes out as UTF-8
  int stallSeconds = 0;  // a line that takes nothing for this long is gone (0: no limit)
};

// Sends bytes on the caller's line unless hungUp() (the system's check of
// its hang-up signals or events, which says whether one came), asking it
// again while the line is full. False when the caller is gone: the bytes
// did not all go.
template <class Line, class HungUp>
bool SendToCaller(Line& line, std::string_view bytes, const CallerSendOptions& o,
                  HungUp&& hungUp) {
  if (hungUp()) return false;
  if (!o.utf8) return line.Send(bytes, hungUp, o.stallSeconds);
  return line.Send(Cp437AsUtf8(bytes), hungUp, o.stallSeconds);
}

// The door's sends to the caller held, so that one screen goes out in one
// write. A send that would make the held output pass kLimit writes out what
// is held first; one of kLimit bytes or more goes out at once.
class HeldOutput {
 public:
  static constexpr size_t kLimit = 65536;

  // send(std::string_view) writes to the line.
  template <class Send>
  void Add(std::string_view bytes, Send&& send) {
    if (held_.size() + bytes.size() <= kLimit) {
      held_.append(bytes);
      return;
    }
    Flush(send);
    if (bytes.size() < kLimit) {
      held_.assign(bytes);
      return;
    }
    send(bytes);
  }

  template <class Send>
  void Flush(Send&& send) {
    if (held_.empty()) return;
    std::string out;
    out.swap(held_);
    send(std::string_view(out));
  }


 private:
  std::string held_;
};

}  // namespace lintel
