// The real drivers of the caller's line over a pseudo-terminal pair and a
// socket pair, through the Linux platform with explicit descriptors.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "os/linux_platform.h"
#include "text/telnet.h"
#include "support/pty_pair.h"

namespace lintel {
namespace {

using namespace std::literals;
using testing::Pty;
using testing::Put;
using testing::Receive;
using testing::Take;

LinuxPlatformOptions Fossil(int in, int out) {
  LinuxPlatformOptions o;
  o.args = {"/FD", "OVEND.CFG"};
  o.lineIn = in;
  o.lineOut = out;
  o.env = std::map<std::string, std::string>{};
  return o;
}

int16_t OpenFossil(LinuxPlatform& p) { return p.ComOpen({.port = 1, .fossil = true}); }

TEST(FossilLine, PresentOnOpenDescriptorsAndAbsentOnClosedOnes) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  EXPECT_EQ(OpenFossil(p), kFossilPresent);
  EXPECT_FALSE(p.ComCarrierLost());

  const int closed = 1000;  // no descriptor of this test is open there
  ASSERT_LT(::fcntl(closed, F_GETFD), 0);
  LinuxPlatform q(Fossil(closed, pty.near));
  EXPECT_EQ(OpenFossil(q), 0);
  EXPECT_FALSE(q.ComCarrierLost());  // no port open
  EXPECT_EQ(q.ComReadChar(), 0);
}

TEST(FossilLine, BytesBothWaysInOrderOnATerminal) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  EXPECT_EQ(p.ComReadChar(), 0);  // nothing waits: at once

  std::string all;
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  Put(pty.far, all);
  EXPECT_EQ(Receive(p, all.size()), all);  // raw: no translation of CR, DEL, ^C ...

  p.ComSendString("line one\r\nline two\n\xff\x01");
  EXPECT_EQ(Take(pty.far, 21), "line one\r\nline two\n\xff\x01");
}

// The host's description of the terminal stays as the host left it
// (blocking); the door writes through one of its own, so a screen is one
// write and a caller who stops reading cannot hold the door in a write.
TEST(FossilLine, ATerminalIsWrittenWithoutBlockingTheHostsDescription) {
  Pty pty;
  const int hostFlags = ::fcntl(pty.near, F_GETFL);
  ASSERT_FALSE(hostFlags & O_NONBLOCK);
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  const std::string screen(3000, 's');
  p.ComSendString(screen);
  EXPECT_EQ(Take(pty.far, screen.size()), screen);
  EXPECT_EQ(::fcntl(pty.near, F_GETFL), hostFlags);

  p.ComSetStallLimit(1);
  p.ComSendString(std::string(4 << 20, 'x'));  // far more than the terminal holds; nobody reads
  EXPECT_TRUE(p.ComCarrierLost());
  EXPECT_EQ(::fcntl(pty.near, F_GETFL), hostFlags);
}

TEST(FossilLine, TerminalIsRawForTheSessionAndRestoredAfter) {
  Pty pty;
  struct termios before;
  ::tcgetattr(pty.near, &before);
  before.c_lflag |= ECHO | ICANON;
  before.c_oflag |= OPOST;
  ::tcsetattr(pty.near, TCSANOW, &before);
  {
    LinuxPlatform p(Fossil(pty.near, pty.near));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    p.ComClose();  // the port reset keeps the mode and the descriptors
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    struct termios during;
    ::tcgetattr(pty.near, &during);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
  }
  struct termios after;
  ::tcgetattr(pty.near, &after);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_oflag & OPOST);
  EXPECT_GE(::fcntl(pty.near, F_GETFL), 0);  // never closed
}

TEST(FossilLine, CloseAndReopenKeepTheCallerConnected) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  p.ComClose();
  p.ComClose();  // closing a closed port does nothing
  EXPECT_EQ(OpenFossil(p), kFossilPresent);
  Put(pty.far, "x");
  EXPECT_EQ(Receive(p, 1), "x");
  p.ComSendString("y");
  EXPECT_EQ(Take(pty.far, 1), "y");
  EXPECT_FALSE(p.ComCarrierLost());
}

TEST(FossilLine, HangUpIsCarrierLossAndDropsTheRestOfASend) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  EXPECT_FALSE(p.CarrierEventRaised());
  pty.CloseFar();
  EXPECT_TRUE(p.ComCarrierLost());
  EXPECT_EQ(p.ComReadChar(), 0);
  p.ComSendString("are you there?");
  EXPECT_TRUE(p.CarrierEventRaised());
  p.ClearCarrierEvent();
  EXPECT_FALSE(p.CarrierEventRaised());
  p.Wait();  // a hung-up line does not keep the wait awake
  EXPECT_TRUE(p.ComCarrierLost());
}

TEST(FossilLine, EndOfInputOnAPipeIsCarrierLossAfterTheLastByte) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  {
    LinuxPlatform p(Fossil(in[0], out[1]));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    Put(in[1], "ok\r");
    ::close(in[1]);
    EXPECT_EQ(Receive(p, 3), "ok\r");
    EXPECT_EQ(p.ComReadChar(), 0);
    EXPECT_TRUE(p.ComCarrierLost());
  }
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
}

TEST(FossilLine, ABrokenPipeIsCarrierLossNotADeadProcess) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  {
    LinuxPlatform p(Fossil(in[0], out[1]));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    p.ComSendString("hello");
    EXPECT_TRUE(p.CarrierEventRaised());
    EXPECT_TRUE(p.ComCarrierLost());
  }
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
}

// What is there to read at fd now (after a short while for a terminal).
std::string Pending(int fd) {
  std::string out;
  struct pollfd p {fd, POLLIN, 0};
  char buf[256];
  ssize_t n = 0;
  while (::poll(&p, 1, 200) > 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

// The lines about a failure go to standard error as the door ends, and never
// when standard error is the caller's line (the inherited connection before
// the port is open, the port after): the sysop's paths and reasons are not
// the caller's to read.
TEST(FossilLine, StandardErrorAtTheEndAndNeverOnTheCallersLine) {
  Pty pty;
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  for (const int errorOut : {err[1], pty.near}) {
    SCOPED_TRACE(errorOut == pty.near ? "the caller's line" : "a pipe");
    {
      LinuxPlatformOptions o = Fossil(pty.near, pty.near);
      o.errorOut = errorOut;
      LinuxPlatform p(o);
      p.ReportOnStandardError("before the port\n");
      ASSERT_EQ(OpenFossil(p), kFossilPresent);
      p.ReportOnStandardError("after it\n");
      p.ComSendString("bye");
      EXPECT_EQ(Pending(err[0]), "");  // not yet
    }
    EXPECT_EQ(Pending(err[0]), errorOut == pty.near ? "" : "before the port\nafter it\n");
    EXPECT_EQ(Pending(pty.far), "bye");
  }
  ::close(err[0]);
  ::close(err[1]);
}

TEST(FossilLine, HangUpSignalRaisesTheCarrierEvent) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  for (int sig : {SIGHUP, SIGTERM, SIGPIPE}) {
    p.ClearCarrierEvent();
    ::raise(sig);
    EXPECT_TRUE(p.CarrierEventRaised()) << sig;
    EXPECT_TRUE(p.ComCarrierLost()) << sig;
  }
  p.Wait();  // returns: the self-pipe woke it or the second passed
  p.ComSendString("dropped");
  Put(pty.far, "z");
  EXPECT_EQ(Take(pty.far, 0), "");
}

// --- Socket: telnet rules ----------------------------------------------------------

struct SocketPair {
  int door = -1, far = -1;
  SocketPair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    door = sv[0];
    far = sv[1];
  }
  ~SocketPair() {
    if (door >= 0) ::close(door);
    if (far >= 0) ::close(far);
  }
};

TEST(SocketLine, TelnetCommandsAreRemovedAndLineEndsJoined) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  const struct {
    std::string wire, door;
  } cases[] = {
      {"abc"s, "abc"s},
      {"\xff\xff"s, "\xff"s},                                   // the data byte 255
      {"a\xff\xfb\x01" "b"s, "ab"s},                            // IAC WILL ECHO
      {"\xff\xfd\x03\xff\xfe\x22" "c"s, "c"s},                  // DO, DONT
      {"\xff\xfa\x18\x00xterm\xff\xf0" "d"s, "d"s},             // subnegotiation
      {"\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0" "e"s, "e"s},  // 255 inside SB
      {"\xff\xf1\xff\xf9" "f"s, "f"s},                          // NOP, GA
      {"1\r\0" "2\r\n" "3\r" "4"s, "1\r2\r3\r4"s},
  };
  for (const auto& c : cases) {
    Put(s.far, c.wire);
    EXPECT_EQ(Receive(p, c.door.size()), c.door) << c.wire;
  }
  // A command split over two reads.
  Put(s.far, "\xff");
  EXPECT_EQ(Receive(p, 1, 2), "");
  Put(s.far, "\xfb\x18" "g");
  EXPECT_EQ(Receive(p, 1), "g");
  // CR at the end of one read, NUL at the start of the next.
  Put(s.far, "h\r");
  EXPECT_EQ(Receive(p, 2), "h\r");
  Put(s.far, "\0i"s);
  EXPECT_EQ(Receive(p, 1), "i");
}

// A subnegotiation is removed up to its IAC SE; one that is never closed
// ends after kMaxSubnegotiation bytes, and what follows is the caller's again.
TEST(TelnetFilter, ASubnegotiationWithoutItsEndIsCapped) {
  const std::string sb = "\xff\xfa"s, se = "\xff\xf0"s;
  const size_t cap = TelnetFilter::kMaxSubnegotiation;
  const struct {
    std::string wire, door;
  } cases[] = {
      {sb + std::string(cap - 2, 'x') + se + "a", "a"},           // the longest that is closed
      {sb + std::string(cap, 'y') + "b\xff\xfb\x01" "c", "bc"},  // never closed
      {sb + std::string(cap, '\xff') + "d", "d"},                // IAC pairs count too
      {sb + std::string(cap, 'z') + sb + "\x18" + se + "e", "e"},  // the next one is removed
  };
  for (const auto& c : cases) {
    TelnetFilter f;
    EXPECT_EQ(f.Input(c.wire), c.door) << c.wire.size();
    TelnetFilter split;  // the same, a byte at a time
    std::string got;
    for (char b : c.wire) got += split.Input(std::string_view(&b, 1));
    EXPECT_EQ(got, c.door) << c.wire.size();
  }
}

// The periodic port reset closes and reopens the port; the inherited
// connection stays as it was: bytes received and not yet read are still
// there, and a telnet command cut by the reset is still removed.
TEST(SocketLine, APortResetKeepsWhatTheConnectionHeld) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "ab\r");
  EXPECT_EQ(Receive(p, 1), "a");
  p.ComClose();
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "\ncd\xff"s);
  EXPECT_EQ(Receive(p, 4), "b\rcd");
  p.ComClose();
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "\xfb\x01" "e"s);
  EXPECT_EQ(Receive(p, 1), "e");
}

TEST(SocketLine, Byte255IsSentDoubledAndNothingIsAnswered) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "\xff\xfd\x01\xff\xfb\x03");  // DO ECHO, WILL SGA
  EXPECT_EQ(Receive(p, 1, 2), "");
  p.ComSendString("a\xff" "b");
  EXPECT_EQ(Take(s.far, 4), "a\xff\xff" "b");
  struct pollfd pf {s.far, POLLIN, 0};
  EXPECT_EQ(::poll(&pf, 1, 0), 0);  // no answer to the negotiations
}

TEST(SocketLine, PeerClosingIsCarrierLoss) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  EXPECT_FALSE(p.ComCarrierLost());
  ::close(s.far);
  s.far = -1;
  EXPECT_TRUE(p.ComCarrierLost());
  p.ComSendString("gone");
  EXPECT_TRUE(p.CarrierEventRaised());
}

TEST(SocketLine, LargeSendsArriveWholeWhileThePeerReadsSlowly) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  std::string big(600000, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  pid_t reader = ::fork();
  if (reader == 0) {
    std::string got = Take(s.far, big.size());
    ::_exit(got == big ? 0 : 1);
  }
  p.ComSendString(big);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(p.CarrierEventRaised());
}

// A pipe each way: the door reads in[0] and writes out[1].
struct Pipes {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  Pipes() {
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
  }
  ~Pipes() {
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) ::close(fd);
  }
};

// What the door was sent and what still waits on the line are dropped by a
// purge, on each kind of line: a terminal flushes its own input, a pipe and
// a socket are read and dropped, a telnet command cut by the purge still
// taken out.
TEST(LineKinds, APurgeDropsWhatWasReceivedAndWhatWaits) {
  Pty pty;
  Pipes pipes;
  SocketPair s;
  const struct {
    const char* kind;
    int lineIn, lineOut, far;
    std::string cut, rest;
  } cases[] = {
      {"terminal", pty.near, pty.near, pty.far, "cd", "e"},
      {"pipe", pipes.in[0], pipes.out[1], pipes.in[1], "cd", "e"},
      {"socket", s.door, s.door, s.far, "cd\xff"s, "\xfb\x01" "e"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    LinuxPlatform p(Fossil(c.lineIn, c.lineOut));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    Put(c.far, "ab");
    EXPECT_EQ(Receive(p, 1), "a");  // "b" received, not yet read
    Put(c.far, c.cut);
    struct pollfd arrived {c.lineIn, POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 2000), 1);  // waiting on the line
    p.ComPurgeInput();
    EXPECT_EQ(p.ComReadChar(), 0);
    Put(c.far, c.rest);
    EXPECT_EQ(Receive(p, 1), "e");
  }
}

// A caller who stops reading holds a send no longer than the stall limit on
// a pipe and on a socket too (a terminal: above): the line counts as hung up.
TEST(LineKinds, ASendToACallerWhoStopsReadingEndsAtTheStallLimit) {
  Pipes pipes;
  SocketPair s;
  const struct {
    const char* kind;
    int lineIn, lineOut;
  } cases[] = {{"pipe", pipes.in[0], pipes.out[1]}, {"socket", s.door, s.door}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    LinuxPlatform p(Fossil(c.lineIn, c.lineOut));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    p.ComSetStallLimit(1);
    p.ComSendString(std::string(4 << 20, 'x'));  // far more than the line holds; nobody reads
    EXPECT_TRUE(p.CarrierEventRaised());
    EXPECT_TRUE(p.ComCarrierLost());
  }
}

// A terminal piped on (`ovend /FD | tee`): the terminal is the caller's
// line, raw, and what the door sends goes into the pipe.
TEST(LineKinds, ATerminalWhoseOutputIsAPipe) {
  Pty pty;
  Pipes pipes;
  LinuxPlatform p(Fossil(pty.near, pipes.out[1]));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  struct termios t;
  ::tcgetattr(pty.near, &t);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
  Put(pty.far, "\x03k");
  EXPECT_EQ(Receive(p, 2), "\x03k");
  p.ComSendString("seen");
  EXPECT_EQ(Take(pipes.out[0], 4), "seen");
  EXPECT_EQ(Take(pty.far, 1, 50), "");
}

// --- UART mode on a serial device ----------------------------------------------

LinuxPlatformOptions Uart(const std::string& device) {
  LinuxPlatformOptions o;
  o.args = {"OVEND.CFG"};
  o.env = std::map<std::string, std::string>{{"OVEND_COM2", device}};
  return o;
}

TEST(UartLine, DeviceFromTheEnvironmentRawAndWithoutHangUpOnClose) {
  Pty pty;
  struct termios t;
  ::tcgetattr(pty.near, &t);
  t.c_cflag |= HUPCL;
  t.c_lflag |= ECHO | ICANON;
  ::tcsetattr(pty.near, TCSANOW, &t);

  LinuxPlatform p(Uart(pty.Name()));
  p.ComOpen({.port = 2});
  ::tcgetattr(pty.near, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_EQ(p.ComReadChar(), 0);

  Put(pty.far, "up\r");
  EXPECT_EQ(Receive(p, 3), "up\r");
  p.ComSendString("down\r\n");
  EXPECT_EQ(Take(pty.far, 6), "down\r\n");

  p.ComClose();
  ::tcgetattr(pty.near, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // closing never drops DTR
  p.ComOpen({.port = 2});
  Put(pty.far, "again");
  EXPECT_EQ(Receive(p, 5), "again");
  p.ComSendString("ok");
  EXPECT_EQ(Take(pty.far, 2), "ok");

  pty.CloseFar();
  EXPECT_TRUE(p.ComCarrierLost());
  p.ComSendString("lost");
  EXPECT_TRUE(p.CarrierEventRaised());
}

TEST(UartLine, SpeedIsSetWhenGivenAndKeptWhenZero) {
  Pty pty;
  struct termios t;
  ::tcgetattr(pty.near, &t);
  ::cfsetspeed(&t, B2400);
  ::tcsetattr(pty.near, TCSANOW, &t);
  LinuxPlatform p(Uart(pty.Name()));
  p.ComOpen({.port = 2});
  ::tcgetattr(pty.near, &t);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
  p.ComOpen({.port = 2, .speed = 19200, .xonXoff = false, .rtsCts = false});
  ::tcgetattr(pty.near, &t);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & IXON);
}

TEST(UartLine, ADeviceThatCannotBeUsedIsAClearError) {
  const struct {
    const char* device;
    int16_t number;
  } cases[] = {
      {"/dev/ovend-no-such-port", err::kDeviceUnavailable},
      {"/dev/null", err::kDeviceUnavailable},  // not a terminal
  };
  for (const auto& c : cases) {
    LinuxPlatform p(Uart(c.device));
    try {
      p.ComOpen({.port = 2});
      ADD_FAILURE() << c.device << " opened";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, c.number) << c.device;
    }
    EXPECT_FALSE(p.ComCarrierLost());
    EXPECT_EQ(p.ComReadChar(), 0);
    p.ComSendString("nobody");
    p.ComClose();
  }
}

}  // namespace
}  // namespace lintel

namespace lintel {
namespace {

// Held output: what the door sends goes out in one write when it waits, so
// a whole screen is one packet; a piece larger than the holding goes at once.
TEST(HeldOutput, AScreenIsOneWriteAtTheWait) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);  // one record a write
  {
    LinuxPlatformOptions o = Fossil(sv[0], sv[0]);
    o.holdOutput = true;
    LinuxPlatform p(std::move(o));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    std::string screen;
    for (int i = 0; i < 18; ++i) {
      const std::string line = "\x1b[" + std::to_string(i + 1) + ";1Hline " + std::to_string(i);
      p.ComSendString(line);
      screen += line;
    }
    char buf[200000];
    EXPECT_LT(::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 0) << "nothing before the wait";
    p.Wait();
    ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), screen);
    EXPECT_LT(::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT), 0) << "one write";

    p.ComSendString("x");
    const std::string big(100000, 'b');
    p.ComSendString(big);  // too large to hold: what was held, then the piece
    n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "x");
    n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(n, static_cast<ssize_t>(big.size()));
    p.ComSendString("bye");
    p.ComFlush();
    n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "bye");
  }
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace lintel
