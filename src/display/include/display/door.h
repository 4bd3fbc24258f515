// One door, one context: the session record, the platform it runs on and
// the display state, passed by reference to every routine of the kit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dropfile/session.h"
#include "platform/platform.h"

namespace lintel {

// How a session ends, for a door that logs it.
enum class SessionEndCause {
  kDoor,            // the door's own exits (they log for themselves)
  kCarrierLost,     // the caller hung up, or the host stopped the door
  kTimeUsedUp,      // the caller's time ran out
  kInactivity,      // no key within the inactivity limit
  kSysopDropped,    // the sysop's F8
  kLineUnavailable, // the caller's line could not be opened again
  kError,           // a failure ended the door (the error report)
};

struct Door {
  explicit Door(Platform& p) : platform(p) {}
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  virtual ~Door() = default;

  Platform& platform;
  DoorSession session;

  // The tracked cursor: rows 1..23, columns 1..80.
  int16_t curRow = 1;
  int16_t curCol = 1;
  // When set, the next ShowText turns no colour-code runs into colours.
  bool noCodesOnce = false;
  // The key-help bar is on the screen instead of the status bar.
  bool helpShown = false;
  // The text of the last field's answer (FieldAnswer::Text). After a lone
  // carriage return, NewLines sends no extra line end at the bottom row.
  std::string lastAnswer;

  // The carrier-loss handler, armed while the port is open. Output and
  // input take the event at their check points (CarrierCheckPoint).
  bool carrierHandlerArmed = false;
  std::function<void()> carrierHandler;

  // Told once, before the drop file goes back, how the session ends (the
  // error number for kError, else 0). Set by the door for its own log.
  std::function<void(SessionEndCause, int16_t)> sessionEndHook;

  // A drop-file reader has run, so a report of a failure can still hand the
  // caller back to the BBS.
  bool dropFileRead = false;
  // Set while a writer runs: a failure there is not answered by writing the
  // drop file once more.
  bool writingDropFile = false;
};

// Runs the session-end hook once (it is cleared first); whatever the hook
// throws is dropped, so a log that fails never stops the session's end.
void TellSessionEnd(Door& door, SessionEndCause cause, int16_t errorNumber = 0);

// A check point: when the carrier-loss event is raised and the handler is
// armed, the handler runs (and ends the session).
void CarrierCheckPoint(Door& door);

}  // namespace lintel
