// The error report: an unexpected failure inside the kit is shown on the
// local screen, logged in LINTEL.ERR and ends the door.
#include <cstdio>
#include <string>

#include "display/display.h"
#include "dropfile/dropfile.h"
#include "platform/files.h"

namespace lintel {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {1, "NEXT without FOR"},       {2, "Syntax Error"},
    {3, "RETURN without GOSUB"},   {4, "Out of DATA"},
    {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},          {9, "Subscript out of range"},
    {10, "Duplicate Definition"},  {11, "Division by Zero"},
    {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},        {26, "FOR without NEXT"},
    {29, "WHILE without WEND"},    {30, "WEND without WHILE"},
    {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},        {54, "Bad File Mode"},
    {55, "File already OPEN"},     {57, "Device I/O Error"},
    {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},        {63, "Bad record number"},
    {64, "Bad file name"},         {68, "Device unavailable"},
    {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
};

// A number as the log writes it: a blank (or the minus sign) before it and a
// blank after it.
std::string LogNumber(int n) { return (n < 0 ? "" : " ") + std::to_string(n) + " "; }

// The caller's changed time and level go back to the BBS even when the door
// ends on a failure; a failure of that write is not reported again.
void HandDropFileBack(Door& door) {
  if (!door.dropFileRead || door.writingDropFile) return;
  door.writingDropFile = true;
  try {
    WriteDropFile(door.platform, door.session);
  } catch (...) {
  }
  door.writingDropFile = false;
}

}  // namespace

namespace {

std::string ErrorLogLine(int16_t number, int16_t location, const DateTime& t) {
  return "Lintel: ERROR # " + LogNumber(number) + " in Line" + LogNumber(location) + " ON " +
         DateText(t) + " AT " + TimeOfDayText(t);
}

// One write, so another node's line never comes between the two.
void AppendLines(Platform& platform, const std::string& line, std::string_view detail,
                 int16_t logLocation) {
  AppendLine(platform, kErrorLogFile, detail.empty() ? line : line + "\r\n" + std::string(detail),
             logLocation);
}

}  // namespace

void AppendErrorLog(Platform& platform, int16_t number, int16_t location, std::string_view detail,
                    int16_t logLocation) {
  AppendLines(platform, ErrorLogLine(number, location, platform.Now()), detail, logLocation);
}

void LogError(Platform& platform, int16_t number, int16_t location, std::string_view detail,
              int16_t logLocation) {
  const std::string line = ErrorLogLine(number, location, platform.Now());
  std::string lines = line + "\n";
  if (!detail.empty()) lines += std::string(detail) + "\n";
  platform.ReportOnStandardError(lines);
  AppendLines(platform, line, detail, logLocation);
}

std::string_view ErrorMessage(int number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Undefined error";
}

void TellSessionEnd(Door& door, SessionEndCause cause, int16_t errorNumber) {
  if (!door.sessionEndHook) return;
  auto hook = std::move(door.sessionEndHook);
  door.sessionEndHook = nullptr;
  try {
    hook(cause, errorNumber);
  } catch (...) {
  }
}

void ErrorBanner(Door& door) {
  LocalScreen& screen = door.platform.Screen();
  screen.SetColor(7, 0);
  screen.ClearWindow();
  door.platform.Beep();
  BigBanner(screen, "ERROR!", {.row = 8, .col = 20, .fill = '#', .attr = MakeAttribute(31, 4)});
  screen.GotoXY(20, 20);
}

void ErrorReport(Door& door, int16_t number, int16_t location) {
  ErrorReport(door, DoorError(number, location));
}

void ErrorReport(Door& door, const DoorError& e) {
  Platform& platform = door.platform;
  TellSessionEnd(door, SessionEndCause::kError, e.number);
  LocalScreen& screen = platform.Screen();

  ErrorBanner(door);
  screen.SetColor(28, 0);
  screen.Write(ErrorMessage(e.number));
  screen.SetColor(15, 0);
  screen.Write("  Aborting.......");
  screen.NewLine();

  platform.DelayUnits(2, true);
  HandDropFileBack(door);

  try {
    LogError(platform, e.number, e.location, e.DetailLine(), loc::kUnnumbered);
  } catch (...) {
  }
  throw DoorExit{};
}

}  // namespace lintel
