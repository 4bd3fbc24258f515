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
      throw DoorError(err::kIllegalFunctionCall, loc::kGtuserBbs,
                      "GTUSER.BBS line has too few fields");
    p[k] = at + 1;
    from = p[k] + (k == 5 ? 2 : 1);
  }
  return p;
}

}  // namespace

void ReadGtuserBbs(Platform& platform, DoorSession& s) {
  s.dropFileKind = kGtuserBbs;
  CheckDropFile(platform, s.dropFilePath, loc::kGtuserBbs);
  std::string line;
  {
    TextReader reader(platform, s.dropFilePath, loc::kGtuserBbs);
    line = Trim(reader.Next().value_or(""));
  }
  if (line.empty())
    throw DoorError(err::kIllegalFunctionCall, loc::kGtuserBbs, "GTUSER.BBS is empty");
  const auto p = BlankPositions(line);
  // The field from blank k to blank k+1 (1-based k), without its blanks.
  auto field = [&](size_t k) { return Trim(Mid(line, p[k - 1], p[k] - p[k - 1])); };

  s.securityLevel = SecurityOfCode(line[0]);
  s.firstName = field(1);
  s.lastName = field(2) == ";" ? std::string(" ") : field(2);
  std::string speed = field(4);
  if (size_t comma = speed.find(','); comma != std::string::npos) {
    s.portSpeed = speed.substr(0, comma);
    s.connectSpeed = speed.substr(comma + 1);
  } else {
    s.connectSpeed = speed;
  }
  if (speed.find("LOCAL") != std::string::npos) s.connectSpeed = "LOCAL";
  s.colorOn = field(5) == "ANSI";
  s.lastCallDate = field(6);
  int64_t firstLimit = DecimalValue(field(7));
  int64_t secondLimit = DecimalValue(field(8));
  s.loginTime = std::string(Right(line, 5));
  s.loginMinute = TimeToMinutes(s.loginTime);
  s.userName = s.firstName + " " + s.lastName;
  s.isSysop = line.find(" SY ") != std::string::npos;
  s.localDisplayOn = true;

  // Time left: the smaller limit less the minutes since log-on (a log-on
  // before midnight counts on across it).
  DateTime now = platform.Now();
  int64_t elapsed = now.hour * 60 + now.minute - int64_t{s.loginMinute};
  if (elapsed < 0) elapsed += 1440;
  s.minutesLeftAtEntry = Saturate<int16_t>(SaturatingAdd(std::min(firstLimit, secondLimit), -elapsed));
}

}  // namespace lintel
