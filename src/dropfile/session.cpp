#include "dropfile/session.h"

#include <algorithm>
#include <cstdio>

#include "platform/platform.h"

namespace lintel {
namespace {

int16_t ToInt16(long v) {
  return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

void SetLocalValues(DoorSession& s, const DateTime& now) {
  char mmddyy[16];
  std::snprintf(mmddyy, sizeof mmddyy, "%02d%02d%02d", now.month % 100, now.day % 100,
                now.year % 100);
  s.userName = "SysOp";
  s.firstName = "SysOp";
  s.minutesLeftAtEntry = kLocalMinutesLeft;
  s.timesOn = 1;
  s.bbsName = "Local";
  s.comPort = 1;
  s.isSysop = true;
  s.localMode = true;
  s.nodeNumber = 1;
  s.localDisplayOn = true;
  s.loginTime = HourMinuteText(now);
  s.loginMinute = ToInt16(MinuteOfDay(now));
  s.lastCallDate = mmddyy;
  s.connectSpeed = "LOCAL";
  s.portSpeed = "LOCAL";
  s.ansiOn = true;
  s.colorOn = true;
}

void RefreshTime(DoorSession& s, const DateTime& now) {
  const long inDoor = static_cast<long>(MinutesBetween(s.doorStartMinute, MinuteOfDay(now)));
  // Counted on from the door's start: past midnight it goes beyond 1439.
  const long nowMinute = s.doorStartMinute + inDoor;
  const long used = static_cast<long>(MinutesBetween(s.loginMinute, MinuteOfDay(now)));
  long left = static_cast<long>(s.minutesLeftAtEntry) - s.sysopTimeAdjust - inDoor - s.doorTimeAdjust;
  if (left <= 0) left = 0;
  s.nowMinute = ToInt16(nowMinute);
  s.minutesInDoor = ToInt16(inDoor);
  s.minutesUsed = ToInt16(used);
  s.minutesLeft = ToInt16(left);
}

}  // namespace lintel
