#include "os/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/error.h"

namespace lintel {
namespace {

constexpr size_t kMaxBuffered = 65536;

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A terminal handed over is shared with the host, whose description of it
// blocks. A description of the door's own, opened without blocking, lets a
// whole screen go out in one write and never holds the door in a write when
// the caller stops reading. device: the terminal's, as the handed
// descriptor's status gave it. -1 when the terminal cannot be opened again
// (a device the door may not open, or one the host holds exclusively), or
// what opens is another device.
int OwnWritableTerminal(int fd, dev_t device) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own;
  do {
    own = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (own < 0 && errno == EINTR);
  if (own < 0) return -1;
  struct stat ours;
  if (::fstat(own, &ours) != 0 || !S_ISCHR(ours.st_mode) || ours.st_rdev != device) {
    ::close(own);
    return -1;
  }
  return own;
}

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

speed_t SpeedCode(int32_t speed) {
  switch (speed) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

int16_t DeviceErrorNumber(int e) {
  switch (e) {
    case EACCES:
    case EPERM: return err::kPermissionDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EBUSY:
    case EIO:
    case ENOTTY:
    case ENOTDIR: return err::kDeviceUnavailable;
    default: return ErrorNumberFromErrno(e);
  }
}

}  // namespace

CallerLine::CallerLine(int in, int out, bool owned, SocketRules rules, const struct stat& inStatus,
                       const struct stat& outStatus)
    : in_(in), out_(out), owned_(owned) {
  inCharDevice_ = S_ISCHR(inStatus.st_mode);
  if (S_ISCHR(outStatus.st_mode)) outDevice_ = outStatus.st_rdev;
  inSocket_ = S_ISSOCK(inStatus.st_mode);
  outSocket_ = S_ISSOCK(outStatus.st_mode);
  outPipe_ = S_ISFIFO(outStatus.st_mode);
  const int socket = inSocket_ ? in : out;
  bool telnet = true;
  switch (rules) {
    case SocketRules::kTelnet: break;
    case SocketRules::kRaw: telnet = false; break;
    case SocketRules::kTelnetUnlessUnix: telnet = !IsUnixSocket(socket); break;
    case SocketRules::kTelnetUnlessLocalPeer: telnet = !PeerIsLocal(socket); break;
  }
  telnetIn_ = inSocket_ && telnet;
  telnetOut_ = (inSocket_ || outSocket_) && telnet;
}

std::unique_ptr<CallerLine> CallerLine::OpenDevice(const std::string& path, int32_t speed,
                                                   int16_t flow) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int e = errno;
    throw DoorError(DeviceErrorNumber(e), 0, FileFailure{path, path, std::strerror(e)});
  }
  struct termios mode;
  if (::tcgetattr(fd, &mode) != 0) {
    int e = errno;
    ::close(fd);
    throw DoorError(err::kDeviceUnavailable, 0,
                    FileFailure{path, path, std::string("not a serial device: ") + std::strerror(e)});
  }
  struct stat status {};
  ::fstat(fd, &status);
  std::unique_ptr<CallerLine> line(new CallerLine(fd, fd, true, SocketRules::kTelnet, status, status));
  line->savedMode_ = mode;
  line->restoreMode_ = true;
  ::cfmakeraw(&mode);
  mode.c_cflag |= CREAD | CS8;
  mode.c_cflag &= ~HUPCL;  // closing the port must never drop DTR
  mode.c_cflag &= ~CRTSCTS;
  mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (flow & 1) mode.c_iflag |= IXON | IXOFF;
  if (flow & 2) mode.c_cflag |= CRTSCTS;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (speed != 0) {
    if (speed_t code = SpeedCode(speed); code != B0) {
      ::cfsetispeed(&mode, code);
      ::cfsetospeed(&mode, code);
    }
  }
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    int e = errno;
    throw DoorError(DeviceErrorNumber(e), 0, FileFailure{path, path, std::strerror(e)});
  }
  int bits = 0;
  line->modemLines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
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
  return std::unique_ptr<CallerLine>(new CallerLine(in, out, false, rules, inStatus, outStatus));
}

bool CallerLine::IsHandedOver(int fd) {
  if (fd < 3) return false;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || (flags & FD_CLOEXEC)) return false;
  if (IsSocket(fd)) return IsConnectedSocket(fd);
  return ::isatty(fd) == 1;
}

CallerLine::~CallerLine() {
  if (ownWrite_ >= 0) ::close(ownWrite_);
  if (!owned_) return;
  if (restoreMode_) {
    savedMode_.c_cflag &= ~HUPCL;
    ::tcsetattr(in_, TCSANOW, &savedMode_);
  }
  ::close(in_);
}

namespace {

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

bool CallerLine::IsSameDevice(int fd) const {
  const auto theirs = DeviceNumber(fd);
  if (!theirs) return false;
  for (int mine : {in_, out_})
    if (DeviceNumber(mine) == theirs) return true;
  return false;
}

void CallerLine::Pull(bool ready) {
  if (hungUp_) return;
  if (sampled_ && drained_) return;
  if (rxPos_ >= rx_.size()) {
    rx_.clear();
    rxPos_ = 0;
  }
  drained_ = false;
  char buf[4096];
  while (rx_.size() - rxPos_ < kMaxBuffered) {
    ssize_t n;
    if (inSocket_) {
      n = ::recv(in_, buf, sizeof buf, MSG_DONTWAIT);
    } else {
      if (!ready) {
        struct pollfd p {in_, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          drained_ = r == 0;
          return;
        }
        if (!(p.revents & POLLIN)) {
          if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
          return;
        }
      }
      ready = false;
      n = ::read(in_, buf, sizeof buf);
    }
    if (n > 0) {
      if (telnetIn_) {
        rx_ += telnet_.Input(std::string_view(buf, static_cast<size_t>(n)));
      } else {
        rx_.append(buf, static_cast<size_t>(n));
      }
      if (static_cast<size_t>(n) < sizeof buf) {
        drained_ = true;
        return;
      }
      continue;
    }
    if (n == 0) {  // end of input: the caller is gone
      hungUp_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) hungUp_ = true;
    drained_ = true;
    return;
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
  // A terminal discards what waits on it itself; anything else is read and
  // dropped (a socket's telnet commands taken in on the way).
  if (!inCharDevice_) Pull();
  rx_.clear();
  rxPos_ = 0;
  if (inCharDevice_) ::tcflush(in_, TCIFLUSH);
}

bool CallerLine::CarrierLost() {
  if (modemLines_ && !hungUp_) {
    int bits = 0;
    if (::ioctl(in_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR)) return true;
  }
  // What is still to be read comes before a hang-up; a wait that has just
  // looked at the line would have found one.
  if (!hungUp_ && !Buffered() && !sampled_) {
    // A hang-up shows as the end of input once what came before it is read.
    struct pollfd p {in_, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) > 0 && p.revents) Pull();
  }
  return hungUp_ && !Buffered();
}

bool CallerLine::Send(std::string_view bytes, const std::function<bool()>& hangupSignalled,
                      int stallSeconds) {
  // A modem line is asked for carrier first (a write to a dropped line
  // would still go out); any other line shows a hang-up by failing the
  // write, so a fresh line costs no look before its first bytes.
  if (modemLines_ ? CarrierLost() : hungUp_ && !Buffered()) return false;
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  // A caller whose end takes no more bytes (a connection that stopped
  // reading) would hold the door for ever.
  auto stalled = [&] {
    if (stallSeconds <= 0 || Clock::now() - lastProgress < std::chrono::seconds(stallSeconds))
      return false;
    hungUp_ = true;
    return true;
  };
  if (!ownWriteTried_) {  // at the first send, not for a line only looked at
    ownWriteTried_ = true;
    if (!owned_ && outDevice_ != 0) ownWrite_ = OwnWritableTerminal(out_, outDevice_);
  }
  const int fd = ownWrite_ >= 0 ? ownWrite_ : out_;
  std::string wire = telnetOut_ ? TelnetFilter::Output(bytes) : std::string(bytes);
  std::string_view rest = wire;
  // A socket (sent without waiting) and a descriptor of the door's own
  // (opened without blocking) take everything they have room for, the first
  // piece without a poll first. A descriptor that is the host's may block:
  // hand it pieces no larger than it takes whole once it says it has room.
  // A pipe then takes PIPE_BUF (a screen is one write); a terminal promises
  // only some room, and a larger piece would block the door past the stall
  // limit when the caller stops reading.
  const bool nonBlocking = owned_ || outSocket_ || ownWrite_ >= 0;
  const size_t piece = nonBlocking ? rest.size() : outPipe_ ? PIPE_BUF : 512;
  bool pollFirst = !nonBlocking;
  while (!rest.empty()) {
    if (pollFirst) {
      struct pollfd p {fd, POLLOUT, 0};
      int r = ::poll(&p, 1, 250);
      if (r < 0 && errno != EINTR) {
        hungUp_ = true;
        return false;
      }
      if (hangupSignalled()) return false;
      if (r <= 0) {
        if (CarrierLost() || stalled()) return false;
        continue;
      }
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hungUp_ = true;
        return false;
      }
    }
    pollFirst = true;
    ssize_t n = outSocket_
                    ? ::send(fd, rest.data(), std::min(piece, rest.size()),
                             MSG_DONTWAIT | MSG_NOSIGNAL)
                    : ::write(fd, rest.data(), std::min(piece, rest.size()));
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      lastProgress = Clock::now();
      continue;
    }
    if (n == 0 || errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (stalled()) return false;
      continue;
    }
    hungUp_ = true;  // EPIPE, EIO, ECONNRESET ... and anything else that will not pass
    return false;
  }
  return true;
}

}  // namespace lintel
