// Door start-up: the command tail, the configuration file's frame lines, the
// drop file, the status bar and the caller's line. Also the input purge, the
// clock routine and the text helpers the rest of the frame shares.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "frame/lintel_internal.h"

namespace lintel {
namespace frame_detail {

void ClearLocalScreen(Frame& f) {
  LocalScreen& screen = f.platform.Screen();
  screen.SetColor(7, 0);
  screen.ClearWindow();
}

int16_t DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 100000) value = 100000;  // held below; no overflow on long input
  }
  if (negative) value = -value;
  return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

void ErrorBanner(Frame& f, std::string_view text) {
  LocalScreen& screen = f.platform.Screen();
  ClearLocalScreen(f);
  f.platform.Beep();
  BigBanner(screen, "ERROR!", "#", 8, 20, MakeAttribute(31, 4));
  screen.GotoXY(20, 20);
  screen.Write(text);
}

void OpenPort(Frame& f) {
  Platform& p = f.platform;
  // The line driver carries no location of its own: a port that cannot be
  // opened is reported at this step's.
  auto comOpen = [&](int16_t& word, int16_t fossil) {
    try {
      p.ComOpen(f.session.comPort, word, 0, 0, 0, 3, fossil);
    } catch (const DoorError& e) {
      throw DoorError(e.number, frameloc::kPortOpen, e.what());
    }
  };
  if (f.fossilMode) {
    comOpen(f.fossilStatus, 1);
    if (f.fossilStatus != kFossilPresent) {
      int16_t bg = 0;
      ClearScreen(f, bg);
      ShowText(f, "Fossil driver not initialized!",
               {.fg = 12, .bg = 0, .blink = 1, .row = 10, .col = 1, .lineEnd = 1, .centre = 1});
      p.DelayUnits(5);
      SessionEnd(f, "Y");
    }
  } else {
    comOpen(f.irqNumber, 0);
  }
  ArmCarrierHandler(f, true);
}

}  // namespace frame_detail

using namespace frame_detail;

namespace {

// The command tail read as whole blank-separated words, compared without
// regard to case: LOCAL, /FD, /n (the IRQ in the two characters after the
// slash) and /%IRQ%. The first word that is not a switch is the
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
    } else if (upper == "/%IRQ%") {
      irqGiven = true;
      f.irqNumber = DecimalValue(p.Env("IRQ"));
    } else if (upper[0] == '/' && upper.size() <= 3) {
      if (upper == "/FD") f.fossilMode = true;
      if (!irqGiven) {
        irqGiven = true;
        f.irqNumber = DecimalValue(std::string_view(upper).substr(1, 2));
      }
    } else if (f.configPath.empty()) {
      f.configPath = word;
    }
  }
}

// Opens the configuration file, which stays open for the application, and
// reads the frame's four lines.
std::array<std::string, 4> OpenFrameLines(Frame& f, const std::string& configPath) {
  f.configFile = std::make_unique<TextReader>(f.platform, configPath, frameloc::kConfigOpen);
  std::array<std::string, 4> lines;
  for (std::string& line : lines) {
    std::optional<std::string> next = f.configFile->Next();
    if (!next) throw DoorError(err::kInputPastEnd, frameloc::kConfigRead, "configuration file too short");
    line = std::move(*next);
  }
  return lines;
}

// The drop-file path of the first line: capitals, markers expanded.
std::string DropFilePathOf(Frame& f, std::string_view line) {
  std::string path = Upper(Trim(line));
  static constexpr std::string_view kMarkers[] = {"PCBDRIVE", "PCBDIR", "PCBNODE", "WCNODEID"};
  for (std::string_view name : kMarkers) {
    std::string marker = "%" + std::string(name) + "%";
    size_t at = path.find(marker);
    if (at != std::string::npos) path.replace(at, marker.size(), f.platform.Env(name));
  }
  return path;
}

void ReadFrameLines(Frame& f) {
  DoorSession& s = f.session;
  const std::array<std::string, 4> lines = OpenFrameLines(f, f.configPath);
  s.dropFilePath = DropFilePathOf(f, lines[0]);
  s.bbsName = Trim(lines[1]);
  s.sysopFirstName = Trim(lines[2]);
  s.sysopLastName = Trim(lines[3]);
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
}

// GTUSER.BBS carries no port or node: lines 5 and 6 of the configuration
// file give them when they are there.
void ReadGtuserLines(Frame& f) {
  DoorSession& s = f.session;
  if (std::optional<std::string> line = f.configFile->Next()) {
    s.comPort = DecimalValue(*line);
    if (std::optional<std::string> node = f.configFile->Next()) s.nodeNumber = DecimalValue(*node);
  }
  if (s.comPort <= 0) s.comPort = 1;
  if (s.nodeNumber <= 0) s.nodeNumber = 1;
}

}  // namespace

void OpenConfigurationItems(Frame& f, const std::string& configPath) {
  Guarded(f, [&] {
    const std::array<std::string, 4> lines = OpenFrameLines(f, configPath);
    if (SelectDropFileKind(DropFilePathOf(f, lines[0])) == kGtuserBbs && f.configFile->Next())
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

void PurgeInput(Frame& f, int16_t which) {
  LintelGuarded(f, [&] {
    if (which != 2) f.platform.ComPurgeInput();
    if (which != 1) f.platform.FlushKeyboard();
  });
}

void DoorStartup(Frame& f) {
  LintelGuarded(f, [&] {
    Platform& p = f.platform;
    DoorSession& s = f.session;
    LocalScreen& screen = p.Screen();

    int16_t major = 0, minor = 0;
    p.GetDosVersion(major, minor);
    if (major < 3) {
      p.Beep();
      ClearLocalScreen(f);
      screen.NewLine();
      screen.Write("This program requires the use of DOS 3.x and above!!");
      p.Beep();
      p.DelayUnits(3);
      SessionEnd(f, "N");
    }

    s.sysopTimeAdjust = 0;
    DateTime now = p.Now();
    s.doorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    f.lastKeyTime = SecondsOfDay(now);
    f.curRow = 1;
    f.curCol = 1;

    ReadCommandTail(f);
    if (f.localSwitch) {
      SetLocalValues(s, now);
    } else {
      if (f.configPath.empty()) {
        ErrorBanner(f, "No Configuration file has been specified!");
        p.DelayUnits(3);
        throw DoorExit{};
      }
      ReadFrameLines(f);
      int16_t kind = SelectDropFileKind(s.dropFilePath);
      if (kind == kNoDropFile) ConfigurationError(p);
      if (kind == kGtuserBbs) ReadGtuserLines(f);
      ReadDropFile(p, s, kind);
      f.dropFileRead = true;
    }

    if (s.firstName.empty()) {
      size_t blank = s.userName.find(' ');
      if (blank != std::string::npos) s.firstName = s.userName.substr(0, blank);
    }
    s.localMode = s.connectSpeed == "LOCAL";

    StatusLine(f);
    f.curRow = static_cast<int16_t>(std::clamp(screen.CursorRow(), 1, 23));
    f.curCol = static_cast<int16_t>(std::clamp(screen.CursorCol(), 1, 80));

    if (!s.localMode) OpenPort(f);
  });
}

}  // namespace lintel
