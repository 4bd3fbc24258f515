// The sysop's console on Windows: its key events as the door's key codes,
// and its control events. These reach a process as the console host sends
// them: the process's CtrlRoutine run on a new thread of its own, which
// calls its handlers; the test starts that thread itself, so it needs no
// console (Wine started without a terminal gives a process none).
#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "os/console.h"
#include "os/windows_platform.h"
#include "text/keys.h"

namespace lintel {
namespace {

// The console's key events as the door's key codes.
TEST(ConsoleKeys, KeyPressesAreThePcsCodes) {
  struct Case {
    WORD scan;
    WCHAR ch;
    DWORD state;
    std::string key;
  } cases[] = {
      {0x1E, L'a', 0, "a"},
      {0x1C, L'\r', 0, "\r"},
      {0x01, 0x1B, 0, "\x1b"},
      {0x01, 0, 0, "\x1b"},  // Escape as Wine's console gives it: no character
      {0x3B, 0, 0, ExtendedKey(scan::kF1)},
      {0x3C, 0, SHIFT_PRESSED, ExtendedKey(0x55)},
      {0x3D, 0, LEFT_CTRL_PRESSED, ExtendedKey(0x60)},
      {0x44, 0, LEFT_ALT_PRESSED, ExtendedKey(0x71)},
      {0x57, 0, 0, ExtendedKey(0x85)},
      {0x2D, L'x', LEFT_ALT_PRESSED, ExtendedKey(scan::kAltX)},
      {0x31, L'n', RIGHT_ALT_PRESSED, ExtendedKey(scan::kAltN)},
      {0x02, L'1', LEFT_ALT_PRESSED, ExtendedKey(0x78)},
      {0x48, 0, ENHANCED_KEY, ExtendedKey(scan::kUp)},
      {0x48, 0, 0, ExtendedKey(scan::kUp)},  // as Wine's console gives it from a terminal
      {0x47, 0, 0, ExtendedKey(scan::kHome)},
      {0x38, 0, LEFT_ALT_PRESSED, ""},  // Alt alone
      {0x4B, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED, ExtendedKey(0x73)},
      {0x53, 0, ENHANCED_KEY, ExtendedKey(scan::kDelete)},
      {0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, "@"},  // AltGr
      {0x1A, 0x00FC, 0, "\x81"},                                 // ü in code page 437
      {0x2A, 0, SHIFT_PRESSED, ""},                              // Shift alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(PcKeyOf(c.scan, c.ch, c.state), c.key) << "scan " << c.scan << " char " << int(c.ch);
}

// The event on a new thread, as the console host sends it; nullptr when
// the system has no CtrlRoutine to start.
HANDLE RaiseControlEvent(DWORD event) {
  const HMODULE kernelbase = ::GetModuleHandleA("kernelbase.dll");
  FARPROC routine = kernelbase ? ::GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
  if (!routine) return nullptr;
  return ::CreateThread(nullptr, 0,
                        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
                        reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
}

// Waits (at most 3 s) until the platform has seen the event.
bool SeesCarrierEvent(WindowsPlatform& p) {
  for (int i = 0; i < 30 && !p.CarrierEventRaised(); ++i) p.Pause(100);
  return p.CarrierEventRaised();
}

std::unique_ptr<WindowsPlatform> EventPlatform() {
  return std::make_unique<WindowsPlatform>(WindowsPlatformOptions{.handleEvents = true});
}

TEST(ConsoleEvents, CtrlBreakIsCarrierLossAndCtrlCIsNot) {
  auto p = EventPlatform();
  HANDLE c = RaiseControlEvent(CTRL_C_EVENT);
  if (!c) GTEST_SKIP() << "this system has no CtrlRoutine to send a console event with";
  ASSERT_EQ(::WaitForSingleObject(c, 5000), WAIT_OBJECT_0);
  ::CloseHandle(c);
  p->Pause(100);
  EXPECT_FALSE(p->CarrierEventRaised()) << "Ctrl-C ended the session";

  HANDLE brk = RaiseControlEvent(CTRL_BREAK_EVENT);
  ASSERT_EQ(::WaitForSingleObject(brk, 5000), WAIT_OBJECT_0);
  ::CloseHandle(brk);
  EXPECT_TRUE(SeesCarrierEvent(*p));
}

// Windows ends the process when the handler of a close, logoff or shutdown
// returns: it returns only when the session has ended (the platform is
// gone, the drop file written back). Each session waits for its own end.
TEST(ConsoleEvents, CloseLogoffAndShutdownWaitForTheSessionsEnd) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE("event " + std::to_string(event));
    auto p = EventPlatform();
    HANDLE handler = RaiseControlEvent(event);
    if (!handler) GTEST_SKIP() << "this system has no CtrlRoutine to send a console event with";
    EXPECT_TRUE(SeesCarrierEvent(*p));
    // A handler that returns at once has done so by now; this one waits
    // for the session's end (at most a few seconds).
    EXPECT_EQ(::WaitForSingleObject(handler, 300), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the handler returned while the session was still running";
    p.reset();
    EXPECT_EQ(::WaitForSingleObject(handler, 3000), WAIT_OBJECT_0)
        << "the handler did not return when the session ended";
    ::CloseHandle(handler);
  }
}

}  // namespace
}  // namespace lintel
