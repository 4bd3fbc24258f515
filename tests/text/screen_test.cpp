#include "text/screen.h"

#include <gtest/gtest.h>

namespace lintel {
namespace {

TEST(LocalScreen, PositionsAndColoursFromAnsi) {
  LocalScreen s;
  s.Write("\x1b[5;10f\x1b[1;37;44mHi\x1b[0m");
  EXPECT_EQ(s.At(5, 10).ch, 'H');
  EXPECT_EQ(s.At(5, 10).attr, 0x1F);
  EXPECT_EQ(s.At(5, 11).ch, 'i');
  EXPECT_EQ(s.Attribute(), 0x07);
  s.Write("\x1b[1;31;40m\x1b[5;31;40mX");
  EXPECT_EQ(s.At(5, 12).attr, 0x8C);  // bright red, blinking
}

TEST(LocalScreen, ScrollsOnlyInsideTheWindow) {
  LocalScreen s;
  s.PutText(24, 1, "STATUS", 0x70);
  s.SetWindow(1, 23);
  s.Write("first");
  s.GotoXY(23, 1);
  s.Write("last\r\n");
  EXPECT_EQ(s.RowText(22).substr(0, 4), "last");
  EXPECT_EQ(s.RowText(24).substr(0, 6), "STATUS");
  EXPECT_EQ(s.CursorRow(), 23);
}

TEST(LocalScreen, EraseToEndOfLineAndClear) {
  LocalScreen s;
  s.Write("abcdef\x1b[1;3H\x1b[0K");
  EXPECT_EQ(s.RowText(1).substr(0, 6), "ab    ");
  s.Write("\x1b[1;37;41m\x1b[2J");
  EXPECT_EQ(s.At(10, 10).attr, 0x4F);
  EXPECT_EQ(s.CursorRow(), 1);
}

TEST(LocalScreen, CursorSequences) {
  const struct {
    const char* bytes;
    int row, col;
  } cases[] = {
      {"\x1b[H", 1, 1},           {"\x1b[12;40H", 12, 40},     {"\x1b[7f", 7, 1},
      {"\x1b[;9H", 1, 9},         {"\x1b[99;99H", 25, 80},     {"\x1b[10;10H\x1b[3A", 7, 10},
      {"\x1b[10;10H\x1b[B", 11, 10}, {"\x1b[10;10H\x1b[5C", 10, 15}, {"\x1b[10;10H\x1b[4D", 10, 6},
      {"\x1b[2;2H\x1b[9A", 1, 2}, {"\x1b[1;78H\x1b[9C", 1, 80}, {"\x1b[1;3H\x1b[9D", 1, 1},
      {"\x1b[5;6H\x1b[s\x1b[20;1H\x1b[u", 5, 6}, {"ab\r", 1, 1}, {"abc\x08", 1, 3},
      {"a\tb", 1, 10},            {"\x1b[3;3Hx\n", 4, 4},
  };
  for (const auto& c : cases) {
    LocalScreen s;
    s.Write(c.bytes);
    EXPECT_EQ(s.CursorRow(), c.row) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.CursorCol(), c.col) << testing::PrintToString(c.bytes);
  }
}

TEST(LocalScreen, ColoursWithBlinkAndBrightAndWhatCopyVideoPageReturns) {
  const struct {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"\x1b[0m", 0x07},           {"\x1b[m", 0x07},            {"\x1b[1m", 0x0F},
      {"\x1b[0;1;33;44m", 0x1E},   {"\x1b[5;31m", 0x84},        {"\x1b[1;5;37;41m", 0xCF},
      {"\x1b[32;40m", 0x02},       {"\x1b[36m\x1b[43m", 0x63},  {"\x1b[1;31m\x1b[22m", 0x04},
      {"\x1b[5;34m\x1b[25m", 0x01}, {"\x1b[1;35;46m\x1b[39;49m", 0x0F}, {"\x1b[30;47m", 0x70},
  };
  for (const auto& c : cases) {
    LocalScreen s;
    s.Write(std::string(c.sgr) + "Z");
    EXPECT_EQ(s.At(1, 1).attr, c.attr) << testing::PrintToString(c.sgr);
    std::vector<uint16_t> page(kScreenRows * kScreenCols);
    s.CopyVideoPage(page.data());
    EXPECT_EQ(page[0], static_cast<uint16_t>('Z' | c.attr << 8));
    EXPECT_EQ(page[1], static_cast<uint16_t>(' ' | 0x07 << 8));
    int fg, bg;
    SplitAttribute(fg, bg, page[0] >> 8);
    EXPECT_EQ(MakeAttribute(fg, bg), c.attr);
  }
}

TEST(LocalScreen, ClearsKeepTheStatusBarAndUseTheCurrentColour) {
  LocalScreen s;
  s.PutText(24, 1, "STATUS", 0x70);
  s.SetWindow(1, 23);
  s.Write("top line\x1b[10;5Hmiddle");
  s.Write("\x1b[10;7H\x1b[J");
  EXPECT_EQ(s.RowText(10).substr(0, 8), "    mi  ");
  EXPECT_EQ(s.RowText(1).substr(0, 8), "top line");
  s.Write("\x1b[1;4H\x1b[1J");
  EXPECT_EQ(s.RowText(1).substr(0, 8), "    line");
  EXPECT_EQ(s.RowText(10).substr(0, 8), "    mi  ");
  s.Write("\x1b[44m\x0c");
  EXPECT_EQ(s.At(23, 80).attr, 0x17);
  EXPECT_EQ(s.RowText(24).substr(0, 6), "STATUS");
  EXPECT_EQ(s.CursorRow(), 1);
  s.Write("\x1b[2J");
  EXPECT_EQ(s.At(24, 1), (Cell{'S', 0x70}));
}

TEST(LocalScreen, ScrollingStaysInsideTheTextWindow) {
  LocalScreen s;
  s.SetWindow(1, 23);
  s.PutText(24, 1, "STATUS", 0x70);
  for (int i = 1; i <= 30; ++i) s.Write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(s.RowText(1).substr(0, 7), "line 9 ");
  EXPECT_EQ(s.RowText(22).substr(0, 7), "line 30");
  EXPECT_EQ(s.RowText(23), std::string(80, ' '));
  EXPECT_EQ(s.RowText(24).substr(0, 6), "STATUS");
  // A full line wraps once, not twice, at its line end.
  LocalScreen w;
  w.Write(std::string(80, 'w') + "\r\nnext");
  EXPECT_EQ(w.RowText(2).substr(0, 4), "next");
}

TEST(LocalScreen, OtherSequencesAreSwallowedAndBellsCounted) {
  LocalScreen s;
  s.Write("a\x1b[?25lb\x1b[=7hc\x1b[6nd\x1b(Be\a\a");
  EXPECT_EQ(s.RowText(1).substr(0, 6), "abcde ");
  EXPECT_EQ(s.Bells(), 2);
  s.Write("\x1b[");  // a sequence split between two writes
  s.Write("3;4Hx");
  EXPECT_EQ(s.At(3, 4).ch, 'x');
}

// Every control or escape sequence and every string is consumed whole,
// however it is made: private parameters, intermediates, a malformed one,
// a title, a device's payload; a control inside a sequence is run and the
// sequence goes on; CAN and SUB drop it; an ESC starts a new one.
TEST(LocalScreen, UnknownSequencesAreConsumedWhole) {
  const struct {
    const char* bytes;
    const char* row;
  } cases[] = {
      {"a\x1b[>0cb", "ab  "},         {"a\x1b[2 qb", "ab  "},       {"a\x1b[?1049hb", "ab  "},
      {"a\x1b[<1;2;3Mb", "ab  "},     {"a\x1b[1;2$pb", "ab  "},     {"a\x1b[1$2;3pb", "ab  "},
      {"a\x1b(0b\x1b#8", "ab  "},     {"a\x1b" "7b\x1b" "8", "ab  "},      {"a\x1b %Gb", "ab  "},
      {"a\x1b[1\x1b[3Cb", "a   b"},   {"a\x1b[3\rCb", "a  b"},       {"a\x1b[2\x7f" "Cb", "a  b"},
      {"a\x1b[1;3\xb2" "c", "a\xb2" "c  "},
      {"a\x1b]0;title\x07" "b", "ab  "},   {"a\x1b]2;t\x1b\\b", "ab  "},
      {"a\x1b[12\x18" "b", "ab  "},         {"a\x1b[12\x1a" "b", "ab  "},
      {"a\x1bPq#0;2;0;0;0#1!14~\x07-\x1b\\b", "ab  "},  {"a\x1b_apc\x1b\\b", "ab  "},
      {"a\x1bXsos\x1b\\b", "ab  "},     {"a\x1b^pm\x1b\\b", "ab  "},
      {"a\x18\x1a" "b", "a\x18\x1a" "b "},  // outside a sequence, their glyphs
  };
  for (const auto& c : cases) {
    LocalScreen s;
    s.Write(c.bytes);
    const std::string want(c.row);
    EXPECT_EQ(s.RowText(1).substr(0, want.size()), want) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.At(1, 1).attr, 0x07) << testing::PrintToString(c.bytes);
  }
}

TEST(Attributes, MakeAndSplit) {
  EXPECT_EQ(MakeAttribute(31, 4), 207);
  int fg, bg;
  SplitAttribute(fg, bg, 207);
  EXPECT_EQ(fg, 31);
  EXPECT_EQ(bg, 4);
}

}  // namespace
}  // namespace lintel
