// DOOR.SYS, the common 52-line drop file (also the first half of the
// USERINFO.DAT kind). Every line is trimmed when read; the writer writes
// the file back with the lines it had (31, 32, 52 or more).
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

constexpr std::array<LineRule, 52> kLines{{
    {1,
     [](DoorSession& s, std::string_view t) {
       s.comPortName = EqualsNoCase(t, "LOCAL") ? std::string("COM0:") : std::string(t);
       s.comPort = PortInRange(PortValue(s.comPortName));
     },
     &WriteText<&DoorSession::comPortName>},
    {2,
     // The speed as read; a port that is not 1 to 15 (line 1) makes it local.
     [](DoorSession& s, std::string_view t) {
       s.connectSpeed = s.comPort == 0 ? std::string("LOCAL") : std::string(t);
     },
     &WriteAsRead},
    KeptNumber(3),
    Number<&DoorSession::nodeNumber>(4),
    Text<&DoorSession::portSpeed>(5),
    YesNo<&DoorSession::localDisplayOn>(6),
    YesNo<&DoorSession::printerOn>(7),
    YesNo<&DoorSession::pageBellOn>(8),
    YesNo<&DoorSession::callerAlarmOn>(9),
    Text<&DoorSession::userName>(10),
    Text<&DoorSession::city>(11),
    Text<&DoorSession::homePhone>(12),
    Text<&DoorSession::dataPhone>(13),
    Text<&DoorSession::password>(14),
    Number<&DoorSession::securityLevel>(15),
    Number<&DoorSession::timesOn>(16),
    {17,
     // mm/dd/yy or mm-dd-yy is mm-dd-yy for the session; the line keeps its
     // own form.
     [](DoorSession& s, std::string_view t) {
       s.lastCallDate = t.empty() ? std::string()
                                  : std::string(Mid(t, 1, 2)) + "-" + std::string(Mid(t, 4, 2)) +
                                        "-" + std::string(Mid(t, 7, 2));
     },
     &WriteText<&DoorSession::lastCallDate>},
    // 18: seconds left, which agree with line 19's minutes once those change.
    Clock({18, nullptr,
           [](const DoorSession& s, std::string_view asRead) {
             std::string_view minutes;
             if (s.kept.lines.size() >= 19) minutes = s.kept.lines[18];
             if (!HoldsNumber(minutes) || DecimalValue(minutes) == s.minutesLeft)
               return std::string(asRead);
             return Decimal(int64_t{s.minutesLeft} * 60);
           }}),
    MinutesLeft(19),
    {20,
     [](DoorSession& s, std::string_view t) {
       s.graphicsMode = Upper(t);
       s.colorOn = s.graphicsMode == "GR" || s.graphicsMode == "RIP";
     },
     &WriteText<&DoorSession::graphicsMode>},
    Number<&DoorSession::pageLength>(21),
    Text<&DoorSession::expertMode>(22),
    Kept(23),
    Kept(24),
    Text<&DoorSession::expiryDate>(25),
    UserRecord(26),
    Text<&DoorSession::protocol>(27),
    Number<&DoorSession::uploads>(28),
    Number<&DoorSession::downloads>(29),
    Number<&DoorSession::dailyDownloadK>(30),
    Number<&DoorSession::dailyDownloadLimitK>(31),
    Text<&DoorSession::birthDate>(32),
    Kept(33),
    Kept(34),
    Kept(35),  // the sysop's name as the BBS knows it; sysopName stays
    Text<&DoorSession::alias>(36),
    Text<&DoorSession::eventTime>(37),
    YesNo<&DoorSession::errorCorrected>(38),
    Kept(39),
    Kept(40),
    KeptNumber(41),
    KeptNumber(42),
    Text<&DoorSession::lastScanDate>(43),
    {44,
     [](DoorSession& s, std::string_view t) {
       s.loginTime = std::string(t);
       s.loginMinute = TimeToMinutes(t);
     },
     &WriteText<&DoorSession::loginTime>},
    Kept(45),
    KeptNumber(46),
    Number<&DoorSession::filesToday>(47),
    Number<&DoorSession::uploadK>(48),
    Number<&DoorSession::downloadK>(49),
    Text<&DoorSession::userComment>(50),
    KeptNumber(51),
    KeptNumber(52),
}};
static_assert(NumberedInOrder(kLines));

void Settle(Platform& platform, DoorSession& s) {
  if (s.loginTime.empty()) LoginNow(s, platform.Now());
}

constexpr TextFormat kFormat{kDoorSys, true, kLines, &Settle};

}  // namespace

void ReadDoorSys(Platform& platform, DoorSession& s) {
  s.dropFileKind = kDoorSys;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteDoorSys(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
