// Machine routines on the local screen.
#include <string_view>

#include "platform/platform.h"

namespace lintel {

void BigBanner(LocalScreen& screen, std::string_view text, const BannerOptions& o) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = FontGlyph(static_cast<uint8_t>(text[i]));
    const int left = o.col + static_cast<int>(i) * 8;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (glyph[y] & (0x80 >> x))
          screen.PutCell(o.row + y, left + x, o.fill, static_cast<uint8_t>(o.attr));
  }
}

CellPosition LocalBackspace(LocalScreen& screen, CellPosition at) {
  if (at.col > 1) {
    --at.col;
  } else if (at.row > 1) {
    --at.row;
    at.col = kScreenCols;
  } else {
    return at;  // nothing before the top left corner
  }
  screen.PutCell(at.row, at.col, ' ', screen.Attribute());
  screen.GotoXY(at.row, at.col);
  return at;
}

}  // namespace lintel
