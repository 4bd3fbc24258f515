#include "dropfile/text_format.h"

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

void ReadTextFormat(Platform& platform, DoorSession& s, const TextFormat& format,
                    std::string_view path) {
  CheckDropFile(platform, path, format.location);
  std::vector<std::string> lines, extra;
  {
    TextReader reader(platform, path, format.location);
    while (auto line = reader.Next()) {
      if (lines.size() < format.lines.size())
        lines.push_back(std::move(*line));
      else
        extra.push_back(std::move(*line));
    }
  }
  lines.resize(format.lines.size());
  s.kept.lines = std::move(lines);
  s.kept.extraLines = std::move(extra);
  for (const LineRule& rule : format.lines) {
    if (!rule.read) continue;
    std::string_view asRead = s.kept.lines[static_cast<size_t>(rule.line - 1)];
    rule.read(s, format.trimLines || rule.trim ? TrimView(asRead) : asRead);
  }
}

std::vector<std::string> FormatLines(const DoorSession& s, const TextFormat& format, size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count && i < format.lines.size(); ++i) {
    std::string_view asRead = i < s.kept.lines.size() ? std::string_view(s.kept.lines[i]) : "";
    out.push_back(format.lines[i].write(s, asRead));
  }
  return out;
}

bool HasLinesAfterTheLast(const DoorSession& s) {
  for (const auto& line : s.kept.extraLines)
    if (!TrimView(line).empty()) return true;
  return false;
}

bool WritesOptionalLine(const DoorSession& s, size_t line) {
  return HasLinesAfterTheLast(s) ||
         (line <= s.kept.lines.size() && !TrimView(s.kept.lines[line - 1]).empty());
}

void WriteTextFormat(Platform& platform, const DoorSession& s, const TextFormat& format,
                     std::vector<std::string> lines, std::string_view path) {
  if (lines.size() == format.lines.size())
    lines.insert(lines.end(), s.kept.extraLines.begin(), s.kept.extraLines.end());
  // Whole or not at all, but not flushed: the BBS reads the drop file once
  // the door has ended, on the same boot.
  ReplaceTextFile(platform, path, lines,
                  static_cast<int16_t>(format.location + loc::kWriterOffset), false);
}

}  // namespace lintel::textfile
