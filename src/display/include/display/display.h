// Module DISPLAY: the output engine that writes every text to the caller and
// the local console at once; module CLREOL and SCRSAVE; the sysop's status
// bar; the error report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "display/door.h"
#include "platform/error.h"

namespace lintel {

inline const std::string ESC = "\x1b";
inline const std::string CRLF = "\r\n";

// What ShowText does to the letters a to z of its text.
enum class CaseMode { kAsWritten, kUpper, kLower };

struct ShowTextOptions {
  int16_t fg = 15;       // base foreground 0..15
  int16_t bg = 0;        // background 0..7
  bool blink = false;    // the base-colour runs blink
  bool bell = false;     // a bell (7) is appended for the caller
  int16_t row = 0;       // 1..23, 0 keeps curRow
  int16_t col = 0;       // 1..80, 0 keeps curCol
  bool lineEnd = false;  // NewLines(1) afterwards
  bool centre = false;   // centred on the 80-column line
  CaseMode caseMode = CaseMode::kAsWritten;
  bool codes = false;    // the colour codes are interpreted
};

// Shows text to the caller (one write to the line) and on the local screen.
void ShowText(Door& door, std::string_view text, const ShowTextOptions& o);

// The foreground prefix and background suffix of one SGR sequence (ESC
// included in the prefix); "[1;37;" and "40m" when the caller has no colour.
std::pair<std::string, std::string> AnsiColorPair(const DoorSession& s, int fg, int bg);

// Ends the current line n times.
void NewLines(Door& door, int n);

// Removes the prefix groups ("%*", "*%", "*", "%" before a code character)
// from a plain copy.
std::string StripColorCodes(std::string_view text);

// Sends bytes to the caller (unless local) and takes the carrier check point.
void SendToCaller(Door& door, std::string_view bytes);

// Clears both screens to a background reduced to 0..7 (8..31 to bg % 8,
// anything else to black) and returns that background.
int16_t ClearScreen(Door& door, int16_t bg = 0);
// Module CLREOL: clears one line from (row, col) to its end.
void ClearToEol(Door& door, int16_t row, int16_t col, int16_t bg);
// Module SCRSAVE: the 2000 cells of the local screen.
using SavedScreen = std::array<uint16_t, kScreenRows * kScreenCols>;
SavedScreen SaveScreen(Door& door);

// The sysop's status bar on rows 24 and 25 (local screen only); first the
// time refresh of the session record, always.
void StatusLine(Door& door);
// Switches between the status bar and the key-help bar.
void ToggleHelpLine(Door& door);

// The message of an error number ("Undefined error" for one not listed).
std::string_view ErrorMessage(int number);
// The kit's error log. Its line: "Lintel: ERROR # ", the number, " in Line",
// the location (each number with a blank, or the minus sign, before it and a
// blank after it), " ON mm-dd-yyyy AT hh:mm:ss"; below it, for a failure
// about a file, the error's detail line (the file, where it resolved, why).
// The same lines go to standard error.
inline constexpr std::string_view kErrorLogFile = "LINTEL.ERR";
// Appends the line (and the detail line unless it is empty) to LINTEL.ERR
// in one write. A log that cannot be written throws.
void AppendErrorLog(Platform& platform, int16_t number, int16_t location, std::string_view detail,
                    int16_t logLocation);
// The same, and both lines handed to standard error.
void LogError(Platform& platform, int16_t number, int16_t location, std::string_view detail,
              int16_t logLocation);
// Shows the failure, logs it and ends the program (after handing the drop
// file back when a reader has run).
[[noreturn]] void ErrorReport(Door& door, int16_t number, int16_t location);
[[noreturn]] void ErrorReport(Door& door, const DoorError& e);
// The local-screen message of a fatal failure: the text area cleared, the
// bell, the "ERROR!" banner of "#" from row 8, column 20 in blinking bright
// white on red, the cursor at row 20, column 20 for the message.
void ErrorBanner(Door& door);

// Runs a kit routine under its module's error handling: a DoorError goes to
// the error report.
template <class Body>
auto Guarded(Door& door, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const DoorError& e) {
    ErrorReport(door, e);
  }
}

}  // namespace lintel
