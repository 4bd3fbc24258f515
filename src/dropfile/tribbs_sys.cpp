// TRIBBS.SYS, the drop file of TriBBS: 18 lines, kept as read (blanks
// included) except lines 5, 6, 16 and 18. Lines after the 18th go back
// unchanged; the 19th, which several BBSes add, is the caller's alias.
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

// The row, with its line trimmed before use.
constexpr LineRule Trimmed(LineRule rule) {
  rule.trim = true;
  return rule;
}

constexpr std::array<LineRule, 18> kLines{{
    UserRecord(1),
    {2,
     [](DoorSession& s, std::string_view t) {
       s.userName = std::string(t);
       SplitAtFirstBlank(t, s.firstName);
     },
     &WriteText<&DoorSession::userName>},
    Text<&DoorSession::password>(3),
    Number<&DoorSession::securityLevel>(4),
    Trimmed(Text<&DoorSession::expertMode>(5)),
    Trimmed(YesNo<&DoorSession::ansiOn>(6)),
    MinutesLeft(7),
    Text<&DoorSession::homePhone>(8),
    Text<&DoorSession::city>(9),
    Text<&DoorSession::birthDate>(10),
    Number<&DoorSession::nodeNumber>(11),
    Number<&DoorSession::comPort>(12),
    {13,
     [](DoorSession& s, std::string_view t) {
       s.connectSpeed = t == "0" ? "LOCAL" : std::string(t);
     },
     [](const DoorSession& s, std::string_view) { return ZeroWhenLocal(s.connectSpeed); }},
    {14,
     [](DoorSession& s, std::string_view t) {
       s.portSpeed = t == "0" ? s.connectSpeed : std::string(t);
     },
     [](const DoorSession& s, std::string_view) { return ZeroWhenLocal(s.portSpeed); }},
    Kept(15),
    Trimmed(YesNo<&DoorSession::errorCorrected>(16)),
    Text<&DoorSession::dropBbsName>(17),
    Trimmed({18,
              [](DoorSession& s, std::string_view t) {
                s.sysopName = std::string(t);
                std::string first, last;
                if (SplitAtFirstBlank(t, first, &last)) {
                  s.sysopFirstName = first;
                  s.sysopLastName = last;
                }
              },
              &WriteText<&DoorSession::sysopName>}),
}};
static_assert(NumberedInOrder(kLines));

void Settle(Platform& platform, DoorSession& s) {
  // The 19th line some BBSes add is the caller's alias.
  if (!s.kept.extraLines.empty()) s.alias = Trim(s.kept.extraLines.front());
  s.localDisplayOn = true;
  s.timesOn = 1;
  s.lastCallDate = "01-01-80";
  LoginNow(s, platform.Now());
}

constexpr TextFormat kFormat{kTribbsSys, false, kLines, &Settle};

}  // namespace

void ReadTribbsSys(Platform& platform, DoorSession& s) {
  s.dropFileKind = kTribbsSys;
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
}

void WriteTribbsSys(Platform& platform, DoorSession& s) {
  WriteTextFormat(platform, s, kFormat, s.dropFilePath);
}

}  // namespace lintel
