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
#include "platform/linux_platform.h"

namespace lintel {
namespace {

using namespace std::literals;

// A pseudo-terminal pair: the test holds the far end (the caller's modem).
struct Pty {
  // -1 marks an end as closed, so a test may close one early and the destructor then skips it.
  int far = -1, near = -1;
  Pty() {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor cannot
    // hold that.
    EXPECT_EQ(::openpty(&far, &near, nullptr, nullptr, nullptr), 0);
    // On Linux, settings made through the far end apply to the terminal itself, so the pair starts
    // raw and without echo.
    struct termios t;
    ::tcgetattr(far, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(far, TCSANOW, &t);
  }
  ~Pty() { CloseFar(); CloseNear(); }
  void CloseFar() { if (far >= 0) ::close(far); far = -1; }
  void CloseNear() { if (near >= 0) ::close(near); near = -1; }
  // ptsname takes the far end and gives the device path of the near one, which the UART tests open
  // by name.
  std::string Name() const { return ::ptsname(far) ? ::ptsname(far) : ""; }
};

// Returns void because ASSERT needs it; a failure here ends Put but not the test that called it.
void Put(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads what the far end received until `count` bytes have come.
std::string Take(int fd, size_t count) {
  std::string out;
  while (out.size() < count) {
    // Five seconds without a byte end the wait, so a failing test gets a short string instead of
    // hanging.
    struct pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    // Never asks for more than is still missing, so later bytes stay for the next Take.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// What the door reads, waiting between polls the way the door does.
std::string Receive(LinuxPlatform& p, size_t count, int rounds = 20) {
  std::string out;
  for (; out.size() < count && rounds > 0; --rounds) {
    // A 0 means nothing is waiting, so this helper cannot collect a NUL byte. It stops at count
    // and leaves the rest for the next call.
    while (int c = p.ComReadChar()) {
      out += static_cast<char>(c);
      if (out.size() == count) return out;
    }
    // Each round spends one Wait. Callers that expect nothing pass 2 rounds to keep the test
    // short.
    p.Wait();
  }
  return out;
}

LinuxPlatformOptions Fossil(int in, int out) {
  LinuxPlatformOptions o;
  // The /FD switch selects the FOSSIL line, which runs on the two descriptors given here. They are
  // the same for a terminal or socket and differ for pipes.
  o.args = {"/FD", "OVEND.CFG"};
  o.lineIn = in;
  o.lineOut = out;
  o.env = std::map<std::string, std::string>{};
  return o;
}

// ComOpen reports through its second argument: it goes in as 0 and comes back as kFossilPresent
// when the line is usable.
int16_t OpenFossil(LinuxPlatform& p) {
  int16_t word = 0;
  p.ComOpen(1, word, 0, 0, 0, 3, 1);
  return word;
}

TEST(FossilLine, PresentOnOpenDescriptorsAndAbsentOnClosedOnes) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  EXPECT_EQ(OpenFossil(p), kFossilPresent);
  EXPECT_FALSE(p.ComCarrierLost());

  const int closed = 1000;  // no descriptor of this test is open there
  ASSERT_LT(::fcntl(closed, F_GETFD), 0);
  // Only the input is closed; one bad descriptor of the two is enough for the line to be absent.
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
  // Starts at 1 because ComReadChar uses 0 for nothing waiting.
  for (int i = 1; i < 256; ++i) all += static_cast<char>(i);
  Put(pty.far, all);
  EXPECT_EQ(Receive(p, all.size()), all);  // raw: no translation of CR, DEL, ^C ...

  p.ComSendString("line one\r\nline two\n\xff\x01");
  EXPECT_EQ(Take(pty.far, 21), "line one\r\nline two\n\xff\x01");
}

TEST(FossilLine, TerminalIsRawForTheSessionAndRestoredAfter) {
  Pty pty;
  struct termios before;
  ::tcgetattr(pty.near, &before);
  // Pty made the terminal raw, so these flags are turned on first; otherwise there would be
  // nothing to see restored.
  before.c_lflag |= ECHO | ICANON;
  before.c_oflag |= OPOST;
  ::tcsetattr(pty.near, TCSANOW, &before);
  {
    // The inner scope ends the platform before the settings are read again, since the restoring
    // happens at its destruction.
    LinuxPlatform p(Fossil(pty.near, pty.near));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    p.ComClose();  // the port reset keeps the mode and the descriptors
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    struct termios during;
    ::tcgetattr(pty.near, &during);
    // ISIG must be off too, or ^C from the caller would become a signal instead of a byte.
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
  }
  struct termios after;
  ::tcgetattr(pty.near, &after);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_oflag & OPOST);
  // F_GETFL fails on a closed descriptor, so success shows that the inherited one is still open.
  EXPECT_GE(::fcntl(pty.near, F_GETFL), 0);  // never closed
}

TEST(FossilLine, CloseAndReopenKeepTheCallerConnected) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  // Closing the port must not close the inherited descriptors, or the reopen and the traffic both
  // ways below would fail.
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
  // The loss is seen from the line itself, before anything is sent or read.
  EXPECT_TRUE(p.ComCarrierLost());
  EXPECT_EQ(p.ComReadChar(), 0);
  p.ComSendString("are you there?");
  EXPECT_TRUE(p.CarrierEventRaised());
  // Clearing resets only the event. The line stays hung up, so ComCarrierLost is still true at the
  // end.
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
    // The read end of the output pipe stays open, so the loss can come only from the input.
    LinuxPlatform p(Fossil(in[0], out[1]));
    ASSERT_EQ(OpenFossil(p), kFossilPresent);
    Put(in[1], "ok\r");
    ::close(in[1]);
    // The writer is already closed, yet the three bytes in the pipe must be delivered before the
    // line counts as lost.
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
    // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process. The
    // input's writer is still open, so only the output can report the loss.
    p.ComSendString("hello");
    EXPECT_TRUE(p.CarrierEventRaised());
    EXPECT_TRUE(p.ComCarrierLost());
  }
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
}

TEST(FossilLine, HangUpSignalRaisesTheCarrierEvent) {
  Pty pty;
  LinuxPlatform p(Fossil(pty.near, pty.near));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  for (int sig : {SIGHUP, SIGTERM, SIGPIPE}) {
    // Cleared before each signal, so the event seen below comes from this signal and not the one
    // before.
    p.ClearCarrierEvent();
    ::raise(sig);
    EXPECT_TRUE(p.CarrierEventRaised()) << sig;
    // The far end is still open: the signal alone makes the carrier count as lost.
    EXPECT_TRUE(p.ComCarrierLost()) << sig;
  }
  p.Wait();  // returns: the self-pipe woke it or the second passed
  p.ComSendString("dropped");
  Put(pty.far, "z");
  EXPECT_EQ(Take(pty.far, 0), "");
}

// --- Socket: telnet rules ----------------------------------------------------------

struct SocketPair {
  // The platform gets the door end and the test plays the peer on the far end.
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
  // The s suffix keeps the NUL bytes inside the strings. Some literals are split because a hex
  // escape would otherwise take in the letter after it, as in \x01 followed by b.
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
  // One platform reads all rows, so a command not fully consumed in one row would spoil the next.
  // In the last row CR NUL, CR LF and a bare CR each arrive as a single CR.
  for (const auto& c : cases) {
    Put(s.far, c.wire);
    EXPECT_EQ(Receive(p, c.door.size()), c.door) << c.wire;
  }
  // A command split over two reads.
  Put(s.far, "\xff");
  // The lone 255 may not be handed over as data: it could start a command, and here the next write
  // completes one.
  EXPECT_EQ(Receive(p, 1, 2), "");
  Put(s.far, "\xfb\x18" "g");
  EXPECT_EQ(Receive(p, 1), "g");
  // CR at the end of one read, NUL at the start of the next.
  Put(s.far, "h\r");
  // The CR is delivered at once, without waiting to see what follows; the NUL that comes later is
  // then dropped.
  EXPECT_EQ(Receive(p, 2), "h\r");
  Put(s.far, "\0i"s);
  EXPECT_EQ(Receive(p, 1), "i");
}

// The periodic port reset closes and reopens the port; the inherited
// connection stays as it was: bytes received and not yet read are still
// there, and a telnet command cut by the reset is still removed.
TEST(SocketLine, APortResetKeepsWhatTheConnectionHeld) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "ab\r");
  // Takes only the first byte, so b and the CR are still unread when the port is reset.
  EXPECT_EQ(Receive(p, 1), "a");
  p.ComClose();
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  Put(s.far, "\ncd\xff"s);
  // The LF sent after the reset still joins the CR sent before it. The final 255 opens a command,
  // which the next reset cuts in two.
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
  // Makes the platform read the negotiations before the check that it stays silent.
  EXPECT_EQ(Receive(p, 1, 2), "");
  p.ComSendString("a\xff" "b");
  // Three bytes become four on the wire: the receiver would take a single 255 as the start of a
  // command.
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
  // Keeps the destructor from closing the same descriptor number a second time.
  s.far = -1;
  EXPECT_TRUE(p.ComCarrierLost());
  p.ComSendString("gone");
  EXPECT_TRUE(p.CarrierEventRaised());
}

TEST(SocketLine, LargeSendsArriveWholeWhileThePeerReadsSlowly) {
  SocketPair s;
  LinuxPlatform p(Fossil(s.door, s.door));
  ASSERT_EQ(OpenFossil(p), kFossilPresent);
  // Meant to be more than the socket buffer holds, so the send has to go on as the reader makes
  // room.
  std::string big(600000, 'x');
  // A changing letter every 997 bytes makes a lost or moved piece show: position 997 gets j, since
  // 997 % 26 is 9.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  pid_t reader = ::fork();
  // The child reads at most 256 bytes at a time and reports by exit status. It leaves through
  // _exit so that the platform's destructor and the test framework do not run twice.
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

// --- UART mode on a serial device ----------------------------------------------

LinuxPlatformOptions Uart(const std::string& device) {
  LinuxPlatformOptions o;
  // Without /FD the port is opened as a serial device, and port 2 takes its path from OVEND_COM2.
  o.args = {"OVEND.CFG"};
  o.env = std::map<std::string, std::string>{{"OVEND_COM2", device}};
  return o;
}

TEST(UartLine, DeviceFromTheEnvironmentRawAndWithoutHangUpOnClose) {
  Pty pty;
  struct termios t;
  ::tcgetattr(pty.near, &t);
  // Turned on beforehand so that the checks after ComOpen show the platform clearing them.
  t.c_cflag |= HUPCL;
  t.c_lflag |= ECHO | ICANON;
  ::tcsetattr(pty.near, TCSANOW, &t);

  LinuxPlatform p(Uart(pty.Name()));
  int16_t irq = 0;
  // The speed is 0 here. The 3 after it turns on both hardware (CRTSCTS) and software (IXON,
  // IXOFF) flow control; the speed test passes 0 there and finds CRTSCTS and IXON off.
  p.ComOpen(2, irq, 0, 0, 0, 3, 0);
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

  // The test's own near descriptor keeps the terminal open, so its settings can still be read and
  // the port can be opened again.
  p.ComClose();
  ::tcgetattr(pty.near, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // closing never drops DTR
  p.ComOpen(2, irq, 0, 0, 0, 3, 0);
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
  int16_t irq = 0;
  p.ComOpen(2, irq, 0, 0, 0, 3, 0);
  ::tcgetattr(pty.near, &t);
  // A speed of 0 leaves the device at the 2400 set above.
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
  // Opens the port again with no ComClose between, and the new speed and flow control must take
  // effect.
  p.ComOpen(2, irq, 0, 0, 19200, 0, 0);
  ::tcgetattr(pty.near, &t);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & IXON);
}

TEST(UartLine, ADeviceThatCannotBeUsedIsAClearError) {
  // One path does not exist; the other opens but is no terminal. Both must end in the same error
  // number.
  const struct {
    const char* device;
    int16_t number;
  } cases[] = {
      {"/dev/ovend-no-such-port", err::kDeviceUnavailable},
      {"/dev/null", err::kDeviceUnavailable},  // not a terminal
  };
  for (const auto& c : cases) {
    LinuxPlatform p(Uart(c.device));
    int16_t irq = 0;
    try {
      p.ComOpen(2, irq, 0, 0, 0, 3, 0);
      ADD_FAILURE() << c.device << " opened";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, c.number) << c.device;
    }
    // After the failed open the port counts as closed: no carrier loss and nothing to read.
    // Sending and closing must return quietly, since an exception out here would fail the test.
    EXPECT_FALSE(p.ComCarrierLost());
    EXPECT_EQ(p.ComReadChar(), 0);
    p.ComSendString("nobody");
    p.ComClose();
  }
}

}  // namespace
}  // namespace lintel
