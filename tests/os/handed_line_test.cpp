// The connection a host hands over by its descriptor (DOOR32.SYS), through
// the Linux platform: which descriptor becomes the caller's line, telnet
// rules or raw bytes by what the host is, the sysop's terminal moved off
// standard I/O, and a hang-up that cuts a pause short.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/linux_platform.h"
#include "support/pty_pair.h"

namespace lintel {
namespace {

using namespace std::literals;
using testing::Pty;
using testing::Put;
using testing::Receive;
using testing::Take;

// A connected loopback TCP pair: the door's end and the host bridge's end.
struct LoopbackPair {
  int door = -1, far = -1;
  LoopbackPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    far = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(far, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    door = ::accept(listener, nullptr, nullptr);
    ::close(listener);
  }
  ~LoopbackPair() {
    ::close(door);
    ::close(far);
  }
};

// A connected TCP pair through one of this machine's addresses.
struct TcpPair {
  int door = -1, far = -1;
  explicit TcpPair(const struct sockaddr_storage& address) {
    struct sockaddr_storage a = address;
    const socklen_t size = a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    socklen_t len = size;
    // A machine without the address (no IPv6) leaves door at -1.
    int listener = ::socket(a.ss_family, SOCK_STREAM, 0);
    if (listener < 0) return;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      far = ::socket(a.ss_family, SOCK_STREAM, 0);
      if (::connect(far, reinterpret_cast<sockaddr*>(&a), size) == 0)
        door = ::accept(listener, nullptr, nullptr);
    }
    ::close(listener);
  }
  ~TcpPair() {
    if (door >= 0) ::close(door);
    if (far >= 0) ::close(far);
  }
};

// IPv6 loopback, and the machine's own first address that is no loopback:
// a peer there is on this machine too.
std::vector<struct sockaddr_storage> LocalAddresses() {
  std::vector<struct sockaddr_storage> out;
  struct sockaddr_storage six {};
  auto& in6 = reinterpret_cast<struct sockaddr_in6&>(six);
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = in6addr_loopback;
  out.push_back(six);
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (auto* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK))
        continue;
      struct sockaddr_storage own {};
      std::memcpy(&own, i->ifa_addr, sizeof(sockaddr_in));
      reinterpret_cast<struct sockaddr_in&>(own).sin_port = 0;
      out.push_back(own);
      break;
    }
    ::freeifaddrs(list);
  }
  return out;
}

// The door as a DOOR32.SYS session starts it: no /FD in the tail, the
// caller's pty on standard I/O.
LinuxPlatformOptions Door32(int stdIo, std::map<std::string, std::string> env = {}) {
  LinuxPlatformOptions o;
  o.args = {"OVEND.CFG"};
  o.lineIn = o.lineOut = stdIo;
  o.env = std::move(env);
  return o;
}

int16_t OpenHandle(LinuxPlatform& p, int32_t handle) { return p.ComOpenHandle(handle); }

int16_t OpenHandle(LinuxPlatform& p, int32_t handle, SocketRules rules) {
  p.ComUseSocketRules(rules);
  return OpenHandle(p, handle);
}

// Whether a line speaks telnet: byte 255 doubled out, a doubled one and a
// negotiation taken out on the way in, CR NUL read as CR; raw, all of it
// passes as it is.
void ExpectSpeech(LinuxPlatform& p, int far, bool telnet) {
  Put(far, "a\xff\xff\xff\xfb\x01\r\0b"s);
  if (telnet) {
    EXPECT_EQ(Receive(p, 4), "a\xff\rb");
  } else {
    EXPECT_EQ(Receive(p, 8), "a\xff\xff\xff\xfb\x01\rb");  // a NUL is never a character
  }
  p.ComSendString("x\xff\xc4y");
  EXPECT_EQ(Take(far, telnet ? 5 : 4, 200), telnet ? "x\xff\xff\xc4y" : "x\xff\xc4y");
}

// A socket named in DOOR32.SYS: a TCP socket is the caller's own connection
// (telnet rules, whatever the peer's address: a loopback or an own address
// is a web terminal or a gateway as often as a bridge); a Unix socket is a
// host's bridge (raw); Synchronet's bridge is raw on TCP too; the sysop's
// switch wins over everything. Standard I/O is never the caller then.
TEST(HandedLine, TelnetRulesByWhatTheHostIs) {
  Pty stdIo;
  const struct {
    const char* label;
    SocketRules rules;
    bool tcpTelnet, unixTelnet;
  } cases[] = {
      {"by connection", SocketRules::kByConnection, true, false},
      {"a host's bridge (Synchronet)", SocketRules::kHostBridge, false, false},
      {"/TELNET", SocketRules::kTelnet, true, true},
      {"/RAW", SocketRules::kRaw, false, false},
  };
  std::vector<struct sockaddr_storage> addresses = LocalAddresses();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      LoopbackPair tcp;
      LinuxPlatform p(Door32(stdIo.near));
      ASSERT_EQ(OpenHandle(p, tcp.door, c.rules), kFossilPresent);
      ExpectSpeech(p, tcp.far, c.tcpTelnet);
    }
    for (const auto& address : addresses) {
      SCOPED_TRACE(address.ss_family == AF_INET6 ? "IPv6 loopback" : "own IPv4 address");
      TcpPair tcp(address);
      if (tcp.door < 0) continue;  // no IPv6 on this machine
      LinuxPlatform p(Door32(stdIo.near));
      ASSERT_EQ(OpenHandle(p, tcp.door, c.rules), kFossilPresent);
      ExpectSpeech(p, tcp.far, c.tcpTelnet);
    }
    int unixPair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, unixPair), 0);
    {
      LinuxPlatform p(Door32(stdIo.near));
      ASSERT_EQ(OpenHandle(p, unixPair[0], c.rules), kFossilPresent);
      ExpectSpeech(p, unixPair[1], c.unixTelnet);
    }
    ::close(unixPair[0]);
    ::close(unixPair[1]);
    EXPECT_EQ(Take(stdIo.far, 1, 50), "");  // standard I/O is not the caller
  }
}

// A socket on standard I/O keeps its rule: under DOOR32.SYS a peer on this
// machine is taken for a bridge, in FOSSIL mode (/FD) it is always telnet;
// the switches win there too.
TEST(HandedLine, ASocketOnStandardIoKeepsItsRule) {
  const struct {
    const char* label;
    bool fossil;
    SocketRules rules;
    bool telnet;
  } cases[] = {
      {"DOOR32.SYS, loopback peer", false, SocketRules::kByConnection, false},
      {"DOOR32.SYS, Synchronet", false, SocketRules::kHostBridge, false},
      {"DOOR32.SYS, /TELNET", false, SocketRules::kTelnet, true},
      {"/FD", true, SocketRules::kByConnection, true},
      {"/FD, /RAW", true, SocketRules::kRaw, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoopbackPair tcp;
    LinuxPlatformOptions o = Door32(tcp.door);
    if (c.fossil) o.args = {"OVEND.CFG", "/FD"};
    LinuxPlatform p(o);
    p.ComUseSocketRules(c.rules);
    const int16_t word = c.fossil ? p.ComOpen({.port = 1, .fossil = true}) : p.ComOpenHandle(-1);
    ASSERT_EQ(word, kFossilPresent);
    ExpectSpeech(p, tcp.far, c.telnet);
  }
}

TEST(HandedLine, AHandedTerminalIsTheLineAndIsRaw) {
  Pty stdIo, line;
  LinuxPlatform p(Door32(stdIo.near));
  ASSERT_EQ(OpenHandle(p, line.near), kFossilPresent);
  struct termios t;
  ::tcgetattr(line.near, &t);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
  Put(line.far, "\x03q");
  EXPECT_EQ(Receive(p, 2), "\x03q");
  p.ComSendString("ok");
  EXPECT_EQ(Take(line.far, 2), "ok");
}

// Whatever the handle names that is not a connection the host handed over,
// the caller is on standard I/O and nothing is written to that descriptor.
TEST(HandedLine, AHandleThatIsNoConnectionMeansStandardIo) {
  Pty stdIo;
  const auto dir = std::filesystem::temp_directory_path();
  const std::string file = (dir / ("ovend-handle-" + std::to_string(::getpid()))).string();
  int regular = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  int log = ::open((file + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int closed = 900;
  ASSERT_LT(::fcntl(closed, F_GETFD), 0);
  const struct {
    const char* what;
    int32_t handle;
  } cases[] = {{"none", -1},          {"standard input", 0}, {"standard output", 1},
               {"closed", closed},    {"regular file", regular}, {"pipe", pipeFds[1]},
               {"listening socket", listener}, {"the door's own log", log},
               {"far beyond", 1 << 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinuxPlatform p(Door32(stdIo.near));
    ASSERT_EQ(OpenHandle(p, c.handle), kFossilPresent);
    p.ComSendString("hi");
    EXPECT_EQ(Take(stdIo.far, 2), "hi");
    Put(stdIo.far, "k");
    EXPECT_EQ(Receive(p, 1), "k");
  }
  struct pollfd pf {pipeFds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&pf, 1, 0), 0);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_EQ(std::filesystem::file_size(file + ".log"), 0u);
  for (int fd : {regular, log, pipeFds[0], pipeFds[1], listener}) ::close(fd);
  std::filesystem::remove(file);
  std::filesystem::remove(file + ".log");
}

// A host's pty mode beside DOOR32.SYS: the caller's socket on a descriptor,
// standard I/O a terminal the host relays to the caller. The sysop's screen
// is never drawn there and no key from it is the sysop's: it is the terminal
// OVEND_CONSOLE names, or there is none.
TEST(HandedLine, BesideAHandedLineStandardIoIsNeverTheSysops) {
  Pty stdIo, console;
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "OVEND_CONSOLE" : "no OVEND_CONSOLE");
    LoopbackPair tcp;
    std::map<std::string, std::string> env;
    if (named) env = {{"OVEND_CONSOLE", console.Name()}, {"TERM", "xterm"}};
    LinuxPlatformOptions o = Door32(stdIo.near, env);
    o.consoleIn = o.consoleOut = stdIo.near;  // as the door starts on the host's pty
    LinuxPlatform p(o);
    ASSERT_EQ(OpenHandle(p, tcp.door), kFossilPresent);
    EXPECT_EQ(p.HasLocalKeyboard(), named);
    Put(stdIo.far, "\x1b[15~");  // F5 typed on the host's pty: no key of the sysop's
    EXPECT_EQ(p.ReadLocalKey(), "");
    p.Screen().PutText(5, 1, "SYSOP-ONLY", 7);
    p.Present();
    EXPECT_EQ(Take(stdIo.far, 65536, 100).find("SYSOP-ONLY"), std::string::npos);
    if (named) {
      const std::string drawn = Take(console.far, 65536, 200);
      EXPECT_NE(drawn.find("SYSOP-ONLY"), std::string::npos) << drawn;
    }
  }
}

// Standard I/O turned out to be the caller: the sysop's screen leaves it for
// the terminal OVEND_CONSOLE names, or there is none.
TEST(HandedLine, OnStandardIoTheSysopsTerminalIsTheNamedOne) {
  Pty stdIo, console;
  {
    LinuxPlatformOptions o = Door32(stdIo.near, {{"OVEND_CONSOLE", console.Name()}, {"TERM", "xterm"}});
    o.consoleIn = o.consoleOut = stdIo.near;  // as the door starts on a terminal
    LinuxPlatform p(o);
    ASSERT_EQ(OpenHandle(p, -1), kFossilPresent);
    EXPECT_TRUE(p.HasLocalKeyboard());
    p.Screen().PutText(5, 1, "SYSOP-ONLY", 7);
    p.Present();
    EXPECT_EQ(Take(stdIo.far, 1, 100), "");
    const std::string drawn = Take(console.far, 65536, 200);
    EXPECT_NE(drawn.find("SYSOP-ONLY"), std::string::npos) << drawn;
  }
  LinuxPlatformOptions o = Door32(stdIo.near);
  o.consoleIn = o.consoleOut = stdIo.near;
  LinuxPlatform p(o);
  ASSERT_EQ(OpenHandle(p, 0), kFossilPresent);
  EXPECT_FALSE(p.HasLocalKeyboard());
}

// A host that hung up kills the door soon after: a pause ends at once.
TEST(HandedLine, AHangUpSignalEndsAPauseAtOnce) {
  Pty stdIo;
  for (int sig : {SIGHUP, SIGTERM}) {
    LinuxPlatform p(Door32(stdIo.near));
    ASSERT_EQ(OpenHandle(p, -1), kFossilPresent);
    // The signal arrives while the pause waits.
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = sig;
    timer_t timer;
    ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &ev, &timer), 0);
    struct itimerspec in {};
    in.it_value.tv_nsec = 50'000'000;
    ::timer_settime(timer, 0, &in, nullptr);
    const auto start = std::chrono::steady_clock::now();
    p.DelayUnits(10);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::timer_delete(timer);
    EXPECT_LT(waited, 5s) << sig;  // far below the ten units
    EXPECT_TRUE(p.CarrierEventRaised());
    // Once hung up, a pause does not wait at all.
    const auto again = std::chrono::steady_clock::now();
    p.DelayUnits(10);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);
  }
}

}  // namespace
}  // namespace lintel
