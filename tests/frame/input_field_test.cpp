// The field-input routine: editing, echo, word wrap, time-out and the
// flags, with caller bytes and local keys scripted on the test platform.
#include <gtest/gtest.h>
#include <cstdint>
#include <string_view>

#include "frame/frame.h"
#include "support/fake_platform.h"
#include "support/session_fixture.h"

namespace lintel {
namespace {

using namespace testing;

// Plain values only: a table of aggregates holding strings makes GCC 12 at
// -O3 warn falsely that those strings may be used uninitialised.
struct FieldCase {
  const char* name;
  struct {
    int16_t maxLength = 0;
    bool autoAccept = false;
    int32_t timeoutSeconds = 0;
  } field;
  std::string_view callerTypes;
  std::string_view result;
  const char* switches = "";
};

class FieldEditing : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldEditing, GivesTheTypedAnswer) {
  const FieldCase& c = GetParam();
  TestDoor door({.switches = c.switches});
  auto& [p, f] = door;
  p.CallerTypes(1, c.callerTypes);
  const FieldAnswer answer = InputField(f, {.maxLength = c.field.maxLength,
                                            .timeoutSeconds = c.field.timeoutSeconds,
                                            .autoAccept = c.field.autoAccept});
  EXPECT_EQ(answer.Text(), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldEditing,
    ::testing::Values(
        FieldCase{"AutoAcceptOne", {.maxLength = 1, .autoAccept = true}, "ab", "a"},
        FieldCase{"AutoAcceptSeven", {.maxLength = 7, .autoAccept = true}, "1234567890", "1234567"},
        FieldCase{"EighthRefused", {.maxLength = 7}, "12345678\r", "1234567"},
        FieldCase{"EnterFirst", {.maxLength = 7}, "\rabc", ""},
        FieldCase{"NoLimit", {.maxLength = 0}, "a long answer of many words\r",
                  "a long answer of many words"},
        FieldCase{"Backspace", {.maxLength = 7}, "abc\b\bd\r", "ad"},
        FieldCase{"DeleteIsBackspace", {.maxLength = 7}, "abc\x7f\x7f" "d\r", "ad"},
        FieldCase{"BackspaceInEmptyField", {.maxLength = 7}, "\b\b\x7f" "a\r", "a"},
        FieldCase{"HighCharactersIgnored", {.maxLength = 7}, "a\x80\xe9\xff" "b\r", "ab"},
        FieldCase{"ControlCharactersIgnored", {.maxLength = 7}, "a\x01\x1b\t\nb\r", "ab"},
        FieldCase{"NulIgnored", {.maxLength = 7}, std::string_view("a\0b\r", 4), "ab"},
        FieldCase{"StarTakenInUartMode", {.maxLength = 7}, "a*b\r", "a*b"},
        FieldCase{"StarThrownAwayInFossilMode", {.maxLength = 7}, "a*b*\r", "ab", "/FD"},
        FieldCase{"NegativeTimeoutIsAbsolute", {.maxLength = 7, .timeoutSeconds = -240}, "ok\r",
                  "ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputFieldTest, AutoAcceptEndsWithALineEnd) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  p.CallerTypes(1, "x");
  InputField(f, {.maxLength = 1, .autoAccept = true, .prompt = "Choice? "});
  EXPECT_EQ(p.TakeSent(), "Choice? x\r\n");
  EXPECT_EQ(f.curCol, 1);
}

TEST(InputFieldTest, FullFieldRingsTheCallersBellOnce) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  int localBells = p.Screen().Bells();
  p.CallerTypes(1, "12345678\r");
  InputField(f, {.maxLength = 7});
  EXPECT_EQ(p.TakeSent(), "1234567\a\r\n");
  EXPECT_EQ(p.Screen().Bells(), localBells);
}

TEST(InputFieldTest, BackspaceErasesOnBothScreens) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  ClearScreen(f);
  p.TakeSent();
  p.CallerTypes(1, "abc\b\r");
  InputField(f, {.maxLength = 7});
  EXPECT_EQ(p.TakeSent(), "abc\b \b\r\n");
  EXPECT_EQ(p.Row(1).substr(0, 4), "ab  ");
}

// An ANSI caller's echo goes to the tracked cursor, so a backspace moves
// it back whether or not the sysop's display is on.
TEST(InputFieldTest, BackspaceMovesTheCallersCursorWithTheDisplayOnOrOff) {
  for (bool displayOn : {true, false}) {
    SCOPED_TRACE(displayOn);
    TestDoor door;
    auto& [p, f] = door;
    ClearScreen(f);
    f.session.localDisplayOn = displayOn;
    p.CallerTypes(1, "abc\bd\r");
    const FieldAnswer answer = InputField(f, {.maxLength = 7});
    EXPECT_EQ(answer.Text(), "abd");
    LocalScreen caller;
    caller.Write(p.TakeSent());
    EXPECT_EQ(caller.RowText(1).substr(0, 4), "abd ");
  }
}

TEST(InputFieldTest, NoEchoShowsNothingButKeepsTheAnswer) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  ClearScreen(f);
  p.TakeSent();
  p.CallerTypes(1, "secret\b\b\r");
  const FieldAnswer answer = InputField(f, {.maxLength = 10, .echoOn = false});
  EXPECT_EQ(answer.Text(), "secr");
  EXPECT_EQ(p.TakeSent(), "\r\n");
  EXPECT_EQ(p.Row(1), std::string(80, ' '));
}

TEST(InputFieldTest, SysopAndCallerTypeIntoTheSameField) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  p.CallerTypes(1, "ab");
  p.SysopTypes(2, "cd");
  p.CallerTypes(3, "\r");
  const FieldAnswer answer = InputField(f, {.maxLength = 7});
  EXPECT_EQ(answer.Text(), "abcd");
  EXPECT_EQ(p.TakeSent(), "abcd\r\n");  // the sysop's keys are echoed to the caller too
  EXPECT_EQ(f.keyCode, 'd');
}

// A local key and a caller's character at the same moment: the local key is
// taken first and the caller's character in the next pass, so none is lost.
TEST(InputFieldTest, LocalKeyGoesFirstWhenBothArriveAtOnce) {
  TestDoor door;
  auto& [p, f] = door;
  p.CallerTypes(1, "y");
  p.SysopTypes(1, "x");
  const FieldAnswer answer = InputField(f, {.maxLength = 2, .autoAccept = true});
  EXPECT_EQ(answer.Text(), "xy");
}

TEST(InputFieldTest, LocalDeleteIsBackspace) {
  TestDoor door({.switches = "LOCAL"});
  auto& [p, f] = door;
  p.SysopTypes(1, "abc\x7f\r");
  const FieldAnswer answer = InputField(f, {.maxLength = 7});
  EXPECT_EQ(answer.Text(), "ab");
}

// Typing does not extend the time-out, which counts from the entry.
TEST(InputFieldTest, TimeoutCountsFromEntryWhateverIsTyped) {
  for (int32_t timeout : {240, -240}) {
    SCOPED_TRACE(timeout);
    TestDoor door;
    auto& [p, f] = door;
    for (int at = 5; at < 300; at += 10) p.CallerTypes(at, "a");
    const FieldAnswer answer = InputField(f, {.maxLength = 0, .timeoutSeconds = timeout});
    EXPECT_EQ(answer.Text(), "-1");
    EXPECT_NEAR(p.Elapsed(), 241, 0.01);
  }
}

TEST(InputFieldTest, TimeoutReturnsWithoutALineEnd) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  p.CallerTypes(1, "ab");
  const FieldAnswer answer = InputField(f, {.maxLength = 7, .timeoutSeconds = 10});
  EXPECT_EQ(answer.Text(), "-1");
  EXPECT_EQ(p.TakeSent(), "ab");
}

TEST(InputFieldTest, NoNewlineOnceSkipsOneLineEnd) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  p.CallerTypes(1, "ab");
  f.noNewlineOnce = true;
  InputField(f, {.maxLength = 1, .autoAccept = true});
  EXPECT_FALSE(f.noNewlineOnce);
  EXPECT_EQ(p.TakeSent(), "a");
  InputField(f, {.maxLength = 1, .autoAccept = true});
  EXPECT_EQ(p.TakeSent(), "b\r\n");
}

// Every half minute of the clock the status line refreshes the time left.
TEST(InputFieldTest, StatusRefreshKeepsTheTimeAccounts) {
  FakePlatform p;  // the clock starts at 09:05:07
  Frame f(p);
  StartTribbsSession(f, p, {.minutesLeft = 60});
  InputField(f, {.maxLength = 1, .timeoutSeconds = 50, .autoAccept = true});  // to 09:05:58
  EXPECT_EQ(f.session.minutesLeft, 60);
  InputField(f, {.maxLength = 1, .timeoutSeconds = 5, .autoAccept = true});  // past 09:06:00
  EXPECT_EQ(f.session.minutesLeft, 59);
}

// Long input wraps at the last word and unwraps on backspace; the answer is
// the text as typed.
TEST(InputFieldTest, WordWrapAndUnwrap) {
  const std::string as(75, 'a'), first = as + " ";
  struct Case {
    const char* name;
    std::string typed;      // at 1 s, then the rest at 2 s
    std::string thenTyped;
    std::string result;     // "-1": still open when the field times out
    std::string row1, row2;  // the local rows' first characters
    int16_t curRow, curCol;
  } cases[] = {
      {"wraps", first + "bcdef", "", "-1", first + "    ", "bcdef ", 2, 6},
      {"unwraps to the end of the line above", first + "bcdef", "\b\b\b\b\b", "-1", first,
       "      ", 1, 77},
      {"edited across the wrap", first + "bcdef", "\b\b\b\b\b\bxy\r", as + "xy", as + "xy ",
       "      ", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDoor door({.switches = "LOCAL"});
    auto& [p, f] = door;
    ClearScreen(f);
    p.SysopTypes(1, c.typed);
    p.SysopTypes(2, c.thenTyped);
    const FieldAnswer answer = InputField(f, {.timeoutSeconds = 2});
    EXPECT_EQ(answer.Text(), c.result);
    EXPECT_EQ(p.Row(1).substr(0, c.row1.size()), c.row1);
    EXPECT_EQ(p.Row(2).substr(0, c.row2.size()), c.row2);
    EXPECT_EQ(f.curRow, c.curRow);
    EXPECT_EQ(f.curCol, c.curCol);
  }
}

// The first line of an answer starts after its prompt, and un-wrapping
// back onto it puts the cursor after that line's text, not the prompt's.
TEST(InputFieldTest, UnwrapOntoTheLineOfThePrompt) {
  TestDoor door({.switches = "LOCAL"});
  auto& [p, f] = door;
  ClearScreen(f);
  const std::string first = std::string(66, 'a') + " ";
  p.SysopTypes(1, first + "bcdefghijkl");
  p.SysopTypes(2, std::string(11, '\b') + "Z\r");
  const FieldAnswer answer = InputField(f, {.prompt = "Name: "});
  EXPECT_EQ(answer.Text(), first + "Z");
  EXPECT_EQ(p.Row(1).substr(0, 74), "Name: " + first + "Z");
  EXPECT_EQ(p.Row(2), std::string(80, ' '));
}

TEST(InputFieldTest, WrappedCharactersCountTowardsTheLimit) {
  TestDoor door({.switches = "LOCAL"});
  auto& [p, f] = door;
  ClearScreen(f);
  std::string typed = std::string(70, 'a') + " " + std::string(20, 'b');
  p.SysopTypes(1, typed);
  const FieldAnswer answer = InputField(f, {.maxLength = 85, .autoAccept = true});
  EXPECT_EQ(answer.Text(), typed.substr(0, 85));
}

// A field that would wrap a 21st time ends there as if Enter was pressed.
TEST(InputFieldTest, TwentyFirstWrapEndsTheField) {
  TestDoor door({.switches = "LOCAL"});
  auto& [p, f] = door;
  ClearScreen(f);
  std::string typed;
  while (typed.size() < 3000) typed += "words ";
  p.SysopTypes(1, typed);
  const FieldAnswer answer = InputField(f, {});
  ASSERT_GT(answer.Text().size(), 20u * 70);
  EXPECT_LT(answer.Text().size(), 21u * 80);
  EXPECT_EQ(typed.rfind(answer.Text(), 0), 0u);
  EXPECT_NE(p.ReadLocalKey(), "");  // the rest of the typing is still waiting
}

TEST(InputFieldTest, PromptIsShownWithItsColourCodes) {
  TestDoor door({.ansi = false});
  auto& [p, f] = door;
  p.CallerTypes(1, "\r");
  InputField(f, {.prompt = "Your ^choice^: ", .promptRow = 5, .promptCol = 3});
  EXPECT_EQ(p.TakeSent(), "Your choice: \r\n");
  EXPECT_EQ(p.Row(5).substr(2, 13), "Your choice: ");
}

// An idle field sleeps in the platform until a watch is due: the status
// refresh at each half minute, the port reset's windows, the time-out.
TEST(InputFieldTest, IdleFieldWakesOnlyWhenAWatchIsDue) {
  struct CountingPlatform : FakePlatform {
    std::vector<double> wakes;
    void Wait(int32_t seconds) override {
      FakePlatform::Wait(seconds);
      wakes.push_back(Elapsed());
    }
  };
  const struct {
    const char* switches;
    size_t most;  // wake-ups in 200 seconds
  } cases[] = {
      {"LOCAL", 8},  // six or seven half minutes and the time-out
      {"", 8 + 6},   // and a few passes in each of the two reset windows
  };
  for (const auto& c : cases) {
    CountingPlatform p;
    Frame f(p);
    StartTribbsSession(f, p, {.switches = c.switches});
    const double start = p.Elapsed();
    const FieldAnswer answer = InputField(f, {.timeoutSeconds = 200});
    EXPECT_EQ(answer.Text(), "-1");
    EXPECT_GE(p.Elapsed() - start, 200.0) << c.switches;
    EXPECT_LE(p.Elapsed() - start, 202.0) << c.switches;
    EXPECT_LE(p.wakes.size(), c.most) << c.switches;
    EXPECT_GE(p.wakes.size(), 7u) << c.switches;
  }
}

TEST(KeyCodeTest, TwoBytesLittleEndian) {
  struct Case {
    std::string key;
    int16_t code;
  } cases[] = {{"A", 65},
               {"\r", 13},
               {"\x1b", 27},
               {"", 0},
               {testing::keys::kUp, 0x4800},
               {testing::keys::kF10, 0x4400},
               {testing::keys::kAltX, 0x2D00},
               {"\xff", 255}};
  for (const Case& c : cases) EXPECT_EQ(KeyCode(c.key), c.code) << c.code;
}

}  // namespace
}  // namespace lintel
