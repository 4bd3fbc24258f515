// A --check report with its wrapped lines joined again, so a test can look
// for a whole line: a line that goes on is indented by nine blanks, under
// the text.
#pragma once

#include <sstream>
#include <string>

namespace ovend::test {

inline std::string Unwrapped(const std::string& report) {
  std::string out;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("         ") && !out.empty() && line.find_first_not_of(' ') == 9) {
      out.back() = ' ';
      out += line.substr(9);
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

}  // namespace ovend::test
