// SFDOORS.DAT, the Spitfire drop file: 32 or 33 trimmed lines, yes/no as
// "TRUE"/"FALSE", the log-on time in seconds since midnight. The caller is
// never the sysop under this format.
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

constexpr std::array<LineRule, 33> kLines{{
    Number<&DoorSession::userRecord>(1),
    Text<&DoorSession::userName>(2),
    Text<&DoorSession::password>(3),
    Text<&DoorSession::firstName>(4),
    {5,
     [](DoorSession& s, std::string_view t) {
       s.connectSpeed = DecimalValue(t) == 0 ? std::string("LOCAL") : std::string(t);
     },
     [](const DoorSession& s, std::string_view) { return ZeroWhenLocal(s.connectSpeed); }},
    Number<&DoorSession::comPort>(6),
    MinutesLeft(7),
    KeptNumber(8),
    Kept(9),
    {10,
     [](DoorSession& s, std::string_view t) {
       if (EqualsNoCase(t, "TRUE")) s.ansiOn = s.colorOn = true;
     },
     &WriteAsRead},
    Number<&DoorSession::securityLevel>(11),
    Number<&DoorSession::uploads>(12),
    Number<&DoorSession::downloads>(13),
    Number<&DoorSession::timeAllowed>(14),
    {15,
     // Seconds since midnight; 9 hours 5 minutes is "9:5". The minute count
     // of the log-on stays at the time the reader ran.
     [](DoorSession& s, std::string_view t) {
       int64_t seconds = Saturate<int32_t>(DecimalValue(t));
       s.loginTime = Decimal(seconds / 3600) + ":" + Decimal(seconds % 3600 / 60);
     },
     &WriteKeptNumber},
    Clock({16, nullptr,
           // Extra time in seconds: the value the BBS wrote, less the minutes
           // the door took (a negative adjustment gives time).
           [](const DoorSession& s, std::string_view asRead) {
             return Decimal(SaturatingAdd(DecimalValue(asRead), -60 * int64_t{s.doorTimeAdjust}));
           }}),
    Kept(17),
    Kept(18),
    Kept(19),
    Kept(20),
    {21,
     [](DoorSession& s, std::string_view t) { s.errorCorrected = EqualsNoCase(t, "TRUE"); },
     [](const DoorSession& s, std::string_view) {
       return std::string(s.errorCorrected ? "TRUE" : "FALSE");
     }},
    Kept(22),
    Kept(23),
    Number<&DoorSession::nodeNumber>(24),
    KeptNumber(25),
    Number<&DoorSession::filesToday>(26),
    Number<&DoorSession::dailyDownloadLimitK>(27),
    Number<&DoorSession::dailyDownloadK>(28),
    Number<&DoorSession::uploadK>(29),
    Number<&DoorSession::downloadK>(30),
    Text<&DoorSession::homePhone>(31),
    Text<&DoorSession::city>(32),
    Kept(33),
}};
static_assert(NumberedInOrder(kLines));

// An empty first-name line: the first word of the name, as start-up would
// take it, so that the first name is the file's own and goes back as read.
constexpr TextFormat kFormat{kSfdoorsDat, true, kLines, [](Platform&, DoorSession& s) {
                               if (s.firstName.empty()) SplitAtFirstBlank(s.userName, s.firstName);
                             }};

}  // namespace

void ReadSfdoorsDat(Platform& platform, DoorSession& s) {
  s.dropFileKind = kSfdoorsDat;
  DateTime now = platform.Now();
  s.localDisplayOn = true;
  s.lastCallDate = DateWithHyphens(now);
  LoginNow(s, now);
  s.timesOn = 1;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteSfdoorsDat(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
