#include "text/utf8_line.h"

#include "text/renderer.h"

namespace lintel {

std::string Cp437AsUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80)
      out += ch;
    else
      out += Cp437ToUtf8(c);
  }
  return out;
}

int Utf8Reader::Feed(uint8_t byte) {
  if (pending_ > 0 && (byte & 0xC0) == 0x80) {
    codePoint_ = codePoint_ << 6 | (byte & 0x3F);
    if (--pending_ > 0) return 0;
    if (codePoint_ < least_ || codePoint_ > 0x10FFFF) return 0;  // overlong or out of range
    const int ch = Cp437FromUnicode(codePoint_);
    return ch >= 0x80 ? ch : 0;
  }
  // A new start: whatever was pending is broken off and dropped.
  pending_ = 0;
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    codePoint_ = byte & 0x1F;
    pending_ = 1;
    least_ = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    codePoint_ = byte & 0x0F;
    pending_ = 2;
    least_ = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    codePoint_ = byte & 0x07;
    pending_ = 3;
    least_ = 0x10000;
  }
  return 0;  // a stray continuation byte or an invalid lead byte is ignored
}

}  // namespace lintel
