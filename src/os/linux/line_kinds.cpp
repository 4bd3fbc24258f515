#include "os/line_kinds.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace lintel {
namespace {

constexpr size_t kChunk = 4096;  // what one read takes at most

// What a read of up to kChunk bytes that returned n means.
ReadOutcome AfterRead(ssize_t n) {
  if (n == static_cast<ssize_t>(kChunk)) return ReadOutcome::kMore;
  if (n > 0) return ReadOutcome::kDrained;
  if (n == 0) return ReadOutcome::kGone;  // end of input: the caller is gone
  if (errno == EINTR) return ReadOutcome::kMore;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::kDrained;
  return ReadOutcome::kGone;
}

// A descriptor that may block is asked first whether something waits; an
// answer when nothing is to be read now, none when a read will not wait.
std::optional<ReadOutcome> NothingToRead(int fd) {
  struct pollfd p {fd, POLLIN, 0};
  const int r = ::poll(&p, 1, 0);
  if (r < 0) return errno == EINTR ? ReadOutcome::kMore : ReadOutcome::kUnsure;
  if (r == 0) return ReadOutcome::kDrained;
  if (p.revents & POLLIN) return std::nullopt;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return ReadOutcome::kGone;
  return ReadOutcome::kUnsure;
}

// The read of the kinds whose descriptor may block (a terminal, a device,
// a pipe): a poll first, unless one has just said there is something.
ReadOutcome ReadWhenReady(int fd, std::string& rx, bool ready) {
  if (!ready) {
    if (auto nothing = NothingToRead(fd)) return *nothing;
  }
  char buf[kChunk];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) rx.append(buf, static_cast<size_t>(n));
  return AfterRead(n);
}

}  // namespace

ssize_t LineEnds::Write(int fd, std::string_view piece) const {
  return ::write(fd, piece.data(), piece.size());
}

// --- Device ----------------------------------------------------------------------

namespace {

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

[[noreturn]] void ThrowDeviceError(const std::string& path, int16_t number, std::string reason) {
  throw DoorError(number, loc::kUnnumbered, FileFailure{path, path, std::move(reason)});
}

// The device's mode for the door: raw, 8 data bits, the flow control asked
// for, the speed when one is given.
void MakeDeviceMode(struct termios& mode, int32_t speed, int16_t flow) {
  ::cfmakeraw(&mode);
  mode.c_cflag |= CREAD | CS8;
  mode.c_cflag &= ~HUPCL;  // closing the port must never drop DTR
  mode.c_cflag &= ~CRTSCTS;
  mode.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (flow & 1) mode.c_iflag |= IXON | IXOFF;
  if (flow & 2) mode.c_cflag |= CRTSCTS;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (const speed_t code = SpeedCode(speed); code != B0) {
    ::cfsetispeed(&mode, code);
    ::cfsetospeed(&mode, code);
  }
}

}  // namespace

DeviceLine::Opened DeviceLine::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    ThrowDeviceError(path, DeviceErrorNumber(e), std::strerror(e));
  }
  Opened opened{fd, {}};
  if (::tcgetattr(fd, &opened.mode) != 0) {
    const int e = errno;
    ::close(fd);
    ThrowDeviceError(path, err::kDeviceUnavailable,
                     std::string("not a serial device: ") + std::strerror(e));
  }
  return opened;
}

DeviceLine::DeviceLine(const Opened& opened)
    : LineEnds{opened.fd, opened.fd}, saved(opened.mode) {}

DeviceLine::~DeviceLine() {
  saved.c_cflag &= ~HUPCL;
  ::tcsetattr(in, TCSANOW, &saved);
  ::close(in);
}

void DeviceLine::Configure(const std::string& path, int32_t speed, int16_t flow) {
  struct termios mode = saved;
  MakeDeviceMode(mode, speed, flow);
  if (::tcsetattr(in, TCSANOW, &mode) != 0) {
    const int e = errno;
    ThrowDeviceError(path, DeviceErrorNumber(e), std::strerror(e));
  }
  int bits = 0;
  modemLines = ::ioctl(in, TIOCMGET, &bits) == 0;
}

ReadOutcome DeviceLine::Read(std::string& rx, bool ready) { return ReadWhenReady(in, rx, ready); }

bool DeviceLine::DiscardWaiting() const {
  ::tcflush(in, TCIFLUSH);
  return true;
}

bool DeviceLine::CarrierDropped() const {
  int bits = 0;
  return modemLines && ::ioctl(in, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CAR);
}

// --- Terminal --------------------------------------------------------------------

namespace {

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

}  // namespace

TerminalLine::TerminalLine(int in, int out, dev_t outDevice, size_t hostPiece)
    : LineEnds{in, out}, outDevice(outDevice), hostPiece(hostPiece) {}

TerminalLine::~TerminalLine() {
  if (own >= 0) ::close(own);
}

ReadOutcome TerminalLine::Read(std::string& rx, bool ready) { return ReadWhenReady(in, rx, ready); }

Sink TerminalLine::Output() {
  // Opened at the first send, not for a line that is only looked at.
  if (!ownTried) {
    ownTried = true;
    if (outDevice != 0) own = OwnWritableTerminal(out, outDevice);
  }
  if (own >= 0) return {own, Sink::kWhole};
  return {out, hostPiece};
}

// The terminal discards what waits on it itself.
bool TerminalLine::DiscardWaiting() const {
  ::tcflush(in, TCIFLUSH);
  return true;
}

void TerminalLine::MakeRaw() {
  if (!mode.Active()) mode.MakeRaw(in, false);
}

// --- Pipe ------------------------------------------------------------------------

ReadOutcome PipeLine::Read(std::string& rx, bool ready) { return ReadWhenReady(in, rx, ready); }

// --- Socket ----------------------------------------------------------------------

// A socket is asked without waiting: no poll first.
ReadOutcome SocketLine::Read(std::string& rx, bool) {
  char buf[kChunk];
  const ssize_t n = ::recv(in, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) {
    const std::string_view got(buf, static_cast<size_t>(n));
    if (telnet) {
      rx += telnet->Input(got);
    } else {
      rx.append(got);
    }
  }
  return AfterRead(n);
}

// A caller gone is a failed send, never a signal.
ssize_t SocketLine::Write(int fd, std::string_view piece) const {
  return ::send(fd, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

std::string_view SocketLine::Wire(std::string_view bytes, std::string& buffer) const {
  if (!telnet) return bytes;
  buffer = TelnetFilter::Output(bytes);
  return buffer;
}

}  // namespace lintel
