// Two measurements of the door frame on the real Linux platform, with the
// caller on a pseudo-terminal (FOSSIL mode over standard I/O, as a Linux
// BBS runs a native door):
//
//   idle   a door waiting in InputField for 30 seconds: the CPU time the
//          operating system charged to the door process (wait4 rusage);
//   echo   a caller's keystroke until its echo is back on the terminal:
//          the 50th, 99th percentile and the worst of 2000 keystrokes.
//
// Usage: frame_bench [idle|echo|all]   (all is the default)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "os/linux_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1;
  int slave = -1;
};

Pty OpenPty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
    std::perror("posix_openpt");
    std::exit(1);
  }
  pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  if (pty.slave < 0) {
    std::perror("open slave");
    std::exit(1);
  }
  termios t{};
  tcgetattr(pty.slave, &t);
  cfmakeraw(&t);
  tcsetattr(pty.slave, TCSANOW, &t);
  return pty;
}

// A BBS directory with the door's configuration and a TRIBBS.SYS for a
// plain-text caller, so that an echo is the typed byte alone.
std::string MakeBbsDir() {
  char pattern[] = "/tmp/ovend-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  std::string dir = pattern;
  std::ofstream(dir + "/BENCH.CFG") << "TRIBBS.SYS\r\nBench BBS\r\nJane\r\nSysop\r\n";
  std::ofstream(dir + "/TRIBBS.SYS")
      << "5\r\nJOHN DOE\r\nX\r\n10\r\nN\r\nN\r\n600\r\n555-1234\r\nTOWN\r\n01/01/70\r\n1\r\n1\r\n"
         "38400\r\n38400\r\n0\r\nN\r\nBENCH BBS\r\nJANE SYSOP\r\n";
  return dir;
}

// The door process: starts a session on the pty's slave and runs body.
pid_t StartDoor(const Pty& pty, const std::string& dir, void (*body)(lintel::Frame&)) {
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid > 0) return pid;
  close(pty.master);
  lintel::LinuxPlatformOptions options;
  options.args = {"BENCH.CFG", "/FD"};
  options.lineIn = options.lineOut = pty.slave;
  options.workDir = dir;
  options.holdOutput = true;
  lintel::LinuxPlatform platform(std::move(options));
  lintel::Frame f(platform);
  f.session.doorTitle = "OMBRAL VEND FOR TRIBBS";
  f.session.doorVersion = "v4.5";
  f.session.inactivitySeconds = 240;
  lintel::RunDoor(f, [&] {
    lintel::DoorStartup(f);
    body(f);
  });
  _exit(0);
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

int Idle() {
  Pty pty = OpenPty();
  std::string dir = MakeBbsDir();
  auto start = Clock::now();
  pid_t pid = StartDoor(pty, dir, [](lintel::Frame& f) {
    lintel::InputField(f, {.maxLength = 1, .timeoutSeconds = 30, .autoAccept = true});
  });
  close(pty.slave);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  std::printf("idle: %.1f s waiting in InputField, CPU %.4f s (user %.4f, system %.4f) = %.4f%% "
              "of one core, %ld voluntary context switches\n",
              wall, cpu, Seconds(ru.ru_utime), Seconds(ru.ru_stime), 100.0 * cpu / wall,
              ru.ru_nvcsw);
  close(pty.master);
  std::filesystem::remove_all(dir);
  return 100.0 * cpu / wall < 0.1 ? 0 : 1;
}

// Reads from the master until `want` arrives; false after a second without.
bool ReadUntil(int fd, char want) {
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (std::find(buf, buf + n, want) != buf + n) return true;
  }
}

void Drain(int fd, int quietMs) {
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0 && read(fd, buf, sizeof buf) > 0) {
  }
}

// The raw-mode C echo loop the door's echo is measured against: the
// fewest system calls a key can cost (wait, read, write).
pid_t StartRawEcho(const Pty& pty) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(pty.master);
  char buf[256];
  for (;;) {
    pollfd p{pty.slave, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    ssize_t n = read(pty.slave, buf, sizeof buf);
    if (n <= 0) _exit(0);
    if (write(pty.slave, buf, static_cast<size_t>(n)) < 0) _exit(0);
  }
}

// Keystrokes through the pty until each echo is back; microseconds each.
std::vector<double> TimeEchoes(const Pty& pty, int keys) {
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto t0 = Clock::now();
    if (write(pty.master, &key, 1) != 1 || !ReadUntil(pty.master, key)) {
      std::fprintf(stderr, "echo %d did not come back\n", i);
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (i % 40 == 39) {  // end the field before it wraps
      char enter = '\r';
      if (write(pty.master, &enter, 1) != 1 || !ReadUntil(pty.master, '\n')) break;
    }
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

double At(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0 : sorted[static_cast<size_t>(q * (sorted.size() - 1))];
}

// The door's echo and the C loop's, in turns (the machine is shared), 1000
// keys a turn: the medians of each turn's 50th and 99th percentile.
int Echo() {
  constexpr int kTurns = 5, kKeys = 1000;
  std::vector<double> doorP50, doorP99, rawP50, rawP99;
  for (int turn = 0; turn < kTurns; ++turn) {
    for (bool door : {true, false}) {
      Pty pty = OpenPty();
      std::string dir = door ? MakeBbsDir() : std::string();
      pid_t pid = door ? StartDoor(pty, dir,
                                   [](lintel::Frame& f) {
                                     for (;;) lintel::InputField(f, {.maxLength = 0});
                                   })
                       : StartRawEcho(pty);
      close(pty.slave);
      if (door) Drain(pty.master, 300);  // the start-up's output
      std::vector<double> micros = TimeEchoes(pty, kKeys);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(pty.master);
      if (door) std::filesystem::remove_all(dir);
      if (micros.empty()) return 1;
      (door ? doorP50 : rawP50).push_back(At(micros, 0.50));
      (door ? doorP99 : rawP99).push_back(At(micros, 0.99));
    }
  }
  for (auto* v : {&doorP50, &doorP99, &rawP50, &rawP99}) std::sort(v->begin(), v->end());
  const double d50 = At(doorP50, 0.5), d99 = At(doorP99, 0.5);
  const double r50 = At(rawP50, 0.5), r99 = At(rawP99, 0.5);
  std::printf("echo: %d turns of %d keystrokes, medians: door p50 %.0f us p99 %.0f us; "
              "raw C echo p50 %.0f us p99 %.0f us; door/C p50 %.2fx (goal at most 1.2x)\n",
              kTurns, kKeys, d50, d99, r50, r99, d50 / r50);
  return d99 < 1000.0 && d50 / r50 <= 1.2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "all";
  int failed = 0;
  if (what == "echo" || what == "all") failed |= Echo();
  if (what == "idle" || what == "all") failed |= Idle();
  return failed;
}
