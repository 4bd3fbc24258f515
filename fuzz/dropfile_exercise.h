// Runs every text drop-file reader and writer over one byte string: the
// bytes are written as each format's drop file, read, written back, and
// the written file is read again. Shared by the fuzz target and by the test
// that replays its corpus. A failure is an exception or a broken property.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dropfile/dropfile.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel::exercise {

struct Format {
  std::string_view name;
  size_t minimumLinesWritten;  // 0: nothing is written back
};

inline constexpr std::array<Format, 8> kFormats{{
    {"TRIBBS.SYS", 18},
    {"DOOR.SYS", 32},
    {"DORINFO1.DEF", 12},
    {"CALLINFO.BBS", 36},
    {"SFDOORS.DAT", 32},
    {"USERINFO.DAT", 19},
    {"GTUSER.BBS", 0},
    {"DOOR32.SYS", 0},
}};

inline void Check(bool ok, std::string_view format, const char* what) {
  if (!ok) throw std::logic_error(std::string(format) + ": " + what);
}

inline size_t CountCrLf(std::string_view bytes) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++n;
  return n;
}

// The door started at 14:00 on the platform's clock; doorTimeAdjust comes
// from the bytes so that the writers' arithmetic is exercised too.
inline void ReadAndWrite(Platform& platform, const std::string& path, DoorSession& s,
                         int16_t doorTimeAdjust) {
  s.doorStartMinute = static_cast<int16_t>(platform.Now().hour * 60 + platform.Now().minute);
  s.dropFilePath = path;
  ReadDropFile(platform, s, SelectDropFileKind(path));
  s.localMode = s.connectSpeed == "LOCAL";
  s.doorTimeAdjust = doorTimeAdjust;
  WriteDropFile(platform, s);
}

inline void ExerciseDropFiles(Platform& platform, const std::string& dir, std::string_view bytes) {
  int16_t adjust = 0;
  if (bytes.size() >= 2)
    adjust = static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) << 8 |
                                  static_cast<uint8_t>(bytes[1]));
  for (const Format& f : kFormats) {
    std::string path = dir + "/" + std::string(f.name);
    ReplaceFileBytes(platform, path, bytes, 0);
    if (f.name == "USERINFO.DAT") ReplaceFileBytes(platform, dir + "/DOOR.SYS", bytes, 0);
    DoorSession s;
    if (f.name == "DOOR32.SYS") {
      // Any bytes give a remote session; the file is never written.
      ReadAndWrite(platform, path, s, adjust);
      Check(s.dropFileKind == kDoor32Sys && !s.localMode, f.name, "not a remote session");
      Check(s.lineHandle >= -1 && s.nodeNumber >= 1, f.name, "handle or node out of range");
      Check(ReadFileBytes(platform, path, 0) == bytes, f.name, "DOOR32.SYS was changed");
      continue;
    }
    if (f.minimumLinesWritten == 0) {
      // GTUSER.BBS: a line without its fields is error 5; nothing is written.
      try {
        ReadAndWrite(platform, path, s, adjust);
      } catch (const DoorError& e) {
        Check(e.number == err::kIllegalFunctionCall && e.location == loc::kGtuserBbs, f.name,
              "unexpected error");
      }
      Check(ReadFileBytes(platform, path, 0) == bytes, f.name, "GTUSER.BBS was changed");
      continue;
    }
    ReadAndWrite(platform, path, s, adjust);
    std::string written = ReadFileBytes(platform, path, 0);
    Check(CountCrLf(written) >= f.minimumLinesWritten, f.name, "too few lines written");
    // What was written reads back as the values the door handed over.
    DoorSession again;
    ReadAndWrite(platform, path, again, 0);
    Check(again.securityLevel == s.securityLevel, f.name, "security level changed");
    Check(again.minutesLeftAtEntry == s.minutesLeft, f.name, "minutes left changed");
    Check(again.userName == s.userName, f.name, "name changed");
  }
}

}  // namespace lintel::exercise
