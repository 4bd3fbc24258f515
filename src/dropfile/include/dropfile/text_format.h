// What the text drop files share: the decimal reader, trimming, the port and
// time rules, and the line tables that each format's reader and writer run.
//
// A format is a table of lines. Each row names the line, what the reader
// does with it and what the writer puts there, so the whole mapping of a
// format reads top to bottom in one place. The reader keeps every line as
// read (and any lines after the last one the format knows, and each line's
// own end) in DoorSession::kept. A write-back touches only what the session
// changed: a line whose row writes what it would have written right after
// reading goes back byte for byte as read, with its own line end, and the
// file keeps its number of lines (a line the file did not have is added
// only to carry a change). A line that follows the clock (minutes left,
// minutes used) and held no number goes back as read.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dropfile/session.h"

namespace lintel {

class Platform;
struct DateTime;

namespace textfile {

// Blanks: spaces, as the BBS's files have them; the door's own configuration
// and lists take tabs for blanks too.
inline constexpr std::string_view kBlanks = " ";
inline constexpr std::string_view kBlanksAndTabs = " \t";

// --- Numbers -----------------------------------------------------------------

// The number at the start of a text, as the door's one decimal reader finds
// it: leading blanks skipped (spaces in the BBS's files; the door's own
// configuration and lists pass kBlanksAndTabs), an optional sign, digits,
// and after a point the digits of a fraction, up to the first other
// character. Views into the text; nothing is converted.
struct DecimalText {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
  bool HasDigits() const { return !whole.empty() || !fraction.empty(); }
};
DecimalText ScanDecimal(std::string_view text, std::string_view blanks = " ");

// The whole part's value with its sign (the fraction left out), saturating
// at the ends of 64 bits; 0 for no number.
int64_t WholeValue(std::string_view text);
// The drop files' numbers: the value rounded to the nearest integer (halves
// away from zero); 0 for no number; beyond 64 bits it saturates.
int64_t DecimalValue(std::string_view text);

// A value forced into a field's type: values outside its range become the
// nearest end of the range.
template <class T>
T Saturate(int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The year of a two-digit year: 00 to 69 are the 2000s, 70 to 99 the 1900s
// (anything else is taken as years after 1900).
constexpr int FullYear(int64_t yy) {
  return static_cast<int>(yy >= 0 && yy < 70 ? 2000 + yy : 1900 + yy);
}

// Addition that stops at the ends of 64 bits.
int64_t SaturatingAdd(int64_t a, int64_t b);

// Decimal digits with a minus sign when negative, no blanks.
std::string Decimal(int64_t v);

// A number field written back: the value the BBS wrote when the field still
// holds it (also when the field was too small for it), else the field.
template <class T>
std::string NumberBack(T field, std::string_view asRead) {
  int64_t read = DecimalValue(asRead);
  return Decimal(Saturate<T>(read) == field ? read : static_cast<int64_t>(field));
}

// --- Texts -------------------------------------------------------------------

// Without the blanks around it.
std::string_view TrimView(std::string_view text, std::string_view blanks = kBlanks);
inline std::string Trim(std::string_view text, std::string_view blanks = kBlanks) {
  return std::string(TrimView(text, blanks));
}
// ASCII letters upper-cased; every other byte as it is.
std::string Upper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// A text from outside (a drop file's name, a program's output) as it may go
// into a file or onto a screen the door writes: every control byte (below
// 32, and 127) becomes its visible caret form ("^[" for ESC, "^M^J" for CR
// LF, "^@" for NUL, "^?" for DEL), so it can neither start a new line nor
// send a control sequence; code-page 437 letters (128 to 255) stay.
std::string Printable(std::string_view text);
// The first n bytes (all of a shorter text), as BASIC's LEFT$.
inline std::string_view Left(std::string_view text, size_t n) { return text.substr(0, n); }
// The last n bytes (all of a shorter text), as BASIC's RIGHT$.
inline std::string_view Right(std::string_view text, size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}
// Bytes from 1-based position `from`, at most n of them, as BASIC's MID$.
std::string_view Mid(std::string_view text, size_t from, size_t n = std::string_view::npos);

// --- Shared conversions --------------------------------------------------------

// The port text's number: the value of the text after its first three
// characters ("COM2:" gives 2), or the text itself when it is only digits
// (WWIV writes the bare port number: "1" is COM1).
int64_t PortValue(std::string_view portText);
// The port rule: 1 to 15 is a port, anything else no port (0).
inline int16_t PortInRange(int64_t port) {
  return port >= 1 && port <= 15 ? static_cast<int16_t>(port) : 0;
}
// Minutes since midnight of a time text hh:mm: the first two characters
// times 60 plus the last two. A 12-hour time ("02:30pm", "2:30 PM") counts
// from noon for PM and from midnight for 12 AM.
int16_t TimeToMinutes(std::string_view hhmm);
// A session without a log-on time in its file logged on now.
void LoginNow(DoorSession& s, const DateTime& now);
// Today as mm-dd-yy.
std::string DateWithHyphens(const DateTime& now);
// The text before the first blank, and whether there was a blank.
bool SplitAtFirstBlank(std::string_view text, std::string& before, std::string* after = nullptr);

// --- Line tables -----------------------------------------------------------------

// Reads one line into the session; text is the line, trimmed where the
// format trims it.
using LineReader = void (*)(DoorSession& s, std::string_view text);
// The text of one line for the writer; asRead is the line as the reader
// found it (empty for a line the file did not have).
using LineWriter = std::string (*)(const DoorSession& s, std::string_view asRead);

struct LineRule {
  int line;           // 1-based
  LineReader read;    // nullptr: the line is only kept
  LineWriter write;
  bool trim = false;  // trimmed even in a format that keeps its lines as read
  // The line follows the session's clock: it goes back as read when it
  // held no number (it may then even be missing), whatever the time.
  bool clock = false;
};

struct TextFormat {
  DropFileKind kind;  // its row of the kinds table gives the locations
  bool trimLines;     // the reader removes the blanks around every line
  std::span<const LineRule> lines;
  // What the reader does once every row has read its line; nullptr: nothing.
  void (*settle)(Platform& platform, DoorSession& s) = nullptr;
};

// True when the rows are lines 1, 2, 3 ... in order (checked at compile time).
constexpr bool NumberedInOrder(std::span<const LineRule> rules) {
  for (size_t i = 0; i < rules.size(); ++i)
    if (rules[i].line != static_cast<int>(i + 1)) return false;
  return true;
}

// Runs the drop-file check on path, reads the format's lines (missing ones
// empty), the lines after them and every line's end into s.kept, applies the
// rows in line order, then the format's settle step, and notes what the
// writer would write now.
void ReadTextFormat(Platform& platform, DoorSession& s, const TextFormat& format,
                    std::string_view path);
// Replaces path with the file as read, each line the session changed in
// its place (see above); lines after the format's last go back unchanged.
void WriteTextFormat(Platform& platform, const DoorSession& s, const TextFormat& format,
                     std::string_view path);
// Whether a line holds a number: after blanks and a sign, a digit.
bool HoldsNumber(std::string_view text);

// --- Row builders ------------------------------------------------------------------

template <auto Field>
void ReadText(DoorSession& s, std::string_view text) {
  s.*Field = std::string(text);
}
template <auto Field>
std::string WriteText(const DoorSession& s, std::string_view) {
  return s.*Field;
}
template <auto Field>
void ReadNumber(DoorSession& s, std::string_view text) {
  using T = std::remove_cvref_t<decltype(s.*Field)>;
  s.*Field = Saturate<T>(DecimalValue(text));
}
template <auto Field>
std::string WriteNumber(const DoorSession& s, std::string_view asRead) {
  return NumberBack(s.*Field, asRead);
}
template <auto Field>
void ReadYes(DoorSession& s, std::string_view text) {
  s.*Field = text == "Y";
}
template <auto Field>
std::string WriteYesNo(const DoorSession& s, std::string_view) {
  return s.*Field ? "Y" : "N";
}
inline std::string WriteAsRead(const DoorSession&, std::string_view asRead) {
  return std::string(asRead);
}
inline std::string WriteKeptNumber(const DoorSession&, std::string_view asRead) {
  return Decimal(DecimalValue(asRead));
}
inline std::string WriteMinutesLeft(const DoorSession& s, std::string_view) {
  return Decimal(s.minutesLeft);
}

// A text field, read and written as it is.
template <auto Field>
constexpr LineRule Text(int line) {
  return {line, &ReadText<Field>, &WriteText<Field>};
}
// A number field in decimal.
template <auto Field>
constexpr LineRule Number(int line) {
  return {line, &ReadNumber<Field>, &WriteNumber<Field>};
}
// A flag that is true for "Y", written "Y" or "N".
template <auto Field>
constexpr LineRule YesNo(int line) {
  return {line, &ReadYes<Field>, &WriteYesNo<Field>};
}
// A line the door does not interpret: written back as read.
constexpr LineRule Kept(int line) { return {line, nullptr, &WriteAsRead}; }
// A number the door does not interpret: written back as its value.
constexpr LineRule KeptNumber(int line) { return {line, nullptr, &WriteKeptNumber}; }
// The caller's record number in the BBS user file; record 1 is the sysop.
void ReadUserRecord(DoorSession& s, std::string_view text);
constexpr LineRule UserRecord(int line) {
  return {line, &ReadUserRecord, &WriteNumber<&DoorSession::userRecord>};
}
// A speed where "0" stands for a local session.
std::string ZeroWhenLocal(std::string_view speed);
// The minutes left at entry (a local session's when the line holds no
// number), written back as the minutes left now.
void ReadMinutesLeft(DoorSession& s, std::string_view text);
constexpr LineRule MinutesLeft(int line) {
  return {line, &ReadMinutesLeft, &WriteMinutesLeft, false, true};
}
// A line that follows the clock.
constexpr LineRule Clock(LineRule rule) {
  rule.clock = true;
  return rule;
}
// A line that begins with the log-on time hh:mm (more may follow): the
// first five characters give loginTime and loginMinute; the line goes back
// as read.
void ReadLoginTimeFirstFive(DoorSession& s, std::string_view text);
constexpr LineRule LoginTimeFirstFive(int line) {
  return {line, &ReadLoginTimeFirstFive, &WriteAsRead};
}

}  // namespace textfile
}  // namespace lintel
