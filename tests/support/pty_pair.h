// A pseudo-terminal pair for the tests of the caller's line: the test holds
// the far end (the caller's modem, raw), the door the near one; and what
// goes in and out at either end.
#pragma once

#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lintel::testing {

struct Pty {
  int far = -1, near = -1;
  Pty() {
    EXPECT_EQ(::openpty(&far, &near, nullptr, nullptr, nullptr), 0);
    struct termios t;
    ::tcgetattr(far, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(far, TCSANOW, &t);
  }
  ~Pty() {
    CloseFar();
    CloseNear();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void CloseFar() {
    if (far >= 0) ::close(far);
    far = -1;
  }
  void CloseNear() {
    if (near >= 0) ::close(near);
    near = -1;
  }
  // The near end's device name.
  std::string Name() const { return ::ptsname(far) ? ::ptsname(far) : ""; }
};

inline void Put(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// What arrives at fd until `count` bytes have come, or until nothing more
// comes for ms milliseconds.
inline std::string Take(int fd, size_t count, int ms = 5000) {
  std::string out;
  while (out.size() < count) {
    struct pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out.size()));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// What the door reads, waiting between polls the way the door does.
inline std::string Receive(Platform& p, size_t count, int rounds = 20) {
  std::string out;
  for (; out.size() < count && rounds > 0; --rounds) {
    while (int c = p.ComReadChar()) {
      out += static_cast<char>(c);
      if (out.size() == count) return out;
    }
    p.Wait();
  }
  return out;
}

}  // namespace lintel::testing
