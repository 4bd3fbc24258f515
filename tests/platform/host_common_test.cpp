// The pieces both systems' platforms share: the /FD switch read from the
// tail however the BBS split it, a socket's rules, the serial port a ComOpen
// names, the characters read from and sent to the caller's line, and the
// output held for one write.
#include "platform/host_common.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace lintel {
namespace {

TEST(FossilTail, SlashFdAmongTheWordsUnlessLocal) {
  const struct {
    std::vector<std::string> args;
    bool fossil;
  } rows[] = {
      {{"OVEND.CFG", "/FD"}, true},
      {{"OVEND.CFG /fd"}, true},  // the whole tail as one argument
      {{"OVEND.CFG", "\t/Fd "}, true},
      {{"OVEND.CFG", "/FDX"}, false},
      {{"OVEND.CFG"}, false},
      {{"OVEND.CFG", "/FD", "local"}, false},
      {{"OVEND.CFG /FD LOCAL"}, false},
  };
  for (const auto& r : rows) {
    std::string tail;
    for (const auto& a : r.args) tail += "[" + a + "]";
    EXPECT_EQ(FossilTail(r.args), r.fossil) << tail;
  }
}

TEST(RulesForLine, TheSysopsChoiceThenTheHostThenTheConnection) {
  using L = LineSocketRules;
  const struct {
    SocketRules chosen;
    bool handed;
    L standardIo, rules;
  } rows[] = {
      {SocketRules::kTelnet, true, L::kRaw, L::kTelnet},
      {SocketRules::kTelnet, false, L::kTelnetUnlessLocalPeer, L::kTelnet},
      {SocketRules::kRaw, true, L::kTelnet, L::kRaw},
      {SocketRules::kRaw, false, L::kTelnet, L::kRaw},
      // A host's bridge: a handed socket is raw, standard I/O keeps its rule.
      {SocketRules::kHostBridge, true, L::kTelnet, L::kRaw},
      {SocketRules::kHostBridge, false, L::kTelnetUnlessLocalPeer, L::kTelnetUnlessLocalPeer},
      // By the connection: a handed TCP socket is the caller's own.
      {SocketRules::kByConnection, true, L::kTelnetUnlessLocalPeer, L::kTelnetUnlessUnix},
      {SocketRules::kByConnection, false, L::kTelnet, L::kTelnet},
  };
  for (const auto& r : rows)
    EXPECT_EQ(RulesForLine(r.chosen, r.handed, r.standardIo), r.rules)
        << static_cast<int>(r.chosen) << (r.handed ? " handed" : " standard I/O");
}

TEST(SerialPortNumber, TheNumberOrAPcBaseAddress) {
  const struct {
    int16_t port, number;  // number 0: no port
  } rows[] = {
      {1, 1}, {4, 4}, {9, 9},
      {0x3F8, 1}, {0x2F8, 2}, {0x3E8, 3}, {0x2E8, 4},
      {0x3F9, 0x3F9},  // beside a base address: a port number like any other
      {0, 0}, {-1, 0},
  };
  for (const auto& r : rows) {
    if (r.number) {
      EXPECT_EQ(SerialPortNumber(r.port), r.number) << r.port;
      continue;
    }
    try {
      SerialPortNumber(r.port);
      ADD_FAILURE() << r.port << " names a port";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, err::kDeviceUnavailable) << r.port;
    }
  }
}

// A caller's line as the two loops use it: the bytes it gives, and what was
// sent on it, with a carrier that can go.
struct ScriptedLine {
  std::string input;
  std::string sent;
  bool carrier = true;
  int ReadChar() {
    if (input.empty()) return 0;
    const auto byte = static_cast<unsigned char>(input.front());
    input.erase(0, 1);
    return byte;
  }
  bool Send(std::string_view bytes, const std::function<bool()>& hungUp, int) {
    if (!carrier || hungUp()) return false;
    sent.append(bytes);
    return true;
  }
};

TEST(CallerLineIo, BytesOrUtf8CharactersAndSendsUntilAHangUp) {
  ScriptedLine line{.input = "a\xc3\xa9" "b", .sent = ""};
  Utf8Reader reader;
  EXPECT_EQ(ReadCallerChar(line, true, reader), 'a');
  EXPECT_EQ(ReadCallerChar(line, true, reader), 0x82);  // e acute, whole from two bytes
  EXPECT_EQ(ReadCallerChar(line, false, reader), 'b');
  EXPECT_EQ(ReadCallerChar(line, false, reader), 0);  // nothing there

  bool hung = false;
  auto hungUp = [&] { return hung; };
  EXPECT_TRUE(SendToCaller(line, "\x82!", {.utf8 = true}, hungUp));
  EXPECT_TRUE(SendToCaller(line, "\x82", {}, hungUp));
  EXPECT_EQ(line.sent, "\xc3\xa9" "!\x82");
  hung = true;  // a hang-up signal: nothing more goes out
  EXPECT_FALSE(SendToCaller(line, "x", {}, hungUp));
  hung = false;
  line.carrier = false;
  EXPECT_FALSE(SendToCaller(line, "x", {}, hungUp));
  EXPECT_EQ(line.sent, "\xc3\xa9" "!\x82");
}

TEST(HeldOutput, OneWriteUntilTheLimit) {
  std::vector<std::string> writes;
  auto send = [&](std::string_view bytes) { writes.emplace_back(bytes); };
  HeldOutput held;
  held.Add("abc", send);
  held.Add("def", send);
  EXPECT_TRUE(writes.empty());
  held.Flush(send);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "abcdef");
  held.Flush(send);  // nothing held: no write
  EXPECT_EQ(writes.size(), 1u);

  // What would pass the limit writes out what is held, then is held itself.
  writes.clear();
  const std::string most(HeldOutput::kLimit - 1, 'x');
  held.Add(most, send);
  held.Add("yz", send);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], most);
  held.Flush(send);
  EXPECT_EQ(writes.back(), "yz");

  // A send of the limit or more goes out at once, after what was held.
  writes.clear();
  held.Add("a", send);
  held.Add(std::string(HeldOutput::kLimit, 'b'), send);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "a");
  EXPECT_EQ(writes[1].size(), HeldOutput::kLimit);
}

}  // namespace
}  // namespace lintel
