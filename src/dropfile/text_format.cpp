#include "dropfile/text_format.h"

#include <algorithm>
#include <cstdio>

#include "dropfile/dropfile.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel::textfile {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DecimalText ScanDecimal(std::string_view text, std::string_view blanks) {
  DecimalText n;
  size_t i = 0;
  while (i < text.size() && blanks.find(text[i]) != std::string_view::npos) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  const size_t whole = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  n.whole = text.substr(whole, i - whole);
  if (i < text.size() && text[i] == '.') {
    const size_t fraction = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    n.fraction = text.substr(fraction, i - fraction);
  }
  return n;
}

namespace {

// The magnitude stops at 2^63, which is enough for both ends of 64 bits.
constexpr uint64_t kLimit = uint64_t{1} << 63;

uint64_t Magnitude(std::string_view digits) {
  uint64_t magnitude = 0;
  for (char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
  }
  return magnitude;
}

int64_t Signed(uint64_t magnitude, bool negative) {
  if (negative) return magnitude >= kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return magnitude >= kLimit ? INT64_MAX : static_cast<int64_t>(magnitude);
}

}  // namespace

int64_t WholeValue(std::string_view text) {
  const DecimalText n = ScanDecimal(text);
  return Signed(Magnitude(n.whole), n.negative);
}

int64_t DecimalValue(std::string_view text) {
  const DecimalText n = ScanDecimal(text);
  uint64_t magnitude = Magnitude(n.whole);
  if (!n.fraction.empty() && n.fraction.front() >= '5' && magnitude < kLimit) ++magnitude;
  return Signed(magnitude, n.negative);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

std::string Decimal(int64_t v) { return std::to_string(v); }

std::string_view TrimView(std::string_view text, std::string_view blanks) {
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += '^';
      out += static_cast<char>(u ^ 0x40);  // 0 -> @, 27 -> [, 127 -> ?
    } else {
      out += c;
    }
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string_view Mid(std::string_view text, size_t from, size_t n) {
  if (from < 1 || from > text.size()) return {};
  return text.substr(from - 1, n);
}

int64_t PortValue(std::string_view portText) {
  std::string_view t = TrimView(portText);
  bool digitsOnly = !t.empty();
  for (char c : t) digitsOnly = digitsOnly && IsDigit(c);
  return DecimalValue(digitsOnly ? t : Mid(portText, 4));
}

int16_t TimeToMinutes(std::string_view hhmm) {
  std::string_view time = TrimView(hhmm);
  bool am = false, pm = false;
  if (time.size() >= 2) {
    std::string suffix = Upper(Right(time, 2));
    am = suffix == "AM";
    pm = suffix == "PM";
    if (am || pm) time = TrimView(time.substr(0, time.size() - 2));
  }
  int64_t hours = DecimalValue(Left(time, 2));
  int64_t minutes = DecimalValue(Right(time, 2));
  if (pm && hours >= 1 && hours < 12) hours += 12;
  if (am && hours == 12) hours = 0;
  return Saturate<int16_t>(hours * 60 + minutes);
}

void LoginNow(DoorSession& s, const DateTime& now) {
  s.loginTime = HourMinuteText(now);
  s.loginMinute = Saturate<int16_t>(MinuteOfDay(now));
}

std::string DateWithHyphens(const DateTime& now) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", now.month % 100, now.day % 100,
                now.year % 100);
  return text;
}

void ReadUserRecord(DoorSession& s, std::string_view text) {
  ReadNumber<&DoorSession::userRecord>(s, text);
  s.isSysop = DecimalValue(text) == 1;
}

void ReadLoginTimeFirstFive(DoorSession& s, std::string_view text) {
  s.loginTime = Trim(Left(text, 5));
  s.loginMinute = TimeToMinutes(s.loginTime);
}

std::string ZeroWhenLocal(std::string_view speed) {
  return speed == "LOCAL" ? std::string("0") : std::string(speed);
}

bool SplitAtFirstBlank(std::string_view text, std::string& before, std::string* after) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  before = std::string(text.substr(0, blank));
  if (after) *after = std::string(text.substr(blank + 1));
  return true;
}

void ReadMinutesLeft(DoorSession& s, std::string_view text) {
  s.minutesLeftAtEntry =
      HoldsNumber(text) ? Saturate<int16_t>(DecimalValue(text)) : kLocalMinutesLeft;
}

bool HoldsNumber(std::string_view text) { return !ScanDecimal(text).whole.empty(); }

namespace {

// The text a row writes now, or the line as read when the session did not
// change what the line says.
std::string LineBack(const DoorSession& s, const LineRule& rule, size_t i) {
  const std::string asRead = i < s.kept.lines.size() ? s.kept.lines[i] : std::string();
  const bool read = i < s.kept.written.size();
  if (read && rule.clock && !HoldsNumber(asRead)) return asRead;
  std::string text = rule.write(s, asRead);
  if (read && text == s.kept.written[i]) return asRead;
  return text;
}

}  // namespace

void ReadTextFormat(Platform& platform, DoorSession& s, const TextFormat& format,
                    std::string_view path) {
  // One opening both checks the drop file and reads it.
  std::string bytes;
  {
    const std::unique_ptr<TextReader> reader =
        OpenDropFile(platform, path, KindRow(format.kind)->readLocation);
    for (std::string_view piece = reader->NextBlock(); !piece.empty(); piece = reader->NextBlock())
      bytes += piece;
  }
  std::vector<std::string> lines, extra, ends;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    size_t next = end;
    if (next < bytes.size()) next += bytes.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    ends.push_back(bytes.substr(end, next - end));
    (lines.size() < format.lines.size() ? lines : extra).push_back(std::move(line));
    at = next;
  }
  s.kept.linesInFile = ends.size();
  lines.resize(format.lines.size());
  s.kept.lines = std::move(lines);
  s.kept.extraLines = std::move(extra);
  s.kept.lineEnds = std::move(ends);
  s.kept.written.clear();
  for (const LineRule& rule : format.lines) {
    if (!rule.read) continue;
    std::string_view asRead = s.kept.lines[static_cast<size_t>(rule.line - 1)];
    rule.read(s, format.trimLines || rule.trim ? TrimView(asRead) : asRead);
  }
  if (format.settle) format.settle(platform, s);
  // What the writer would write at the door's start, the clock's lines
  // with the time as it stands at entry.
  DoorSession atEntry = s;
  RefreshTime(atEntry, platform.Now());
  std::vector<std::string> written;
  written.reserve(format.lines.size());
  for (size_t i = 0; i < format.lines.size(); ++i)
    written.push_back(format.lines[i].write(atEntry, s.kept.lines[i]));
  s.kept.written = std::move(written);
}

void WriteTextFormat(Platform& platform, const DoorSession& s, const TextFormat& format,
                     std::string_view path) {
  const size_t known = format.lines.size();
  // A session no reader filled (there is nothing as read to keep) gets the
  // whole layout.
  const bool read = s.kept.written.size() == known;
  std::vector<std::string> back;
  back.reserve(known);
  size_t count = read ? s.kept.linesInFile : known;
  for (size_t i = 0; i < known; ++i) {
    back.push_back(LineBack(s, format.lines[i], i));
    // A line the file did not have is added only to carry a change.
    if (i >= count && !back[i].empty()) count = i + 1;
  }
  // Lines added after the file's own take the file's line end.
  std::string_view newEnd = "\r\n";
  for (const std::string& end : s.kept.lineEnds) {
    if (!end.empty()) {
      newEnd = end;
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i < known) {
      out += back[i];
    } else if (i - known < s.kept.extraLines.size()) {
      out += s.kept.extraLines[i - known];
    }
    const bool own = i < s.kept.lineEnds.size() && !s.kept.lineEnds[i].empty();
    if (own) {
      out += s.kept.lineEnds[i];
    } else if (i + 1 < count || i >= s.kept.linesInFile) {
      out += newEnd;  // the file's last line had no end, and one follows now
    }
  }
  // Whole or not at all, but not flushed: the BBS reads the drop file once
  // the door has ended, on the same boot.
  ReplaceFileBytes(platform, path, out, KindRow(format.kind)->writeLocation, false);
}

}  // namespace lintel::textfile
