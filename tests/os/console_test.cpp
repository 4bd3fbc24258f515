// The sysop's terminal through the Linux platform: a pseudo-terminal stands
// in for it, the test reads what the platform draws and types the keys.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "text/keys.h"
#include "os/linux_platform.h"

namespace lintel {
namespace {

struct Terminal {
  int far = -1, near = -1;
  Terminal() { EXPECT_EQ(::openpty(&far, &near, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    ::close(far);
    ::close(near);
  }
  // Everything drawn so far.
  std::string Drawn() {
    std::string out;
    while (true) {
      struct pollfd p {far, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) return out;
      char buf[4096];
      ssize_t n = ::read(far, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  void Type(std::string_view keys) {
    ASSERT_EQ(::write(far, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  bool Raw() {
    struct termios t;
    ::tcgetattr(near, &t);
    return !(t.c_lflag & (ECHO | ICANON | ISIG));
  }
};

LinuxPlatformOptions WithConsole(const Terminal& t, std::vector<std::string> args = {"LOCAL"}) {
  LinuxPlatformOptions o;
  o.args = std::move(args);
  o.consoleIn = o.consoleOut = t.near;
  o.env = std::map<std::string, std::string>{{"TERM", "xterm"}, {"SHELL", "/bin/true"}};
  return o;
}

// The next key, letting the platform wait the way the door does.
std::string NextKey(LinuxPlatform& p) {
  for (int i = 0; i < 10; ++i) {
    if (std::string k = p.ReadLocalKey(); !k.empty()) return k;
    p.Wait();
  }
  return {};
}

TEST(Console, ScreenIsDrawnOnWaitOnlyWhatChangedAndTheTerminalRestoredAtTheEnd) {
  Terminal term;
  {
    LinuxPlatform p(WithConsole(term));
    EXPECT_TRUE(p.HasConsole());
    EXPECT_TRUE(term.Raw());
    p.Screen().Write("\x1b[1;33mOMBRAL VEND");
    p.Present();
    std::string first = term.Drawn();
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(first.find("OMBRAL VEND"), std::string::npos);
    p.Screen().Write("!");
    p.Wait();
    std::string second = term.Drawn();
    EXPECT_NE(second.find('!'), std::string::npos);
    EXPECT_EQ(second.find("OMBRAL"), std::string::npos);
    p.Beep();
    EXPECT_EQ(term.Drawn(), "\a");
  }
  EXPECT_FALSE(term.Raw());
  std::string last = term.Drawn();
  EXPECT_NE(last.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(last.find("\x1b[?25h"), std::string::npos);
}

// A sysop's terminal that stops taking output (a stalled remote session)
// must not stop the door: after a while without room it is given up, and
// the caller's session goes on without it.
TEST(Console, ATerminalThatTakesNothingMoreDoesNotHoldTheDoor) {
  Terminal term;
  LinuxPlatformOptions o = WithConsole(term);
  int blocking = ::dup(term.near);  // standard output as a shell leaves it: blocking
  ::fcntl(blocking, F_SETFL, ::fcntl(blocking, F_GETFL) & ~O_NONBLOCK);
  o.consoleIn = o.consoleOut = blocking;
  LinuxPlatform p(o);
  for (int frame = 0; frame < 200 && p.HasConsole(); ++frame) {
    for (int r = 1; r <= kScreenRows; ++r)
      p.Screen().PutText(r, 1, std::string(kScreenCols, static_cast<char>(0xB0 + frame % 3)),
                         static_cast<uint8_t>(frame));
    p.Present();  // nobody reads the terminal
  }
  EXPECT_FALSE(p.HasConsole());
  EXPECT_FALSE(::fcntl(blocking, F_GETFL) & O_NONBLOCK);  // the descriptor is left as found
  ::close(blocking);
}

TEST(Console, KeysAreDecoded) {
  Terminal term;
  LinuxPlatform p(WithConsole(term));
  const struct {
    std::string typed, key;
  } cases[] = {
      {"\x1bOR", ExtendedKey(scan::kF3)}, {"\x1b[[C", ExtendedKey(scan::kF3)},
      {"\x1b[19~", ExtendedKey(scan::kF8)}, {"\x1bx", ExtendedKey(scan::kAltX)},
      {"\r", "\r"}, {"\x7f", "\x08"}, {"y", "y"}, {"\x1b", "\x1b"},
  };
  for (const auto& c : cases) {
    term.Type(c.typed);
    EXPECT_EQ(NextKey(p), c.key) << testing::PrintToString(c.typed);
  }
  term.Type("abc");
  NextKey(p);
  p.FlushKeyboard();
  EXPECT_EQ(p.ReadLocalKey(), "");
}

TEST(Console, AKeyEndsADelayAndStaysPending) {
  Terminal term;
  LinuxPlatform p(WithConsole(term));
  term.Type("k");
  p.DelayUnits(1, true);
  EXPECT_EQ(p.ReadLocalKey(), "k");
  p.DelayUnits(0, true);
  EXPECT_EQ(p.ReadLocalKey(), "");
}

TEST(Console, CallerBytesAreNeverLocalKeys) {
  Terminal caller, sysop;
  LinuxPlatformOptions o = WithConsole(sysop, {"/FD", "OVEND.CFG"});
  o.lineIn = o.lineOut = caller.near;
  LinuxPlatform p(o);
  EXPECT_TRUE(p.HasConsole());
  p.ComOpen({.port = 1, .fossil = true});
  caller.Type("\x1b[15~x");
  p.Wait();
  EXPECT_EQ(p.ReadLocalKey(), "");
  EXPECT_EQ(p.ComReadChar(), 0x1b);
}

TEST(Console, NoSysopTerminalWhenItIsTheCallersLine) {
  Terminal line;
  // FOSSIL mode: the console named is the inherited connection itself.
  LinuxPlatformOptions fossil = WithConsole(line, {"/FD", "OVEND.CFG"});
  int other = ::dup(line.near);
  fossil.lineIn = fossil.lineOut = other;
  {
    LinuxPlatform p(fossil);
    EXPECT_FALSE(p.HasConsole());
    EXPECT_FALSE(p.RunShell());
  }
  // UART mode: the serial device is the terminal on standard I/O.
  LinuxPlatformOptions uart = WithConsole(line, {"OVEND.CFG"});
  uart.env->emplace("OVEND_COM1", ::ttyname(line.near));
  LinuxPlatform p(uart);
  EXPECT_TRUE(p.HasConsole());
  p.ComOpen({.port = 1});
  EXPECT_FALSE(p.HasConsole());
  ::close(other);
}

// When the terminal on standard I/O turns out to be the caller's line only at
// the open, the line must keep the line's raw mode: handing the sysop's
// terminal back must not put the caller's line into cooked mode (echo, no
// byte before Enter), and the session end gives back the mode found.
TEST(Console, TheCallersLineStaysRawWhenItWasFirstTakenForTheConsole) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool fossil;
  } cases[] = {
      {"UART", {"OVEND.CFG"}, false},
      // A BBS that hands the whole tail over as one argument.
      {"FOSSIL", {"OVEND.CFG /FD"}, true},
  };
  for (const auto& c : cases) {
    Terminal line;
    LinuxPlatformOptions o = WithConsole(line, c.args);
    o.lineIn = o.lineOut = line.near;
    o.env->emplace("OVEND_COM1", ::ttyname(line.near));
    {
      LinuxPlatform p(o);
      p.ComOpen({.port = 1, .fossil = c.fossil});
      EXPECT_FALSE(p.HasConsole()) << c.name;
      EXPECT_TRUE(line.Raw()) << c.name;
      line.Type("k");
      std::string got;
      for (int i = 0; i < 5 && got.empty(); ++i) {
        if (int ch = p.ComReadChar()) got += static_cast<char>(ch);
        else p.Wait();
      }
      EXPECT_EQ(got, "k") << c.name;
      EXPECT_EQ(line.Drawn(), "") << c.name << ": nothing but the door's own bytes go to the caller";
      p.ComClose();
    }
    EXPECT_FALSE(line.Raw()) << c.name;
  }
}

// /dev/tty names the controlling terminal, whatever device that is: when the
// caller's line is the door's controlling terminal, OVEND_CONSOLE=/dev/tty is
// the caller's line too.
TEST(Console, TheControllingTerminalByItsGenericNameIsStillTheCallersLine) {
  Terminal line;
  // Only the terminal knows the device behind /dev/tty, and tells it by
  // TIOCGDEV; an emulated system (qemu-user) may not pass that request on.
  unsigned int device = 0;
  if (::ioctl(line.near, TIOCGDEV, &device) != 0)
    GTEST_SKIP() << "this system does not answer TIOCGDEV (qemu-user leaves it out), so a "
                    "terminal opened as /dev/tty cannot be told from another one";
  pid_t child = ::fork();
  if (child == 0) {
    if (::setsid() < 0 || ::ioctl(line.near, TIOCSCTTY, 0) != 0) ::_exit(2);
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty < 0) ::_exit(3);
    LinuxPlatformOptions o;
    o.args = {"/FD", "OVEND.CFG"};
    o.lineIn = o.lineOut = line.near;
    o.consoleIn = o.consoleOut = tty;
    o.env = std::map<std::string, std::string>{};
    o.handleSignals = false;
    bool console;
    {
      LinuxPlatform p(o);
      console = p.HasConsole();
    }
    ::_exit(console ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the caller's line was taken for the sysop's terminal";
}

TEST(Console, AfterAStopTheTerminalIsRawAgainAndRedrawn) {
  Terminal term;
  LinuxPlatform p(WithConsole(term));
  p.Screen().Write("still here");
  p.Present();
  term.Drawn();
  struct termios cooked;
  ::tcgetattr(term.near, &cooked);
  cooked.c_lflag |= ECHO | ICANON;  // what a shell does with its terminal meanwhile
  ::tcsetattr(term.near, TCSANOW, &cooked);
  ::raise(SIGCONT);
  EXPECT_TRUE(term.Raw());
  p.Present();
  std::string redraw = term.Drawn();
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("here"), std::string::npos);
}

TEST(Console, ASignalThatEndsTheProcessRestoresTheTerminals) {
  for (int sig : {SIGINT, SIGQUIT}) {
    Terminal term, caller;
    pid_t child = ::fork();
    if (child == 0) {
      LinuxPlatformOptions o = WithConsole(term, {"/FD", "OVEND.CFG"});
      o.lineIn = o.lineOut = caller.near;
      LinuxPlatform p(o);
      p.ComOpen({.port = 1, .fossil = true});
      p.Screen().ShowCursor(false);
      p.Present();
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_FALSE(term.Raw()) << sig;
    EXPECT_FALSE(caller.Raw()) << sig;
    std::string drawn = term.Drawn();
    EXPECT_EQ(drawn.substr(drawn.size() - 15), "\x1b[0m\x1b[?25h\x1b[?7h") << sig;
  }
}

TEST(Console, WithoutATerminalTheScreenIsStillKept) {
  LinuxPlatformOptions o;
  o.args = {"LOCAL"};
  o.env = std::map<std::string, std::string>{};
  LinuxPlatform p(o);
  EXPECT_FALSE(p.HasConsole());
  p.Screen().Write("kept");
  p.Present();
  p.Beep();
  EXPECT_EQ(p.Screen().RowText(1).substr(0, 4), "kept");
  EXPECT_EQ(p.ReadLocalKey(), "");
  EXPECT_FALSE(p.RunShell());
}

TEST(Console, ShellRunsOnTheTerminalAndTheScreenComesBack) {
  Terminal term;
  LinuxPlatformOptions o = WithConsole(term);
  LinuxPlatform p(o);
  p.Screen().Write("before the shell");
  p.Present();
  term.Drawn();
  EXPECT_TRUE(p.RunShell());
  EXPECT_TRUE(term.Raw());
  std::string redraw = term.Drawn();
  EXPECT_NE(redraw.find("\x1b[2Jbefore"), std::string::npos) << testing::PrintToString(redraw);
  EXPECT_NE(redraw.find("shell"), std::string::npos);

  // The shell has the sysop's terminal as its own (job control works there).
  char dir[] = "/tmp/ovend-shell-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string script = std::string(dir) + "/shell", result = std::string(dir) + "/result";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n(exec </dev/tty) 2>/dev/null && echo terminal >" << result
        << " || echo none >" << result << "\n";
  }
  ::chmod(script.c_str(), 0700);
  o.env->at("SHELL") = script;
  {
    LinuxPlatform r(o);
    EXPECT_TRUE(r.RunShell());
  }
  std::ifstream in(result);
  std::string answer;
  in >> answer;
  EXPECT_EQ(answer, "terminal");
  std::filesystem::remove_all(dir);

  o.env->at("SHELL") = "/nonexistent/shell";
  LinuxPlatform q(o);
  EXPECT_FALSE(q.RunShell());
  EXPECT_TRUE(term.Raw());
}

// A caller who hangs up while the sysop is in the shell: the host kills the
// door soon after, so the shell is hung up and the door goes on to its end.
TEST(Console, AHangUpSignalEndsTheShell) {
  Terminal term;
  char dir[] = "/tmp/ovend-shell-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string script = std::string(dir) + "/shell";
  for (const char* body : {"sleep 30\n", "trap '' HUP\nsleep 30\n"}) {
    SCOPED_TRACE(body);
    {
      std::ofstream out(script);
      out << "#!/bin/sh\n" << body;
    }
    ::chmod(script.c_str(), 0700);
    LinuxPlatformOptions o = WithConsole(term);
    o.env->at("SHELL") = script;
    LinuxPlatform p(o);
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGHUP;
    timer_t timer;
    ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &ev, &timer), 0);
    struct itimerspec in {};
    in.it_value.tv_nsec = 200'000'000;
    ::timer_settime(timer, 0, &in, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.RunShell());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::timer_delete(timer);
    EXPECT_TRUE(p.CarrierEventRaised());
    EXPECT_TRUE(term.Raw());
  }
  std::filesystem::remove_all(dir);
}

TEST(Process, CommandTailEnvironmentVersionAndDirectory) {
  char a0[] = "ovend", a1[] = "/srv/fdoors/ovend/OVEND.CFG", a2[] = "/fd", a3[] = "/5";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  ::setenv("OVEND_TEST_VALUE", "set", 1);
  ::unsetenv("OVEND_CONSOLE");
  LinuxPlatform p(4, argv);
  EXPECT_EQ(p.CommandTail(), "/srv/fdoors/ovend/OVEND.CFG /fd /5");
  EXPECT_EQ(p.Env("OVEND_TEST_VALUE"), "set");
  EXPECT_EQ(p.Env("OVEND_TEST_UNSET_VALUE"), "");
  EXPECT_GE(p.GetDosVersion().major, 3);
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(p.WorkDir(), cwd);
  EXPECT_FALSE(p.HasConsole());  // FOSSIL mode without OVEND_CONSOLE
  DateTime now = p.Now();
  EXPECT_GE(now.year, 2000);
  EXPECT_LT(now.hour, 24);
}

// Which terminal the door as started by the BBS takes for the sysop's, with
// a terminal on standard I/O: the switches are words of the tail, wherever
// the BBS put the blanks, and a LOCAL session never hands standard I/O to a
// caller.
TEST(Process, TheSysopsTerminalFollowsTheWordsOfTheTail) {
  const struct {
    std::vector<std::string> args;
    bool console;
  } cases[] = {
      {{"OVEND.CFG"}, true},
      {{"LOCAL"}, true},
      {{"OVEND.CFG", "/FD"}, false},
      {{"OVEND.CFG /fd"}, false},
      {{"LOCAL", "/FD"}, true},
  };
  for (const auto& c : cases) {
    Terminal term;
    pid_t child = ::fork();
    if (child == 0) {
      ::unsetenv("OVEND_CONSOLE");
      ::dup2(term.near, 0);
      ::dup2(term.near, 1);
      std::vector<char*> argv{const_cast<char*>("ovend")};
      for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      bool console;
      {
        LinuxPlatform p(static_cast<int>(argv.size() - 1), argv.data());
        console = p.HasConsole();
      }
      ::_exit(console ? 10 : 20);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.console ? 10 : 20) << testing::PrintToString(c.args);
  }
}

TEST(Process, HangUpSignalRaisesTheEventInALocalSessionToo) {
  LinuxPlatformOptions o;
  o.args = {"LOCAL"};
  o.env = std::map<std::string, std::string>{};
  LinuxPlatform p(o);
  EXPECT_FALSE(p.CarrierEventRaised());
  ::raise(SIGTERM);
  // The signal came before the first wait: the wait ends at once all the
  // same, not when its time is up.
  const auto start = std::chrono::steady_clock::now();
  p.Wait(30);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(p.CarrierEventRaised());
  EXPECT_FALSE(p.ComCarrierLost());  // no port is open
}

}  // namespace
}  // namespace lintel
