#include "text/control_sequence.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace lintel {
namespace {

constexpr uint8_t kBel = 0x07, kCan = 0x18, kSub = 0x1A, kEsc = 0x1B, kDel = 0x7F;

bool IsControl(uint8_t b) { return b < 0x20; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }  // of a CSI and a DCS header
bool IsEightBit(uint8_t b) { return b > kDel; }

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

void SequenceTokenizer::Collect(uint8_t b) {
  Keep(seq_.intermediates, b, ControlSequence::kMaxIntermediates);
}

void SequenceTokenizer::Param(uint8_t b) { Keep(seq_.params, b, ControlSequence::kMaxParams); }

void SequenceTokenizer::Put(uint8_t b) { Keep(seq_.data, b, ControlSequence::kMaxData); }

SequenceTokenizer::Step SequenceTokenizer::Enter(State s) {
  state_ = s;
  return Step::kConsumed;
}

SequenceTokenizer::Step SequenceTokenizer::EnterString(ControlSequence::Kind kind) {
  seq_.kind = kind;
  return Enter(kind == ControlSequence::Kind::kOsc ? State::kOscString : State::kSosPmApcString);
}

SequenceTokenizer::Step SequenceTokenizer::Dispatch(char final) {
  seq_.final = final;
  state_ = State::kGround;
  return Step::kDispatch;
}

SequenceTokenizer::Step SequenceTokenizer::Feed(uint8_t b) {
  if (clear_) {
    seq_ = ControlSequence{};
    clear_ = false;
  }
  if (b == kCan || b == kSub) {
    const bool underWay = state_ != State::kGround;
    state_ = State::kGround;
    return underWay ? Step::kCancel : Step::kExecute;
  }
  if (b == kEsc) {
    // The ESC of an ST ends a string; any ESC cuts a sequence under way.
    const bool endsString = state_ == State::kOscString || state_ == State::kDcsPassthrough ||
                            state_ == State::kSosPmApcString;
    state_ = State::kEscape;
    clear_ = true;
    return endsString ? Step::kDispatch : Step::kConsumed;
  }
  if (state_ >= State::kEscape && state_ <= State::kCsiIgnore) {
    // Inside an escape or control sequence a control is run, DEL ignored,
    // and a byte above 127, a character, cannot belong: it drops the
    // sequence and is shown.
    if (IsControl(b)) return Step::kExecute;
    if (b == kDel) return Step::kConsumed;
    if (IsEightBit(b)) {
      state_ = State::kGround;
      return Step::kPrint;
    }
  }
  switch (state_) {
    case State::kGround:
      return IsControl(b) ? Step::kExecute : Step::kPrint;
    case State::kEscape:
    case State::kEscapeIntermediate:
      return Escape(b);
    case State::kCsiEntry:
    case State::kCsiParam:
    case State::kCsiIntermediate:
    case State::kCsiIgnore:
      return Csi(b);
    case State::kDcsEntry:
    case State::kDcsParam:
    case State::kDcsIntermediate:
    case State::kDcsIgnore:
      return Dcs(b);
    case State::kOscString:
    case State::kDcsPassthrough:
    case State::kSosPmApcString:
      return String(b);
  }
  return Step::kPrint;
}

SequenceTokenizer::Step SequenceTokenizer::Escape(uint8_t b) {
  if (IsIntermediate(b)) {
    Collect(b);
    return Enter(State::kEscapeIntermediate);
  }
  if (state_ == State::kEscape) {
    switch (b) {
      case '[':
        seq_.kind = ControlSequence::Kind::kCsi;
        return Enter(State::kCsiEntry);
      case 'P':
        seq_.kind = ControlSequence::Kind::kDcs;
        return Enter(State::kDcsEntry);
      case ']': return EnterString(ControlSequence::Kind::kOsc);
      case 'X': return EnterString(ControlSequence::Kind::kSos);
      case '^': return EnterString(ControlSequence::Kind::kPm);
      case '_': return EnterString(ControlSequence::Kind::kApc);
      default: break;
    }
  }
  seq_.kind = ControlSequence::Kind::kEscape;
  return Dispatch(static_cast<char>(b));
}

// CSI entry, param, intermediate and ignore.
SequenceTokenizer::Step SequenceTokenizer::Csi(uint8_t b) {
  if (IsFinal(b)) {
    if (state_ == State::kCsiIgnore) return Enter(State::kGround);
    return Dispatch(static_cast<char>(b));
  }
  if (state_ == State::kCsiIgnore) return Step::kConsumed;
  return Header(b, {State::kCsiParam, State::kCsiIntermediate, State::kCsiIgnore});
}

// A byte 0x20-0x3F of a CSI's or a DCS's header. Intermediates are kept;
// digits and ';' are parameters, one of < = > ? only as the first (a
// private marker); ':' and a parameter after an intermediate make the
// sequence one to ignore.
SequenceTokenizer::Step SequenceTokenizer::Header(uint8_t b, const HeaderStates& to) {
  if (IsIntermediate(b)) {
    Collect(b);
    return Enter(to.intermediate);
  }
  if (state_ == to.intermediate || b == ':' || (b >= '<' && state_ == to.param))
    return Enter(to.ignore);
  Param(b);
  return Enter(to.param);
}

// DCS entry, param, intermediate and ignore: the header up to the final
// byte, after which the string's bytes pass through.
SequenceTokenizer::Step SequenceTokenizer::Dcs(uint8_t b) {
  if (IsControl(b) || b == kDel || state_ == State::kDcsIgnore) return Step::kConsumed;
  if (IsEightBit(b)) return Enter(State::kDcsIgnore);
  if (IsFinal(b)) {
    seq_.final = static_cast<char>(b);
    return Enter(State::kDcsPassthrough);
  }
  return Header(b, {State::kDcsParam, State::kDcsIntermediate, State::kDcsIgnore});
}

// OSC, DCS passthrough, SOS, PM and APC: everything up to the end is the
// string's (a DCS's controls too, its payload being the device's), and no
// byte of it is ever text.
SequenceTokenizer::Step SequenceTokenizer::String(uint8_t b) {
  if (state_ == State::kOscString && b == kBel) return Dispatch(0);
  if (b == kDel || (IsControl(b) && state_ != State::kDcsPassthrough)) return Step::kConsumed;
  Put(b);
  return Step::kConsumed;
}

}  // namespace lintel
