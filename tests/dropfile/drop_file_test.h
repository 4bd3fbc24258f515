// A small fixture for drop-file tests: a fake platform with its clock, a
// session record, and helpers that write a drop file, read it with the
// reader of its kind and write it back some minutes later.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/dropfile.h"
#include "platform/error.h"
#include "support/fake_platform.h"

namespace lintel::testing {

// Lines joined with CR LF, each ended by it.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The lines of a file, split at CR LF (the file must end with CR LF).
inline std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(from) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// Runs body and expects the door error number at location.
template <class Body>
void ExpectDoorError(Body&& body, int16_t number, int16_t location) {
  try {
    body();
    ADD_FAILURE() << "no door error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, number);
    EXPECT_EQ(e.location, location);
  }
}

class DropFileTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  DoorSession s;
  int startHour = 14, startMinute = 0;

  // The door starts at hh:mm (what start-up sets before the reader runs).
  void StartAt(int hour, int minute) {
    startHour = hour;
    startMinute = minute;
    platform.SetTime(1994, 1, 30, hour, minute, 0);
    s.doorStartMinute = static_cast<int16_t>(hour * 60 + minute);
  }

  // Writes the drop file and runs the reader its name selects.
  void Read(std::string_view name, const std::string& bytes) {
    platform.WriteFile(name, bytes);
    s.dropFilePath = platform.PathOf(name);
    ReadDropFile(platform, s, SelectDropFileKind(s.dropFilePath));
    // What start-up derives after the reader.
    s.localMode = s.connectSpeed == "LOCAL";
  }
  void Read(std::string_view name, const std::vector<std::string>& lines) {
    Read(name, CrLf(lines));
  }

  // Runs the writer `minutes` after the door started; the file's lines.
  std::vector<std::string> WriteBack(std::string_view name, int minutes) {
    int total = startHour * 60 + startMinute + minutes;
    platform.SetTime(1994, 1, 30 + total / 1440, total / 60 % 24, total % 60, 0);
    EXPECT_TRUE(WriteDropFile(platform, s));
    return SplitCrLf(platform.ReadFile(name));
  }
};

// A copy of lines with some lines (1-based) replaced.
inline std::vector<std::string> With(std::vector<std::string> lines,
                                     std::initializer_list<std::pair<int, std::string>> changes) {
  for (const auto& [line, text] : changes) {
    if (lines.size() < static_cast<size_t>(line)) lines.resize(static_cast<size_t>(line));
    lines[static_cast<size_t>(line - 1)] = text;
  }
  return lines;
}

}  // namespace lintel::testing
