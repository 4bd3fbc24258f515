// The caller's line on a serial device: a COM port the door opens by the
// name OVEND_COMn gives, or a serial handle a host hands over in DOOR32.SYS
// (comm type 1). The tests talk to the door over null-modem cables: two COM
// ports, the door's and the caller's, named in OVEND_TEST_NULL_MODEMS as
// "DOOR CALLER" pairs. Under Wine, tests/windows/null_modem.py makes them:
// COM ports of a Wine prefix of its own on pseudo-terminals it relays
// between, the second cable hung up at the door's end when the caller's
// port closes. It also names a port whose far end takes nothing in
// OVEND_TEST_STALLED_PORT. A pseudo-terminal has no modem lines; with
// --modem-lines, null_modem.py gives the cables theirs (a library
// preloaded into Wine models them), and the tests of DTR and DCD run.
#include <winsock2.h>
#include <windows.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/windows_platform.h"
#include "platform/error.h"

namespace lintel {
namespace {

std::string EnvironmentValue(const char* name) {
  char text[512];
  const DWORD n = ::GetEnvironmentVariableA(name, text, sizeof text);
  return std::string(text, n < sizeof text ? n : 0);
}

// The pairs of COM port names, in order.
std::vector<std::pair<std::string, std::string>> NullModems() {
  std::istringstream words(EnvironmentValue("OVEND_TEST_NULL_MODEMS"));
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string door, caller;
  while (words >> door >> caller) pairs.emplace_back(door, caller);
  return pairs;
}

HANDLE OpenPort(const std::string& name) {
  return ::CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The port's modes.
DCB ModesOf(HANDLE port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  EXPECT_TRUE(::GetCommState(port, &dcb));
  return dcb;
}

// The port's modes changed as `change` says; what the port holds then.
template <typename Change>
DCB ChangeModes(HANDLE port, Change change) {
  DCB dcb = ModesOf(port);
  change(dcb);
  EXPECT_TRUE(::SetCommState(port, &dcb));
  return ModesOf(port);
}

// A platform whose COM port variable names the given device, without the
// console's events.
WindowsPlatformOptions OnPort(const std::string& variable, const std::string& device) {
  return {.env = std::map<std::string, std::string>{{variable, device}}, .handleEvents = false};
}

// One cable's two ports: the door's by name, the caller's open here, raw,
// its reads returning at once.
class NullModem : public ::testing::Test {
 protected:
  // Cable 0 serves the tests that leave the line up, cable 1 the hang-up
  // (the door's end of a cable is gone after one).
  virtual size_t Cable() const { return 0; }
  void SetUp() override {
    const size_t cable = Cable();
    const auto pairs = NullModems();
    if (pairs.size() <= cable)
      GTEST_SKIP() << "no null-modem cable: Windows has no COM ports to spare, and Wine has none "
                      "unless its prefix maps one (tests/windows/null_modem.py maps pseudo-"
                      "terminals as COM ports and runs these tests with OVEND_TEST_NULL_MODEMS)";
    door = pairs[cable].first;
    caller = OpenPort(pairs[cable].second);
    ASSERT_NE(caller, INVALID_HANDLE_VALUE) << pairs[cable].second;
    ChangeModes(caller, [](DCB& dcb) {
      dcb.fBinary = TRUE;
      dcb.ByteSize = 8;
      dcb.Parity = NOPARITY;
      dcb.StopBits = ONESTOPBIT;
      dcb.fOutX = dcb.fInX = FALSE;
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
    });
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    ASSERT_TRUE(::SetCommTimeouts(caller, &t));
  }
  void TearDown() override {
    if (caller != INVALID_HANDLE_VALUE) ::CloseHandle(caller);
  }
  void CallerSends(std::string_view bytes) {
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(caller, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
  }
  std::string CallerReceives(size_t count) {
    std::string got;
    for (int tries = 0; tries < 100 && got.size() < count; ++tries) {
      char buf[256];
      DWORD n = 0;
      if (!::ReadFile(caller, buf, sizeof buf, &n, nullptr)) break;
      got.append(buf, n);
      if (n == 0) ::Sleep(20);
    }
    return got;
  }
  static std::string DoorReads(Platform& p, size_t count) {
    std::string got;
    for (int tries = 0; tries < 20 && got.size() < count; ++tries) {
      p.Wait(1);
      while (int c = p.ComReadChar()) got += char(c);
    }
    return got;
  }
  // Whether the cable has modem lines.
  bool ModemLines() const {
    DWORD status = 0;
    return ::GetCommModemStatus(caller, &status) != 0;
  }
  // The door's DTR, as the caller's port sees it (its DSR).
  bool DoorsDtr() const {
    DWORD status = 0;
    return ::GetCommModemStatus(caller, &status) && (status & MS_DSR_ON);
  }
  static constexpr const char* kNoModemLines =
      "the port has no modem lines: Wine's COM port stands on a pseudo-terminal, which has none "
      "(GetCommModemStatus fails, DTR cannot be set), so DCD can be neither raised nor dropped; "
      "the hang-up test covers carrier without them (tests/windows/null_modem.py --modem-lines "
      "gives the cables modem lines)";
  // The caller's hang-up reaches the door within seconds.
  static bool CarrierGoes(Platform& p) {
    for (int i = 0; i < 50; ++i) {
      if (p.ComCarrierLost()) return true;
      p.Pause(100);
    }
    return false;
  }

  // The caller gone: a door waiting for a key wakes within moments, sees
  // carrier lost, and a send raises the carrier event.
  static void ExpectTheCallerGone(Platform& p) {
    const int64_t before = p.ElapsedMs();
    p.Wait(20);
    EXPECT_LT(p.ElapsedMs() - before, 5000);
    EXPECT_TRUE(CarrierGoes(p));
    p.ComSendString("gone?");
    p.ComFlush();
    EXPECT_TRUE(p.CarrierEventRaised());
  }

  std::string door;
  HANDLE caller = INVALID_HANDLE_VALUE;
};

TEST_F(NullModem, APortTheEnvironmentNamesIsTheCallersLineRawAndGetsItsModesBack) {
  // The port as the BBS left it.
  HANDLE before = OpenPort(door);
  ASSERT_NE(before, INVALID_HANDLE_VALUE);
  const DCB bbs = ChangeModes(before, [](DCB& dcb) {
    dcb.BaudRate = 1200;
    dcb.fOutX = TRUE;
  });
  ::CloseHandle(before);
  {
    WindowsPlatform p(OnPort("OVEND_COM2", door));
    EXPECT_EQ(p.ComOpen({.port = 2, .speed = 19200, .xonXoff = false, .rtsCts = false}), 0);
    // No telnet rules on a serial line: byte 255 and CR NUL pass as they are.
    CallerSends("hi\xff\r");
    CallerSends(std::string_view("\0x", 2));
    EXPECT_EQ(DoorReads(p, 5), "hi\xff\rx");
    p.ComSendString("a\xff" "b");
    p.ComFlush();
    EXPECT_EQ(CallerReceives(3), "a\xff" "b");
    // An idle caller without modem lines keeps the line.
    p.Pause(300);
    EXPECT_FALSE(p.ComCarrierLost());
    EXPECT_FALSE(p.CarrierEventRaised());
    p.ComClose();
  }
  // The door closed the port it opened and gave it back its modes.
  HANDLE again = OpenPort(door);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  const DCB dcb = ModesOf(again);
  EXPECT_EQ(dcb.BaudRate, 1200u);
  EXPECT_EQ(dcb.fOutX, bbs.fOutX);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
  ::CloseHandle(again);
}

TEST_F(NullModem, AHandedSerialHandleIsTheLineAndStaysTheHostsAsItWas) {
  // The host's port, as the host set it: its speed, 7 data bits and even
  // parity (which a pseudo-terminal does not keep: it has 8 data bits and
  // no parity whatever is set), its flow control, its read time-outs. The
  // door has its own handle of it, as a host hands one over by inheritance
  // or DuplicateHandle.
  HANDLE host = OpenPort(door);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  const DCB hostState = ChangeModes(host, [](DCB& dcb) {
    dcb.BaudRate = 2400;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = dcb.fInX = TRUE;
  });
  COMMTIMEOUTS hosts{};
  hosts.ReadTotalTimeoutConstant = 500;
  ASSERT_TRUE(::SetCommTimeouts(host, &hosts));
  HANDLE handed = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), host, ::GetCurrentProcess(), &handed, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
  const auto handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(handed));
  EXPECT_TRUE(CallerLine::IsHandedOver(handle));
  {
    WindowsPlatform p({.handleEvents = false});
    EXPECT_EQ(p.ComOpenHandle(handle), kFossilPresent);
    // Eight bits without parity for the session, at the host's speed and
    // with its flow control.
    const DCB dcb = ModesOf(host);
    EXPECT_EQ(dcb.BaudRate, 2400u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_TRUE(dcb.fOutxCtsFlow);
    EXPECT_EQ(dcb.fOutX, hostState.fOutX);
    CallerSends("ab");
    int first = 0;
    for (int tries = 0; tries < 20 && !first; ++tries) {
      p.Wait(1);
      first = p.ComReadChar();
    }
    EXPECT_EQ(first, 'a');
    // A port reset keeps the handed line and what it held.
    p.ComClose();
    EXPECT_EQ(p.ComOpenHandle(handle), kFossilPresent);
    EXPECT_EQ(DoorReads(p, 1), "b");
    p.ComSendString("door\r\n");
    p.ComFlush();
    EXPECT_EQ(CallerReceives(6), "door\r\n");
    EXPECT_FALSE(p.ComCarrierLost());
  }
  // The door is gone; the port is the host's again, as the host set it,
  // and the door's handle still open.
  const DCB dcb = ModesOf(host);
  EXPECT_EQ(dcb.BaudRate, 2400u);
  EXPECT_EQ(dcb.ByteSize, hostState.ByteSize);
  EXPECT_EQ(dcb.Parity, hostState.Parity);
  EXPECT_EQ(dcb.fOutxCtsFlow, hostState.fOutxCtsFlow);
  EXPECT_EQ(dcb.fOutX, hostState.fOutX);
  EXPECT_EQ(dcb.fInX, hostState.fInX);
  COMMTIMEOUTS now{};
  ASSERT_TRUE(::GetCommTimeouts(host, &now));
  EXPECT_EQ(now.ReadIntervalTimeout, hosts.ReadIntervalTimeout);
  EXPECT_EQ(now.ReadTotalTimeoutConstant, hosts.ReadTotalTimeoutConstant);
  EXPECT_EQ(now.WriteTotalTimeoutConstant, hosts.WriteTotalTimeoutConstant);
  DWORD n = 0;
  EXPECT_TRUE(::WriteFile(handed, "bbs", 3, &n, nullptr));
  EXPECT_EQ(CallerReceives(3), "bbs");
  ::CloseHandle(handed);
  ::CloseHandle(host);
}

TEST_F(NullModem, APurgeDropsWhatCameBeforeIt) {
  WindowsPlatform p(OnPort("OVEND_COM1", door));
  EXPECT_EQ(p.ComOpen({.port = 1}), 0);
  CallerSends("typed ahead");
  ::Sleep(300);
  p.ComPurgeInput();
  EXPECT_EQ(p.ComReadChar(), 0);
  CallerSends("y");
  EXPECT_EQ(DoorReads(p, 1), "y");
}

// Needs no cable: a port no prefix or machine has.
TEST(SerialPort, APortThatCannotBeOpenedIsReportedByName) {
  WindowsPlatform p(OnPort("OVEND_COM3", "COM254"));
  try {
    p.ComOpen({.port = 3});
    ADD_FAILURE() << "COM254 opened";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, err::kDeviceUnavailable);
    EXPECT_EQ(e.file, "COM254");
  }
}

// Carrier by the modem's DCD, on ports that have modem lines: the caller's
// DTR is the door's DCD on a null-modem cable. Its drop alone ends the
// carrier: the bytes would still pass.
TEST_F(NullModem, TheCallersDtrIsTheDoorsCarrier) {
  if (!ModemLines()) GTEST_SKIP() << kNoModemLines;
  ASSERT_TRUE(::EscapeCommFunction(caller, SETDTR));
  WindowsPlatform p(OnPort("OVEND_COM1", door));
  EXPECT_EQ(p.ComOpen({.port = 1}), 0);
  p.Pause(300);
  EXPECT_FALSE(p.ComCarrierLost());
  CallerSends("k");
  EXPECT_EQ(DoorReads(p, 1), "k");
  ASSERT_TRUE(::EscapeCommFunction(caller, CLRDTR));
  ExpectTheCallerGone(p);
}

TEST_F(NullModem, APortWithoutTheCallersDtrHasNoCarrier) {
  if (!ModemLines()) GTEST_SKIP() << kNoModemLines;
  ASSERT_TRUE(::EscapeCommFunction(caller, CLRDTR));
  WindowsPlatform p(OnPort("OVEND_COM1", door));
  EXPECT_EQ(p.ComOpen({.port = 1}), 0);
  EXPECT_TRUE(p.ComCarrierLost());
}

// A door that opens the port raises DTR, which a modem needs to keep the
// call, and leaves it up when it closes the port, whatever the BBS had set:
// the BBS hangs up, not the door.
TEST_F(NullModem, TheDoorRaisesDtrOnItsPortAndLeavesItUp) {
  if (!ModemLines()) GTEST_SKIP() << kNoModemLines;
  HANDLE bbs = OpenPort(door);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  ChangeModes(bbs, [](DCB& dcb) { dcb.fDtrControl = DTR_CONTROL_DISABLE; });
  ::CloseHandle(bbs);
  ASSERT_FALSE(DoorsDtr());
  {
    WindowsPlatform p(OnPort("OVEND_COM1", door));
    EXPECT_EQ(p.ComOpen({.port = 1}), 0);
    EXPECT_TRUE(DoorsDtr());
    p.ComClose();
    EXPECT_TRUE(DoorsDtr());
    EXPECT_EQ(p.ComOpen({.port = 1}), 0);
  }
  EXPECT_TRUE(DoorsDtr());
  HANDLE again = OpenPort(door);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ModesOf(again).fDtrControl, DTR_CONTROL_ENABLE);
  ::CloseHandle(again);
}

// A handed serial handle's modem lines are the host's: the door neither
// raises DTR nor drops it.
TEST_F(NullModem, AHandedSerialHandleKeepsTheHostsDtr) {
  if (!ModemLines()) GTEST_SKIP() << kNoModemLines;
  for (const DWORD dtr : {DTR_CONTROL_ENABLE, DTR_CONTROL_DISABLE}) {
    SCOPED_TRACE(dtr);
    HANDLE host = OpenPort(door);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    ChangeModes(host, [dtr](DCB& dcb) { dcb.fDtrControl = dtr; });
    const bool up = dtr == DTR_CONTROL_ENABLE;
    ASSERT_EQ(DoorsDtr(), up);
    {
      WindowsPlatform p({.handleEvents = false});
      EXPECT_EQ(p.ComOpenHandle(static_cast<int32_t>(reinterpret_cast<intptr_t>(host))),
                kFossilPresent);
      EXPECT_EQ(DoorsDtr(), up);
      p.ComClose();
    }
    EXPECT_EQ(DoorsDtr(), up);
    ::CloseHandle(host);
  }
}

// A caller whose end takes no more bytes: the door gives up after its
// stall limit (Wine's serial writes keep their time-out: each gives back
// what went out by then).
TEST(StalledPort, ACallerThatTakesNothingIsGoneAfterTheStallLimit) {
  const std::string port = EnvironmentValue("OVEND_TEST_STALLED_PORT");
  if (port.empty())
    GTEST_SKIP() << "no COM port whose far end takes nothing (tests/windows/null_modem.py makes "
                    "one under Wine)";
  WindowsPlatform p(OnPort("OVEND_COM1", port));
  EXPECT_EQ(p.ComOpen({.port = 1, .xonXoff = false, .rtsCts = false}), 0);
  p.ComSetStallLimit(2);
  const int64_t before = p.ElapsedMs();
  p.ComSendString(std::string(256 * 1024, 'x'));
  p.ComFlush();
  EXPECT_TRUE(p.CarrierEventRaised());
  EXPECT_TRUE(p.ComCarrierLost());
  EXPECT_LT(p.ElapsedMs() - before, 10000);
}

class HungUpModem : public NullModem {
 protected:
  size_t Cable() const override { return 1; }
};

TEST_F(HungUpModem, TheCallersHangUpIsCarrierLossAtOnce) {
  WindowsPlatform p(OnPort("OVEND_COM1", door));
  EXPECT_EQ(p.ComOpen({.port = 1}), 0);
  CallerSends("bye");
  EXPECT_EQ(DoorReads(p, 3), "bye");
  EXPECT_FALSE(p.ComCarrierLost());
  ::CloseHandle(caller);
  caller = INVALID_HANDLE_VALUE;
  ExpectTheCallerGone(p);
}

}  // namespace
}  // namespace lintel
