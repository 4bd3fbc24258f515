#include "os/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "text/renderer.h"

namespace lintel {
namespace {

constexpr int kSlots = 16;

// Slots hold descriptor + 1, so that zero-initialised storage is empty.
std::atomic<int> wakeFds[kSlots];
std::atomic<unsigned> hangups{0};

std::atomic<unsigned> continues{0};

struct TerminalSlot {
  std::atomic<int> fdPlus1{0};
  struct termios saved {};
  struct termios raw {};
  bool console = false;
  std::atomic<bool> suspended{false};  // lent to a shell: left alone
};
TerminalSlot terminals[kSlots];

void RestoreAllTerminals() {
  for (auto& t : terminals) {
    int fd = t.fdPlus1.load() - 1;
    if (fd < 0) continue;
    if (t.console) {
      ssize_t ignored = ::write(fd, kTerminalReset.data(), kTerminalReset.size());
      (void)ignored;
    }
    ::tcsetattr(fd, TCSANOW, &t.saved);
  }
}

void OnHangup(int) {
  const int saved = errno;
  hangups.fetch_add(1);
  for (auto& w : wakeFds) {
    int fd = w.load() - 1;
    if (fd >= 0) {
      ssize_t ignored = ::write(fd, "!", 1);
      (void)ignored;
    }
  }
  errno = saved;
}

// After a stop the terminal may have been put back to cooked mode by the
// shell that held it meanwhile: raw again, and the door redraws.
void OnContinue(int) {
  const int saved = errno;
  for (auto& t : terminals) {
    int fd = t.fdPlus1.load() - 1;
    if (fd >= 0 && !t.suspended.load()) ::tcsetattr(fd, TCSANOW, &t.raw);
  }
  continues.fetch_add(1);
  errno = saved;
}

void OnFatal(int sig) {
  RestoreAllTerminals();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void AtExit() { RestoreAllTerminals(); }

// Sets a terminal's mode and reads it back once, to see that the
// character size and parity took: a terminal that cannot take eight bits
// without parity refuses the raw mode. Where the C library's mode begins
// with the kernel's (these machines), it is handed to the kernel as it
// is: the C library's own set would read the mode once before it as well.
bool SetMode(int fd, const struct termios& mode) {
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__riscv)
  if (::ioctl(fd, TCSETS, &mode) != 0) return false;
  struct termios now {};
  if (::tcgetattr(fd, &now) != 0) return false;
  constexpr tcflag_t kCharacter = CSIZE | PARENB;
  if ((now.c_cflag & kCharacter) != (mode.c_cflag & kCharacter)) {
    errno = EINVAL;
    return false;
  }
  return true;
#else
  return ::tcsetattr(fd, TCSANOW, &mode) == 0;
#endif
}

// Whether two modes are the same in every field the terminal keeps.
bool SameMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

}  // namespace

void InstallSignalHandlers() {
  // Once for the process; the door's platform is made on its main thread.
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked write or wait returns and sees the hang-up
    sa.sa_handler = OnHangup;
    for (int s : {SIGHUP, SIGPIPE, SIGTERM}) ::sigaction(s, &sa, nullptr);
    sa.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = OnFatal;
    for (int s : {SIGINT, SIGQUIT, SIGABRT}) ::sigaction(s, &sa, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    // A crash puts the terminals back too (the sanitizers report crashes
    // themselves and keep these).
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(s, &sa, nullptr);
#endif
    std::atexit(AtExit);
  }
}

unsigned HangupSignalCount() { return hangups.load(); }

unsigned ContinueSignalCount() { return continues.load(); }

bool RegisterWakeFd(int fd) {
  for (auto& w : wakeFds) {
    int expected = 0;
    if (w.compare_exchange_strong(expected, fd + 1)) return true;
  }
  return false;
}

void UnregisterWakeFd(int fd) {
  for (auto& w : wakeFds) {
    int expected = fd + 1;
    w.compare_exchange_strong(expected, 0);
  }
}

bool TerminalMode::MakeRaw(int fd, bool console) {
  Restore();
  if (fd < 0 || ::tcgetattr(fd, &saved_) != 0) return false;
  raw_ = saved_;
  ::cfmakeraw(&raw_);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  // A terminal handed over raw already is left as it is: setting the same
  // mode changes nothing.
  if (!SameMode(raw_, saved_) && !SetMode(fd, raw_)) return false;
  fd_ = fd;
  for (int i = 0; i < kSlots; ++i) {
    if (terminals[i].fdPlus1.load() != 0) continue;
    terminals[i].saved = saved_;
    terminals[i].raw = raw_;
    terminals[i].console = console;
    terminals[i].suspended.store(false);
    int expected = 0;
    if (terminals[i].fdPlus1.compare_exchange_strong(expected, fd + 1)) {
      slot_ = i;
      break;
    }
  }
  return true;
}

void TerminalMode::Suspend() {
  if (fd_ < 0) return;
  if (slot_ >= 0) terminals[slot_].suspended.store(true);
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

void TerminalMode::Resume() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &raw_);
  if (slot_ >= 0) terminals[slot_].suspended.store(false);
}

void TerminalMode::Restore() {
  if (fd_ < 0) return;
  if (slot_ >= 0) terminals[slot_].fdPlus1.store(0);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
  slot_ = -1;
}

}  // namespace lintel
