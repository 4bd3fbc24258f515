#include "os/linux_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/caller_line.h"
#include "os/program.h"
#include "os/terminfo.h"

namespace lintel {
namespace {

// One unit of DelayUnits: 18 ticks of 1/18.2 s.
constexpr double kUnitMs = 18.0 / 18.2 * 1000.0;

// Milliseconds until the next whole second of the wall clock (at least 1).
int MsToNextSecond() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long ms = (1000000000L - ts.tv_nsec + 999999L) / 1000000L;
  return static_cast<int>(ms < 1 ? 1 : ms);
}

// The terminal a path names, opened for the sysop's screen and keys; -1
// when there is none.
int OpenNamedConsole(const std::string& path) {
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && !::isatty(fd)) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Writes bytes whole to a descriptor that blocks (standard error); stops at
// the first failure.
void WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int PollOnce(std::vector<struct pollfd>& fds, int timeoutMs) {
  int r = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
  if (r < 0) {
    for (auto& f : fds) f.revents = 0;
  }
  return r;
}

}  // namespace

LinuxPlatform::LinuxPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) options_.args.emplace_back(argv[i]);
  options_.lineIn = STDIN_FILENO;
  options_.lineOut = STDOUT_FILENO;
  options_.holdOutput = true;
  if (FossilTail(options_.args)) {
    // Standard I/O is the caller; the sysop's terminal is named apart.
    if (int fd = OpenNamedConsole(Env("OVEND_CONSOLE")); fd >= 0) {
      ownedConsole_ = fd;
      options_.consoleIn = options_.consoleOut = fd;
    }
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    options_.consoleIn = STDIN_FILENO;
    options_.consoleOut = STDOUT_FILENO;
  }
  Start();
}

void LinuxPlatform::WriteStandard(int fd, std::string_view bytes) { WriteWhole(fd, bytes); }

LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options) : options_(std::move(options)) {
  Start();
}

void LinuxPlatform::Start() {
  for (size_t i = 0; i < options_.args.size(); ++i) {
    if (i) tail_ += ' ';
    tail_ += options_.args[i];
  }
  HoldOutput(options_.holdOutput);
  if (options_.handleSignals) InstallSignalHandlers();
  signalsAtStart_ = signalsSeen_ = HangupSignalCount();
  continuesSeen_ = ContinueSignalCount();

  consoleIn_ = options_.consoleIn;
  consoleOut_ = options_.consoleOut;
  // In FOSSIL mode standard I/O is the caller's line: a console that is the
  // same device would hand the caller the sysop's keys.
  if (FossilTail(options_.args) && (consoleIn_ >= 0 || consoleOut_ >= 0)) {
    if (auto line = CallerLine::Inherit(options_.lineIn, options_.lineOut);
        line && IsConsole(*line)) {
      consoleIn_ = consoleOut_ = -1;
    }
  }
  if (consoleIn_ >= 0 || consoleOut_ >= 0) {
    if (consoleIn_ < 0 || consoleOut_ < 0) {
      consoleIn_ = consoleOut_ = -1;
    } else {
      TakeConsole();
    }
  }
}

void LinuxPlatform::TakeConsole() {
  consoleMode_.MakeRaw(consoleIn_, true);
  for (const auto& [seq, key] : LoadTerminfoKeys(Env("TERM"))) decoder_.AddSequence(seq, key);
  renderer_.Invalidate();
}

void LinuxPlatform::UseNamedConsole() {
  const bool onStandardIo = consoleIn_ == options_.lineIn || consoleIn_ == options_.lineOut ||
                            consoleOut_ == options_.lineIn || consoleOut_ == options_.lineOut;
  if (consoleOut_ >= 0 && !onStandardIo) return;  // a terminal of its own already
  DropConsole(false);
  if (ownedConsole_ >= 0) return;
  const int fd = OpenNamedConsole(Env("OVEND_CONSOLE"));
  if (fd < 0) return;
  ownedConsole_ = consoleIn_ = consoleOut_ = fd;
  TakeConsole();
}

LinuxPlatform::~LinuxPlatform() {
  if (consoleOut_ >= 0) {
    Present();
    WriteConsole(ScreenRenderer::Restore());
  }
  consoleMode_.Restore();
  EndLines();
  if (wake_[1] >= 0) {
    UnregisterWakeFd(wake_[1]);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  if (ownedConsole_ >= 0) ::close(ownedConsole_);
  WriteWhole(options_.errorOut, errorLines_);
}

bool LinuxPlatform::IsCallerLine(int fd) const {
  if (line_ && line_->IsSameDevice(fd)) return true;
  if (parkedLine_ && parkedLine_->IsSameDevice(fd)) return true;
  // Before the port is open, the connection of FOSSIL mode is still the
  // inherited standard input and output.
  if (!FossilTail(options_.args)) return false;
  auto inherited = CallerLine::Inherit(options_.lineIn, options_.lineOut);
  return inherited && inherited->IsSameDevice(fd);
}

void LinuxPlatform::ReportOnStandardError(std::string_view lines) {
  if (options_.errorOut < 0 || IsCallerLine(options_.errorOut)) return;
  errorLines_.append(lines);
}

// --- Process -------------------------------------------------------------------

std::string LinuxPlatform::Env(std::string_view name) {
  if (options_.env) {
    auto it = options_.env->find(std::string(name));
    return it == options_.env->end() ? std::string() : it->second;
  }
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string LinuxPlatform::WorkDir() {
  // The door never changes its directory: it is asked once.
  if (!workDir_.empty()) return workDir_;
  std::string dir = options_.workDir;
  if (dir.empty()) {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
      buf.resize(buf.size() * 2);
    }
    dir = buf.data();
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir != ".") workDir_ = dir;
  return dir;
}

// --- Clock ---------------------------------------------------------------------

DateTime LinuxPlatform::Now() {
  // Not time(): it reads the coarse clock, which can still show the second
  // before the one a wait slept until, and the wait would sleep once more.
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  struct tm tm {};
  ::localtime_r(&now, &tm);
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

bool LinuxPlatform::CheckHangUp() {
  const unsigned count = HangupSignalCount();
  if (count != signalsSeen_) {
    signalsSeen_ = count;
    signalHangup_ = true;
    RaiseCarrierEvent();
  }
  return signalHangup_;
}

int LinuxPlatform::WakeFd() {
  // The signal handlers wake a wait through the pipe: without them it has
  // nothing to carry. A hang-up signal that came before the pipe was there
  // leaves its byte in it now, as it would have, so that the first wait
  // does not sleep through it.
  if (!wakeTried_ && options_.handleSignals) {
    wakeTried_ = true;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
      RegisterWakeFd(wake_[1]);
      if (HangupSignalCount() != signalsAtStart_) {
        ssize_t ignored = ::write(wake_[1], "!", 1);
        (void)ignored;
      }
    } else {
      wake_[0] = wake_[1] = -1;
    }
  }
  return wake_[0];
}

void LinuxPlatform::DrainWakePipe() {
  char buf[64];
  while (wake_[0] >= 0 && ::read(wake_[0], buf, sizeof buf) > 0) {
  }
}

void LinuxPlatform::Wait(int32_t seconds) {
  ComFlush();
  Present();
  CheckHangUp();
  if (line_ && line_->Buffered()) return;
  PullConsole();
  if (!keys_.empty()) return;
  // A line whose carrier is a modem line gives no event when it drops: it
  // is looked at every second.
  if (line_ && line_->HasModemLines()) seconds = 1;
  int timeout = MsToNextSecond() + 1000 * (std::clamp(seconds, 1, 3600) - 1);
  if (int64_t settle = decoder_.MsUntilSettled(MonotonicMs()); settle >= 0)
    timeout = std::min<int>(timeout, static_cast<int>(settle) + 1);
  std::vector<struct pollfd> fds;
  if (const int wake = WakeFd(); wake >= 0) fds.push_back({wake, POLLIN, 0});
  const size_t consoleAt = fds.size();
  if (consoleIn_ >= 0) fds.push_back({consoleIn_, POLLIN, 0});
  const size_t lineAt = fds.size();
  const int lineFd = line_ ? line_->InputFd() : -1;
  if (lineFd >= 0) fds.push_back({lineFd, static_cast<short>(POLLIN | POLLRDHUP), 0});
  if (line_) line_->SetSampled(false);
  const int ready = PollOnce(fds, timeout);
  if (wake_[0] >= 0 && fds[0].revents) DrainWakePipe();
  if (consoleIn_ >= 0 && fds[consoleAt].revents) PullConsole();
  if (line_ && lineFd >= 0 && ready >= 0) {
    // What the poll found on the line is taken in now, and holds for the
    // passes until the next wait.
    const short seen = fds[lineAt].revents;
    if (seen == 0 || seen & POLLIN) {
      if (seen) line_->Pull(true);
      line_->SetSampled(true);
    } else {
      line_->Pull();  // a hang-up or an error: the driver says which
    }
  }
  CheckHangUp();
}

void LinuxPlatform::Pause(int milliseconds) {
  ComFlush();
  if (CheckHangUp() || milliseconds <= 0) return;
  std::vector<struct pollfd> fds;
  if (const int wake = WakeFd(); wake >= 0) fds.push_back({wake, POLLIN, 0});
  PollOnce(fds, milliseconds);
  DrainWakePipe();
  CheckHangUp();
}

void LinuxPlatform::DelayUnits(int n, bool keyEnds) {
  ComFlush();
  if (line_) line_->SetSampled(false);
  if (n <= 0) return;
  Present();
  const int64_t end = MonotonicMs() + static_cast<int64_t>(n * kUnitMs + 0.5);
  if (CheckHangUp()) return;
  while (true) {
    if (keyEnds) {
      PullConsole();
      if (!keys_.empty()) return;
    }
    const int64_t now = MonotonicMs();
    if (now >= end) return;
    int64_t timeout = end - now;
    if (int64_t settle = decoder_.MsUntilSettled(now); keyEnds && settle >= 0)
      timeout = std::min(timeout, settle + 1);
    std::vector<struct pollfd> fds;
    if (const int wake = WakeFd(); wake >= 0) fds.push_back({wake, POLLIN, 0});
    if (keyEnds && consoleIn_ >= 0) fds.push_back({consoleIn_, POLLIN, 0});
    PollOnce(fds, static_cast<int>(timeout));
    DrainWakePipe();
    // The host that hung up waits only a moment before it kills the door.
    if (CheckHangUp()) return;
  }
}

// --- The caller's line -----------------------------------------------------------

std::string LinuxPlatform::SerialDevice(int16_t port) {
  const int16_t number = SerialPortNumber(port);
  std::string device = Env("OVEND_COM" + std::to_string(number));
  return device.empty() ? "/dev/ttyS" + std::to_string(number - 1) : device;
}

bool LinuxPlatform::IsConsole(const CallerLine& line) const {
  return line.IsSameDevice(consoleIn_) || line.IsSameDevice(consoleOut_);
}

int16_t LinuxPlatform::ComOpen(const ComOpenOptions& o) {
  ComClose();
  // A terminal taken for the sysop's that is the caller's line after all is
  // given up before the line's mode is set: the two share one terminal mode,
  // and the console's restore must not undo the line's raw mode. Nothing of
  // the console's goes to the caller then.
  if (o.fossil) {
    const auto rules = RulesForLine(ChosenSocketRules(), false, LineSocketRules::kTelnet);
    if (!ReopenParkedLine()) line_ = CallerLine::Inherit(options_.lineIn, options_.lineOut, rules);
    return SettleInheritedLine();
  } else {
    const std::string device = SerialDevice(o.port);
    const int16_t flow = SerialFlow(o);
    line_ = CallerLine::OpenDevice(device, o.speed, flow);
    if (IsConsole(*line_)) {
      line_.reset();
      DropConsole(false);
      line_ = CallerLine::OpenDevice(device, o.speed, flow);
    }
  }
  return 0;
}

int16_t LinuxPlatform::ComOpenHandle(int32_t handle) {
  ComClose();
  if (ReopenParkedLine()) return SettleInheritedLine();
  const SocketRules chosen = ChosenSocketRules();
  if (CallerLine::IsHandedOver(handle) && handle != consoleIn_ && handle != consoleOut_) {
    // Standard I/O is what the host left there, often a terminal it relays
    // to the caller (a pty mode beside DOOR32.SYS): never the sysop's.
    UseNamedConsole();
    line_ = CallerLine::Inherit(
        handle, handle, RulesForLine(chosen, true, LineSocketRules::kTelnetUnlessLocalPeer));
  } else {
    // Standard I/O is the caller, as in FOSSIL mode: the sysop's terminal
    // cannot be standard I/O as well.
    UseNamedConsole();
    line_ = CallerLine::Inherit(
        options_.lineIn, options_.lineOut,
        RulesForLine(chosen, false, LineSocketRules::kTelnetUnlessLocalPeer));
  }
  return SettleInheritedLine();
}

int16_t LinuxPlatform::SettleInheritedLine() {
  if (!line_) return 0;
  if (IsConsole(*line_)) DropConsole(false);
  line_->MakeRaw();
  return kFossilPresent;
}

// --- The sysop's console -----------------------------------------------------------

void LinuxPlatform::PullConsole() {
  if (consoleIn_ < 0) return;
  char buf[256];
  while (true) {
    struct pollfd p {consoleIn_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!(p.revents & POLLIN)) {
      DropConsole();  // the terminal is gone
      return;
    }
    ssize_t n = ::read(consoleIn_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      DropConsole();
      return;
    }
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), MonotonicMs());
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  const int64_t now = MonotonicMs();
  for (std::string key = decoder_.Next(now); !key.empty(); key = decoder_.Next(now))
    keys_.push_back(std::move(key));
}

void LinuxPlatform::DropConsole(bool tellTerminal) {
  if (consoleOut_ < 0) return;
  if (tellTerminal) WriteConsole(ScreenRenderer::Restore());
  consoleMode_.Restore();
  consoleIn_ = consoleOut_ = -1;
  decoder_.Clear();
  keys_.clear();
}

bool LinuxPlatform::WriteConsole(std::string_view bytes) {
  int fd = consoleOut_;
  while (fd >= 0 && !bytes.empty()) {
    struct pollfd p {fd, POLLOUT, 0};
    int r = ::poll(&p, 1, 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      if (fd == consoleOut_) {
        consoleMode_.Restore();
        consoleIn_ = consoleOut_ = -1;
      }
      return false;
    }
    ssize_t n = ::write(fd, bytes.data(), std::min<size_t>(bytes.size(), 1024));
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      consoleMode_.Restore();
      consoleIn_ = consoleOut_ = -1;
      return false;
    }
  }
  return fd >= 0;
}

void LinuxPlatform::Present() {
  if (consoleOut_ < 0) return;
  if (unsigned c = ContinueSignalCount(); c != continuesSeen_) {
    continuesSeen_ = c;
    renderer_.Invalidate();
  }
  std::string frame = renderer_.Frame(screen_);
  if (!frame.empty()) WriteConsole(frame);
}

std::string LinuxPlatform::ReadLocalKey() {
  PullConsole();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void LinuxPlatform::FlushKeyboard() {
  PullConsole();
  keys_.clear();
  decoder_.Clear();
  if (consoleIn_ >= 0 && ::isatty(consoleIn_)) ::tcflush(consoleIn_, TCIFLUSH);
}

void LinuxPlatform::Beep() {
  if (consoleOut_ >= 0) WriteConsole("\a");
}

void LinuxPlatform::SystemLog(std::string_view tag, std::string_view line) {
  std::string path = options_.syslogSocket;
  if (path.empty()) path = Env("OVEND_SYSLOG_SOCKET");
  if (path.empty()) path = "/dev/log";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.data(), path.size());
  // The form syslog(3) sends: <priority>timestamp tag[pid]: text, user.err.
  constexpr int kUserError = 1 * 8 + 3;
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  ::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  std::string text(line);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const std::string message = "<" + std::to_string(kUserError) + ">" + stamp + " " +
                              std::string(tag) + "[" + std::to_string(::getpid()) + "]: " + text;
  // A datagram socket as the system's logger has it, else a stream one.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string bytes = type == SOCK_STREAM ? message + '\0' : message;
      sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    ::close(fd);
    if (sent || errno != EPROTOTYPE) return;
  }
}

int64_t LinuxPlatform::ElapsedMs() { return MonotonicMs(); }

bool LinuxPlatform::RandomBytes(unsigned char* bytes, size_t length) {
  size_t done = 0;
  for (int tries = 0; done < length && tries < 100; ++tries) {
    const ssize_t n = ::getrandom(bytes + done, length - done, 0);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) return false;
  }
  return done == length;
}

void LinuxPlatform::NoticeToOperator(std::string_view line) {
  WriteWhole(STDERR_FILENO, std::string(line) + "\n");
}

void LinuxPlatform::WaitForShell(pid_t pid) {
  // The shell leads a process group of its own when it took the console as
  // its terminal; otherwise it shares the door's.
  const bool ownGroup = ::getpgid(pid) == pid;
  auto hangUp = [&](int sig) {
    if (ownGroup) ::kill(-pid, sig);
    ::kill(pid, sig);
  };
  int64_t killAt = -1;
  while (true) {
    int status;
    const pid_t r = ::waitpid(pid, &status, killAt < 0 ? 0 : WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR && errno != EAGAIN)) return;
    if (CheckHangUp() && killAt < 0) {
      // The caller is gone and the host kills the door soon: the shell is
      // hung up as a closed terminal would hang it up, and the session ends.
      hangUp(SIGHUP);
      killAt = MonotonicMs() + 100;
    }
    if (killAt >= 0 && r == 0) {
      if (MonotonicMs() >= killAt) {
        hangUp(SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
      }
      ::poll(nullptr, 0, 5);
    }
  }
}

bool LinuxPlatform::RunShell() {
  ComFlush();
  if (consoleIn_ < 0 || consoleOut_ < 0) return false;
  std::string shell = Env("SHELL");
  if (shell.empty()) shell = "/bin/sh";

  WriteConsole(std::string(kTerminalReset) + "\x1b[H\x1b[2J");
  consoleMode_.Suspend();

  // The child tells the parent through this pipe when exec fails.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    consoleMode_.Resume();
    renderer_.Invalidate();
    Present();
    return false;
  }
  // Keys that stop or interrupt the shell's programs must not end the door.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // A console that is not the door's controlling terminal becomes the
    // shell's, so that the shell has job control on it.
    const bool ownTerminal = ::tcgetsid(consoleIn_) == ::getsid(0);
    ::dup2(consoleIn_, 0);
    ::dup2(consoleOut_, 1);
    ::dup2(consoleOut_, 2);
    if (!ownTerminal && ::setsid() >= 0) ::ioctl(0, TIOCSCTTY, 0);
    int flags = ::fcntl(0, F_GETFL);
    if (flags >= 0) ::fcntl(0, F_SETFL, flags & ~O_NONBLOCK);
    ::execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  bool started = false;
  if (pid > 0) {
    int e = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    started = n == 0;  // closed by a successful exec
    WaitForShell(pid);
  }
  ::close(report[0]);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);

  consoleMode_.Resume();
  renderer_.Invalidate();
  Present();
  return started;
}

ProgramOutcome LinuxPlatform::RunProgram(const ProgramRun& run) {
  // The caller and the sysop see everything up to here before the program
  // takes its time.
  ComFlush();
  Present();
  std::string path = Env("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  return RunProgramProcess(run, path);
}

}  // namespace lintel
