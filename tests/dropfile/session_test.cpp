#include "dropfile/session.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace lintel {
namespace {

DateTime At(int hour, int minute) {
  DateTime t;
  t.hour = hour;
  t.minute = minute;
  return t;
}

TEST(SessionRecord, LocalValues) {
  DoorSession s;
  DateTime now{1994, 3, 7, 9, 5, 30};
  SetLocalValues(s, now);
  EXPECT_EQ(s.userName, "SysOp");
  EXPECT_EQ(s.firstName, "SysOp");
  EXPECT_EQ(s.minutesLeftAtEntry, 999);
  EXPECT_EQ(s.timesOn, 1);
  EXPECT_EQ(s.bbsName, "Local");
  EXPECT_EQ(s.comPort, 1);
  EXPECT_TRUE(s.isSysop);
  EXPECT_TRUE(s.localMode);
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_EQ(s.loginTime, "09:05");
  EXPECT_EQ(s.loginMinute, 9 * 60 + 5);
  EXPECT_EQ(s.lastCallDate, "030794");
  EXPECT_EQ(s.connectSpeed, "LOCAL");
  EXPECT_EQ(s.portSpeed, "LOCAL");
  EXPECT_TRUE(s.ansiOn);
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.dropFileKind, kNoDropFile);
}

TEST(SessionRecord, CreatedEmpty) {
  DoorSession s;
  EXPECT_EQ(s.userName, "");
  EXPECT_EQ(s.securityLevel, 0);
  EXPECT_FALSE(s.isSysop);
  EXPECT_FALSE(s.colorOn);
  EXPECT_EQ(s.dropFileKind, kNoDropFile);
  EXPECT_TRUE(s.kept.lines.empty());
}

struct RefreshCase {
  const char* name;
  int doorStart, login, atEntry, sysopAdjust, doorAdjust;
  int hour, minute;
  int nowMinute, inDoor, used, left;
};

class TimeRefresh : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(TimeRefresh, DerivedFields) {
  const RefreshCase& c = GetParam();
  DoorSession s;
  s.doorStartMinute = static_cast<int16_t>(c.doorStart);
  s.loginMinute = static_cast<int16_t>(c.login);
  s.minutesLeftAtEntry = static_cast<int16_t>(c.atEntry);
  s.sysopTimeAdjust = static_cast<int16_t>(c.sysopAdjust);
  s.doorTimeAdjust = static_cast<int16_t>(c.doorAdjust);
  RefreshTime(s, At(c.hour, c.minute));
  EXPECT_EQ(s.nowMinute, c.nowMinute);
  EXPECT_EQ(s.minutesInDoor, c.inDoor);
  EXPECT_EQ(s.minutesUsed, c.used);
  EXPECT_EQ(s.minutesLeft, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeRefresh,
    ::testing::Values(
        RefreshCase{"AcrossMidnight", 1430, 1420, 30, 0, 0, 0, 5, 1445, 15, 25, 15},
        RefreshCase{"SameDay", 600, 590, 45, 0, 0, 10, 10, 610, 10, 20, 35},
        RefreshCase{"NeverBelowZero", 600, 600, 10, 5, 32767, 10, 30, 630, 30, 30, 0},
        RefreshCase{"SysopTakesFive", 600, 600, 45, 5, 0, 10, 0, 600, 0, 0, 40},
        RefreshCase{"NegativeDoorAdjustGivesTime", 600, 600, 45, 0, -10, 10, 0, 600, 0, 0, 55},
        RefreshCase{"ExtremeAdjustmentsSaturate", 600, 600, 32767, -32768, -32768, 10, 0, 600, 0,
                    0, 32767}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lintel
