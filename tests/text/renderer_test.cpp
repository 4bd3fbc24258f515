#include "text/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace lintel {
namespace {

// Checks that out holds nothing but the renderer's own sequences (CSI with
// digits and ';' or '?' and a final letter), BEL, and UTF-8 text of
// printable characters; returns the text alone.
std::string TextOnly(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size();) {
    auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1b) {
      EXPECT_EQ(out[i + 1], '[') << "at " << i;
      size_t j = i + 2;
      while (j < out.size() && (isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?')) ++j;
      EXPECT_LT(j, out.size());
      EXPECT_NE(std::string("HJmlh").find(out[j]), std::string::npos) << "final " << out[j];
      i = j + 1;
      continue;
    }
    if (b == 0x07) {
      ++i;
      continue;
    }
    EXPECT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
    EXPECT_NE(b, 0x7F);
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (b >= 0x80) {
      EXPECT_GE(b, 0xC2);
    }
    for (size_t k = 1; k < len; ++k) EXPECT_EQ(static_cast<uint8_t>(out[i + k]) & 0xC0, 0x80);
    text.append(out, i, len);
    i += len;
  }
  return text;
}

TEST(Renderer, FirstFrameClearsAndDrawsThenOnlyChangesAreSent) {
  LocalScreen s;
  ScreenRenderer r;
  s.PutText(1, 1, "Hello", 0x07);
  std::string first = r.Frame(s);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(TextOnly(first), "Hello");
  EXPECT_EQ(r.Frame(s), "");  // nothing changed, nothing sent

  s.PutCell(5, 10, 'X', 0x1E);
  s.GotoXY(5, 11);
  std::string second = r.Frame(s);
  EXPECT_EQ(TextOnly(second), "X");
  EXPECT_NE(second.find("\x1b[5;10H"), std::string::npos);
  EXPECT_NE(second.find("\x1b[0;1;33;44mX"), std::string::npos);
  EXPECT_EQ(second.find("Hello"), std::string::npos);

  s.PutCell(5, 11, 'Y', 0x1E);  // next to the last one: no move, no colour
  EXPECT_EQ(r.Frame(s), "Y\x1b[5;11H");

  r.Invalidate();
  std::string again = r.Frame(s);
  EXPECT_EQ(TextOnly(again), "HelloXY");
}

// The cells the first frame leaves to the clear are light grey on black, as
// the cells say, whatever colours the sysop's terminal uses by default; and
// text in that colour then needs no colour of its own.
TEST(Renderer, TheClearIsInTheColourOfABlankCell) {
  LocalScreen s;
  ScreenRenderer r;
  s.PutText(1, 1, "Hi", 0x07);
  std::string first = r.Frame(s);
  const size_t clear = first.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  const size_t pen = first.rfind('m', clear);
  ASSERT_NE(pen, std::string::npos);
  EXPECT_EQ(first.substr(first.rfind('\x1b', pen), pen + 1 - first.rfind('\x1b', pen)),
            "\x1b[0;37;40m");
  EXPECT_EQ(first.find('m', clear), std::string::npos);
  EXPECT_EQ(TextOnly(first), "Hi");
}

TEST(Renderer, AttributesAsSgr) {
  const struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x0F, "\x1b[0;1;37;40m"}, {0x8C, "\x1b[0;1;5;31;40m"},
      {0x70, "\x1b[0;30;47m"},   {0x1E, "\x1b[0;1;33;44m"}, {0xCF, "\x1b[0;1;5;37;41m"},
      {0x02, "\x1b[0;32;40m"},   {0x63, "\x1b[0;36;43m"},
  };
  for (const auto& c : cases) {
    LocalScreen s;
    ScreenRenderer r;
    s.PutCell(1, 1, '-', 0x4E);
    s.PutCell(2, 2, '*', c.attr);
    EXPECT_NE(r.Frame(s).find(std::string(c.sgr) + "*"), std::string::npos) << int(c.attr);
  }
}

TEST(Renderer, CellBytesNeverReachTheTerminalAsControls) {
  LocalScreen s;
  ScreenRenderer r;
  // What a drop file or the caller could have put into cells.
  s.PutText(3, 1, "\x1b]0;evil\x07\x1b[2J\x9b" "6n\x08\x0d\x0a\x7f\x00", 0x07);
  std::string out = r.Frame(s);
  std::string text = TextOnly(out);
  EXPECT_NE(text.find("\xe2\x86\x90"), std::string::npos);  // ESC shows as its arrow
  EXPECT_NE(text.find("\xc2\xa2"), std::string::npos);      // 0x9B shows as the cent sign
  EXPECT_EQ(out.find('\x07'), std::string::npos);           // the bell cell rang nothing
}

TEST(Renderer, CursorPositionVisibilityAndBell) {
  LocalScreen s;
  ScreenRenderer r;
  s.GotoXY(10, 20);
  std::string first = r.Frame(s);
  EXPECT_EQ(first.substr(first.size() - 14), "\x1b[10;20H\x1b[?25h");
  s.ShowCursor(false);
  EXPECT_EQ(r.Frame(s), "\x1b[?25l");
  s.GotoXY(11, 1);
  EXPECT_EQ(r.Frame(s), "\x1b[11;1H");
  s.Write("\a");
  EXPECT_EQ(r.Frame(s), "\a");
  EXPECT_NE(ScreenRenderer::Restore().find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(ScreenRenderer::Restore().find("\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace lintel
