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
  bool written;  // false: nothing is written back
};

inline constexpr std::array<Format, 8> kFormats{{
    {"TRIBBS.SYS", true},
    {"DOOR.SYS", true},
    {"DORINFO1.DEF", true},
    {"CALLINFO.BBS", true},
    {"SFDOORS.DAT", true},
    {"USERINFO.DAT", true},
    {"GTUSER.BBS", false},
    {"DOOR32.SYS", false},
}};

inline void Check(bool ok, std::string_view format, const char* what) {
  if (!ok) throw std::logic_error(std::string(format) + ": " + what);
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
    if (!f.written) {
      // GTUSER.BBS: a line without its fields is error 5; nothing is written.
      try {
        ReadAndWrite(platform, path, s, adjust);
      } catch (const DoorError& e) {
        Check(e.number == err::kIllegalFunctionCall && e.location == loc::kGtuserBbsReader, f.name,
              "unexpected error");
      }
      Check(ReadFileBytes(platform, path, 0) == bytes, f.name, "GTUSER.BBS was changed");
      continue;
    }
    // A session that changes nothing hands the file back byte for byte.
    DoorSession unchanged;
    ReadAndWrite(platform, path, unchanged, 0);
    Check(ReadFileBytes(platform, path, 0) == bytes, f.name, "an unchanged file was changed");
    ReadAndWrite(platform, path, s, adjust);
    // What was written reads back as the values the door handed over; a
    // minutes line the door wrote nothing new into (it held no number, or
    // the minutes left came out as they would at entry) stays as it was.
    DoorSession again;
    ReadAndWrite(platform, path, again, 0);
    Check(again.securityLevel == s.securityLevel, f.name, "security level changed");
    Check(again.minutesLeftAtEntry == s.minutesLeft ||
              again.minutesLeftAtEntry == s.minutesLeftAtEntry,
          f.name, "minutes left changed");
    Check(again.userName == s.userName, f.name, "name changed");
  }
}

}  // namespace lintel::exercise
