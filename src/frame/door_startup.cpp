// Door start-up: the command tail, the configuration file's frame lines, the
// drop file, the status bar and the caller's line. Also the input purge, the
// clock routine and the text helpers the rest of the frame shares.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {
namespace frame_detail {

void ClearLocalScreen(Frame& f) {
  LocalScreen& screen = f.platform.Screen();
  screen.SetColor(7, 0);
  screen.ClearWindow();
}

int16_t WholeNumber(std::string_view text) {
  return textfile::Saturate<int16_t>(textfile::WholeValue(text));
}

void ErrorBanner(Frame& f, std::string_view text) {
  lintel::ErrorBanner(f);
  f.platform.Screen().Write(text);
}

void OpenPort(Frame& f) {
  Platform& p = f.platform;
  // The connection the drop file names (standard I/O when the name is no
  // connection of the door's), standard I/O in FOSSIL mode, or the port.
  const bool namesConnection = NamesConnection(f.session.dropFileKind);
  // Telnet rules or raw bytes on a socket: the sysop's switch, else what
  // the host is.
  p.ComUseSocketRules(f.socketSwitch.value_or(
      namesConnection && f.session.hostBridgesLine ? SocketRules::kHostBridge
                                                   : SocketRules::kByConnection));
  try {
    if (namesConnection) {
      f.fossilStatus = p.ComOpenHandle(f.session.lineHandle);
    } else if (f.fossilMode) {
      f.fossilStatus = p.ComOpen({.port = f.session.comPort, .fossil = true});
    } else {
      p.ComOpen({.port = f.session.comPort, .irq = f.irqNumber});
    }
  } catch (const DoorError& e) {
    // The line driver carries no location of its own: a line that cannot
    // be opened is reported at this step's.
    throw DoorError(e.number, loc::kPortOpen, e.Failure());
  }
  if ((namesConnection || f.fossilMode) && f.fossilStatus != kFossilPresent) {
    ClearScreen(f);
    ShowText(f, "Fossil driver not initialized!",
             {.fg = 12, .bg = 0, .blink = true, .row = 10, .col = 1, .lineEnd = true,
              .centre = true});
    p.DelayUnits(5);
    SessionEnd(f, SessionEndMode::kFarewell, SessionEndCause::kLineUnavailable);
  }
  ArmCarrierHandler(f, true);
}

void EndWithoutAnswer(Frame& f, std::string_view cause) {
  const std::string why =
      std::string(cause) +
      "; nobody can answer it, so the door ends. Set OVEND_CONSOLE to the sysop's terminal, "
      "or start the door with LOCAL on the console.";
  f.platform.NoticeToOperator("Lintel: " + why);
  try {
    // LINTEL.ERR's one shape: the sysop's terminal is a device the session
    // needs and does not have, and below the line, why.
    AppendErrorLog(f.platform, err::kDeviceUnavailable, loc::kNoAnswer, "    " + why,
                   loc::kErrorLog);
  } catch (const DoorError&) {
    // The notice on standard error still says why.
  }
  throw DoorExit{};
}

}  // namespace frame_detail

using namespace frame_detail;

namespace {

// The command tail read as whole blank-separated words, compared without
// regard to case: LOCAL, /FD, /UTF8, /TELNET, /RAW, /n (the IRQ in the two characters after
// the slash) and /%IRQ%. The first word that is not a switch is the
// configuration path, kept as written. A path on Linux may well start with
// a slash or lie under a folder named "local"; only whole words count, and
// a word of a slash and at most two characters is the IRQ switch. /%IRQ%
// anywhere in the tail takes the IRQ from the environment; otherwise the
// first slash switch gives it.
void ReadCommandTail(Frame& f) {
  Platform& p = f.platform;
  std::string tail = p.CommandTail();
  size_t start = tail.find_first_not_of(' ');
  f.commandTail = start == std::string::npos ? std::string() : tail.substr(start);

  std::vector<std::string> words;
  for (size_t i = 0; i < f.commandTail.size();) {
    size_t b = f.commandTail.find_first_not_of(" \t", i);
    if (b == std::string::npos) break;
    size_t e = f.commandTail.find_first_of(" \t", b);
    if (e == std::string::npos) e = f.commandTail.size();
    words.push_back(f.commandTail.substr(b, e - b));
    i = e;
  }

  bool irqGiven = false;
  for (const std::string& word : words) {
    std::string upper = Upper(word);
    if (upper == "LOCAL") {
      f.localSwitch = true;
    } else if (upper == "/UTF8") {
      f.utf8Mode = true;
    } else if (upper == "/TELNET") {
      f.socketSwitch = SocketRules::kTelnet;
    } else if (upper == "/RAW") {
      f.socketSwitch = SocketRules::kRaw;
    } else if (upper == "/%IRQ%") {
      irqGiven = true;
      f.irqNumber = WholeNumber(p.Env("IRQ"));
    } else if (upper[0] == '/' && upper.size() <= 3) {
      if (upper == "/FD") f.fossilMode = true;
      if (!irqGiven) {
        irqGiven = true;
        f.irqNumber = WholeNumber(std::string_view(upper).substr(1, 2));
      }
    } else if (f.configPath.empty()) {
      f.configPath = word;
    }
  }
}

// Opens the configuration file, which stays open for the application, and
// reads the frame's four lines.
std::array<std::string, 4> OpenFrameLines(Frame& f, const std::string& configPath) {
  f.configFile = std::make_unique<TextReader>(f.platform, configPath, loc::kConfigOpen);
  std::array<std::string, 4> lines;
  for (std::string& line : lines) {
    std::optional<std::string> next = f.configFile->Next();
    if (!next) throw DoorError(err::kInputPastEnd, loc::kConfigRead, "configuration file too short");
    line = std::move(*next);
  }
  return lines;
}

void ReadFrameLines(Frame& f) {
  DoorSession& s = f.session;
  const std::array<std::string, 4> lines = OpenFrameLines(f, f.configPath);
  s.dropFilePath = DropFilePathOfLine(f.platform, lines[0]);
  s.bbsName = Trim(lines[1]);
  s.sysopFirstName = Trim(lines[2]);
  s.sysopLastName = Trim(lines[3]);
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
}

constexpr std::array<std::string_view, 3> kConfigurationErrorLines{{
    "Configuration error!  You must specify the path to one of the following:",
    "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
    "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS",
}};

// A drop-file path of no known kind: the bell, the message lines on the
// local screen, about 3 seconds, and the end of the program.
[[noreturn]] void ConfigurationError(Frame& f) {
  LocalScreen& screen = f.platform.Screen();
  f.platform.Beep();
  screen.NewLine();
  for (std::string_view line : kConfigurationErrorLines) {
    screen.Write(line);
    screen.NewLine();
  }
  f.platform.DelayUnits(3);
  throw DoorExit{};
}

// Runs the drop file's reader and tells the sysop when it cannot: a drop
// file that is missing or unreadable clears the screen, sounds the bell and
// shows "Error reading System File!!" at row 19, column 20 in light red for
// 4 seconds (a local key ends the wait) before the error report; a short
// PCBOARD.SYS beside USERS.SYS shows "Error reading PCBOARD.SYS" at the
// cursor for as long and ends the program.
void ReadTheDropFile(Frame& f, DropFileKind kind) {
  Platform& p = f.platform;
  LocalScreen& screen = p.Screen();
  try {
    ReadDropFile(p, f.session, kind);
  } catch (const DropFileMissing&) {
    screen.SetAttribute(0x07);
    screen.ClearWindow();
    p.Beep();
    screen.PutText(19, 20, "Error reading System File!!", 12);
    screen.GotoXY(20, 1);
    p.DelayUnits(4, /*keyEnds=*/true);
    throw;
  } catch (const PcboardSysTooShort&) {
    p.Beep();
    screen.Write("Error reading PCBOARD.SYS");
    screen.NewLine();
    p.DelayUnits(4, /*keyEnds=*/true);
    throw DoorExit{};
  }
}

// A kind whose drop file carries no port or node (GTUSER.BBS): lines 5 and 6
// of the configuration file give them when they are there.
void ReadPortLines(Frame& f) {
  DoorSession& s = f.session;
  if (std::optional<std::string> line = f.configFile->Next()) {
    s.comPort = WholeNumber(*line);
    if (std::optional<std::string> node = f.configFile->Next()) s.nodeNumber = WholeNumber(*node);
  }
  if (s.comPort <= 0) s.comPort = 1;
  if (s.nodeNumber <= 0) s.nodeNumber = 1;
}

}  // namespace

std::string DropFilePathOfLine(Platform& p, std::string_view line) {
  // The path stays as the sysop wrote it (the file is looked for as written
  // first); the markers are found in any case, as they were in capitals.
  std::string path = Trim(line);
  static constexpr std::string_view kMarkers[] = {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"};
  for (std::string_view name : kMarkers) {
    const std::string marker = "%" + std::string(name) + "%";
    const size_t at = Upper(path).find(marker);
    if (at != std::string::npos) path.replace(at, marker.size(), p.Env(name));
  }
  return path;
}

void OpenConfigurationItems(Frame& f, const std::string& configPath) {
  Guarded(f, [&] {
    const std::array<std::string, 4> lines = OpenFrameLines(f, configPath);
    if (PortInConfiguration(SelectDropFileKind(DropFilePathOfLine(f.platform, lines[0]))) &&
        f.configFile->Next())
      f.configFile->Next();
  });
}

int32_t SecondsSinceMidnight(Frame& f) { return SecondsOfDay(f.platform.Now()); }

int32_t SecondsBetween(int32_t from, int32_t to) {
  // Both are times of day: the way forward from one to the other, across
  // midnight when it must. More than half a day forward is a clock set back
  // a little (on either side of midnight), not a day gone by.
  int64_t d = ((static_cast<int64_t>(to) - from) % 86400 + 86400) % 86400;
  return static_cast<int32_t>(d > 43200 ? 0 : d);
}

void PurgeInput(Frame& f, PendingInput which) {
  FrameGuarded(f, [&] {
    if (which != PendingInput::kLocalKeys) f.platform.ComPurgeInput();
    if (which != PendingInput::kCallerLine) f.platform.FlushKeyboard();
  });
}

void DoorStartup(Frame& f) {
  FrameGuarded(f, [&] {
    Platform& p = f.platform;
    DoorSession& s = f.session;
    LocalScreen& screen = p.Screen();

    if (p.GetDosVersion().major < 3) {
      p.Beep();
      ClearLocalScreen(f);
      screen.NewLine();
      screen.Write("This program requires the use of DOS 3.x and above!!");
      p.Beep();
      p.DelayUnits(3);
      SessionEnd(f, SessionEndMode::kSilent);
    }

    s.sysopTimeAdjust = 0;
    DateTime now = p.Now();
    s.doorStartMinute = static_cast<int16_t>(MinuteOfDay(now));
    f.lastKeyTime = SecondsOfDay(now);
    f.curRow = 1;
    f.curCol = 1;

    ReadCommandTail(f);
    p.ComUseUtf8(f.utf8Mode);
    if (f.localSwitch) {
      SetLocalValues(s, now);
    } else {
      if (f.configPath.empty()) {
        ErrorBanner(f, "No Configuration file has been specified!");
        p.DelayUnits(3);
        throw DoorExit{};
      }
      ReadFrameLines(f);
      const DropFileKind kind = SelectDropFileKind(s.dropFilePath);
      if (kind == kNoDropFile) ConfigurationError(f);
      if (PortInConfiguration(kind)) ReadPortLines(f);
      ReadTheDropFile(f, kind);
      f.dropFileRead = true;
    }

    if (s.firstName.empty()) {
      size_t blank = s.userName.find(' ');
      if (blank != std::string::npos) s.firstName = s.userName.substr(0, blank);
    }
    s.localMode = s.connectSpeed == "LOCAL";
    // A local session is answered at the sysop's keyboard; without one the
    // node would be held until the inactivity watch ran out.
    if (s.localMode && !p.HasLocalKeyboard())
      EndWithoutAnswer(f, f.localSwitch
                              ? "a LOCAL session has no sysop's terminal on standard input"
                              : "the drop file " + s.dropFilePath +
                                    " describes a local session and the sysop has no terminal");

    StatusLine(f);
    f.curRow = static_cast<int16_t>(std::clamp(screen.CursorRow(), 1, 23));
    f.curCol = static_cast<int16_t>(std::clamp(screen.CursorCol(), 1, 80));

    if (!s.localMode) {
      // A caller whose end stops taking bytes (in the middle of a long file)
      // is gone once a minute passes without progress: the inactivity limit,
      // never shorter (the monitors take one below a minute as 300 seconds),
      // would otherwise never be looked at while the door sends. The line
      // keeps the limit across the port resets.
      constexpr int kSendStallSeconds = 60;
      p.ComSetStallLimit(kSendStallSeconds);
      OpenPort(f);
    }
  });
}

}  // namespace lintel
