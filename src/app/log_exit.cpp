// The activity log OVEND.LOG and the door's three exits.
#include <cstdio>

#include "app/ovend.h"

namespace ovend {
namespace {

std::string ExitLine(Ovend& app) {
  lintel::DateTime now = app.f.platform.Now();
  return app.f.session.userName + " EXITED THE DOOR AT " + lintel::TimeOfDayText(now) + " ON " +
         lintel::DateText(now);
}

constexpr std::string_view kReceived = ". RECIEVED THE FOLLOWING MESSAGE:";
constexpr std::string_view kNoCodes =
    "THERE ARE NO ACTIVE CODES FOUND!!!PLEASE ALERT YOUR SYSOP!!!";

}  // namespace

void OpenLog(Ovend& app) {
  app.log = std::make_unique<lintel::AppendFile>(app.f.platform, kLogName, loc::kLog);
}

void CloseLog(Ovend& app) { app.log.reset(); }

void LogLine(Ovend& app, std::string_view text) {
  if (app.log) app.log->WriteLine(text);
}

void NormalExit(Ovend& app) {
  LogLine(app, ExitLine(app));
  CloseLog(app);
  lintel::SessionEnd(app.f, "N");
}

void FileAccessExit(Ovend& app) {
  const std::string message = "FILE ACCESS ERROR." + app.currentFileName +
                              ". PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
  ShowLiteralLine(app, message);
  if (app.log) {
    // The exit is already under way: a log that cannot take its last lines
    // must not keep the drop file from going back to the BBS.
    try {
      LogLine(app, ExitLine(app) + std::string(kReceived));
      LogLine(app, message);
    } catch (const lintel::DoorError&) {
    }
    CloseLog(app);
  }
  lintel::SessionEnd(app.f, "N");
}

void FileAccessExit(Ovend& app, int16_t number, int16_t location) {
  app.f.pendingErrorNumber = number;
  app.f.pendingErrorLocation = location;
  FileAccessExit(app);
}

void NoCodesExit(Ovend& app) {
  LogLine(app, ExitLine(app) + std::string(kReceived));
  ShowLine(app, kNoCodes);
  LogLine(app, kNoCodes);
  app.f.platform.DelayUnits(2);
  CloseLog(app);
  lintel::SessionEnd(app.f, "N");
}

}  // namespace ovend
