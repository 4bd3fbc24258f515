#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"

namespace lintel {
namespace {

std::string GlyphText(uint8_t code) {
  std::string out;
  const uint8_t* g = FontGlyph(code);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) out += (g[y] & (0x80 >> x)) ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(Font, EveryPrintableGlyphIsDrawnAndTheirOwn) {
  std::set<std::string> seen;
  for (int code = 33; code < 127; ++code) {
    std::string g = GlyphText(static_cast<uint8_t>(code));
    EXPECT_NE(g.find('#'), std::string::npos) << code;
    EXPECT_TRUE(seen.insert(g).second) << "glyph " << code << " repeats another";
  }
  for (int code = 1; code < 32; ++code) EXPECT_NE(GlyphText(static_cast<uint8_t>(code)).find('#'), std::string::npos) << code;
  EXPECT_EQ(GlyphText(' ').find('#'), std::string::npos);
  EXPECT_EQ(GlyphText(0).find('#'), std::string::npos);
  EXPECT_EQ(GlyphText(200).find('#'), std::string::npos);  // no glyphs above 127
  EXPECT_EQ(GlyphText('E'),
            "#######.\n##......\n##......\n#####...\n##......\n##......\n#######.\n........\n");
}

TEST(BigBanner, TheErrorBanner) {
  LocalScreen s;
  BigBanner(s, "ERROR!", {.row = 8, .col = 20, .fill = '#', .attr = MakeAttribute(31, 4)});
  // The E: its top bar, its middle bar, nothing right of it.
  for (int c = 20; c <= 26; ++c) EXPECT_EQ(s.At(8, c), (Cell{'#', 207})) << c;
  EXPECT_EQ(s.At(8, 27), Cell{});
  EXPECT_EQ(s.At(11, 24), (Cell{'#', 207}));
  EXPECT_EQ(s.At(11, 25), Cell{});
  // Each character takes eight columns: the R starts at column 28.
  EXPECT_EQ(s.At(8, 28).ch, '#');
  // The eighth row of these glyphs is empty; nothing below it is touched.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.At(16, c), Cell{}) << c;
  for (int r = 1; r < 8; ++r) EXPECT_EQ(s.RowText(r), std::string(80, ' '));
  EXPECT_EQ(s.CursorRow(), 1);  // direct cell writes: the cursor stays
}

TEST(BigBanner, TheFullBlockByDefaultAndTheEdgeClips) {
  LocalScreen s;
  BigBanner(s, "II", {.row = 20, .col = 70, .attr = 0x0E});
  EXPECT_EQ(s.At(20, 71).ch, 219);
  EXPECT_EQ(s.At(20, 71).attr, 0x0E);
  // Pixel row 6 of "II": the stems at columns 72..73 and 80 (81 is off the screen).
  EXPECT_EQ(s.At(25, 72), (Cell{219, 0x0E}));
  EXPECT_EQ(s.At(25, 73), (Cell{219, 0x0E}));
  EXPECT_EQ(s.At(25, 79), Cell{});
  EXPECT_EQ(s.At(25, 80), (Cell{219, 0x0E}));
}

TEST(LocalBackspace, BlanksTheCellBefore) {
  const struct {
    int16_t row, col, toRow, toCol;
  } cases[] = {{5, 10, 5, 9}, {5, 1, 4, 80}, {1, 1, 1, 1}, {1, 2, 1, 1}};
  for (const auto& c : cases) {
    LocalScreen s;
    for (int r = 1; r <= 25; ++r) s.PutText(r, 1, std::string(80, 'x'), 0x07);
    EXPECT_EQ(LocalBackspace(s, {c.row, c.col}), (CellPosition{c.toRow, c.toCol}));
    bool moved = c.row != c.toRow || c.col != c.toCol;
    EXPECT_EQ(s.At(c.toRow, c.toCol).ch, moved ? ' ' : 'x') << c.row << "," << c.col;
  }
}

}  // namespace
}  // namespace lintel
