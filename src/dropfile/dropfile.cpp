#include "dropfile/dropfile.h"

#include <array>

#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel {
namespace {

// How a path's last characters name a kind, tried in this order; the first
// match wins (a name ending in USERS.SYS after other letters is still
// USERS.SYS, DORINFO anywhere in the last twelve characters is DORINFOx.DEF).
struct KindName {
  std::string_view name;
  bool anywhereInLast12;  // else: the path ends with the name
  int16_t kind;
};
constexpr std::array<KindName, 9> kKindNames{{
    {"PCBOARD.SYS", false, kPcboardSys},
    {"USERS.SYS", false, kUsersSys},
    {"DOOR.SYS", false, kDoorSys},
    {"CALLINFO.BBS", false, kCallinfoBbs},
    {"DORINFO", true, kDorinfoDef},
    {"SFDOORS.DAT", false, kSfdoorsDat},
    {"USERINFO.DAT", false, kUserinfoDat},
    {"GTUSER.BBS", false, kGtuserBbs},
    {"TRIBBS.SYS", false, kTribbsSys},
}};

constexpr std::array<std::string_view, 3> kConfigurationErrorLines{{
    "Configuration error!  You must specify the path to one of the following:",
    "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
    "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS",
}};

// The drop-file check's message: row 19, column 20, light red on black.
constexpr int kCheckRow = 19, kCheckCol = 20;
constexpr uint8_t kCheckAttribute = 12;

bool FileOpensForReading(Platform& platform, std::string_view path) {
  try {
    TextReader reader(platform, path, 0);
    return true;
  } catch (const DoorError&) {
    return false;
  }
}

}  // namespace

int16_t SelectDropFileKind(std::string_view path) {
  std::string upper = textfile::Upper(path);
  std::string_view p = upper;
  for (const KindName& k : kKindNames) {
    bool match = k.anywhereInLast12 ? textfile::Right(p, 12).find(k.name) != std::string_view::npos
                                    : p.ends_with(k.name);
    if (match) return k.kind;
  }
  return kNoDropFile;
}

void ReadDropFile(Platform& platform, DoorSession& s, int16_t kind) {
  switch (kind) {
    case kPcboardSys: ReadPcboardSys(platform, s); return;
    case kUsersSys: ReadUsersSys(platform, s); return;
    case kDoorSys: ReadDoorSys(platform, s); return;
    case kCallinfoBbs: ReadCallinfoBbs(platform, s); return;
    case kDorinfoDef: ReadDorinfoDef(platform, s); return;
    case kSfdoorsDat: ReadSfdoorsDat(platform, s); return;
    case kUserinfoDat: ReadUserinfoDat(platform, s); return;
    case kGtuserBbs: ReadGtuserBbs(platform, s); return;
    case kTribbsSys: ReadTribbsSys(platform, s); return;
    default: ConfigurationError(platform);
  }
}

bool WriteDropFile(Platform& platform, DoorSession& s) {
  // The minutes left go back as they stand at this moment.
  RefreshTime(s, platform.Now());
  switch (s.dropFileKind) {
    case kPcboardSys: WritePcboardSys(platform, s); return true;
    case kUsersSys: WriteUsersSys(platform, s); return true;
    case kDoorSys: WriteDoorSys(platform, s); return true;
    case kCallinfoBbs: WriteCallinfoBbs(platform, s); return true;
    case kDorinfoDef: WriteDorinfoDef(platform, s); return true;
    case kSfdoorsDat: WriteSfdoorsDat(platform, s); return true;
    case kUserinfoDat: WriteUserinfoDat(platform, s); return true;
    case kTribbsSys: WriteTribbsSys(platform, s); return true;
    default: return false;
  }
}

bool KindWritesNothing(int16_t kind) { return kind == 5 || kind == kGtuserBbs; }

void CheckDropFile(Platform& platform, std::string_view path, int16_t location) {
  if (FileOpensForReading(platform, path)) return;
  LocalScreen& screen = platform.Screen();
  screen.SetAttribute(0x07);
  screen.ClearWindow();
  platform.Beep();
  screen.PutText(kCheckRow, kCheckCol, "Error reading System File!!", kCheckAttribute);
  screen.GotoXY(kCheckRow + 1, 1);
  platform.DelayUnits(4, true);
  throw DoorError(err::kFileNotFound, location, "cannot read the drop file " + std::string(path));
}

void ConfigurationError(Platform& platform) {
  LocalScreen& screen = platform.Screen();
  platform.Beep();
  screen.NewLine();
  for (std::string_view line : kConfigurationErrorLines) {
    screen.Write(line);
    screen.NewLine();
  }
  platform.DelayUnits(3);
  throw DoorExit{};
}

}  // namespace lintel
