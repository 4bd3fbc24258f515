// PCBOARD.SYS (kind 1): the binary drop file of PCBoard, then PCBOARD.DAT
// for the user file's path, then the caller's record of the user file. At
// the end the user record and PCBOARD.SYS are written back in place with
// only the door's fields changed.
#include "dropfile/dropfile.h"
#include "dropfile/pcboard_records.h"
#include "platform/platform.h"

namespace lintel {

void ReadPcboardSys(Platform& platform, DoorSession& s) {
  constexpr int16_t location = loc::kPcboardSysReader;
  s.dropFileKind = kPcboardSys;
  CheckDropFile(platform, s.dropFilePath, location);

  std::string sys = pcb::ReadPcboardSysRecord(platform, s.dropFilePath, location);
  pcb::TakeSpeeds(s, sys);
  pcb::TakePcboardSysFields(s, sys, /*takeFullName=*/true);

  pcb::ReadPcboardDat(platform, s, pcb::PcboardDatPath(platform, s.dropFilePath, 3, "DAT"),
                      location);

  std::string user = pcb::ReadUserRecord(platform, s, location);
  pcb::TakeUserRecordFields(s, user, /*allFields=*/true);

  s.kept.pcboardSys = std::move(sys);
  s.kept.userRecord = std::move(user);
}

void WritePcboardSys(Platform& platform, DoorSession& s) {
  constexpr int16_t location = loc::kPcboardSysWriter;
  // Everything is checked before the first byte is written.
  const std::string user = pcb::UserRecordImage(s, location);
  const std::string sys = pcb::PcboardSysImage(s, location);
  pcb::CheckUserRecordWritable(platform, s, location);

  pcb::WriteUserRecord(platform, s, user, location);
  pcb::WriteDropRecord(platform, s.dropFilePath, sys, location);
}

}  // namespace lintel
