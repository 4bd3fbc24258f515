#include "text/control_sequence.h"

#include <algorithm>
#include <charconv>

namespace lintel {
namespace {

constexpr uint8_t kEsc = 0x1B;

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsCsiFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

void Keep(std::string& into, uint8_t b, size_t most) {
  if (into.size() < most) into += static_cast<char>(b);
}

// Parameter i of the parameter bytes, as written.
std::string_view Part(std::string_view params, size_t i) {
  size_t start = 0;
  for (; i > 0; --i) {
    size_t semi = params.find(';', start);
    if (semi == std::string_view::npos) return {};
    start = semi + 1;
  }
  size_t end = params.find(';', start);
  return params.substr(start, (end == std::string_view::npos ? params.size() : end) - start);
}

}  // namespace

bool ControlSequence::Private() const {
  return !params.empty() && params[0] >= '<' && params[0] <= '?';
}

size_t ControlSequence::Count() const {
  return static_cast<size_t>(std::count(params.begin(), params.end(), ';')) + 1;
}

int ControlSequence::Number(size_t i) const {
  if (i >= Count()) return -1;
  std::string_view part = Part(params, i);
  if (part.empty()) return -1;
  int value = 0;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || p != part.data() + part.size()) return 0;
  return std::min(value, 9999);
}

int ControlSequence::Param(size_t i, int dflt) const {
  int v = Number(i);
  return v > 0 ? v : dflt;
}

SequenceTokenizer::Step SequenceTokenizer::Start() {
  state_ = State::kEscape;
  seq_.kind = ControlSequence::Kind::kEscape;
  seq_.params.clear();
  seq_.intermediates.clear();
  seq_.final = 0;
  return Step::kPartial;
}

SequenceTokenizer::Step SequenceTokenizer::Feed(uint8_t b) {
  if (state_ == State::kGround) return b == kEsc ? Start() : Step::kText;
  if (b == kEsc) return Start();  // a new sequence cuts the one under way
  if (b < 0x20) return Step::kControl;
  if (b == 0x7F) return Step::kPartial;  // DEL inside a sequence is ignored
  if (b > 0x7F) {
    state_ = State::kGround;
    return Step::kAbandoned;
  }
  auto complete = [&](char final) {
    seq_.final = final;
    state_ = State::kGround;
    return Step::kSequence;
  };
  // An intermediate byte of an escape sequence or of a control sequence.
  auto intermediate = [&](State in) {
    Keep(seq_.intermediates, b, ControlSequence::kMaxIntermediates);
    state_ = in;
    return Step::kPartial;
  };
  switch (state_) {
    case State::kEscape:
      if (b == '[') {
        seq_.kind = ControlSequence::Kind::kCsi;
        state_ = State::kCsiParam;
        return Step::kPartial;
      }
      if (b == 'N' || b == 'O') {
        seq_.kind = ControlSequence::Kind::kSingleShift;
        seq_.intermediates = static_cast<char>(b);
        state_ = State::kShift;
        return Step::kPartial;
      }
      [[fallthrough]];
    case State::kEscapeIntermediate:
      if (IsIntermediate(b)) return intermediate(State::kEscapeIntermediate);
      return complete(static_cast<char>(b));  // 0x30..0x7E
    case State::kShift:
      return complete(static_cast<char>(b));
    case State::kCsiParam:
      if (IsParameter(b)) {
        Keep(seq_.params, b, ControlSequence::kMaxParams);
        return Step::kPartial;
      }
      [[fallthrough]];
    case State::kCsiIntermediate:
      if (IsIntermediate(b)) return intermediate(State::kCsiIntermediate);
      if (IsCsiFinal(b)) return complete(static_cast<char>(b));
      state_ = State::kCsiIgnore;  // a parameter byte after an intermediate
      return Step::kPartial;
    case State::kCsiIgnore:
      if (IsCsiFinal(b)) return complete(0);
      return Step::kPartial;
    case State::kGround:
      break;
  }
  return Step::kText;
}

ScannedSequence ScanSequence(std::string_view bytes) {
  ScannedSequence out;
  SequenceTokenizer t;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (i > 0 && b == kEsc) {
      out.status = ScannedSequence::Status::kBroken;
      out.length = i;
      return out;
    }
    switch (t.Feed(b)) {
      case SequenceTokenizer::Step::kSequence:
        out.status = ScannedSequence::Status::kComplete;
        out.length = i + 1;
        out.sequence = t.Sequence();
        return out;
      case SequenceTokenizer::Step::kControl:
      case SequenceTokenizer::Step::kAbandoned:
      case SequenceTokenizer::Step::kText:
        out.status = ScannedSequence::Status::kBroken;
        out.length = i;
        return out;
      case SequenceTokenizer::Step::kPartial:
        break;
    }
  }
  out.length = bytes.size();
  return out;
}

}  // namespace lintel
