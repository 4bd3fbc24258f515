// What the frame's files share that is not part of its interface: the
// frame's error handling, the port's reset windows and a few text helpers.
// (The frame's location numbers are in the kit's table, platform/location.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dropfile/text_format.h"
#include "frame/frame.h"
#include "platform/location.h"

namespace lintel::frame_detail {

// While the caller is idle from a window's start to five seconds after it,
// a remote session's port is closed and opened again.
inline constexpr int32_t kResetWindowStarts[] = {50, 110};
inline constexpr int32_t kResetWindowLength = 5;

// Clears the text area of the local screen.
void ClearLocalScreen(Frame& f);

// The error handling that every routine of the frame arms on entry:
// a DoorError goes to the error report, which clears the local screen for
// its banner and ends the program.
template <class Body>
auto FrameGuarded(Frame& f, Body&& body) -> decltype(body()) {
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
