#include "text/utf8.h"

namespace lintel {

Utf8Char DecodeUtf8(std::string_view bytes) {
  using Status = Utf8Char::Status;
  if (bytes.empty()) return {};
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Status::kChar, 1, lead};
  // The continuation bytes after the lead, and the range the first of them
  // must lie in: narrower after E0 and F0 (else overlong), ED (else a
  // surrogate) and F4 (else above U+10FFFF).
  size_t more = 0;
  uint32_t cp = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Status::kInvalid, 1, 0};  // a continuation byte, C0, C1 or F5 to FF
  }
  for (size_t i = 1; i <= more; ++i) {
    if (i == bytes.size()) return {Status::kIncomplete, i, 0};
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < low || b > high) return {Status::kInvalid, i, 0};
    cp = cp << 6 | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {Status::kChar, more + 1, cp};
}

}  // namespace lintel
