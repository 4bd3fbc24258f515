// DOOR32.SYS, the drop file every current host writes: 11 trimmed lines.
// It describes the caller and where the caller's connection is; the host
// never reads it back, so it is never written.
//
// The session starts from the local values and each line that holds what
// it should replaces one of them: a short, empty or damaged file still gives
// a whole session, never a crash. The session is never local because of
// this file: a local session is only ever the LOCAL switch.
#include <array>
#include <optional>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

// The line's number, when it holds one (after blanks and a sign, a digit).
std::optional<int64_t> NumberIn(std::string_view text) {
  if (ScanDecimal(text).whole.empty()) return std::nullopt;
  return DecimalValue(text);
}

// Line 4 names the host; WWIV writes the time left in seconds.
bool WrittenByWwiv(const DoorSession& s) {
  return s.kept.lines.size() >= 4 && EqualsNoCase(Left(TrimView(s.kept.lines[3]), 4), "WWIV");
}

// The kind has no writer, so the rows' writers never run: each hands its
// line back as read.
constexpr std::array<LineRule, 11> kLines{{
    // 1: comm type. The hosts disagree on it; where the caller is comes from
    // line 2 and the descriptor itself.
    Kept(1),
    // 2: the descriptor of the caller's connection; -1 when there is none.
    {2,
     [](DoorSession& s, std::string_view t) {
       auto handle = NumberIn(t);
       s.lineHandle = handle && *handle >= 0 ? Saturate<int32_t>(*handle) : -1;
     },
     &WriteAsRead},
    // 3: the speed; without a number the session is still a remote one.
    {3,
     [](DoorSession& s, std::string_view t) {
       auto speed = NumberIn(t);
       s.connectSpeed = Decimal(speed && *speed > 0 ? *speed : 0);
       s.portSpeed = s.connectSpeed;
     },
     &WriteAsRead},
    // 4: the host's name and version (for line 9). Of the hosts that hand
    // over a TCP socket, only Synchronet's is a bridge of its own.
    {4,
     [](DoorSession& s, std::string_view t) {
       s.hostBridgesLine = EqualsNoCase(Left(t, 10), "Synchronet");
     },
     &WriteAsRead},
    // 5: the caller's record number; record 1 is the sysop. Without one the
    // caller is nobody in particular, never the sysop.
    {5,
     [](DoorSession& s, std::string_view t) {
       auto record = NumberIn(t);
       s.userRecord = record ? Saturate<int16_t>(*record) : 0;
       s.isSysop = record && *record == 1;
     },
     &WriteAsRead},
    // 6: the real name; the first name is then taken from it.
    {6,
     [](DoorSession& s, std::string_view t) {
       if (t.empty()) return;
       s.userName = std::string(t);
       s.firstName.clear();
     },
     &WriteAsRead},
    {7, &ReadText<&DoorSession::alias>, &WriteAsRead},
    {8,
     [](DoorSession& s, std::string_view t) {
       if (auto level = NumberIn(t)) s.securityLevel = Saturate<int32_t>(*level);
     },
     &WriteAsRead},
    // 9: minutes left, or seconds from WWIV.
    {9,
     [](DoorSession& s, std::string_view t) {
       auto left = NumberIn(t);
       if (!left) return;
       s.minutesLeftAtEntry = Saturate<int16_t>(WrittenByWwiv(s) ? *left / 60 : *left);
     },
     &WriteAsRead},
    // 10: emulation, 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, more: full; some write
    // the words ANSI or ASCII. Plain text only for ASCII.
    {10,
     [](DoorSession& s, std::string_view t) {
       if (t.empty()) return;
       s.graphicsMode = std::string(t);
       auto code = NumberIn(t);
       bool plain = code ? *code == 0 : EqualsNoCase(t, "ASCII");
       s.ansiOn = s.colorOn = !plain;
     },
     &WriteAsRead},
    {11,
     [](DoorSession& s, std::string_view t) {
       auto node = NumberIn(t);
       s.nodeNumber = node && *node >= 1 ? Saturate<int16_t>(*node) : 1;
     },
     &WriteAsRead},
}};
static_assert(NumberedInOrder(kLines));

constexpr TextFormat kFormat{kDoor32Sys, true, kLines};

}  // namespace

void ReadDoor32Sys(Platform& platform, DoorSession& s) {
  s.dropFileKind = kDoor32Sys;
  // The BBS's name is the configuration's, not the local one.
  const std::string bbsName = s.bbsName;
  SetLocalValues(s, platform.Now());
  s.bbsName = bbsName;
  // Every line's reader runs, a missing line read as empty: the handle,
  // the speed and the sysop flag never keep their local values.
  ReadTextFormat(platform, s, kFormat, s.dropFilePath);
  s.localMode = false;
}

}  // namespace lintel
