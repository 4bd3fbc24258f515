// libFuzzer target for what reaches the platform from outside: bytes written
// to the local screen (ANSI art, caller text), the sysop's key bytes, the
// caller's bytes under telnet rules, and the control-sequence parser's
// steps. Nothing crashes; the screen's cursor stays on the screen; the
// renderer sends only its own sequences and printable UTF-8; every decoded
// key is a key code.
//
//   CXX=clang++ cmake -S . -B build-fuzz -DOVEND_FUZZ=ON -DBUILD_TESTING=OFF -DOVEND_SANITIZE=ON
//   cmake --build build-fuzz --target platform_input_fuzz
//   build-fuzz/platform_input_fuzz -max_total_time=300
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/control_sequence.h"
#include "text/keys.h"
#include "text/renderer.h"
#include "text/screen.h"
#include "text/telnet.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Only CSI sequences with digits, ';' and '?', BEL, and UTF-8 of printable
// characters.
void CheckRendered(std::string_view out) {
  for (size_t i = 0; i < out.size();) {
    auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1b) {
      Check(i + 1 < out.size() && out[i + 1] == '[');
      size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?'))
        ++j;
      Check(j < out.size() && std::string_view("HJmlh").find(out[j]) != std::string_view::npos);
      i = j + 1;
    } else if (b == 0x07) {
      ++i;
    } else {
      Check(b >= 0x20 && b != 0x7F && (b < 0x80 || b >= 0xC2));
      size_t len = b < 0x80 ? 1 : b >= 0xE0 ? 3 : 2;
      Check(i + len <= out.size());
      i += len;
    }
  }
}

void Screen(std::string_view bytes) {
  lintel::LocalScreen screen;
  lintel::ScreenRenderer renderer;
  screen.SetWindow(1, 23);
  // In pieces, so sequences split between writes are exercised too.
  for (size_t at = 0; at < bytes.size(); at += 7) {
    screen.Write(bytes.substr(at, 7));
    Check(screen.CursorRow() >= 1 && screen.CursorRow() <= lintel::kScreenRows);
    Check(screen.CursorCol() >= 1 && screen.CursorCol() <= lintel::kScreenCols + 1);
    if (at % 63 == 0) CheckRendered(renderer.Frame(screen));
  }
  CheckRendered(renderer.Frame(screen));
}

void Keys(std::string_view bytes) {
  lintel::KeyDecoder decoder;
  int64_t now = 0;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    decoder.Feed(bytes.substr(at, 3), now);
    now += static_cast<uint8_t>(bytes[at]) % 80;  // a pause or none
    for (std::string key = decoder.Next(now); !key.empty(); key = decoder.Next(now)) {
      if (key[0] == '\0') {
        Check(key.size() == 2);
      } else {
        Check(key.size() == 1);
      }
    }
  }
  Check(decoder.Next(now + 1000).size() <= 2);
}

void Telnet(std::string_view bytes) {
  lintel::TelnetFilter filter;
  size_t total = 0;
  for (size_t at = 0; at < bytes.size(); at += 5) total += filter.Input(bytes.substr(at, 5)).size();
  Check(total <= bytes.size());
  std::string wire = lintel::TelnetFilter::Output(bytes);
  lintel::TelnetFilter back;
  // What the door sends comes back whole through the rules, CR NUL / CR LF
  // apart.
  if (bytes.find('\r') == std::string_view::npos) Check(back.Input(wire) == bytes);
}

// What the parser says of each byte fits the byte: only a character is
// text, only a control is run, only CAN or SUB cancel, a dispatched sequence
// ends on its final byte (a string on its terminator) and keeps no more
// than its limits, and nothing inside a string is text.
void Sequence(std::string_view bytes) {
  using Step = lintel::SequenceTokenizer::Step;
  using Kind = lintel::ControlSequence::Kind;
  lintel::SequenceTokenizer parser;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    const bool inString = parser.InString();
    const Step step = parser.Feed(b);
    switch (step) {
      case Step::kPrint: Check(b >= 0x20 && !inString); break;
      case Step::kExecute: Check(b < 0x20 && b != 0x1b && !inString); break;
      case Step::kCancel: Check(b == 0x18 || b == 0x1a); break;
      case Step::kConsumed: break;
      case Step::kDispatch: {
        const lintel::ControlSequence& s = parser.Sequence();
        Check(s.params.size() <= lintel::ControlSequence::kMaxParams &&
              s.intermediates.size() <= lintel::ControlSequence::kMaxIntermediates &&
              s.data.size() <= lintel::ControlSequence::kMaxData);
        if (s.kind == Kind::kEscape || s.kind == Kind::kCsi)
          Check(static_cast<uint8_t>(s.final) == b);
        else
          Check(b == 0x1b || (b == 0x07 && s.kind == Kind::kOsc));
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: Screen(bytes); break;
    case 1: Keys(bytes); break;
    case 2: Telnet(bytes); break;
    case 3: Sequence(bytes); break;
  }
  return 0;
}
