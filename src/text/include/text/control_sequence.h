// ECMA-48 control sequences and escape sequences, one byte at a time.
//
// A control sequence is ESC [, parameter bytes 0x30-0x3F, intermediate bytes
// 0x20-0x2F and one final byte 0x40-0x7E; an escape sequence is ESC,
// intermediates and a final byte 0x30-0x7E. The single shifts ESC N and
// ESC O take the one character after them as their final byte (the keypad
// and function keys of a terminal in application mode arrive that way).
// Every consumer of escape sequences (the local screen's ANSI writer, the
// sysop's key decoder, the tests' terminal helpers) reads them through this
// one tokenizer, so a sequence is the same length for all of them and one
// that a consumer does not know is consumed whole and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lintel {

struct ControlSequence {
  enum class Kind {
    kCsi,          // ESC [ parameters intermediates final
    kEscape,       // ESC intermediates final
    kSingleShift,  // ESC N or ESC O and one character (in final)
  };
  Kind kind = Kind::kEscape;
  std::string params;         // the parameter bytes as sent (at most kMaxParams kept)
  std::string intermediates;  // the intermediate bytes (at most kMaxIntermediates kept)
  char final = 0;  // 0: a malformed sequence (a parameter byte after an intermediate), consumed whole

  static constexpr size_t kMaxParams = 64;
  static constexpr size_t kMaxIntermediates = 4;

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
    kText,      // the byte is no part of a sequence: the consumer shows or runs it
    kPartial,   // the byte belongs to a sequence that is not complete yet
    kSequence,  // the byte completed a sequence: see Sequence()
    kControl,   // a C0 control inside a sequence: the consumer runs it, the sequence goes on
    kAbandoned, // the byte cannot continue the sequence: the sequence is dropped, and the
                // byte is text (the consumer shows or runs it as for kText)
  };

  Step Feed(uint8_t byte);
  // The sequence that the last kSequence step completed.
  const ControlSequence& Sequence() const { return seq_; }

 private:
  Step Start();
  enum class State {
    kGround, kEscape, kEscapeIntermediate, kShift, kCsiParam, kCsiIntermediate, kCsiIgnore
  };
  State state_ = State::kGround;
  ControlSequence seq_;
};

// The sequence at the start of bytes (which start with ESC), read as a
// whole: complete, its length that of the sequence; broken, its length where
// a byte that cannot continue it (or a control) stands, the sequence ending
// before that byte; or incomplete, when bytes end inside it.
struct ScannedSequence {
  enum class Status { kIncomplete, kComplete, kBroken } status = Status::kIncomplete;
  size_t length = 0;
  ControlSequence sequence;
};
ScannedSequence ScanSequence(std::string_view bytes);

}  // namespace lintel
