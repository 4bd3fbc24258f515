/*
 * Checks the reader of GTUSER.BBS, a form that packs the caller into one line of blank-separated
 * fields. GtLine builds that line with one or more fields varied; Read hands it to the reader, and
 * the tests look at the session or the error raised. Time left depends on the clock as well as the
 * file, so StartAt must set the door's start before Read. Nothing is written back for this kind.
 */
#include "drop_file_test.h"

namespace lintel::testing {
namespace {

// Code and record, first, last, (unused), speed, terminal, last call (which
// may begin with one extra blank), the two limits, then the log-on time.
std::string GtLine(const std::string& code = "a", const std::string& last = "DOE",
                   const std::string& speed = "9600,2400", const std::string& limits = "60 45",
                   const std::string& logon = "13:50", const std::string& extra = "",
                   const std::string& dateBlanks = " ") {
  // The defaults give "a12 JOHN DOE X 9600,2400 ANSI 01-15-94 60 45 13:50". No blank is added
  // between extra and the log-on time, so a marker has to bring its own, as in "SY ".
  return code + "12 JOHN " + last + " X " + speed + " ANSI" + dateBlanks + "01-15-94 " + limits +
         " " + extra + logon;
}

class GtuserBbs : public DropFileTest {};

TEST_F(GtuserBbs, MapsTheFields) {
  StartAt(14, 0);
  s.comPort = 2;
  s.nodeNumber = 4;
  // Blanks around the first line must not shift the fields, and the second line must have no
  // effect.
  Read("GTUSER.BBS", "  " + GtLine() + "  \r\nsecond line is not read\r\n");
  EXPECT_EQ(s.dropFileKind, kGtuserBbs);
  EXPECT_EQ(s.securityLevel, 26);
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.lastName, "DOE");
  EXPECT_EQ(s.userName, "JOHN DOE");
  EXPECT_EQ(s.portSpeed, "9600");
  EXPECT_EQ(s.connectSpeed, "2400");
  EXPECT_TRUE(s.colorOn);
  EXPECT_EQ(s.lastCallDate, "01-15-94");
  EXPECT_EQ(s.loginTime, "13:50");
  EXPECT_EQ(s.loginMinute, 13 * 60 + 50);
  EXPECT_FALSE(s.isSysop);
  EXPECT_TRUE(s.localDisplayOn);
  EXPECT_EQ(s.timesOn, 0);
  // The configuration file's port and node stay.
  EXPECT_EQ(s.comPort, 2);
  EXPECT_EQ(s.nodeNumber, 4);
  // The smaller limit, 45, less 10 minutes since log-on.
  EXPECT_EQ(s.minutesLeftAtEntry, 35);
}

// The codes run backwards: z to a are 1 to 26, Z to A are 27 to 52, and 9 to 0 are 53 to 62. The
// other characters tried, a byte above ASCII among them, give 63.
TEST_F(GtuserBbs, SecurityCodes) {
  struct Case {
    std::string code;
    int32_t level;
  } cases[] = {{"z", 1}, {"a", 26}, {"Z", 27}, {"A", 52}, {"9", 53},
               {"0", 62}, {"#", 63}, {"\xE9", 63}, {"{", 63}};
  for (const auto& c : cases) {
    StartAt(14, 0);
    Read("GTUSER.BBS", GtLine(c.code) + "\r\n");
    EXPECT_EQ(s.securityLevel, c.level) << c.code;
  }
}

TEST_F(GtuserBbs, SemicolonIsNoLastName) {
  StartAt(14, 0);
  Read("GTUSER.BBS", GtLine("a", ";") + "\r\n");
  // The last name becomes a single blank, and the joining blank still goes in before it, so the
  // full name ends in two.
  EXPECT_EQ(s.lastName, " ");
  EXPECT_EQ(s.userName, "JOHN  ");
}

// With a comma the port's speed comes first and the caller's second. Without one the value is the
// caller's, and the port's stays empty.
TEST_F(GtuserBbs, SpeedField) {
  struct Case {
    std::string field, portSpeed, connectSpeed;
  } cases[] = {
      {"9600,2400", "9600", "2400"},
      {"14400", "", "14400"},
      {"LOCAL", "", "LOCAL"},
      {"38400,LOCAL", "38400", "LOCAL"},
  };
  for (const auto& c : cases) {
    StartAt(14, 0);
    // Keeps a speed from the previous case out of this one. It also replaces the start minute
    // StartAt has just stored, so a case that checks minutes must reset before StartAt instead.
    s = DoorSession{};
    Read("GTUSER.BBS", GtLine("a", "DOE", c.field) + "\r\n");
    EXPECT_EQ(s.portSpeed, c.portSpeed) << c.field;
    EXPECT_EQ(s.connectSpeed, c.connectSpeed) << c.field;
    EXPECT_EQ(s.localMode, c.connectSpeed == "LOCAL");
  }
}

// The smaller limit less the minutes since log-on. From 23:55 to 0:05 is 10 minutes, so 45 leaves
// 35. A limit of 45.5 comes out as 46, and 5 less 10 stays at -5 rather than stopping at zero.
TEST_F(GtuserBbs, TimeLeftCountsAcrossMidnight) {
  struct Case {
    int hour, minute;
    std::string limits, logon;
    int16_t left;
  } cases[] = {
      {14, 0, "60 45", "13:50", 35},
      {14, 0, "30 90", "13:50", 20},
      {0, 5, "60 45", "23:55", 35},
      {14, 0, "60.6 45.5", "14:00", 46},
      {14, 0, "5 5", "13:50", -5},
  };
  for (const auto& c : cases) {
    StartAt(c.hour, c.minute);
    Read("GTUSER.BBS", GtLine("a", "DOE", "2400", c.limits, c.logon) + "\r\n");
    EXPECT_EQ(s.minutesLeftAtEntry, c.left) << c.limits << " " << c.logon;
  }
}

// Two blanks before the date must not count as an empty field, which would move the limits and the
// log-on time by one place.
TEST_F(GtuserBbs, LastCallMayBeginWithAnExtraBlank) {
  StartAt(14, 0);
  Read("GTUSER.BBS", GtLine("a", "DOE", "2400", "60 45", "13:50", "", "  ") + "\r\n");
  EXPECT_EQ(s.lastCallDate, "01-15-94");
  EXPECT_EQ(s.minutesLeftAtEntry, 35);
}

TEST_F(GtuserBbs, SysopMarker) {
  StartAt(14, 0);
  // The marker sits between the limits and the log-on time, so the time is then one field further
  // on.
  Read("GTUSER.BBS", GtLine("a", "DOE", "2400", "60 45", "13:50", "SY ") + "\r\n");
  EXPECT_TRUE(s.isSysop);
}

TEST_F(GtuserBbs, NothingIsWrittenBack) {
  StartAt(14, 0);
  std::string bytes = GtLine() + "\r\n";
  Read("GTUSER.BBS", bytes);
  EXPECT_TRUE(KindWritesNothing(s.dropFileKind));
  EXPECT_FALSE(WriteDropFile(platform, s));
  EXPECT_EQ(platform.ReadFile("GTUSER.BBS"), bytes);
}

// The fourth line stops before the limits and the fifth lacks only the log-on time, so even one
// missing field must raise error 5 at location 45 instead of leaving a half-filled session.
TEST_F(GtuserBbs, TooFewFieldsOrAnEmptyFileIsAnError) {
  for (std::string bytes : {"", "\r\n", "   \r\n", "a12 JOHN DOE X 2400 ANSI 01-15-94\r\n",
                            "a12 JOHN DOE X 2400 ANSI 01-15-94 60 45\r\n"}) {
    StartAt(14, 0);
    ExpectDoorError([&] { Read("GTUSER.BBS", bytes); }, 5, 45);
  }
}

}  // namespace
}  // namespace lintel::testing
