// The control-sequence parser: bytes in, one step a byte, with the states of
// the DEC/ECMA-48 parser for 7-bit input as Paul Williams drew them ("A
// parser for DEC's ANSI-compatible video terminals",
// https://vt100.net/emu/dec_ansi_parser): ground, escape, escape
// intermediate, CSI entry, param, intermediate and ignore, OSC string, DCS
// entry, param, intermediate, passthrough and ignore, and the SOS/PM/APC
// string.
//
// How the door reads that diagram, and what it adds:
// - Bytes above 127 are code-page 437 characters, the door's screens being
//   drawn in it, never C1 controls: in ground they are text; inside an escape
//   or control sequence they cannot belong, so the sequence is dropped and
//   the byte is text; inside a string they are part of it, and in a DCS's
//   header they make the DCS one that is ignored up to its end.
// - BEL ends an OSC string as ST does (xterm's convention, which title
//   strings use); the other strings end only at ST, ESC \.
// - A string ends at the ESC of its ST; the backslash that follows is then
//   an escape sequence of its own (ST), which consumers ignore. An ESC that
//   no backslash follows ends the string and starts a new sequence.
// - CAN or SUB inside a sequence or string drops it (a step of its own, so
//   that a consumer does not run them as controls); in ground they are
//   controls like any other.
// - The diagram's actions map to steps: print to kPrint, execute to
//   kExecute, esc_dispatch, csi_dispatch, osc_end and unhook to kDispatch
//   (the whole string in one token, its bytes kept up to a limit, those of
//   SOS, PM and APC too, which the diagram throws away); collect, param,
//   put, ignore and the moves between states to kConsumed.
//
// Every reader of escape sequences (the local screen's ANSI writer, the
// sysop's key decoder, the tests' model of a caller's terminal) reads them
// through this one parser, so a sequence is the same length for all of them
// and one that a consumer does not know is consumed whole and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lintel {

// A complete escape sequence, control sequence or string.
struct ControlSequence {
  enum class Kind {
    kEscape,  // ESC intermediates final (0x30-0x7E)
    kCsi,     // ESC [ parameters intermediates final (0x40-0x7E)
    kOsc,     // ESC ] string, ended by BEL or ST
    kDcs,     // ESC P parameters intermediates final string, ended by ST
    kSos,     // ESC X string, ended by ST
    kPm,      // ESC ^ string, ended by ST
    kApc,     // ESC _ string, ended by ST
  };
  Kind kind = Kind::kEscape;
  std::string params;         // CSI, DCS: the parameter bytes as sent, a private marker first
  std::string intermediates;  // the intermediate bytes 0x20-0x2F
  char final = 0;             // escape, CSI, DCS: the final byte
  std::string data;           // the strings: their bytes, terminator left out

  static constexpr size_t kMaxParams = 64;
  static constexpr size_t kMaxIntermediates = 4;
  static constexpr size_t kMaxData = 256;  // a longer string goes on, its bytes past this not kept

  // A private sequence: its parameters start with one of < = > ?.
  bool Private() const;
  // How many numeric parameters the sequence holds (at least one: ESC [ m
  // has one left-out parameter).
  size_t Count() const;
  // Parameter i (from 0) as a number, capped at 9999; -1 when it is left
  // out, 0 when it is no number.
  int Number(size_t i) const;
  // Parameter i, or dflt when it is left out or 0 (the rule of cursor moves).
  int Param(size_t i, int dflt) const;
};

class SequenceTokenizer {
 public:
  enum class Step {
    kPrint,     // a character to show (0x20 and above, DEL and bytes above 127 too)
    kExecute,   // a C0 control to run, in text or inside an escape or control sequence
    kConsumed,  // the byte belongs to a sequence or string, or was ignored
    kDispatch,  // the byte completed a sequence or string: see Sequence()
    kCancel,    // CAN or SUB dropped the sequence or string under way, itself with it
  };
  // In this order: the escape and control sequences' states, then the
  // strings' (DCS's header among them), which InString() takes as a range.
  enum class State {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kOscString,
    kDcsEntry,
    kDcsParam,
    kDcsIntermediate,
    kDcsPassthrough,
    kDcsIgnore,
    kSosPmApcString,
  };

  Step Feed(uint8_t byte);
  // The sequence that the last kDispatch step completed (until the next byte).
  const ControlSequence& Sequence() const { return seq_; }
  State state() const { return state_; }
  // In a string (OSC, DCS, SOS, PM, APC), where only its end is looked for.
  bool InString() const { return state_ >= State::kOscString; }

 private:
  Step Enter(State s);
  Step EnterString(ControlSequence::Kind kind);
  Step Dispatch(char final);
  Step Escape(uint8_t b);
  Step Csi(uint8_t b);
  Step Dcs(uint8_t b);
  struct HeaderStates {
    State param, intermediate, ignore;
  };
  Step Header(uint8_t b, const HeaderStates& to);
  Step String(uint8_t b);
  void Collect(uint8_t b);
  void Param(uint8_t b);
  void Put(uint8_t b);

  State state_ = State::kGround;
  ControlSequence seq_;
  bool clear_ = false;  // seq_ is cleared at the next byte (it still holds what was dispatched)
};

}  // namespace lintel
