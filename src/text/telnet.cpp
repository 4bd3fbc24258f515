#include "text/telnet.h"

#include <cstdint>

namespace lintel {
namespace {
constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
}  // namespace

std::string TelnetFilter::Input(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    const auto b = static_cast<uint8_t>(c);
    if ((state_ == State::kSub || state_ == State::kSubIac) && ++subBytes_ > kMaxSubnegotiation)
      state_ = State::kData;  // never closed: this byte is data again
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') continue;
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out += c;
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          out += c;  // a doubled 255 is the data byte 255
          state_ = State::kData;
        } else if (b == kSb) {
          state_ = State::kSub;
          subBytes_ = 0;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::kOption;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, a stray SE ...: dropped
        }
        break;
      case State::kOption:
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return out;
}

std::string TelnetFilter::Output(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    out += c;
    if (static_cast<uint8_t>(c) == kIac) out += c;
  }
  return out;
}

}  // namespace lintel
