// The frame, the kit's door session around a door's own code: start-up, the
// session monitors, the field-input routine, the session end, the continue
// prompts and the text viewer; the sysop's keys, chat and shell (sysop_keys.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "display/display.h"
#include "platform/files.h"

namespace lintel {

struct Frame : Door {
  using Door::Door;

  // From the command tail.
  std::string commandTail;  // as read, the switches already applied
  bool localSwitch = false;  // the word LOCAL
  bool fossilMode = false;   // the switch /FD
  bool utf8Mode = false;     // the switch /UTF8: the caller's terminal speaks UTF-8
  // The switches /TELNET and /RAW: the telnet rules on a socket, or raw
  // bytes, whatever the host (the later switch wins); nullopt: neither.
  std::optional<SocketRules> socketSwitch;
  int16_t irqNumber = 0;
  std::string configPath;    // the first word that is not a switch, as written
  int16_t fossilStatus = 0;

  // Seconds since midnight of the last keystroke.
  int32_t lastKeyTime = 0;
  // When set, the next field ends without its line end.
  bool noNewlineOnce = false;
  // Code of the last local key.
  int16_t keyCode = 0;
  bool chatActive = false;

  // The configuration file, open and positioned after the frame's lines
  // (and GTUSER.BBS's two) for the application's items.
  std::unique_ptr<TextReader> configFile;

  // An error being handled by the application's error exit, logged by the
  // session end.
  std::optional<DoorError> pendingError;
};

// --- Start-up (door_startup.cpp) ---------------------------------------------
void DoorStartup(Frame& f);
// Which pending input PurgeInput discards.
enum class PendingInput { kCallerLine, kLocalKeys, kBoth };
void PurgeInput(Frame& f, PendingInput which = PendingInput::kBoth);
int32_t SecondsSinceMidnight(Frame& f);
// Seconds from `from` to `to` (both seconds since midnight), counting on
// across midnight; a clock set back by less than half a day gives 0.
int32_t SecondsBetween(int32_t from, int32_t to);

// Opens the configuration file for the application's items, past the
// frame's lines (four, and GTUSER.BBS's two when they are there), as start-up
// leaves it in a remote session. For a local session, whose start-up opens
// no file.
void OpenConfigurationItems(Frame& f, const std::string& configPath);
// The drop-file path of the configuration's first line as start-up takes
// it: trimmed, as written, %PCBDRIVE%, %PCBDIR%, %PCBNODE% and %WCNODEID%
// (in any case) filled in from the environment.
std::string DropFilePathOfLine(Platform& p, std::string_view line);

// --- Session monitors (monitors.cpp) ------------------------------------------
// Inactivity (from f.lastKeyTime, set to now when it is not set yet), the
// time limit and the port reset.
void SessionMonitor(Frame& f);
// One step of a wait that reads no input (a lock another node holds): a
// hang-up signal (SIGHUP, SIGTERM), carrier loss and the time limit end the
// session here, as they do in every field.
void WaitPass(Frame& f);
[[noreturn]] void CarrierLost(Frame& f);
// Arms or disarms the carrier-loss handler (CarrierLost).
void ArmCarrierHandler(Frame& f, bool armed);

// --- Field input (input_field.cpp) --------------------------------------------
struct InputFieldOptions {
  int16_t maxLength = 0;       // 0 or less: no limit
  int32_t timeoutSeconds = 0;  // 0: none; the absolute value is used
  int16_t echoFg = 15;
  int16_t echoBg = 0;
  bool autoAccept = false;     // ends by itself when full
  std::string prompt = {};     // may hold colour codes
  int16_t promptFg = 15;
  int16_t promptBg = 0;
  int16_t promptRow = 0;       // 0: the current row
  int16_t promptCol = 0;       // 0: the current column
  bool echoOn = true;          // typed characters are echoed
  // An Enter arriving before this moment of the platform's elapsed clock
  // (Platform::ElapsedMs) is taken as the end of an earlier field, not as
  // this one's; 0: none.
  int64_t ignoreEnterUntilMs = 0;
  // When not empty, the only characters the field takes (letters in either
  // case); every other key, Enter and backspace too, is ignored without a
  // trace on the screens.
  std::string onlyKeys = {};
};
// How a field ended, and what was typed.
struct FieldAnswer {
  enum class End {
    kEntered,    // Enter, or a full field that accepts itself
    kTimedOut,   // the field's time-out struck
    kChatEnded,  // the sysop's Escape ended a chat line
  };
  End end = End::kEntered;
  std::string typed = {};  // without the Enter; empty unless kEntered
  bool TimedOut() const { return end == End::kTimedOut; }
  // The answer as one text, as the door logs and compares it: what was
  // typed, "-1" after a time-out, the escape character alone after Escape.
  std::string Text() const;
  bool operator==(const FieldAnswer&) const = default;
};
// Reads one answer; its text is also kept in f.lastAnswer. Each pass runs
// the session monitor, the status refresh at every half minute of the
// clock, the carrier checks, one caller character and one local key, and
// waits in the platform when it found no input. DEL (127) is a backspace;
// a field that would wrap a 21st time ends as if Enter had been pressed.
FieldAnswer InputField(Frame& f, const InputFieldOptions& o);
// The code of a key text: its character, or for an extended key its scan
// code * 256.
int16_t KeyCode(std::string_view keyText);

// --- Session end (session_end.cpp) -------------------------------------------
// Whether the caller is shown the farewell before the session ends.
enum class SessionEndMode { kFarewell, kSilent };
// The cause goes to the session-end hook first. Never returns.
[[noreturn]] void SessionEnd(Frame& f, SessionEndMode mode,
                             SessionEndCause cause = SessionEndCause::kDoor);

// --- Prompts and viewer (prompts.cpp, view_file.cpp) ----------------------------
void ContinuePrompt(Frame& f);
// The key pressed (Enter gives an empty answer).
FieldAnswer ContinueOrExitPrompt(Frame& f);
struct ViewOptions {
  bool pauseAtEnd = false;  // the continue prompt after the last line
  bool clearFirst = false;  // the screen cleared before the first
};
// Shows a text file page by page, or an ANSI animation in one piece; the
// name is taken without the blanks around it.
void ViewFile(Frame& f, std::string_view fileName, const ViewOptions& o);
// The same for a file whose lines hold texts from outside (a log): paged,
// never sent as an animation, every control byte in its printable form.
void ViewPrintableFile(Frame& f, std::string_view fileName, const ViewOptions& o);

// --- Sysop keys (sysop_keys.cpp) ------------------------------------------------
// Applies the sysop key table to f.keyCode (a local key). Returns true when
// the field must end at once (Escape during chat).
bool ApplySysopKey(Frame& f);
void ChatMode(Frame& f);
void DosShell(Frame& f);
void RepaintScreen(Frame& f, const SavedScreen& saved);

// --- The process --------------------------------------------------------------
// Runs the door's body and turns every way out into exit code 0: DoorExit
// ends quietly, a DoorError that reached here goes to the error report.
int RunDoor(Frame& f, const std::function<void()>& body);

}  // namespace lintel
