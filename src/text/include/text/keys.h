// The sysop's keys: raw bytes from the sysop's terminal decoded into the
// key codes of the door (KeyCode texts): characters as themselves, Enter 13,
// Backspace 8 (DEL 127 too), Escape 27, and the extended keys as a zero byte
// and the PC scan code. Key sequences are read by the kit's control-sequence
// parser (text/control_sequence.h), typed characters by its UTF-8 decoder
// (text/utf8.h). A lone ESC is told from the start of a key sequence by a
// short pause; the decoder does no I/O and takes the time as an argument,
// so each case can be tested to the millisecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lintel {

// PC scan codes of the extended keys.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
inline constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52, kDelete = 0x53;
inline constexpr uint8_t kAltX = 0x2D, kAltN = 0x31;
}  // namespace scan

// The key codes of KeyCode: a character is its own code, an extended key
// its scan code times 256.
constexpr int16_t ExtendedKeyCode(uint8_t scanCode) { return static_cast<int16_t>(scanCode << 8); }
inline constexpr int16_t kEscapeKeyCode = 0x1B;

// An extended key's text: a zero byte and the scan code.
std::string ExtendedKey(uint8_t scanCode);

// Turns a terminal's bytes into keys. The built-in table for xterm-like
// terminals and the Linux console is always known, read where it stands
// rather than copied into each decoder; sequences from terminfo are added.
class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a key sequence.
  static constexpr int64_t kEscapePauseMs = 50;

  // One more key sequence (from terminfo). It is taken when the parser
  // reads it as one key sequence, whole (see keys.cpp), since the decoder
  // could not tell where any other ends; the first entry for a sequence
  // stands, a built-in one before any added. Returns whether the sequence
  // is known now.
  bool AddSequence(std::string_view bytes, std::string key);

  // Bytes read from the terminal at time nowMs (any monotonic clock).
  void Feed(std::string_view bytes, int64_t nowMs);
  // The next complete key, or "" when none is complete at nowMs.
  std::string Next(int64_t nowMs);
  // Milliseconds until a held partial sequence is settled by the pause
  // (0 when it is settled now), -1 when nothing is held.
  int64_t MsUntilSettled(int64_t nowMs) const;
  void Clear() { pending_.clear(); }

 private:
  // The key of a whole sequence: a built-in one first, then one added.
  std::optional<std::string> KeyOf(std::string_view sequence) const;

  std::vector<std::pair<std::string, std::string>> sequences_;
  std::string pending_;
  int64_t lastByteAt_ = 0;
};

}  // namespace lintel
