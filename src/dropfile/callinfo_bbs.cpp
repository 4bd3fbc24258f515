// CALLINFO.BBS, the Wildcat drop file: 30 to 36 trimmed lines, the caller's
// speed as a one-digit code on line 2. Written back with the lines it had.
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

// Line 2's speed codes (code 0 is 2400, not 300).
struct SpeedCode {
  std::string_view code;
  std::string_view speed;
};
constexpr std::array<SpeedCode, 6> kSpeedCodes{{
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
}};

std::string SpeedOfCode(std::string_view code) {
  for (const SpeedCode& c : kSpeedCodes)
    if (c.code == code) return std::string(c.speed);
  return std::string(code);
}

std::string CodeOfSpeed(std::string_view speed) {
  for (const SpeedCode& c : kSpeedCodes)
    if (c.speed == speed) return std::string(c.code);
  return std::string(speed);
}

constexpr std::array<LineRule, 36> kLines{{
    Text<&DoorSession::userName>(1),
    {2, [](DoorSession& s, std::string_view t) { s.connectSpeed = SpeedOfCode(t); },
     [](const DoorSession& s, std::string_view) { return CodeOfSpeed(s.connectSpeed); }},
    Text<&DoorSession::city>(3),
    Number<&DoorSession::securityLevel>(4),
    MinutesLeft(5),
    {6,
     [](DoorSession& s, std::string_view t) {
       s.graphicsMode = std::string(t);
       s.colorOn = t == "COLOR";
     },
     &WriteText<&DoorSession::graphicsMode>},
    Text<&DoorSession::password>(7),
    UserRecord(8),
    Clock({9, nullptr,
           [](const DoorSession& s, std::string_view) { return Decimal(s.minutesUsed); }}),
    Kept(10),
    LoginTimeFirstFive(11),
    Kept(12),
    Number<&DoorSession::filesToday>(13),
    Number<&DoorSession::dailyDownloadLimitK>(14),
    Number<&DoorSession::dailyDownloadK>(15),
    KeptNumber(16),
    Text<&DoorSession::homePhone>(17),
    {18,
     [](DoorSession& s, std::string_view t) {
       s.lastCallDate = std::string(Left(t, 8));
       for (char& c : s.lastCallDate)
         if (c == '/') c = '-';
     },
     &WriteAsRead},
    Text<&DoorSession::expertMode>(19),
    Text<&DoorSession::protocol>(20),
    Text<&DoorSession::lastScanDate>(21),
    Number<&DoorSession::timesOn>(22),
    Number<&DoorSession::pageLength>(23),
    Kept(24),
    Number<&DoorSession::uploads>(25),
    Number<&DoorSession::downloads>(26),
    Kept(27),
    {28,
     [](DoorSession& s, std::string_view t) {
       if (EqualsNoCase(t, "LOCAL")) s.connectSpeed = "LOCAL";
     },
     &WriteAsRead},
    // 29: "COM1", or the bare port number "1" as WWIV writes it.
    {29,
     [](DoorSession& s, std::string_view t) {
       s.comPortName = std::string(t);
       s.comPort = PortInRange(PortValue(t));
       if (s.comPort == 0) s.connectSpeed = "LOCAL";
     },
     &WriteText<&DoorSession::comPortName>},
    Text<&DoorSession::birthDate>(30),
    // Lines 31 to 36 may be missing; a missing or empty one changes nothing.
    {31,
     [](DoorSession& s, std::string_view t) {
       if (!t.empty()) s.portSpeed = std::string(t);
     },
     &WriteText<&DoorSession::portSpeed>},
    Kept(32),
    {33,
     [](DoorSession& s, std::string_view t) {
       if (t.find("MNP") != std::string_view::npos) s.errorCorrected = true;
     },
     &WriteAsRead},
    Kept(34),
    {35,
     [](DoorSession& s, std::string_view t) {
       int64_t node = t.empty() ? 1 : DecimalValue(t);
       s.nodeNumber = node < 1 ? 1 : Saturate<int16_t>(node);
     },
     &WriteNumber<&DoorSession::nodeNumber>},
    Kept(36),
}};
static_assert(NumberedInOrder(kLines));

constexpr TextFormat kFormat{kCallinfoBbs, true, kLines,
                             [](Platform&, DoorSession& s) { s.localDisplayOn = true; }};

}  // namespace

void ReadCallinfoBbs(Platform& platform, DoorSession& s) {
  s.dropFileKind = kCallinfoBbs;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteCallinfoBbs(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
