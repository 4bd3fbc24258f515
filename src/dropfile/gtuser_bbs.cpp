// GTUSER.BBS, the GT Power drop file: one line of blank-separated fields.
// The port and node come from the door's configuration file; nothing is
// written back.
#include <algorithm>
#include <array>

#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel {
namespace {

using namespace textfile;

// The security code of the line's first character; the codes run backwards
// through the lower-case letters, the capitals and the digits.
int32_t SecurityOfCode(char c) {
  if (c >= 'a' && c <= 'z') return 123 - c;
  if (c >= 'A' && c <= 'Z') return 117 - c;
  if (c >= '0' && c <= '9') return 110 - c;
  return 63;
}

// The nine blank positions (1-based). P7 may follow P6 by one extra blank.
// A line with fewer blanks has no valid layout.
std::array<size_t, 9> BlankPositions(std::string_view line) {
  std::array<size_t, 9> p{};
  size_t from = 1;
  for (size_t k = 0; k < p.size(); ++k) {
    size_t at = from <= line.size() ? line.find(' ', from - 1) : std::string_view::npos;
    if (at == std::string_view::npos)
      throw DoorError(err::kIllegalFunctionCall, loc::kGtuserBbsReader,
                      "GTUSER.BBS line has too few fields");
    p[k] = at + 1;
    from = p[k] + (k == 5 ? 2 : 1);
  }
  return p;
}

// The two time limits, kept until the time left is worked out.
struct Limits {
  int64_t first = 0, second = 0;
};

// Field k runs from blank k to blank k+1.
using FieldReader = void (*)(DoorSession& s, Limits& limits, std::string_view text);
struct FieldRule {
  size_t field;
  FieldReader read;
};

constexpr std::array<FieldRule, 7> kFields{{
    {1, [](DoorSession& s, Limits&, std::string_view t) { s.firstName = std::string(t); }},
    // ";" stands for no last name.
    {2, [](DoorSession& s, Limits&,
           std::string_view t) { s.lastName = t == ";" ? std::string(" ") : std::string(t); }},
    // "9600,2400" is the port speed and the caller's; one speed is the caller's.
    {4,
     [](DoorSession& s, Limits&, std::string_view t) {
       if (size_t comma = t.find(','); comma != std::string_view::npos) {
         s.portSpeed = std::string(t.substr(0, comma));
         s.connectSpeed = std::string(t.substr(comma + 1));
       } else {
         s.connectSpeed = std::string(t);
       }
       if (t.find("LOCAL") != std::string_view::npos) s.connectSpeed = "LOCAL";
     }},
    {5, [](DoorSession& s, Limits&, std::string_view t) { s.colorOn = t == "ANSI"; }},
    {6, [](DoorSession& s, Limits&, std::string_view t) { s.lastCallDate = std::string(t); }},
    {7, [](DoorSession&, Limits& l, std::string_view t) { l.first = DecimalValue(t); }},
    {8, [](DoorSession&, Limits& l, std::string_view t) { l.second = DecimalValue(t); }},
}};

}  // namespace

void ReadGtuserBbs(Platform& platform, DoorSession& s) {
  s.dropFileKind = kGtuserBbs;
  CheckDropFile(platform, s.dropFilePath, loc::kGtuserBbsReader);
  std::string line;
  {
    TextReader reader(platform, s.dropFilePath, loc::kGtuserBbsReader);
    line = Trim(reader.Next().value_or(""));
  }
  if (line.empty())
    throw DoorError(err::kIllegalFunctionCall, loc::kGtuserBbsReader, "GTUSER.BBS is empty");
  const auto p = BlankPositions(line);
  // The field from blank k to blank k+1 (1-based k), without its blanks.
  auto field = [&](size_t k) { return TrimView(Mid(line, p[k - 1], p[k] - p[k - 1])); };

  s.securityLevel = SecurityOfCode(line[0]);
  Limits limits;
  for (const FieldRule& rule : kFields) rule.read(s, limits, field(rule.field));
  s.loginTime = std::string(Right(line, 5));
  s.loginMinute = TimeToMinutes(s.loginTime);
  s.userName = s.firstName + " " + s.lastName;
  s.isSysop = line.find(" SY ") != std::string::npos;
  s.localDisplayOn = true;

  // Time left: the smaller limit less the minutes since log-on (a log-on
  // before midnight counts on across it).
  DateTime now = platform.Now();
  const int64_t elapsed = MinutesBetween(s.loginMinute, MinuteOfDay(now));
  s.minutesLeftAtEntry =
      Saturate<int16_t>(SaturatingAdd(std::min(limits.first, limits.second), -elapsed));
}

}  // namespace lintel
