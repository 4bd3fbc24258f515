#include "os/caller_line.h"

#include <ws2tcpip.h>
#include <afunix.h>

#include <chrono>
#include <cstring>

#include "platform/error.h"

namespace lintel {
namespace {

// What the line holds of the caller's input at most; the rest waits.
constexpr size_t kMaxBuffered = 65536;

bool IsLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    static const IN6_ADDR loopback = IN6ADDR_LOOPBACK_INIT;
    return std::memcmp(&in6.sin6_addr, &loopback, sizeof loopback) == 0;
  }
  return false;
}

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(IN6_ADDR)) == 0;
  return false;
}

// A socket another process made, inherited, as a socket of this process:
// a duplicate made here. Windows' sockets library takes an inherited socket
// as it is; Wine's knows only the sockets made in its own process, and a
// duplicate is one.
SOCKET Adopt(SOCKET inherited) {
  WSAPROTOCOL_INFOW info{};
  if (inherited == INVALID_SOCKET ||
      ::WSADuplicateSocketW(inherited, ::GetCurrentProcessId(), &info) != 0)
    return INVALID_SOCKET;
  return ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                      WSA_FLAG_OVERLAPPED);
}

bool IsConnected(SOCKET s) {
  if (s == INVALID_SOCKET) return false;
  int type = 0;
  int len = sizeof type;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) != 0)
    return false;
  sockaddr_storage peer{};
  int peerLen = sizeof peer;
  return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
}

bool ConnectedSocket(SOCKET inherited) {
  const SOCKET own = Adopt(inherited);
  const bool connected = IsConnected(own);
  if (own != INVALID_SOCKET) ::closesocket(own);
  return connected;
}

// The peer is on this machine: a Unix socket, a loopback address, or one
// of this machine's own addresses.
bool PeerIsLocal(SOCKET s) {
  sockaddr_storage peer{}, own{};
  int peerLen = sizeof peer, ownLen = sizeof own;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
  if (peer.ss_family == AF_UNIX || IsLoopback(peer)) return true;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownLen) == 0 &&
         SameAddress(peer, own);
}

bool IsUnixSocket(SOCKET s) {
  sockaddr_storage own{};
  int len = sizeof own;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(&own), &len) == 0 &&
         own.ss_family == AF_UNIX;
}

bool TelnetOn(SOCKET s, CallerLine::SocketRules rules) {
  switch (rules) {
    case CallerLine::SocketRules::kTelnet: return true;
    case CallerLine::SocketRules::kRaw: return false;
    case CallerLine::SocketRules::kTelnetUnlessUnix: return !IsUnixSocket(s);
    case CallerLine::SocketRules::kTelnetUnlessLocalPeer: return !PeerIsLocal(s);
  }
  return true;
}

bool IsSerial(HANDLE h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
         ::GetCommState(h, &dcb);
}

bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// A connected socket. Its network events set an event that a wait waits
// on; the socket does not block while the door has it, and blocks again
// when the door gives it back.
class SocketLine final : public CallerLine {
 public:
  SocketLine(SOCKET s, bool telnet) : CallerLine(false, telnet), socket_(s) {
    event_ = ::WSACreateEvent();
    ::WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE);
  }
  ~SocketLine() override {
    ::WSAEventSelect(socket_, nullptr, 0);
    u_long blocking = 0;
    ::ioctlsocket(socket_, FIONBIO, &blocking);
    ::WSACloseEvent(event_);
    ::closesocket(socket_);
  }
  HANDLE InputEvent() const override { return event_; }

 protected:
  int64_t Receive(char* buffer, size_t length) override {
    // The event is set again by the next data or by the close.
    WSANETWORKEVENTS seen{};
    ::WSAEnumNetworkEvents(socket_, event_, &seen);
    const int n = ::recv(socket_, buffer, static_cast<int>(length), 0);
    if (n > 0) return n;
    if (n == 0) return -1;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  }
  int64_t Transmit(const char* bytes, size_t length) override {
    const int n = ::send(socket_, bytes, static_cast<int>(length), 0);
    if (n >= 0) return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  }
  void WaitWritable(int ms) override {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval t{ms / 1000, (ms % 1000) * 1000};
    ::select(0, nullptr, &writable, nullptr, &t);
  }

 private:
  SOCKET socket_;
  WSAEVENT event_;
};

// A serial device: reads return at once with what has arrived, a write
// gives up after a moment with what went out. Carrier is the modem's DCD;
// a device without modem lines (a pseudo-terminal, which is what Wine's
// COM ports stand on) has carrier while it answers, and a device that
// stops answering (the far end of the pseudo-terminal closed, a USB
// adapter pulled out) has lost its caller. The device gets back the modes
// and time-outs it had when the line closes.
class SerialLine final : public CallerLine {
 public:
  SerialLine(HANDLE device, bool owned, int32_t speed, int16_t flow)
      : CallerLine(owned, false), device_(device) {
    savedModes_.DCBlength = sizeof savedModes_;
    if (::GetCommState(device_, &savedModes_)) {
      hasModes_ = true;
      DCB dcb = savedModes_;
      if (speed > 0) dcb.BaudRate = static_cast<DWORD>(speed);
      dcb.fBinary = TRUE;
      dcb.fParity = FALSE;
      dcb.ByteSize = 8;
      dcb.Parity = NOPARITY;
      dcb.StopBits = ONESTOPBIT;
      dcb.fErrorChar = FALSE;
      dcb.fNull = FALSE;
      dcb.fAbortOnError = FALSE;
      // A handle handed over keeps the host's flow control and modem lines.
      if (owned) {
        dcb.fOutxCtsFlow = (flow & 2) != 0;
        dcb.fRtsControl = flow & 2 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutX = dcb.fInX = (flow & 1) != 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        // Closing the port must never drop DTR and hang the caller up.
        if (savedModes_.fDtrControl == DTR_CONTROL_DISABLE)
          savedModes_.fDtrControl = DTR_CONTROL_ENABLE;
      }
      ::SetCommState(device_, &dcb);
    }
    DWORD status = 0;
    modemLines_ = ::GetCommModemStatus(device_, &status) != 0;
    ::GetCommTimeouts(device_, &savedTimeouts_);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.WriteTotalTimeoutConstant = 100;
    ::SetCommTimeouts(device_, &t);
  }
  ~SerialLine() override {
    if (hasModes_) ::SetCommState(device_, &savedModes_);
    ::SetCommTimeouts(device_, &savedTimeouts_);
    if (Owned()) ::CloseHandle(device_);
  }

 protected:
  int64_t Receive(char* buffer, size_t length) override {
    DWORD n = 0;
    if (!::ReadFile(device_, buffer, static_cast<DWORD>(length), &n, nullptr)) return -1;
    return n;
  }
  int64_t Transmit(const char* bytes, size_t length) override {
    DWORD n = 0;
    if (!::WriteFile(device_, bytes, static_cast<DWORD>(length), &n, nullptr)) return -1;
    return n;
  }
  void WaitWritable(int) override {}  // the write's own time-out waits
  bool CarrierUp() override {
    if (modemLines_) {
      DWORD status = 0;
      return ::GetCommModemStatus(device_, &status) && (status & MS_RLSD_ON);
    }
    // A read of such a device after its hang-up gives no bytes and no
    // error; the device's state is what says it is gone.
    DWORD errors = 0;
    COMSTAT state{};
    return ::ClearCommError(device_, &errors, &state) != 0;
  }

 private:
  HANDLE device_;
  bool modemLines_ = false;
  bool hasModes_ = false;
  DCB savedModes_{};
  COMMTIMEOUTS savedTimeouts_{};
};

// Pipes (or a file) handed over as standard input and output: the input
// is looked at without waiting, its end is the caller's hang-up.
class PipeLine final : public CallerLine {
 public:
  PipeLine(HANDLE in, HANDLE out) : CallerLine(false, false), in_(in), out_(out) {
    pipe_ = ::GetFileType(in_) == FILE_TYPE_PIPE;
  }

 protected:
  int64_t Receive(char* buffer, size_t length) override {
    if (pipe_) {
      DWORD waiting = 0;
      if (!::PeekNamedPipe(in_, nullptr, 0, nullptr, &waiting, nullptr)) return -1;
      if (waiting == 0) return 0;
      if (waiting < length) length = waiting;
    }
    DWORD n = 0;
    if (!::ReadFile(in_, buffer, static_cast<DWORD>(length), &n, nullptr) || n == 0) return -1;
    return n;
  }
  int64_t Transmit(const char* bytes, size_t length) override {
    DWORD n = 0;
    if (!::WriteFile(out_, bytes, static_cast<DWORD>(length), &n, nullptr)) return -1;
    return n;
  }
  void WaitWritable(int) override {}  // a pipe's write waits itself

 private:
  HANDLE in_, out_;
  bool pipe_ = false;
};

// The console handed over as standard input and output: its typed
// characters in, bytes out as they are.
class ConsoleLine final : public CallerLine {
 public:
  ConsoleLine(HANDLE in, HANDLE out) : CallerLine(false, false), in_(in), out_(out) {
    ::GetConsoleMode(in_, &savedMode_);
    ::SetConsoleMode(in_, ENABLE_EXTENDED_FLAGS);
  }
  ~ConsoleLine() override { ::SetConsoleMode(in_, savedMode_); }
  HANDLE InputEvent() const override { return in_; }
  bool IsConsole() const override { return true; }

 protected:
  int64_t Receive(char* buffer, size_t length) override {
    size_t got = 0;
    while (got < length) {
      DWORD waiting = 0;
      if (!::GetNumberOfConsoleInputEvents(in_, &waiting)) return got ? int64_t(got) : -1;
      if (waiting == 0) break;
      INPUT_RECORD record;
      DWORD n = 0;
      if (!::ReadConsoleInputA(in_, &record, 1, &n) || n == 0) break;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      const char ch = record.Event.KeyEvent.uChar.AsciiChar;
      if (ch == 0) continue;
      for (WORD r = 0; r < record.Event.KeyEvent.wRepeatCount && got < length; ++r)
        buffer[got++] = ch;
    }
    return static_cast<int64_t>(got);
  }
  int64_t Transmit(const char* bytes, size_t length) override {
    DWORD n = 0;
    if (!::WriteFile(out_, bytes, static_cast<DWORD>(length), &n, nullptr)) return -1;
    return n;
  }
  void WaitWritable(int) override {}

 private:
  HANDLE in_, out_;
  DWORD savedMode_ = 0;
};

// The line on a socket the door inherited, through a duplicate of its own
// (the socket itself stays the host's); null when it is no connected socket.
std::unique_ptr<CallerLine> SocketLineOn(SOCKET inherited, CallerLine::SocketRules rules) {
  const SOCKET own = Adopt(inherited);
  if (!IsConnected(own)) {
    if (own != INVALID_SOCKET) ::closesocket(own);
    return nullptr;
  }
  return std::unique_ptr<CallerLine>(new SocketLine(own, TelnetOn(own, rules)));
}

}  // namespace

std::unique_ptr<CallerLine> CallerLine::OpenSocket(SOCKET socket, SocketRules rules) {
  return SocketLineOn(socket, rules);
}

std::unique_ptr<CallerLine> CallerLine::OpenSerial(HANDLE device, bool owned, int32_t speed,
                                                   int16_t flow) {
  return std::unique_ptr<CallerLine>(new SerialLine(device, owned, speed, flow));
}

std::unique_ptr<CallerLine> CallerLine::OpenPort(const std::string& name, int32_t speed,
                                                 int16_t flow) {
  const std::string path = name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    throw DoorError(e == ERROR_ACCESS_DENIED ? err::kPermissionDenied : err::kDeviceUnavailable,
                    loc::kUnnumbered, FileFailure{name, path, "cannot be opened (Windows error " +
                                                   std::to_string(e) + ")"});
  }
  if (!IsSerial(h)) {
    ::CloseHandle(h);
    throw DoorError(err::kDeviceUnavailable, loc::kUnnumbered, FileFailure{name, path, "not a serial device"});
  }
  return OpenSerial(h, true, speed, flow);
}

std::unique_ptr<CallerLine> CallerLine::Inherit(HANDLE in, HANDLE out, SocketRules rules) {
  if (!in || in == INVALID_HANDLE_VALUE || !out || out == INVALID_HANDLE_VALUE) return nullptr;
  if (auto line = SocketLineOn(reinterpret_cast<SOCKET>(in), rules)) return line;
  if (IsSerial(in)) return OpenSerial(in, false, 0, 0);
  if (IsConsoleHandle(in)) return std::unique_ptr<CallerLine>(new ConsoleLine(in, out));
  return std::unique_ptr<CallerLine>(new PipeLine(in, out));
}

bool CallerLine::IsHandedOver(intptr_t handle) {
  if (handle <= 0) return false;
  return ConnectedSocket(static_cast<SOCKET>(handle)) ||
         IsSerial(reinterpret_cast<HANDLE>(handle));
}

void CallerLine::Pull() {
  if (hungUp_) return;
  if (rxPos_ >= rx_.size()) {
    rx_.clear();
    rxPos_ = 0;
  }
  char buf[4096];
  while (rx_.size() - rxPos_ < kMaxBuffered) {
    const int64_t n = Receive(buf, sizeof buf);
    if (n < 0) {
      hungUp_ = true;
      return;
    }
    if (n == 0) return;
    const std::string_view got(buf, static_cast<size_t>(n));
    if (telnetIn_) {
      rx_ += telnet_.Input(got);
    } else {
      rx_ += got;
    }
    if (static_cast<size_t>(n) < sizeof buf) return;
  }
}

int CallerLine::ReadChar() {
  while (true) {
    if (rxPos_ >= rx_.size()) {
      Pull();
      if (rxPos_ >= rx_.size()) return 0;
    }
    const auto ch = static_cast<uint8_t>(rx_[rxPos_++]);
    if (ch != 0) return ch;
  }
}

void CallerLine::Purge() {
  Pull();
  rx_.clear();
  rxPos_ = 0;
}

bool CallerLine::CarrierLost() {
  if (!hungUp_ && !CarrierUp()) return true;
  // What is still to be read comes before a hang-up.
  if (!hungUp_ && !Buffered()) Pull();
  return hungUp_ && !Buffered();
}

bool CallerLine::Send(std::string_view bytes, const std::function<bool()>& hangupSignalled,
                      int stallSeconds) {
  if (hungUp_ && !Buffered()) return false;
  if (!CarrierUp()) return false;
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  const std::string wire = telnetOut_ ? TelnetFilter::Output(bytes) : std::string(bytes);
  std::string_view rest = wire;
  while (!rest.empty()) {
    const int64_t n = Transmit(rest.data(), rest.size());
    if (n < 0) {
      hungUp_ = true;
      return false;
    }
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      lastProgress = Clock::now();
      continue;
    }
    if (hangupSignalled()) return false;
    if (!CarrierUp()) return false;
    // A caller whose end takes no more bytes would hold the door for ever.
    if (stallSeconds > 0 && Clock::now() - lastProgress >= std::chrono::seconds(stallSeconds)) {
      hungUp_ = true;
      return false;
    }
    WaitWritable(250);
  }
  return true;
}

}  // namespace lintel
