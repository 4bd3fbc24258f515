#include "text/utf8_line.h"

#include "text/cp437.h"
#include "text/utf8.h"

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
  pending_ += static_cast<char>(byte);
  while (!pending_.empty()) {
    const Utf8Char c = DecodeUtf8(pending_);
    if (c.status == Utf8Char::Status::kIncomplete) return 0;
    pending_.erase(0, c.length);
    if (c.status == Utf8Char::Status::kChar) {
      if (c.codePoint < 0x80) return static_cast<int>(c.codePoint);
      const int ch = Cp437FromTyped(c.codePoint);
      return ch > 0 ? ch : 0;
    }
    // An invalid unit is dropped; the byte after it, if it is the new one,
    // starts afresh.
  }
  return 0;
}

}  // namespace lintel
