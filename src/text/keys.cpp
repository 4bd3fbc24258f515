#include "text/keys.h"

#include <algorithm>

#include "text/control_sequence.h"
#include "text/renderer.h"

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

int Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where an unknown key sequence (a control sequence or a single shift) ends:
// its length, 0 when it is not complete yet. A control character or another
// ESC inside it ends it before that byte.
size_t UnknownSequenceLength(std::string_view p) {
  if (p.size() < 2 || (p[1] != '[' && p[1] != 'O')) return 0;
  // The Linux console's F1 to F5 (ESC [ [ and a letter) are no ECMA-48 form.
  if (p[1] == '[' && p.size() >= 3 && p[2] == '[') return p.size() >= 4 ? 4 : 0;
  const ScannedSequence s = ScanSequence(p);
  return s.status == ScannedSequence::Status::kIncomplete ? 0 : s.length;
}

}  // namespace

std::string ExtendedKey(uint8_t scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

KeyDecoder::KeyDecoder() {
  for (const auto& b : kBuiltIn) AddSequence(std::string(1, kEsc) + b.bytes, ExtendedKey(b.scan));
}

void KeyDecoder::AddSequence(std::string_view bytes, std::string key) {
  if (bytes.size() < 2 || bytes[0] != kEsc) return;
  for (auto& s : sequences_)
    if (s.first == bytes) return;  // the first entry for a sequence stands
  sequences_.emplace_back(std::string(bytes), std::move(key));
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteAt_ = nowMs;
  if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 4096);
}

bool KeyDecoder::IsPrefixOfSequence(std::string_view bytes) const {
  for (const auto& s : sequences_)
    if (s.first.size() > bytes.size() && std::string_view(s.first).substr(0, bytes.size()) == bytes)
      return true;
  return false;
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
      const std::pair<std::string, std::string>* best = nullptr;
      for (const auto& s : sequences_)
        if (pending_.compare(0, s.first.size(), s.first) == 0 &&
            (!best || s.first.size() > best->first.size()))
          best = &s;
      if (best && !IsPrefixOfSequence(pending_.substr(0, best->first.size()))) {
        std::string key = best->second;
        pending_.erase(0, best->first.size());
        return key;
      }
      if (!paused && (best || IsPrefixOfSequence(pending_) || pending_.size() == 1 ||
                      (UnknownSequenceLength(pending_) == 0 &&
                       (pending_[1] == '[' || pending_[1] == 'O'))))
        return {};  // wait for the rest of the sequence
      if (best) {
        std::string key = best->second;
        pending_.erase(0, best->first.size());
        return key;
      }
      if (size_t n = UnknownSequenceLength(pending_)) {  // a key the door has no use for
        pending_.erase(0, n);
        continue;
      }
      pending_.erase(0, 1);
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
    // UTF-8 text, shown in code page 437; an 8-bit byte that is no UTF-8.
    const int len = Utf8Length(b);
    if (len > 0) {
      bool valid = true;
      uint32_t cp = b & (0x7F >> len);
      int have = 1;
      for (; have < len && have < static_cast<int>(pending_.size()); ++have) {
        auto c = static_cast<uint8_t>(pending_[have]);
        if ((c & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
      if (valid && have < len && !paused) return {};  // the rest is still coming
      if (valid && have == len) {
        pending_.erase(0, len);
        int ch = Cp437FromUnicode(cp);
        if (ch > 0) return std::string(1, static_cast<char>(ch));
        continue;
      }
    }
    pending_.erase(0, 1);
    int ch = Cp437FromUnicode(b);  // Latin-1
    if (ch > 0) return std::string(1, static_cast<char>(ch));
  }
  return {};
}

}  // namespace lintel
