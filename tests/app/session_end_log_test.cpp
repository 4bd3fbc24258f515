// Every way a session ends leaves its line in OVEND.LOG, with the time.
#include "app/ovend_fixture.h"

namespace ovend::testing {
namespace {

using lintel::testing::FakePlatform;
using lintel::testing::keys::kF5;
using lintel::testing::keys::kF8;

struct EndCase {
  const char* name;
  void (*script)(FakePlatform&);
  std::string why;  // after the time and date; empty for the normal exit
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SessionEndLog : public DoorTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEndLog, EveryWayASessionEndsIsLogged) {
  GetParam().script(p);
  Run();
  const auto log = Log();
  ASSERT_EQ(log.size(), GetParam().why.empty() ? 5u : 4u);  // the normal exit logs the Q
  const std::string& last = log.back();
  EXPECT_EQ(last.substr(0, 31) + DigitShape(last.substr(31, 5)) + last.substr(36, 14),
            "JOHN DOE EXITED THE DOOR AT 12:##:## ON 01-10-1997");
  EXPECT_EQ(log.back().substr(std::string("JOHN DOE EXITED THE DOOR AT 12:00:00 ON 01-10-1997").size()),
            GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SessionEndLog,
    ::testing::Values(
        EndCase{"CarrierLost", [](FakePlatform& p) { p.DropCarrierAt(5); }, ". CARRIER LOST."},
        EndCase{"HangUpSignal", [](FakePlatform& p) { p.RaiseCarrierEvent(); }, ". CARRIER LOST."},
        EndCase{"Inactivity", [](FakePlatform&) {}, ". INACTIVITY TIMEOUT."},
        EndCase{"TimeUsedUp",
                [](FakePlatform& p) {
                  for (int i = 0; i < 12; ++i) p.SysopKey(5 + i, lintel::testing::keys::kDown);
                },
                ". TIME USED UP."},
        EndCase{"SysopsF8", [](FakePlatform& p) { p.SysopKey(5, kF8); },
                ". DROPPED BY THE SYSOP (F8)."},
        EndCase{"Error",
                [](FakePlatform& p) {
                  p.shell = [] { return false; };
                  p.SysopKey(5, kF5);
                },
                ". ENDED BY ERROR # 68 (Device unavailable)."},
        EndCase{"NormalExit", [](FakePlatform& p) { p.CallerTypes(5, "Q"); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A hang-up while the sysop reads the log (the log is closed then): the
// line goes in all the same.
TEST_F(DoorTest, HangUpWhileTheSysopViewsTheLog) {
  InstallSysop();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "an earlier line\r\n";  // more than a page
  p.WriteFile("OVEND.LOG", lines);
  p.CallerTypes(2, "V");
  p.DropCarrierAt(10);
  Run();
  EXPECT_TRUE(Sent("an earlier line"));  // the viewer was open
  EXPECT_THAT(Log().back(), ::testing::EndsWith(". CARRIER LOST."));
}

}  // namespace
}  // namespace ovend::testing
