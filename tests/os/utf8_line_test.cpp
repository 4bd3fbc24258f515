// A UTF-8 caller: code page 437 out as UTF-8, UTF-8 in as code page 437,
// alone and through the Linux platform over a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "os/linux_platform.h"
#include "text/utf8_line.h"
#include "support/pty_pair.h"

namespace lintel {
namespace {

using namespace std::literals;
using testing::Pty;

TEST(Utf8Caller, OutputAbove127IsTheSysopScreensCharacter) {
  const struct {
    std::string cp437, utf8;
  } cases[] = {
      {"plain \x1b[1;31mtext\r\n"s, "plain \x1b[1;31mtext\r\n"s},  // below 128 as it is
      {"\xc4\xb3\xda\xbf"s, "\u2500\u2502\u250c\u2510"},          // box lines
      {"\x82t\x82"s, "\u00e9t\u00e9"},                              // e acute
      {"\xdb\xb0\xfe"s, "\u2588\u2591\u25a0"},                      // blocks
      {"\xff"s, "\u00a0"},                                          // never a telnet IAC
      {""s, ""s},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437AsUtf8(c.cp437), c.utf8) << c.cp437;
}

TEST(Utf8Caller, InputIsReadAsCodePage437) {
  const struct {
    const char* what;
    std::string utf8;
    std::string cp437;  // what the door reads, byte by byte
  } cases[] = {
      {"ascii", "ab1\r", "ab1\r"},
      {"two bytes", "\u00e9", "\x82"},
      {"three bytes", "\u2500", "\xc4"},
      {"mixed", "a\u00fcb", "a\x81" "b"},
      {"four bytes, not in CP437", "\U0001F600x", "x"},
      {"not in CP437", "\u20acy", "y"},
      {"a control code's glyph", "\u263a\u2302z", "z"},
      {"stray continuation", "\x80\xbfq", "q"},
      {"broken sequence", "\xc3" "a", "a"},
      {"overlong slash", "\xc0\xaf" "b", "b"},
      {"invalid lead", "\xff\xfe" "c", "c"},
  };
  for (const auto& c : cases) {
    Utf8Reader reader;
    std::string got;
    for (char ch : c.utf8)
      if (int out = reader.Feed(static_cast<uint8_t>(ch))) got += static_cast<char>(out);
    EXPECT_EQ(got, c.cp437) << c.what;
  }
}

TEST(Utf8Caller, ThroughTheLinuxPlatform) {
  Pty pty;
  LinuxPlatformOptions o;
  o.args = {"/FD", "/UTF8", "OVEND.CFG"};
  o.lineIn = o.lineOut = pty.near;
  o.env = std::map<std::string, std::string>{};
  LinuxPlatform p(o);
  p.ComUseUtf8(true);
  ASSERT_EQ(p.ComOpen({.port = 1, .fossil = true}), kFossilPresent);

  p.ComSendString("\xda\xc4\xbf");
  const std::string want = "\u250c\u2500\u2510";
  std::string got;
  while (got.size() < want.size()) {
    struct pollfd pf {pty.far, POLLIN, 0};
    if (::poll(&pf, 1, 2000) <= 0) break;
    char buf[64];
    ssize_t n = ::read(pty.far, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, want);

  // A sequence split between two writes is still one character.
  const std::string typed = "\u00e9\u2502";
  ASSERT_EQ(::write(pty.far, typed.data(), 3), 3);
  std::string read;
  for (int rounds = 0; rounds < 20 && read.size() < 2; ++rounds) {
    if (rounds == 2) {
      ASSERT_EQ(::write(pty.far, typed.data() + 3, typed.size() - 3), 2);
    }
    while (int c = p.ComReadChar()) read += static_cast<char>(c);
    p.Wait();
  }
  EXPECT_EQ(read, "\x82\xb3");
}

}  // namespace
}  // namespace lintel
