// The door's own 8 by 8 font, drawn on the sysop's screen for big banners.
#pragma once

#include <cstdint>

namespace lintel {

// The 8 by 8 font for codes 0..127: eight rows, bit 7 is the leftmost pixel.
const uint8_t* FontGlyph(uint8_t code);

}  // namespace lintel
