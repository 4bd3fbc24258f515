// The control-sequence parser, bytes in and tokens out, in the manner of
// libvterm's parser test: each row is some bytes and the tokens the parser
// makes of them, text runs joined.
#include "text/control_sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace lintel {
namespace {

using namespace std::literals;
using Step = SequenceTokenizer::Step;

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out + "\"";
}

std::string Describe(const ControlSequence& s) {
  using Kind = ControlSequence::Kind;
  static constexpr const char* kNames[] = {"esc", "csi", "osc", "dcs", "sos", "pm", "apc"};
  std::string out = kNames[static_cast<int>(s.kind)];
  if (s.kind == Kind::kEscape) return out + " " + Quoted(s.intermediates + s.final);
  if (!s.params.empty()) out += " P=" + Quoted(s.params);
  if (!s.intermediates.empty()) out += " I=" + Quoted(s.intermediates);
  if (s.final != 0) out += " F="s + s.final;
  if (s.kind != Kind::kCsi) out += " D=" + Quoted(s.data);
  return out;
}

// The tokens of bytes fed one at a time, ", " between them.
std::string Tokens(std::string_view bytes) {
  SequenceTokenizer parser;
  std::string out, text;
  auto add = [&](const std::string& token) {
    if (!text.empty()) {
      out += (out.empty() ? "" : ", ") + ("text " + Quoted(text));
      text.clear();
    }
    if (!token.empty()) out += (out.empty() ? "" : ", ") + token;
  };
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    switch (parser.Feed(b)) {
      case Step::kPrint: text += c; break;
      case Step::kExecute: {
        char ctl[16];
        std::snprintf(ctl, sizeof ctl, "control 0x%02x", b);
        add(ctl);
        break;
      }
      case Step::kDispatch: add(Describe(parser.Sequence())); break;
      case Step::kCancel: add("cancel"); break;
      case Step::kConsumed: break;
    }
  }
  add("");
  return out;
}

struct Row {
  const char* what;
  std::string bytes;
  std::string tokens;
};


TEST(ControlSequenceParser, TextAndControls) {
  const Row rows[] = {
      {"text", "hello", R"(text "hello")"},
      {"a C0 control", "\x03", "control 0x03"},
      {"mixed", "1\n2", R"(text "1", control 0x0a, text "2")"},
      {"bytes above 127 are code-page 437 text, no C1 controls", "\x83\x99\x9b\x9d\xa0\xfe",
       R"(text "\x83\x99\x9b\x9d\xa0\xfe")"},
      {"DEL outside a sequence is a character", "AB\x7f" "C", R"(text "AB\x7fC")"},
      {"CAN and SUB outside a sequence are controls", "\x18\x1a", "control 0x18, control 0x1a"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

TEST(ControlSequenceParser, EscapeSequences) {
  const Row rows[] = {
      {"one byte", "\x1b=", R"(esc "=")"},
      {"an intermediate kept", "\x1b(X", R"(esc "(X")"},
      {"two intermediates", "\x1b %G", R"(esc " %G")"},
      {"ESC cuts ESC and starts another", "\x1b(\x1b)Z", R"(esc ")Z")"},
      {"CAN drops it", "\x1b(\x18" "AB", R"(cancel, text "AB")"},
      {"SUB drops it", "\x1b(\x1a" "AB", R"(cancel, text "AB")"},
      {"a C0 inside is run and the sequence goes on", "\x1b(\nX", R"(control 0x0a, esc "(X")"},
      {"DEL inside is ignored", "\x1b(\x7f" "B", R"(esc "(B")"},
      {"a single shift is an escape sequence; the next byte is text", "\x1bOA",
       R"(esc "O", text "A")"},
      {"ESC and a C1's letter stays 7-bit", "\x1b\x43", R"(esc "C")"},
      {"a byte above 127 drops it and is text", "\x1b(\xc4" "B", R"(text "\xc4B")"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

TEST(ControlSequenceParser, ControlSequences) {
  const Row rows[] = {
      {"no parameter", "\x1b[a", "csi F=a"},
      {"one parameter", "\x1b[9b", R"(csi P="9" F=b)"},
      {"two", "\x1b[3;4c", R"(csi P="3;4" F=c)"},
      {"left out", "\x1b[;5H", R"(csi P=";5" F=H)"},
      {"private marker", "\x1b[?2;7f", R"(csi P="?2;7" F=f)"},
      {"private marker alone", "\x1b[>c", R"(csi P=">" F=c)"},
      {"an intermediate kept", "\x1b[12 q", R"(csi P="12" I=" " F=q)"},
      {"between text", "A\x1b[8mB", R"(text "A", csi P="8" F=m, text "B")"},
      {"ESC cuts it and starts another", "\x1b[123\x1b" "9", R"(esc "9")"},
      {"CAN drops it, no CSI", "\x1b[12\x18X", R"(cancel, text "X")"},
      {"SUB drops it", "\x1b[12\x1aX", R"(cancel, text "X")"},
      {"a C0 inside is run, not eaten", "\x1b[12\n;3X", R"(control 0x0a, csi P="12;3" F=X)"},
      {"CR and BS inside", "\x1b[3\r\bC", R"(control 0x0d, control 0x08, csi P="3" F=C)"},
      {"DEL inside is ignored", "\x1b[12\x7f" "3m", R"(csi P="123" F=m)"},
      {"a colon makes it one to ignore", "\x1b[38:5:1mX", R"(text "X")"},
      {"a private marker after a digit", "\x1b[1?hX", R"(text "X")"},
      {"a parameter after an intermediate", "\x1b[1$2pX", R"(text "X")"},
      {"an ignored one still runs its controls", "\x1b[1:\n2mX", R"(control 0x0a, text "X")"},
      {"a byte above 127 drops it and is text", "\x1b[1;3\xb2" "c", R"(text "\xb2c")"},
      {"parameters kept up to the limit", "\x1b[" + std::string(70, '1') + "m",
       "csi P=\"" + std::string(ControlSequence::kMaxParams, '1') + "\" F=m"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

TEST(ControlSequenceParser, OperatingSystemCommands) {
  const Row rows[] = {
      {"ended by BEL; a title is never text", "\x1b]0;title\x07X", R"(osc D="0;title", text "X")"},
      {"ended by ST", "\x1b]1;Hello\x1b\\", R"(osc D="1;Hello", esc "\x5c")"},
      {"no semicolon", "\x1b]1234\x07", R"(osc D="1234")"},
      {"an ESC ends it and starts another", "\x1b]Something\x1b" "9", R"(osc D="Something", esc "9")"},
      {"and a CSI after it runs", "\x1b]0;t\x1b[1mX", R"(osc D="0;t", csi P="1" F=m, text "X")"},
      {"CAN drops it", "\x1b]12\x18" "AB", R"(cancel, text "AB")"},
      {"controls inside are ignored", "\x1b]2;\nBye\x07", R"(osc D="2;Bye")"},
      {"bytes above 127 are its own", "\x1b]0;caf\x82\x07", R"(osc D="0;caf\x82")"},
      {"bytes kept up to the limit", "\x1b]" + std::string(300, 'a') + "\x07",
       "osc D=\"" + std::string(ControlSequence::kMaxData, 'a') + "\""},
      {"unended, it swallows what follows", "\x1b]0;title and more", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

TEST(ControlSequenceParser, DeviceControlStrings) {
  const Row rows[] = {
      {"header and payload", "\x1bP1$qm\x1b\\X", R"(dcs P="1" I="$" F=q D="m", esc "\x5c", text "X")"},
      {"the first letter is the header's final byte", "\x1bPHello\x1b\\", R"(dcs F=H D="ello", esc "\x5c")"},
      {"a sixel payload with a BEL in it never comes out as text",
       "\x1bPq#0;2;0;0;0#1!14~\x07-\x1b\\X",
       R"(dcs F=q D="#0;2;0;0;0#1!14~\x07-", esc "\x5c", text "X")"},
      {"controls are the payload's", "\x1bPqBy\ne\x1b\\", R"(dcs F=q D="By\x0ae", esc "\x5c")"},
      {"controls in the header are ignored", "\x1bP1\n$qm\x1b\\", R"(dcs P="1" I="$" F=q D="m", esc "\x5c")"},
      {"CAN drops it", "\x1bP12\x18" "AB", R"(cancel, text "AB")"},
      {"CAN in the payload drops it", "\x1bPqabc\x18" "AB", R"(cancel, text "AB")"},
      {"a bad header: ignored to its end", "\x1bP1:2qpayload\x1b\\X", R"(esc "\x5c", text "X")"},
      {"a byte above 127 in the header too", "\x1bP1\xb2qpayload\x1b\\X", R"(esc "\x5c", text "X")"},
      {"unended, it swallows what follows", "\x1bPqmore text", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

TEST(ControlSequenceParser, OtherStrings) {
  const Row rows[] = {
      {"APC", "\x1b_Hello\x1b\\", R"(apc D="Hello", esc "\x5c")"},
      {"PM", "\x1b^Hello\x1b\\", R"(pm D="Hello", esc "\x5c")"},
      {"SOS", "\x1bXHello\x1b\\", R"(sos D="Hello", esc "\x5c")"},
      {"BEL ends only an OSC", "\x1b_Hel\x07lo\x1b\\", R"(apc D="Hello", esc "\x5c")"},
      {"controls inside are ignored", "\x1bXABC\x01" "DEF\x1b\\", R"(sos D="ABCDEF", esc "\x5c")"},
      {"CAN drops it", "\x1b^ab\x18" "AB", R"(cancel, text "AB")"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tokens(r.bytes), r.tokens) << r.what;
}

// Where the parser is after some bytes: the state names of the diagram.
TEST(ControlSequenceParser, States) {
  using State = SequenceTokenizer::State;
  const struct {
    std::string bytes;
    State state;
  } rows[] = {
      {"", State::kGround},
      {"\x1b", State::kEscape},
      {"\x1b(", State::kEscapeIntermediate},
      {"\x1b[", State::kCsiEntry},
      {"\x1b[1", State::kCsiParam},
      {"\x1b[1 ", State::kCsiIntermediate},
      {"\x1b[1:", State::kCsiIgnore},
      {"\x1b]0;", State::kOscString},
      {"\x1bP", State::kDcsEntry},
      {"\x1bP1", State::kDcsParam},
      {"\x1bP1$", State::kDcsIntermediate},
      {"\x1bP1$q", State::kDcsPassthrough},
      {"\x1bP1:", State::kDcsIgnore},
      {"\x1b_", State::kSosPmApcString},
      {"\x1b[1m", State::kGround},
      {"\x1b]0;t\x07", State::kGround},
      {"\x1b]0;t\x1b", State::kEscape},
  };
  for (const auto& r : rows) {
    SequenceTokenizer parser;
    for (char c : r.bytes) parser.Feed(static_cast<uint8_t>(c));
    EXPECT_EQ(parser.state(), r.state) << testing::PrintToString(r.bytes);
  }
}

}  // namespace
}  // namespace lintel
