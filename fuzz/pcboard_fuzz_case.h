// One fuzz case for the PCBoard readers and writers, shared by the fuzz
// target and the test that replays the corpus.
//
// Input: the first byte chooses the kind (bit 0: USERS.SYS) and whether
// PCBOARD.DAT is one line short (bit 1). The rest is split at each "@@@@"
// into PCBOARD.SYS, the user file, USERS.SYS, line 78 of PCBOARD.DAT
// (missing parts are missing files), and a last part whose bytes change the
// session before the writer runs. PCBOARD.DAT always names the user file in
// the case's directory, so a case never reaches a file outside it.
//
// Checked: no crash, only DoorError, DoorExit and PcboardSysTooShort come out, and no write
// lands outside the caller's record: the user file keeps its size and every
// byte outside the caller's record, the drop files keep their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/dropfile.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace lintel::fuzzing {

inline std::vector<std::optional<std::string>> SplitParts(std::string_view data, size_t count) {
  std::vector<std::optional<std::string>> parts(count);
  size_t i = 0;
  while (i < count) {
    size_t mark = data.find("@@@@");
    parts[i++] = std::string(data.substr(0, mark));
    if (mark == std::string_view::npos) break;
    data.remove_prefix(mark + 4);
  }
  return parts;
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::string& path, const std::optional<std::string>& bytes) {
  std::remove(path.c_str());
  if (!bytes) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
}

inline std::string GeneratedPcboardDat(std::string_view line78, int lines) {
  line78 = line78.substr(0, line78.find_first_of("\r\n"));
  std::string text;
  for (int line = 1; line <= lines; ++line) {
    text += line == 29 ? std::string("USERS") : line == 78 ? std::string(line78) : "x";
    text += "\r\n";
  }
  return text;
}

enum class CaseEnd {
  kNotRead,       // the reader ended with DoorError or DoorExit
  kWriteRefused,  // the writer ended with DoorError
  kWritten,
  kWroteOutside,  // a fault: a write went outside the caller's record
};

// Runs one case in platform's working directory (which must be empty or
// hold only an earlier case's files).
inline CaseEnd RunPcboardCase(Platform& platform, std::string_view data) {
  if (data.empty()) return CaseEnd::kNotRead;
  const uint8_t mode = static_cast<uint8_t>(data[0]);
  const bool usersSys = mode & 1;
  auto parts = SplitParts(data.substr(1), 5);
  const std::string dir = platform.WorkDir() + "/";

  std::optional<std::string> dat;
  if (parts[3]) dat = GeneratedPcboardDat(*parts[3], mode & 2 ? 118 : 119);
  WriteHostFile(dir + "PCBOARD.SYS", parts[0]);
  WriteHostFile(dir + "USERS", parts[1]);
  WriteHostFile(dir + "USERS.SYS", usersSys ? parts[2] : std::nullopt);
  WriteHostFile(dir + "PCBOARD.DAT", dat);

  DoorSession s;
  s.dropFilePath = usersSys ? "USERS.SYS" : "PCBOARD.SYS";
  try {
    if (usersSys) {
      ReadUsersSys(platform, s);
    } else {
      ReadPcboardSys(platform, s);
    }
  } catch (const DoorError&) {
    return CaseEnd::kNotRead;
  } catch (const DoorExit&) {
    return CaseEnd::kNotRead;
  } catch (const PcboardSysTooShort&) {
    return CaseEnd::kNotRead;
  }

  // Session changes taken from the last part.
  const std::string change = parts[4].value_or("");
  auto at = [&](size_t i) { return i < change.size() ? static_cast<uint8_t>(change[i]) : 0; };
  if (at(0) & 1) s.securityLevel += at(1) - 128;
  if (at(0) & 2) s.pageLength = static_cast<int16_t>(s.pageLength + at(2) - 128);
  if (at(0) & 4) s.expiryDate = change.substr(std::min<size_t>(3, change.size()), 6);
  if (at(0) & 8) s.lastCallDate = change.substr(std::min<size_t>(3, change.size()), 8);
  if (at(0) & 16) s.city = change;
  if (at(0) & 32) s.alias = change;
  s.sysopTimeAdjust = static_cast<int16_t>(at(9) - 128);
  s.doorTimeAdjust = static_cast<int16_t>(at(10) - 128);
  s.minutesLeft = static_cast<int16_t>(at(11) * 256 + at(12));

  const std::string userBefore = ReadHostFile(dir + s.usersFilePath);
  const std::string sysBefore = ReadHostFile(dir + "PCBOARD.SYS");
  const std::string usersBefore = ReadHostFile(dir + "USERS.SYS");
  CaseEnd end = CaseEnd::kWritten;
  try {
    if (usersSys) {
      WriteUsersSys(platform, s);
    } else {
      WritePcboardSys(platform, s);
    }
  } catch (const DoorError&) {
    end = CaseEnd::kWriteRefused;
  }

  const std::string userAfter = ReadHostFile(dir + s.usersFilePath);
  if (userAfter.size() != userBefore.size()) return CaseEnd::kWroteOutside;
  const size_t start = static_cast<size_t>(s.userRecord - 1) * 400;
  for (size_t i = 0; i < userAfter.size(); ++i)
    if ((i < start || i >= start + 400) && userAfter[i] != userBefore[i])
      return CaseEnd::kWroteOutside;
  if (end == CaseEnd::kWriteRefused && (userAfter != userBefore ||
                                        ReadHostFile(dir + "PCBOARD.SYS") != sysBefore ||
                                        ReadHostFile(dir + "USERS.SYS") != usersBefore))
    return CaseEnd::kWroteOutside;  // a refused write must change no file
  if (ReadHostFile(dir + "PCBOARD.SYS").size() != sysBefore.size()) return CaseEnd::kWroteOutside;
  if (usersSys && ReadHostFile(dir + "USERS.SYS").size() != usersBefore.size())
    return CaseEnd::kWroteOutside;
  return end;
}

}  // namespace lintel::fuzzing
