// The session monitors: inactivity, the time limit, the idle port reset and
// carrier loss, in sessions driven by the test platform's clock.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "support/fake_platform.h"
#include "support/session_fixture.h"

namespace lintel {
namespace {

using namespace testing;

InputFieldOptions Menu() { return {.maxLength = 1, .autoAccept = true}; }

struct TimeoutCase {
  int16_t seconds;
  const char* minutes;
  int endsAfter;  // idle seconds when the session ends
};

class KeyboardTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(KeyboardTimeout, ShowsTheMinutesAndEndsWithFarewell) {
  const TimeoutCase& c = GetParam();
  TestDoor door({.minutesLeft = 300, .inactivitySeconds = c.seconds});
  auto& [p, f] = door;
  f.session.securityLevel = 77;
  p.TakeSent();
  EXPECT_TRUE(EndsDoor([&] { InputField(f, Menu()); }));
  std::string sent = p.TakeSent();
  EXPECT_NE(sent.find(std::string("Keyboard timeout after ") + c.minutes + " minutes . . ."),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("Thank you for using"), std::string::npos);
  EXPECT_NE(sent.find('\a'), std::string::npos);
  // The message, 3 units, then the end.
  EXPECT_NEAR(p.Elapsed(), c.endsAfter + 3 * 18 / 18.2, 0.01);
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "77");
  EXPECT_FALSE(p.portOpen);
}

INSTANTIATE_TEST_SUITE_P(Limits, KeyboardTimeout,
                         ::testing::Values(TimeoutCase{240, "4.0", 241},
                                           TimeoutCase{90, "1.50", 91},
                                           TimeoutCase{65, "1.8", 66},
                                           TimeoutCase{30, "5.0", 301}),
                         [](const auto& info) { return "Seconds" + std::to_string(info.param.seconds); });

TEST(SessionMonitorTest, AKeyAtTheLimitStillCounts) {
  TestDoor door;
  auto& [p, f] = door;
  p.CallerTypes(240.5, "a");
  const FieldAnswer answer = InputField(f, Menu());
  EXPECT_EQ(answer.Text(), "a");
  EXPECT_EQ(f.session.inactivitySeconds, 240);
}

// Backspace and Enter from the caller are no keystrokes for the watch.
TEST(SessionMonitorTest, ControlCharactersFromThePortDoNotResetInactivity) {
  TestDoor door({.minutesLeft = 300});
  auto& [p, f] = door;
  p.CallerTypes(100, "\b");
  p.CallerTypes(200, "\x01\b");
  EXPECT_TRUE(EndsDoor([&] { InputField(f, {.maxLength = 5}); }));
  EXPECT_NEAR(p.Elapsed(), 241 + 3 * 18 / 18.2, 0.01);
}

TEST(SessionMonitorTest, TimeLimit) {
  struct Case {
    int minutesLeft;
    bool ends;
  } cases[] = {{1, true}, {0, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutesLeft);
    TestDoor door({.minutesLeft = c.minutesLeft});
    auto& [p, f] = door;
    p.CallerTypes(1, "a");
    FieldAnswer answer;
    EXPECT_EQ(EndsDoor([&] { answer = InputField(f, Menu()); }), c.ends);
    std::string sent = p.TakeSent();
    EXPECT_EQ(sent.find("Sorry, but your time has expired!") != std::string::npos, c.ends);
    if (c.ends) {
      EXPECT_EQ(p.Elapsed(), 0);  // at the first pass, without a wait
      EXPECT_NE(sent.find("Thank you for using"), std::string::npos);
    } else {
      EXPECT_EQ(answer.Text(), "a");
    }
  }
}

// The time limit only acts while the door waits for an answer.
TEST(SessionMonitorTest, LongOutputIsNotCutByTheWatches) {
  TestDoor door({.minutesLeft = 2});
  auto& [p, f] = door;
  p.DelayUnits(400);  // the door is busy for minutes
  f.session.minutesLeft = 0;
  EXPECT_FALSE(EndsDoor([&] { ShowText(f, std::string(500, 'x'), {}); }));
}

// Idle in a remote session: the port is closed and reopened within 50 to 55
// and 110 to 115 idle seconds, every pass (each reset takes 2 units).
TEST(SessionMonitorTest, PortResetWindows) {
  struct Case {
    int32_t waitSeconds;  // the field's time-out: it returns one second later
    int closes;
  } cases[] = {{48, 0}, {49, 1}, {53, 3}, {55, 3}, {80, 3}, {108, 3}, {109, 4},
               {115, 6}, {200, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waitSeconds);
    TestDoor door;
    auto& [p, f] = door;
    const FieldAnswer answer =
        InputField(f, {.maxLength = 1, .timeoutSeconds = c.waitSeconds, .autoAccept = true});
    EXPECT_EQ(answer.Text(), "-1");
    EXPECT_EQ(p.comCloses, c.closes);
    EXPECT_EQ(p.comOpens, 1 + c.closes);
    EXPECT_TRUE(p.portOpen);
    EXPECT_TRUE(f.carrierHandlerArmed);
  }
}

TEST(SessionMonitorTest, NoPortResetInALocalSession) {
  TestDoor door({.switches = "LOCAL"});
  auto& [p, f] = door;
  InputField(f, {.maxLength = 1, .timeoutSeconds = 200, .autoAccept = true});
  EXPECT_EQ(p.comOpens, 0);
  EXPECT_EQ(p.comCloses, 0);
}

TEST(SessionMonitorTest, FossilDriverGoneAtAPortReset) {
  TestDoor door({.switches = "/FD"});
  auto& [p, f] = door;
  p.SetFossilPresent(false);
  EXPECT_TRUE(EndsDoor([&] { InputField(f, Menu()); }));
  EXPECT_NE(p.Row(10).find("Fossil driver not initialized!"), std::string::npos);
  EXPECT_NEAR(p.Elapsed(), 50 + 7 * 18 / 18.2, 0.01);
}

TEST(SessionMonitorTest, CarrierLostAtTheResetEndsTheSession) {
  TestDoor door;
  auto& [p, f] = door;
  f.session.securityLevel = 55;
  // Carrier drops while the port is closed for the reset at 50 seconds.
  p.DropCarrierAt(50.5);
  EXPECT_TRUE(EndsDoor([&] { InputField(f, Menu()); }));
  EXPECT_TRUE(ScreenHas(p, "Carrier lost ... Loading Ombral BBS"));
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "55");
  EXPECT_LT(p.Elapsed(), 53);
}

TEST(SessionMonitorTest, CarrierLostInAField) {
  TestDoor door;
  auto& [p, f] = door;
  f.session.securityLevel = 42;
  p.CallerTypes(1, "ab");
  p.DropCarrierAt(5);
  EXPECT_TRUE(EndsDoor([&] { InputField(f, {.maxLength = 7}); }));
  EXPECT_NEAR(p.Elapsed(), 5, 0.01);
  EXPECT_NE(p.Row(10).find("Carrier lost ... Loading Ombral BBS"), std::string::npos);
  EXPECT_FALSE(ScreenHas(p, "Thank you for using"));  // mode "N"
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "42");
  EXPECT_FALSE(p.portOpen);
  EXPECT_EQ(p.comCloses, 1);
}

// With the local display off, carrier loss clears neither screen and shows
// nothing; the drop file still goes back.
TEST(SessionMonitorTest, CarrierLostWithTheLocalDisplayOff) {
  TestDoor door;
  auto& [p, f] = door;
  f.session.securityLevel = 41;
  f.session.localDisplayOn = false;
  EXPECT_TRUE(EndsDoor([&] { CarrierLost(f); }));
  EXPECT_FALSE(ScreenHas(p, "Carrier lost"));
  EXPECT_TRUE(p.sent.empty()) << p.sent;
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "41");
  EXPECT_FALSE(p.portOpen);
}

TEST(SessionMonitorTest, CarrierLostDuringOutput) {
  TestDoor door;
  auto& [p, f] = door;
  f.session.securityLevel = 43;
  p.DropCarrierAfterBytes(20);
  EXPECT_TRUE(EndsDoor([&] {
    for (int i = 0; i < 5; ++i) ShowText(f, "A line of the listing that is long enough", {});
    ADD_FAILURE() << "output went on after carrier loss";
  }));
  EXPECT_TRUE(ScreenHas(p, "Carrier lost ... Loading Ombral BBS"));
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "43");
  EXPECT_FALSE(p.portOpen);
}

// A caller whose end stops taking bytes in the middle of a long ANSI file:
// the door sets a minute as the limit of a send without progress, the send
// gives up after it, and the session ends as at carrier loss, the drop file
// written back.
TEST(SessionMonitorTest, CallerWhoStopsReadingIsLostAfterAMinute) {
  TestDoor door;
  auto& [p, f] = door;
  EXPECT_EQ(p.stallLimitSeconds, 60);
  f.session.securityLevel = 45;
  std::string art;
  for (int i = 0; i < 2000; ++i)
    art += "\x1b[1;3" + std::to_string(i % 8) + "m\x1b[A" + std::string(70, '#') + "\r\n";
  p.WriteFile("ANIM.ANS", art);
  p.CallerStopsReadingAfterBytes(4096);
  const double before = p.Elapsed();
  EXPECT_TRUE(EndsDoor([&] {
    std::string name = "ANIM.ANS";
    ViewFile(f, name, {.clearFirst = true});
    ADD_FAILURE() << "the file was shown to its end";
  }));
  EXPECT_NEAR(p.Elapsed() - before, 60, 1);
  EXPECT_LT(p.sent.size(), art.size());
  EXPECT_TRUE(ScreenHas(p, "Carrier lost ... Loading Ombral BBS"));
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "45");
}

// SIGHUP, SIGPIPE and SIGTERM raise the carrier-loss event; the field takes
// it in a remote and in a local session.
TEST(SessionMonitorTest, HangUpSignalEndsTheSession) {
  for (const char* switches : {"", "LOCAL"}) {
    SCOPED_TRACE(switches);
    TestDoor door({.switches = switches});
    auto& [p, f] = door;
    std::string before = p.ReadFile("TRIBBS.SYS");
    f.session.securityLevel = 44;
    p.RaiseCarrierEvent();
    EXPECT_TRUE(EndsDoor([&] { InputField(f, Menu()); }));
    if (f.localSwitch) {
      EXPECT_TRUE(ScreenHas(p, "Returning you to DOS"));
      EXPECT_EQ(p.ReadFile("TRIBBS.SYS"), before);
    } else {
      EXPECT_TRUE(ScreenHas(p, "Carrier lost ..."));
      EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "44");
    }
  }
}

// Idle time and the field's time-out count on across midnight.
TEST(SessionMonitorTest, WatchesCountOnAcrossMidnight) {
  {
    FakePlatform p;
    p.SetTime(1994, 1, 31, 23, 59, 0);
    Frame f(p);
    StartTribbsSession(f, p, {.minutesLeft = 300, .inactivitySeconds = 300});
    const FieldAnswer answer =
        InputField(f, {.maxLength = 1, .timeoutSeconds = 120, .autoAccept = true});
    EXPECT_EQ(answer.Text(), "-1");
    EXPECT_NEAR(p.Elapsed(), 121, 0.01);
  }
  {
    FakePlatform p;
    p.SetTime(1994, 1, 31, 23, 58, 0);
    Frame f(p);
    StartTribbsSession(f, p, {.switches = "LOCAL"});
    EXPECT_TRUE(EndsDoor([&] { InputField(f, Menu()); }));
    EXPECT_NEAR(p.Elapsed(), 241 + 3 * 18 / 18.2, 0.01);
  }
}

// A clock set back a little across midnight is no idle time: the last key
// at 00:00:05, the clock now at 23:59:55.
TEST(SessionMonitorTest, AClockSetBackAcrossMidnightIsNotIdleTime) {
  TestDoor door({.minutesLeft = 300});
  auto& [p, f] = door;
  p.SetTime(1994, 1, 31, 23, 59, 55);
  f.lastKeyTime = 5;
  EXPECT_FALSE(EndsDoor([&] { SessionMonitor(f); }));
  EXPECT_EQ(p.TakeSent().find("Keyboard timeout"), std::string::npos);
}

}  // namespace
}  // namespace lintel

namespace lintel {
namespace {

using namespace testing;

// A local session whose sysop's terminal went away: nobody is left to
// answer, so the session ends at the field's next pass, its drop file back.
TEST(SessionMonitorTest, LocalSessionWithoutItsKeyboardEnds) {
  TestDoor door({.connectSpeed = "0"});
  auto& [p, f] = door;
  ASSERT_TRUE(f.session.localMode);
  f.session.securityLevel = 33;
  p.localKeyboard = false;
  EXPECT_TRUE(EndsDoor([&] { InputField(f, {.maxLength = 1}); }));
  EXPECT_LT(p.Elapsed(), 1.0);
  EXPECT_EQ(FileLine(p, "TRIBBS.SYS", 4), "33");
}

}  // namespace
}  // namespace lintel
