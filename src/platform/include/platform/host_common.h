// What the platforms of both systems do alike, with no call of the system:
// reading the command tail's switches, and the output held for one write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lintel {

// Two words the same without regard to case (ASCII letters).
bool SameWordAnyCase(std::string_view a, std::string_view b);

// FOSSIL mode: standard I/O is the caller's line (the switch /FD, in any
// case, as one of the blank-separated words of the arguments: a BBS may
// hand the whole tail over as one argument). A LOCAL session opens no
// port, so its terminal is the sysop's whatever else the tail says.
bool FossilTail(const std::vector<std::string>& args);

// The door's sends to the caller held, so that one screen goes out in one
// write. A send that would make the held output pass kLimit writes out what
// is held first; one of kLimit bytes or more goes out at once.
class HeldOutput {
 public:
  static constexpr size_t kLimit = 65536;

  // send(std::string_view) writes to the line.
  template <class Send>
  void Add(std::string_view bytes, Send&& send) {
    if (held_.size() + bytes.size() <= kLimit) {
      held_.append(bytes);
      return;
    }
    Flush(send);
    if (bytes.size() < kLimit) {
      held_.assign(bytes);
      return;
    }
    send(bytes);
  }

  template <class Send>
  void Flush(Send&& send) {
    if (held_.empty()) return;
    std::string out;
    out.swap(held_);
    send(std::string_view(out));
  }


 private:
  std::string held_;
};

}  // namespace lintel
