// The caller's line on Windows, one class a kind, chosen once when it
// opens: a socket (the handle a host hands over in DOOR32.SYS, with telnet
// rules by what it is), a serial device (a handed handle or a COM port the
// door opens), or a pipe or console that the host hands over as standard
// input and output.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_common.h"
#include "text/telnet.h"

namespace lintel {

class CallerLine {
 public:
  // How a socket is spoken to (platform/host_common.h).
  using SocketRules = LineSocketRules;

  // A connected socket's line; nullptr when the handle is no connected socket.
  static std::unique_ptr<CallerLine> OpenSocket(SOCKET socket, SocketRules rules);
  // A serial device's line: a handle the host handed over (owned false) or
  // a device the door opened. Set to 8 data bits without parity; speed 0
  // keeps the line's speed; flow, for a device the door opened, 1 XON/XOFF,
  // 2 RTS/CTS, 3 both (a handle handed over keeps the host's flow control).
  // The device gets its modes back when the line closes.
  static std::unique_ptr<CallerLine> OpenSerial(HANDLE device, bool owned, int32_t speed,
                                                int16_t flow);
  // Opens a COM port by its name ("COM1", "\\.\COM10"). Throws DoorError
  // (68 device unavailable, 70 permission denied) when it cannot.
  static std::unique_ptr<CallerLine> OpenPort(const std::string& name, int32_t speed,
                                              int16_t flow);
  // The connection handed over as standard input and output, by what it is:
  // a socket, a serial device, a console, or pipes. nullptr when either is
  // missing.
  static std::unique_ptr<CallerLine> Inherit(HANDLE in, HANDLE out, SocketRules rules);
  // Whether a handle value from a drop file names a connection the door
  // inherited: a connected socket or a serial device.
  static bool IsHandedOver(intptr_t handle);

  virtual ~CallerLine() = default;
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  // The next byte 1..255 or 0 when none waits; never waits.
  int ReadChar();
  // Everything received so far is discarded.
  void Purge();
  // Sends every byte in order, waiting while the line is full. False when
  // carrier went (the rest is dropped). hangupSignalled is asked while it
  // waits. When the line takes no byte for stallSeconds (0: no limit), the
  // caller's end is taken for gone.
  bool Send(std::string_view bytes, const std::function<bool()>& hangupSignalled,
            int stallSeconds = 0);
  bool CarrierLost();
  // Takes in what waits without waiting.
  void Pull();
  bool Buffered() const { return rxPos_ < rx_.size(); }
  // What a wait for input waits on; nullptr when the line has nothing to
  // wait on and is looked at in short steps.
  virtual HANDLE InputEvent() const { return nullptr; }
  // Opened here (a serial device), not inherited.
  bool Owned() const { return owned_; }
  // Whether this line is the console (the process's own console buffers).
  virtual bool IsConsole() const { return false; }

 protected:
  CallerLine(bool owned, bool telnet) : owned_(owned), telnetIn_(telnet), telnetOut_(telnet) {}
  // Bytes received: a count, 0 when none waits now, -1 when the line is gone.
  virtual int64_t Receive(char* buffer, size_t length) = 0;
  // Bytes taken for sending: a count (0: the line is full now), -1 when gone.
  virtual int64_t Transmit(const char* bytes, size_t length) = 0;
  // Waits up to ms for the line to take more bytes.
  virtual void WaitWritable(int ms) = 0;
  // Carrier as the line's own signal says (a modem's DCD); true by default.
  virtual bool CarrierUp() { return true; }

 private:
  bool owned_;
  bool telnetIn_, telnetOut_;
  bool hungUp_ = false;
  TelnetFilter telnet_;
  std::string rx_;
  size_t rxPos_ = 0;
};

}  // namespace lintel
