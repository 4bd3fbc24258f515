// The continue prompts and the text viewer, for ANSI and plain callers.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "support/fake_platform.h"
#include "support/session_fixture.h"

namespace lintel {
namespace {

using namespace testing;

struct Session {
  explicit Session(bool ansi) : f(p) {
    StartTribbsSession(f, p, {.ansi = ansi});
    p.TakeSent();
  }
  FakePlatform p;
  Frame f;
};

TEST(ContinuePromptTest, AnsiCallerSeesItCentredOnRow23) {
  Session s(true);
  s.f.curRow = 5;
  s.f.curCol = 12;
  s.p.CallerTypes(1, "xyz\r");
  ContinuePrompt(s.f);
  std::string sent = s.p.TakeSent();
  EXPECT_NE(sent.find("\x1b[23;26f"), std::string::npos) << sent;
  EXPECT_NE(sent.find("ENTER"), std::string::npos);
  EXPECT_EQ(sent.find("xyz"), std::string::npos);  // nothing is echoed
  EXPECT_EQ(s.p.Row(23), std::string(80, ' '));
  EXPECT_EQ(s.f.curRow, 5);
  EXPECT_EQ(s.f.curCol, 12);
  EXPECT_FALSE(s.f.noNewlineOnce);
}

TEST(ContinuePromptTest, PlainCallerGetsPaddedText) {
  Session s(false);
  s.f.curRow = 5;
  s.p.CallerTypes(1, "\r");
  ContinuePrompt(s.f);
  EXPECT_EQ(s.p.TakeSent(), "\r\n" + std::string(27, ' ') + " Press <ENTER> to Continue ");
}

TEST(ContinuePromptTest, OnRow23ItScrollsFirst) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    Session s(ansi);
    s.f.curRow = 23;
    s.p.CallerTypes(1, "\r");
    ContinuePrompt(s.f);
    EXPECT_EQ(s.p.TakeSent().substr(0, 4), "\r\n\r\n");  // the line end and the scroll
  }
}

TEST(ContinueOrExitPromptTest, Answers) {
  struct Case {
    bool ansi;
    std::string key;
    std::string result;
  } cases[] = {{true, "e", "e"}, {true, "E", "E"}, {true, "\r", ""},
               {false, "e", "e"}, {false, "x", "x"}, {false, "\r", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Session s(c.ansi);
    s.f.curRow = 4;
    s.f.curCol = 7;
    s.p.CallerTypes(1, c.key);
    const FieldAnswer answer = ContinueOrExitPrompt(s.f);
    EXPECT_EQ(answer.Text(), c.result);
    std::string sent = s.p.TakeSent();
    if (c.ansi) {
      EXPECT_NE(sent.find("\x1b[23;19f"), std::string::npos) << sent;
      EXPECT_EQ(s.p.Row(23), std::string(80, ' '));
      // Clearing row 23 for a remote caller moved the tracked cursor there
      // before the prompt remembered it.
      EXPECT_EQ(s.f.curRow, 23);
      EXPECT_EQ(s.f.curCol, 1);
    } else {
      EXPECT_EQ(sent, "\r\n" + std::string(20, ' ') +
                          "Press (ENTER) to Continue or (E) to Exit\r\n");
    }
  }
}

// The viewer on a plain caller: lines with a zero byte and CR LF, 21 to a
// page.
struct PageCase {
  const char* name;
  int lines;
  std::string answers;  // the caller's keys, one per prompt
  size_t pagePrompts;
  int linesSent;
};

class ViewerPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(ViewerPages, PagesAndPrompts) {
  const PageCase& c = GetParam();
  Session s(false);
  std::string file;
  for (int i = 1; i <= c.lines; ++i) file += "Line " + std::to_string(i) + "\r\n";
  s.p.WriteFile("ACCESS.TXT", file);
  s.p.CallerTypes(1, c.answers);
  std::string name = "ACCESS.TXT";
  ViewFile(s.f, name, {.pauseAtEnd = true, .clearFirst = true});
  std::string sent = s.p.TakeSent();
  EXPECT_EQ(CountOf(sent, "Press (ENTER) to Continue or (E) to Exit"), c.pagePrompts);
  EXPECT_EQ(CountOf(sent, "Press <ENTER> to Continue"), 1u);
  EXPECT_EQ(CountOf(sent, std::string("\0\r\n", 3)), static_cast<size_t>(c.linesSent));
  if (c.linesSent > 0) {
    std::string last = "Line " + std::to_string(c.linesSent) + std::string("\0\r\n", 3);
    EXPECT_NE(sent.find(last), std::string::npos);
  }
  // Cleared first, and once after each page that goes on.
  EXPECT_EQ(CountOf(sent, "\f"), 1 + c.pagePrompts - (c.answers.find_first_of("eE") !=
                                                    std::string::npos ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ViewerPages,
    ::testing::Values(PageCase{"Empty", 0, "\r", 0, 0}, PageCase{"Short", 5, "\r", 0, 5},
                      PageCase{"ExactlyOnePage", 21, "\r\r", 1, 21},
                      PageCase{"ThreePages", 50, "\r\r\r", 2, 50},
                      PageCase{"StoppedWithE", 50, "e\r", 1, 21},
                      PageCase{"StoppedWithCapitalE", 50, "\rE\r", 2, 42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewFileTest, AnsiAnimationIsSentInOnePiece) {
  for (const char* move : {"\x1b[A", "\x1b[s", "\x1b[S", "\x1b[b"}) {
    SCOPED_TRACE(move + 1);
    Session s(false);
    std::string file;
    for (int i = 1; i <= 30; ++i) file += "Frame " + std::to_string(i) + (i == 25 ? move : "") + "\r\n";
    s.p.WriteFile("ANIM.ANS", file);
    s.p.CallerTypes(1, "\r");
    std::string name = "ANIM.ANS";
    ViewFile(s.f, name, {.pauseAtEnd = true, .clearFirst = true});
    std::string sent = s.p.TakeSent();
    std::string joined;
    for (int i = 1; i <= 30; ++i) joined += "Frame " + std::to_string(i) + (i == 25 ? move : "");
    EXPECT_NE(sent.find(joined + std::string(1, '\0')), std::string::npos);
    EXPECT_EQ(CountOf(sent, "to Exit"), 0u);
    EXPECT_EQ(s.f.curRow, 23);
  }
}

TEST(ViewFileTest, MissingFileShowsTheMessageWithoutPrompt) {
  Session s(false);
  std::string name = "  NOTHERE.TXT ";
  ViewFile(s.f, name, {.pauseAtEnd = true, .clearFirst = true});
  std::string sent = s.p.TakeSent();
  EXPECT_EQ(sent, "\r\nFile not found!\a\r\n");
  EXPECT_NEAR(s.p.Elapsed(), 2 * 18 / 18.2, 0.01);
}

// The name is taken without its blanks; both screens get the lines.
TEST(ViewFileTest, NameWithBlanksIsFoundAndShown) {
  Session s(true);
  s.p.WriteFile("NOTE.TXT", "first line\nsecond line\n");
  s.p.CallerTypes(1, "\r");
  std::string name = "   NOTE.TXT  ";
  ViewFile(s.f, name, {.clearFirst = true});
  EXPECT_NE(s.p.TakeSent().find(std::string("first line\0\r\nsecond line\0\r\n", 27)),
            std::string::npos);
  EXPECT_EQ(s.p.Row(1).substr(0, 10), "first line");
  EXPECT_EQ(s.p.Row(2).substr(0, 11), "second line");
}

// Odd files are shown, never a crash.
TEST(ViewFileTest, OddFilesAreShown) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nul bytes", std::string("a\0b\0\0c\r\nd\0\r\n", 12)},
      {"very long line", std::string(200000, 'x') + "\r\n"},
      {"no line ends", std::string(5000, 'y')},
      {"bare carriage returns", "one\rtwo\rthree"},
      {"binary", std::string("\x1b\x1b[\xff\xfe\x01\x02\x1b[99;99H\x1b[m\x9b", 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(false);
    s.p.WriteFile("ODD.TXT", c.bytes);
    s.p.CallerTypes(1, "\r\r\r\r");
    std::string name = "ODD.TXT";
    ViewFile(s.f, name, {.pauseAtEnd = true, .clearFirst = true});
    std::string sent = s.p.TakeSent();
    EXPECT_NE(sent.find("Press <ENTER> to Continue"), std::string::npos);
    EXPECT_GE(sent.size(), c.bytes.size());
  }
}

}  // namespace
}  // namespace lintel
