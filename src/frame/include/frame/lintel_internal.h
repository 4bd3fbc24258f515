// Shared pieces of module LINTEL that are not part of its interface: the
// module's error handling, its location numbers and a few text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dropfile/text_format.h"
#include "frame/frame.h"

namespace lintel::frame_detail {

// Location numbers that the frame hands to the error report.
namespace frameloc {
inline constexpr int16_t kConfigOpen = 1110;     // opening the configuration file
inline constexpr int16_t kConfigRead = 1120;     // its frame lines
inline constexpr int16_t kPortOpen = 1170;       // opening the caller's line
inline constexpr int16_t kNoAnswer = 1180;       // a local session without the sysop's terminal
inline constexpr int16_t kSysopShell = 1400;    // starting the sysop's shell (F5)
inline constexpr int16_t kErrorLog = 1610;       // the pending-error line
inline constexpr int16_t kViewFile = 1800;
}  // namespace frameloc

// While the caller is idle from a window's start to five seconds after it,
// a remote session's port is closed and opened again.
inline constexpr int32_t kResetWindowStarts[] = {50, 110};
inline constexpr int32_t kResetWindowLength = 5;

// Clears the text area of the local screen.
void ClearLocalScreen(Frame& f);

// The module error handling that every routine of the frame arms on entry:
// a DoorError goes to the error report, which clears the local screen for
// its banner and ends the program.
template <class Body>
auto LintelGuarded(Frame& f, Body&& body) -> decltype(body()) {
  return Guarded(f, std::forward<Body>(body));
}

// Without the blanks around it; ASCII letters upper-cased.
using textfile::Trim;
using textfile::Upper;
// The whole part of the number at the start of a text (the kit's decimal
// reader), held to 16 bits; 0 when there is none.
int16_t WholeNumber(std::string_view text);

// Opens the caller's line the way start-up does: the connection DOOR32.SYS
// names, standard I/O in FOSSIL mode, or the serial device; a connection
// that is not there shows the FOSSIL message and ends the session. Arms the
// carrier handler.
void OpenPort(Frame& f);

// A session that nobody can answer (local, and the sysop has no keyboard)
// ends before it holds the node: the cause and the fix on standard error
// and in LINTEL.ERR, no drop file written, exit code 0.
[[noreturn]] void EndWithoutAnswer(Frame& f, std::string_view cause);

// The local-screen message of a fatal start-up problem: bell, the "ERROR!"
// banner and a line of text at row 20, column 20.
void ErrorBanner(Frame& f, std::string_view text);

}  // namespace lintel::frame_detail
