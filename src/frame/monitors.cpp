// The session monitors: inactivity, the time limit and the idle port reset,
// run on every pass of the field-input routine, and the carrier-lost end.
#include <string>

#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {

using namespace frame_detail;

namespace {

// "Keyboard timeout after 4.0 minutes . . ." for 240 seconds: the whole
// minutes with a leading blank, then the remaining seconds in hundredths of
// a minute, without leading zeros.
std::string KeyboardTimeoutText(int seconds) {
  return "Keyboard timeout after " + std::to_string(seconds / 60) + "." +
         std::to_string(seconds % 60 * 100 / 60) + " minutes . . .";
}

bool InResetWindow(int32_t idle) {
  for (int32_t start : kResetWindowStarts)
    if (idle >= start && idle <= start + kResetWindowLength) return true;
  return false;
}

// Closes and reopens the caller's line while the caller is idle.
void ResetPort(Frame& f) {
  Platform& p = f.platform;
  ArmCarrierHandler(f, false);
  p.ComClose();
  p.DelayUnits(2);
  OpenPort(f);  // arms the handler again
  if (p.ComCarrierLost()) CarrierLost(f);
}

}  // namespace

void ArmCarrierHandler(Frame& f, bool armed) {
  if (armed && !f.carrierHandler) f.carrierHandler = [&f] { CarrierLost(f); };
  f.carrierHandlerArmed = armed;
}

void CarrierLost(Frame& f) {
  FrameGuarded(f, [&] {
    // Whatever is still sent goes nowhere; the event must not run this again.
    ArmCarrierHandler(f, false);
    DoorSession& s = f.session;
    if (s.localDisplayOn) {
      ClearScreen(f);
      LocalScreen& screen = f.platform.Screen();
      screen.GotoXY(10, 20);
      screen.SetColor(12, 0);
      screen.Write("Carrier lost ...");
      screen.SetColor(11, 0);
      screen.Write(" Loading ");
      screen.Write(s.bbsName);
      screen.NewLine();
      screen.SetColor(15, 0);
    }
    SessionEnd(f, SessionEndMode::kSilent, SessionEndCause::kCarrierLost);
  });
  throw DoorExit{};  // not reached: the session end never returns
}

void WaitPass(Frame& f) {
  Platform& p = f.platform;
  if (p.CarrierEventRaised()) CarrierLost(f);
  if (!f.session.localMode && p.ComCarrierLost()) CarrierLost(f);
  RefreshTime(f.session, p.Now());
  SessionMonitor(f);
}

void SessionMonitor(Frame& f) {
  FrameGuarded(f, [&] {
    DoorSession& s = f.session;
    int32_t now = SecondsSinceMidnight(f);
    if (f.lastKeyTime < 1) f.lastKeyTime = now;
    // Counted on across midnight.
    int32_t idle = SecondsBetween(f.lastKeyTime, now);
    if (s.inactivitySeconds < 60) s.inactivitySeconds = 300;

    if (idle > s.inactivitySeconds) {
      NewLines(f, 2);
      ShowText(f, KeyboardTimeoutText(s.inactivitySeconds),
               {.fg = 12, .bg = 0, .bell = true, .lineEnd = true, .centre = true});
      f.platform.DelayUnits(3);
      SessionEnd(f, SessionEndMode::kFarewell, SessionEndCause::kInactivity);
    }
    if (s.minutesLeft < 2) {
      NewLines(f, 1);
      ShowText(f, "Sorry, but your time has expired!",
               {.fg = 12, .bg = 0, .bell = true, .lineEnd = true, .centre = true});
      SessionEnd(f, SessionEndMode::kFarewell, SessionEndCause::kTimeUsedUp);
    }
    f.platform.Screen().GotoXY(f.curRow, f.curCol);
    if (!s.localMode && InResetWindow(idle)) ResetPort(f);
  });
}

}  // namespace lintel
