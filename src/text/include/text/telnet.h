// Telnet rules for a caller on a socket: commands and option negotiations
// are taken out of the input (and not answered), CR NUL and CR LF arrive as
// one CR, and byte 255 goes out doubled. A subnegotiation (IAC SB) that has
// not seen its IAC SE after kMaxSubnegotiation bytes is taken as ended, so a
// client that never closes one cannot swallow the rest of the session.
#pragma once

#include <string>
#include <string_view>

namespace lintel {

class TelnetFilter {
 public:
  static constexpr int kMaxSubnegotiation = 512;

  // The caller's bytes as the door should see them. Keeps its state across
  // calls, so a command split over two reads is still removed.
  std::string Input(std::string_view raw);
  // The door's bytes as they go on the wire.
  static std::string Output(std::string_view bytes);

 private:
  enum class State { kData, kCr, kIac, kOption, kSub, kSubIac } state_ = State::kData;
  int subBytes_ = 0;  // bytes of the subnegotiation under way
};

}  // namespace lintel
