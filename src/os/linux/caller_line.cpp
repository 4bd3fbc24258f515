#include "os/caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace lintel {
namespace {

constexpr size_t kMaxBuffered = 65536;

// What the host's description of a terminal or of anything else that may
// block is handed at a time, once it says it has room: a pipe takes
// PIPE_BUF whole (a screen is one write); a terminal promises only some
// room, and a larger piece would block the door past the stall limit when
// the caller stops reading.
size_t HostPiece(const struct stat& out) { return S_ISFIFO(out.st_mode) ? PIPE_BUF : 512; }

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// --- Which rules a socket gets -----------------------------------------------------

bool IsLoopback(const struct sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const struct sockaddr_in&>(a);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const struct sockaddr_in6&>(a);
    if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

bool SameAddress(const struct sockaddr_storage& a, const struct sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const struct sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const struct sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const struct sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const struct sockaddr_in6&>(b).sin6_addr,
                       sizeof(struct in6_addr)) == 0;
  return false;
}

// The peer of a connected socket is on this machine: a Unix socket, a
// loopback address, or one of this machine's own addresses.
bool PeerIsLocal(int fd) {
  struct sockaddr_storage peer {}, own {};
  socklen_t peerLen = sizeof peer, ownLen = sizeof own;
  if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &peerLen) != 0) return false;
  if (peer.ss_family == AF_UNIX) return true;
  if (IsLoopback(peer)) return true;
  return ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&own), &ownLen) == 0 &&
         SameAddress(peer, own);
}

bool IsUnixSocket(int fd) {
  struct sockaddr_storage own {};
  socklen_t len = sizeof own;
  return ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&own), &len) == 0 &&
         own.ss_family == AF_UNIX;
}

bool IsConnectedSocket(int fd) {
  struct sockaddr_storage peer {};
  socklen_t len = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &len) == 0;
}

bool SpeaksTelnet(int socket, CallerLine::SocketRules rules) {
  using Rules = CallerLine::SocketRules;
  switch (rules) {
    case Rules::kTelnet: return true;
    case Rules::kRaw: return false;
    case Rules::kTelnetUnlessUnix: return !IsUnixSocket(socket);
    case Rules::kTelnetUnlessLocalPeer: return !PeerIsLocal(socket);
  }
  return true;
}

SocketLine Socket(int in, int out, CallerLine::SocketRules rules) {
  SocketLine line{{in, out}, std::nullopt};
  if (SpeaksTelnet(in, rules)) line.telnet.emplace();
  return line;
}

// The device behind a character device descriptor. A terminal opened by a
// generic name (/dev/tty, /dev/console, /dev/tty0) stands for another
// device; the terminal itself says which.
std::optional<uint64_t> DeviceNumber(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
#ifdef TIOCGDEV
  unsigned int real = 0;
  if (::ioctl(fd, TIOCGDEV, &real) == 0)  // the kernel's 32-bit device encoding
    return makedev((real >> 8) & 0xFFF, (real & 0xFF) | ((real >> 12) & 0xFFF00));
#endif
  return static_cast<uint64_t>(st.st_rdev);
}

}  // namespace

// --- Which kind a line is ------------------------------------------------------------

std::unique_ptr<CallerLine> CallerLine::OpenDevice(const std::string& path, int32_t speed,
                                                   int16_t flow) {
  std::unique_ptr<CallerLine> line(
      new CallerLine(std::in_place_type<DeviceLine>, DeviceLine::Open(path)));
  // A mode refused throws: the line going gives the device its mode back.
  std::get<DeviceLine>(line->kind_).Configure(path, speed, flow);
  return line;
}

std::unique_ptr<CallerLine> CallerLine::Inherit(int in, int out, SocketRules rules) {
  // A descriptor that is not open has no status.
  struct stat inStatus, outStatus;
  if (in < 0 || out < 0 || ::fstat(in, &inStatus) != 0) return nullptr;
  if (out == in) {
    outStatus = inStatus;
  } else if (::fstat(out, &outStatus) != 0) {
    return nullptr;
  }
  return OfKind(in, out, inStatus, outStatus, rules);
}

// One connection is both standard input and output (no host seen hands
// over two of different kinds): a pair that is not both sockets is no
// socket line, and one whose input is a terminal is a terminal line
// whatever its output (a terminal piped on: `ovend /FD | tee`).
std::unique_ptr<CallerLine> CallerLine::OfKind(int in, int out, const struct stat& inStatus,
                                               const struct stat& outStatus, SocketRules rules) {
  using Line = std::unique_ptr<CallerLine>;
  if (S_ISSOCK(inStatus.st_mode) && S_ISSOCK(outStatus.st_mode))
    return Line(new CallerLine(std::in_place_type<SocketLine>, Socket(in, out, rules)));
  if (S_ISCHR(inStatus.st_mode)) {
    const dev_t outDevice = S_ISCHR(outStatus.st_mode) ? outStatus.st_rdev : 0;
    return Line(new CallerLine(std::in_place_type<TerminalLine>, in, out, outDevice,
                               HostPiece(outStatus)));
  }
  return Line(new CallerLine(std::in_place_type<PipeLine>,
                             PipeLine{{in, out}, HostPiece(outStatus)}));
}

bool CallerLine::IsHandedOver(int fd) {
  if (fd < 3) return false;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC)) return false;
  if (IsSocket(fd)) return IsConnectedSocket(fd);
  return ::isatty(fd) == 1;
}

void CallerLine::MakeRaw() {
  Visit([](auto& k) { k.MakeRaw(); });
}

bool CallerLine::IsSameDevice(int fd) const {
  const auto theirs = DeviceNumber(fd);
  if (!theirs) return false;
  for (int mine : {Ends().in, Ends().out})
    if (DeviceNumber(mine) == theirs) return true;
  return false;
}

// --- Receiving -------------------------------------------------------------------------

void CallerLine::Pull(bool ready) {
  if (hungUp_) return;
  if (sampled_ && drained_) return;
  if (rxPos_ >= rx_.size()) {
    rx_.clear();
    rxPos_ = 0;
  }
  drained_ = false;
  while (rx_.size() - rxPos_ < kMaxBuffered) {
    switch (Visit([&](auto& k) { return k.Read(rx_, ready); })) {
      case ReadOutcome::kMore: ready = false; continue;
      case ReadOutcome::kDrained: drained_ = true; return;
      case ReadOutcome::kUnsure: return;
      case ReadOutcome::kGone: hungUp_ = true; return;
    }
  }
}

int CallerLine::ReadChar() {
  while (true) {
    if (rxPos_ >= rx_.size()) {
      Pull();
      if (rxPos_ >= rx_.size()) return 0;
    }
    auto ch = static_cast<uint8_t>(rx_[rxPos_++]);
    if (ch != 0) return ch;
  }
}

void CallerLine::Purge() {
  sampled_ = false;
  // What the descriptor does not discard itself is read and dropped (a
  // socket's telnet commands taken in on the way).
  if (!Visit([](auto& k) { return k.DiscardWaiting(); })) Pull();
  rx_.clear();
  rxPos_ = 0;
}

bool CallerLine::CarrierLost() {
  if (!hungUp_ && Visit([](auto& k) { return k.CarrierDropped(); })) return true;
  // What is still to be read comes before a hang-up; a wait that has just
  // looked at the line would have found one.
  if (!hungUp_ && !Buffered() && !sampled_) {
    // A hang-up shows as the end of input once what came before it is read.
    struct pollfd p {Ends().in, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) > 0 && p.revents) Pull();
  }
  return hungUp_ && !Buffered();
}

// --- Sending ---------------------------------------------------------------------------

// A caller whose end takes no more bytes (a connection that stopped
// reading) would hold the door for ever: a send that makes no progress for
// the limit's seconds (0: no limit) gives up.
class CallerLine::StallClock {
 public:
  explicit StallClock(int seconds) : seconds_(seconds) {}
  void Progress() { last_ = Clock::now(); }
  bool Stalled() const {
    return seconds_ > 0 && Clock::now() - last_ >= std::chrono::seconds(seconds_);
  }

 private:
  using Clock = std::chrono::steady_clock;
  int seconds_;
  Clock::time_point last_ = Clock::now();
};

bool CallerLine::Send(std::string_view bytes, const std::function<bool()>& hangupSignalled,
                      int stallSeconds) {
  // A modem line is asked for carrier first (a write to a dropped line
  // would still go out); any other line shows a hang-up by failing the
  // write, so a fresh line costs no look before its first bytes.
  if (HasModemLines() ? CarrierLost() : hungUp_ && !Buffered()) return false;
  std::string buffer;
  std::string_view rest = Visit([&](auto& k) { return k.Wire(bytes, buffer); });
  const Sink sink = Visit([](auto& k) { return k.Output(); });
  StallClock stall(stallSeconds);
  // A descriptor that never blocks takes its first piece without a poll.
  for (bool wait = sink.Blocks(); !rest.empty(); wait = true) {
    if (wait) {
      const Room room = WaitForRoom(sink, hangupSignalled, stall);
      if (room == Room::kLost) return false;
      if (room == Room::kNotYet) continue;
    }
    if (!WritePiece(sink, rest, stall)) return false;
  }
  return true;
}

CallerLine::Room CallerLine::WaitForRoom(const Sink& sink,
                                         const std::function<bool()>& hangupSignalled,
                                         const StallClock& stall) {
  struct pollfd p {sink.fd, POLLOUT, 0};
  const int r = ::poll(&p, 1, 250);
  if (r < 0 && errno != EINTR) return Lost();
  if (hangupSignalled()) return Room::kLost;
  if (r > 0) return p.revents & (POLLHUP | POLLERR | POLLNVAL) ? Lost() : Room::kRoom;
  if (CarrierLost()) return Room::kLost;
  return stall.Stalled() ? Lost() : Room::kNotYet;
}

bool CallerLine::WritePiece(const Sink& sink, std::string_view& rest, StallClock& stall) {
  const std::string_view piece = rest.substr(0, sink.piece);
  const ssize_t n = Visit([&](auto& k) { return k.Write(sink.fd, piece); });
  if (n > 0) {
    rest.remove_prefix(static_cast<size_t>(n));
    stall.Progress();
    return true;
  }
  const bool full = n == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  // Anything else (EPIPE, EIO, ECONNRESET ...) will not pass.
  if (full && !stall.Stalled()) return true;
  Lost();
  return false;
}

}  // namespace lintel
