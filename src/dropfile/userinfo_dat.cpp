// USERINFO.DAT: 19 trimmed lines read on top of the DOOR.SYS of the same
// directory, which supplies the rest of the session. Only USERINFO.DAT is
// written back; DOOR.SYS stays as the BBS wrote it.
#include <algorithm>
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

constexpr std::string_view kName = "USERINFO.DAT";

constexpr std::array<LineRule, 19> kLines{{
    Text<&DoorSession::userName>(1),
    Text<&DoorSession::connectSpeed>(2),  // wins over DOOR.SYS, a "LOCAL" included
    Kept(3),
    Kept(4),
    YesNo<&DoorSession::errorCorrected>(5),
    LoginTimeFirstFive(6),
    Kept(7),
    MinutesLeft(8),
    Kept(9),
    KeptNumber(10),
    KeptNumber(11),
    Kept(12),
    KeptNumber(13),
    Kept(14),
    Text<&DoorSession::alias>(15),
    Kept(16),
    KeptNumber(17),
    KeptNumber(18),
    {19, &ReadText<&DoorSession::lastScanDate>,
     [](const DoorSession& s, std::string_view) { return Trim(s.lastScanDate); }},
}};
static_assert(NumberedInOrder(kLines));

constexpr TextFormat kFormat{kUserinfoDat, true, kLines};

}  // namespace

void ReadUserinfoDat(Platform& platform, DoorSession& s) {
  std::string path = s.dropFilePath;
  // DOOR.SYS of the same directory first.
  s.dropFilePath = path.substr(0, path.size() - std::min(path.size(), kName.size())) + "DOOR.SYS";
  try {
    ReadDoorSys(platform, s);
  } catch (...) {
    s.dropFilePath = path;
    throw;
  }
  s.dropFilePath = path;
  s.dropFileKind = kUserinfoDat;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteUserinfoDat(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
