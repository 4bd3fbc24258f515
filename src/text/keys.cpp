#include "text/keys.h"

#include <algorithm>

#include "text/control_sequence.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace lintel {
namespace {

constexpr char kEsc = '\x1b';

struct BuiltIn {
  const char* bytes;  // after the ESC
  uint8_t scan;
};

// xterm and its kin (normal and application cursor mode, VT220 keys, rxvt)
// and the Linux console.
constexpr BuiltIn kBuiltIn[] = {
    {"[A", scan::kUp},      {"OA", scan::kUp},      {"[B", scan::kDown},
    {"OB", scan::kDown},    {"[C", scan::kRight},   {"OC", scan::kRight},
    {"[D", scan::kLeft},    {"OD", scan::kLeft},    {"[H", scan::kHome},
    {"OH", scan::kHome},    {"[1~", scan::kHome},   {"[7~", scan::kHome},
    {"[F", scan::kEnd},     {"OF", scan::kEnd},     {"[4~", scan::kEnd},
    {"[8~", scan::kEnd},    {"[2~", scan::kInsert}, {"[3~", scan::kDelete},
    {"[5~", scan::kPageUp}, {"[6~", scan::kPageDown},
    {"OP", scan::kF1},      {"[[A", scan::kF1},     {"[11~", scan::kF1},
    {"OQ", scan::kF2},      {"[[B", scan::kF2},     {"[12~", scan::kF2},
    {"OR", scan::kF3},      {"[[C", scan::kF3},     {"[13~", scan::kF3},
    {"OS", scan::kF4},      {"[[D", scan::kF4},     {"[14~", scan::kF4},
    {"[[E", scan::kF5},     {"[15~", scan::kF5},    {"[17~", scan::kF6},
    {"[18~", scan::kF7},    {"[19~", scan::kF8},    {"[20~", scan::kF9},
    {"[21~", scan::kF10},
    {"x", scan::kAltX},     {"X", scan::kAltX},     {"n", scan::kAltN},
    {"N", scan::kAltN},
};

// The 8-bit meta forms of Alt-X and Alt-N.
constexpr uint8_t kMetaX = 'x' | 0x80;
constexpr uint8_t kMetaN = 'n' | 0x80;

// How the bytes at the start of some input (ESC first) read as one key
// sequence.
struct KeySequence {
  enum class Status {
    kIncomplete,  // the bytes end inside it
    kWhole,       // it is length bytes long
    kBroken,      // at length stands a byte that cannot continue it: it ends before that
  };
  Status status = Status::kIncomplete;
  size_t length = 0;
  // A control sequence or a single shift: a key of its own, swallowed when
  // the door has no use for it. Otherwise ESC and a character: Alt and that
  // character, or Escape typed just before it.
  bool control = false;
};

// The key sequences one byte longer than the form the parser reads: a
// keypad in application mode sends SS3 (ESC O) and one character, the Linux
// console's F1 to F5 are ESC [ [ and a letter (a CSI whose final byte is
// '['), the VT52's keypad ESC ? and a letter.
bool TakesOneMore(const ControlSequence& s) {
  if (!s.params.empty() || !s.intermediates.empty()) return false;
  if (s.kind == ControlSequence::Kind::kCsi) return s.final == '[';
  return s.kind == ControlSequence::Kind::kEscape && (s.final == 'O' || s.final == '?');
}

bool IsKeyControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// A keyboard puts no control (ESC and DEL among them) and no byte above 127
// inside a key sequence: one found there is the next key typed. A string
// introducer (ESC P, ESC X, ESC ], ESC ^, ESC _) is Alt and that character:
// no key sends a string, and one opened by a key would swallow every key
// after it.
KeySequence ReadKeySequence(std::string_view bytes) {
  using Status = KeySequence::Status;
  using State = SequenceTokenizer::State;
  SequenceTokenizer t;
  t.Feed(static_cast<uint8_t>(kEsc));
  bool control = false;
  for (size_t i = 1; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (IsKeyControl(b)) return {Status::kBroken, i, control};
    const SequenceTokenizer::Step step = t.Feed(b);
    if (i == 1) control = t.state() == State::kCsiEntry;
    if (step == SequenceTokenizer::Step::kDispatch) {
      if (!TakesOneMore(t.Sequence())) return {Status::kWhole, i + 1, control};
      if (i + 1 == bytes.size()) return {Status::kIncomplete, i + 1, true};
      const auto last = static_cast<uint8_t>(bytes[i + 1]);
      if (IsKeyControl(last) || last > 0x7F) return {Status::kBroken, i + 1, true};
      return {Status::kWhole, i + 2, true};
    }
    if (step != SequenceTokenizer::Step::kConsumed) return {Status::kBroken, i, control};
    if (t.state() == State::kGround) return {Status::kWhole, i + 1, control};  // a CSI the parser ignores
    if (t.InString()) return {Status::kWhole, i + 1, false};
  }
  return {Status::kIncomplete, bytes.size(), control};
}

}  // namespace

std::string ExtendedKey(uint8_t scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

std::optional<std::string> KeyDecoder::KeyOf(std::string_view sequence) const {
  if (sequence.size() >= 2 && sequence[0] == kEsc)
    for (const auto& b : kBuiltIn)
      if (sequence.substr(1) == b.bytes) return ExtendedKey(b.scan);
  for (const auto& s : sequences_)
    if (s.first == sequence) return s.second;
  return std::nullopt;
}

bool KeyDecoder::AddSequence(std::string_view bytes, std::string key) {
  if (bytes.size() < 2 || bytes[0] != kEsc) return false;
  const KeySequence s = ReadKeySequence(bytes);
  if (s.status != KeySequence::Status::kWhole || s.length != bytes.size()) return false;
  if (!KeyOf(bytes)) sequences_.emplace_back(std::string(bytes), std::move(key));
  return true;
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteAt_ = nowMs;
  if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 4096);
}

int64_t KeyDecoder::MsUntilSettled(int64_t nowMs) const {
  if (pending_.empty()) return -1;
  return std::max<int64_t>(0, lastByteAt_ + kEscapePauseMs - nowMs);
}

std::string KeyDecoder::Next(int64_t nowMs) {
  const bool paused = nowMs - lastByteAt_ >= kEscapePauseMs;
  while (!pending_.empty()) {
    const auto b = static_cast<uint8_t>(pending_[0]);
    if (b == static_cast<uint8_t>(kEsc)) {
      const KeySequence s = ReadKeySequence(pending_);
      if (s.status == KeySequence::Status::kIncomplete && !paused) return {};  // the rest is coming
      if (s.status == KeySequence::Status::kWhole) {
        if (std::optional<std::string> key = KeyOf(std::string_view(pending_).substr(0, s.length))) {
          pending_.erase(0, s.length);
          return *std::move(key);
        }
      }
      if (s.status != KeySequence::Status::kIncomplete && s.control) {
        pending_.erase(0, s.length);  // a key the door has no use for, or one cut short
        continue;
      }
      pending_.erase(0, 1);  // Escape, and what follows it typed after it
      return std::string(1, kEsc);
    }
    if (b == 0x7F || b == 0x08) {
      pending_.erase(0, 1);
      return "\x08";
    }
    if (b == 0) {
      pending_.erase(0, 1);
      continue;
    }
    if (b < 0x80) {
      pending_.erase(0, 1);
      return std::string(1, static_cast<char>(b));
    }
    if (b == kMetaX || b == kMetaN) {  // never the start of a character the sysop types
      pending_.erase(0, 1);
      return ExtendedKey(b == kMetaX ? scan::kAltX : scan::kAltN);
    }
    // A character the sysop typed, shown in code page 437.
    const Utf8Char c = DecodeUtf8(pending_);
    if (c.status == Utf8Char::Status::kIncomplete && !paused) return {};  // the rest is coming
    if (c.status == Utf8Char::Status::kChar) {
      pending_.erase(0, c.length);
      if (const int ch = Cp437FromTyped(c.codePoint); ch > 0) return std::string(1, static_cast<char>(ch));
      continue;
    }
    // No UTF-8, or a character never finished: a terminal in a Latin-1
    // locale sends each character as one byte, its code point. One byte
    // goes; the bytes after it are decoded again (and are Latin-1 in their
    // turn when they are no UTF-8 either).
    pending_.erase(0, 1);
    if (const int ch = Cp437FromTyped(b); ch > 0) return std::string(1, static_cast<char>(ch));
  }
  return {};
}

}  // namespace lintel
