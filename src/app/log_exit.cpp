// The activity log OVEND.LOG and the door's three exits.
#include <cstdio>

#include "app/ovend.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

std::string ExitLine(Ovend& app) {
  lintel::DateTime now = app.f.platform.Now();
  return app.f.session.userName + " EXITED THE DOOR AT " + lintel::TimeOfDayText(now) + " ON " +
         lintel::DateText(now);
}

constexpr std::string_view kReceived = ". RECIEVED THE FOLLOWING MESSAGE:";
constexpr std::string_view kUnavailable =
    "THIS DOOR IS NOT AVAILABLE RIGHT NOW. PLEASE ALERT YOUR SYSOP!!!";
constexpr std::string_view kBusy =
    "THE DOOR IS BUSY RIGHT NOW. PLEASE TRY AGAIN IN A FEW MINUTES.";
constexpr std::string_view kNoCodes =
    "THERE ARE NO ACTIVE CODES FOUND!!!PLEASE ALERT YOUR SYSOP!!!";

}  // namespace

std::unique_ptr<lintel::AppendFile> ExistingLog(Ovend& app) {
  try {
    return std::make_unique<lintel::AppendFile>(app.f.platform, kLogName, loc::kLog,
                                                lintel::Lookup::kAsWritten, /*create=*/false);
  } catch (const lintel::DoorError& e) {
    if (e.number != lintel::err::kFileNotFound) throw;
    return nullptr;
  }
}

void OpenLog(Ovend& app) {
  app.log = ExistingLog(app);
  if (app.log) return;
  BeforeFirstNewFile(app);
  app.log = std::make_unique<lintel::AppendFile>(app.f.platform, kLogName, loc::kLog,
                                                 lintel::Lookup::kAsWritten);
}

void BeforeFirstNewFile(Ovend& app) {
  if (app.directoryProbed) return;
  app.directoryProbed = true;
  // The door's directory holds its lists and its logs: where no file can be
  // made, nothing a caller buys could be recorded.
  if (auto why = lintel::DirectoryUnwritable(app.f.platform, ".")) DoorUnavailable(app, *why);
}

void CloseLog(Ovend& app) { app.log.reset(); }

void LogSessionEnd(Ovend& app, lintel::SessionEndCause cause, int16_t errorNumber) {
  using Cause = lintel::SessionEndCause;
  std::string why;
  switch (cause) {
    case Cause::kDoor: return;  // the exits have logged their own lines
    case Cause::kCarrierLost: why = "CARRIER LOST."; break;
    case Cause::kTimeUsedUp: why = "TIME USED UP."; break;
    case Cause::kInactivity: why = "INACTIVITY TIMEOUT."; break;
    case Cause::kSysopDropped: why = "DROPPED BY THE SYSOP (F8)."; break;
    case Cause::kLineUnavailable: why = "THE CALLER'S LINE COULD NOT BE OPENED AGAIN."; break;
    case Cause::kError:
      why = errorNumber == 0 ? std::string("ENDED BY AN ERROR.")
                             : "ENDED BY ERROR # " + std::to_string(errorNumber) + " (" +
                                   std::string(lintel::ErrorMessage(errorNumber)) + ").";
      break;
  }
  const std::string line = app.logPrefix + lintel::textfile::Printable(ExitLine(app) + ". " + why);
  if (app.log) {
    app.log->WriteLine(line);
  } else {
    // Closed while the sysop views it: the line goes in all the same.
    lintel::AppendLine(app.f.platform, kLogName, line, loc::kLog);
  }
}

void LogLine(Ovend& app, std::string_view text) { LogLines(app, {text}); }

void LogLines(Ovend& app, std::initializer_list<std::string_view> lines) {
  if (!app.log || lines.size() == 0) return;
  std::string block;
  for (std::string_view line : lines) {
    if (!block.empty()) block += "\r\n";
    block += app.logPrefix;
    // One line each, whatever a caller's name holds.
    block += lintel::textfile::Printable(line);
  }
  app.log->WriteLine(block);
}

void NormalExit(Ovend& app) {
  SweepLists(app);
  LogLine(app, ExitLine(app));
  CloseLog(app);
  lintel::SessionEnd(app.f, lintel::SessionEndMode::kSilent);
}

namespace {

[[noreturn]] void ExitAfterFileError(Ovend& app, const std::string& detail) {
  const std::string message = "FILE ACCESS ERROR." + app.currentFileName +
                              ". PLEASE CHECK THE DOCS AND YOUR CONFIGURATION FILE.";
  ShowLiteralLine(app, message);
  if (app.log) {
    // The exit is already under way: a log that cannot take its last lines
    // must not keep the drop file from going back to the BBS.
    try {
      LogLine(app, ExitLine(app) + std::string(kReceived));
      LogLine(app, message);
      if (!detail.empty()) LogLine(app, detail);
    } catch (const lintel::DoorError&) {
    }
    CloseLog(app);
  }
  lintel::SessionEnd(app.f, lintel::SessionEndMode::kSilent);
}

}  // namespace

void WaitForLock(Ovend& app, std::string_view lockFile, int64_t waitedMs) {
  lintel::WaitPass(app.f);
  if (waitedMs >= int64_t{kLockWaitSeconds} * 1000)
    throw lintel::DoorError(lintel::err::kPermissionDenied, loc::kLockWait,
                            lintel::FileFailure{std::string(lockFile), {},
                                                "held by another node for " +
                                                    std::to_string(kLockWaitSeconds) +
                                                    " seconds"});
}

void FileAccessExit(Ovend& app, const lintel::DoorError& e) {
  if (e.location == loc::kLockWait) {
    // Nothing failed: another node holds the lists. The caller goes back
    // to the BBS with the code still active; the log says why.
    app.f.platform.lockWait = nullptr;
    ShowLine(app, kBusy);
    try {
      LogLine(app, ExitLine(app) + std::string(kReceived));
      LogLine(app, kBusy);
      LogLine(app, e.DetailLine());
    } catch (const lintel::DoorError&) {
    }
    CloseLog(app);
    app.f.platform.DelayUnits(2);
    lintel::SessionEnd(app.f, lintel::SessionEndMode::kSilent);
  }
  if (!e.file.empty()) app.currentFileName = e.file;
  app.f.pendingError = e;
  ExitAfterFileError(app, e.DetailLine());
}

void DoorUnavailable(Ovend& app, const std::string& why) {
  const std::string reason = "THE DOOR'S DIRECTORY CANNOT BE WRITTEN: " + why;
  lintel::Platform& p = app.f.platform;
  p.ReportOnStandardError("ovend: " + reason + "\n");
  // Under a BBS standard error is the caller's line or nowhere: the system
  // log is where the sysop looks.
  p.SystemLog("ovend", std::string(kDoorTitle) + ": the door directory " + p.WorkDir() +
                           " cannot be written: " + why);
  try {
    if (!app.log) app.log = ExistingLog(app);
    LogLine(app, reason);
  } catch (const lintel::DoorError&) {
  }
  CloseLog(app);
  ShowLine(app, kUnavailable);
  app.f.platform.DelayUnits(2);
  lintel::SessionEnd(app.f, lintel::SessionEndMode::kSilent);
}

void NoCodesExit(Ovend& app) { MessageExit(app, kNoCodes); }

void MessageExit(Ovend& app, std::string_view message) {
  LogLine(app, ExitLine(app) + std::string(kReceived));
  ShowLine(app, message);
  LogLine(app, message);
  app.f.platform.DelayUnits(2);
  CloseLog(app);
  lintel::SessionEnd(app.f, lintel::SessionEndMode::kSilent);
}

}  // namespace ovend
