#include "platform/screen.h"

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

TEST(Attributes, MakeAndSplit) {
  EXPECT_EQ(MakeAttribute(31, 4), 207);
  int fg, bg;
  SplitAttribute(fg, bg, 207);
  EXPECT_EQ(fg, 31);
  EXPECT_EQ(bg, 4);
}

}  // namespace
}  // namespace lintel
