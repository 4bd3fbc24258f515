// DORINFOx.DEF: 12 or 13 trimmed lines; the node is the character after
// DORINFO in the file name. Security level and minutes left are written with
// the leading blank of the decimal form.
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

// A non-negative number with one blank before it.
std::string WithSignBlank(std::string digits) {
  return digits.starts_with('-') ? digits : " " + digits;
}

constexpr std::array<LineRule, 13> kLines{{
    {1, &ReadText<&DoorSession::dropBbsName>,
     [](const DoorSession& s, std::string_view) { return Trim(s.dropBbsName); }},
    Kept(2),  // the sysop's first name; sysopFirstName stays
    Kept(3),
    {4, &ReadText<&DoorSession::comPortName>,
     [](const DoorSession& s, std::string_view) {
       return s.connectSpeed == "LOCAL" ? std::string("COM0") : s.comPortName;
     }},
    {5,
     // "38400 BAUD,N,8,1": the speed is the text before the first blank; a
     // line of the speed alone ("57600") is the speed.
     [](DoorSession& s, std::string_view t) {
       if (!SplitAtFirstBlank(t, s.connectSpeed)) s.connectSpeed = std::string(t);
     },
     &WriteAsRead},
    Kept(6),
    Text<&DoorSession::firstName>(7),
    {8,
     [](DoorSession& s, std::string_view t) {
       s.lastName = std::string(t);
       s.userName = s.firstName + " " + s.lastName;
     },
     &WriteText<&DoorSession::lastName>},
    Text<&DoorSession::city>(9),
    {10,
     [](DoorSession& s, std::string_view t) {
       s.graphicsMode = std::string(t);
       s.colorOn = t != "0";
     },
     &WriteText<&DoorSession::graphicsMode>},
    {11, &ReadNumber<&DoorSession::securityLevel>,
     [](const DoorSession& s, std::string_view asRead) {
       return WithSignBlank(NumberBack(s.securityLevel, asRead));
     }},
    Clock({12, &ReadMinutesLeft,
           [](const DoorSession& s, std::string_view) {
             return WithSignBlank(Decimal(s.minutesLeft));
           }}),
    Kept(13),
}};
static_assert(NumberedInOrder(kLines));

void Settle(Platform& platform, DoorSession& s) {
  // The port rule: COM1 to COM15 is a port; anything else is a local session
  // at the sysop's keyboard.
  s.comPort = PortInRange(PortValue(s.comPortName));
  if (s.comPort == 0) {
    s.isSysop = true;
    s.connectSpeed = "LOCAL";
  }
  s.portSpeed = s.connectSpeed;
  int64_t node = DecimalValue(Mid(Right(s.dropFilePath, 12), 8, 1));
  s.nodeNumber = node < 1 ? 1 : static_cast<int16_t>(node);
  s.localDisplayOn = true;
  s.timesOn = 1;
  s.lastCallDate = "01-01-80";
  LoginNow(s, platform.Now());
}

constexpr TextFormat kFormat{kDorinfoDef, true, kLines, &Settle};

}  // namespace

void ReadDorinfoDef(Platform& platform, DoorSession& s) {
  s.dropFileKind = kDorinfoDef;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteDorinfoDef(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
