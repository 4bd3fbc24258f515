// USERS.SYS (kind 2): PCBoard's version header and the caller's full user
// record, next to PCBOARD.SYS. The reader runs the PCBOARD.SYS steps on the
// sibling file first; the writer hands back the user record, PCBOARD.SYS
// and USERS.SYS, marking USERS.SYS (byte 39) for the BBS to read back.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dropfile/dropfile.h"
#include "dropfile/pcboard_records.h"
#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel {
namespace {

constexpr size_t kNameLength = 9;  // "USERS.SYS", the end of the drop-file path

std::string SiblingPcboardSys(std::string_view usersSysPath) {
  usersSysPath.remove_suffix(std::min(kNameLength, usersSysPath.size()));
  return std::string(usersSysPath) + "PCBOARD.SYS";
}

bool LongLayout(int16_t version) { return version >= pcb::users::kLongVersion; }

size_t ImageSize(int16_t version) {
  return LongLayout(version) ? pcb::users::kLongSize : pcb::users::kShortSize;
}

std::string ReadUsersSysImage(Platform& platform, std::string_view path, int16_t location) {
  using namespace pcb::users;
  std::string rec = ReadAt(platform, path, 0, kShortSize, location);
  if (rec.size() == kShortSize && LongLayout(pcb::GetInt16(rec, kVersion)))
    rec = ReadAt(platform, path, 0, kLongSize, location);
  if (rec.size() < kShortSize || rec.size() < ImageSize(pcb::GetInt16(rec, kVersion)))
    throw DoorError(err::kInputPastEnd, location, "USERS.SYS is shorter than its record");
  return rec;
}

std::string AliasAsRead(std::string_view rec) {
  using namespace pcb::users;
  if (rec.size() < kLongSize || pcb::RawText(rec, kAliasFlag) == "0") return {};
  return pcb::Text(rec, kAlias);
}

void TakeUsersSysFields(DoorSession& s, std::string_view rec) {
  using namespace pcb::users;
  s.pcbVersion = pcb::GetInt16(rec, kVersion);
  s.userName = pcb::Text(rec, kName);
  s.city = pcb::Text(rec, kCity);
  s.password = pcb::Text(rec, kPassword);
  s.dataPhone = pcb::Text(rec, kDataPhone);
  s.homePhone = pcb::Text(rec, kHomePhone);
  s.expertMode = pcb::GetByte(rec, kExpert) == 1 ? "Y" : "N";
  s.protocol = std::string(pcb::RawText(rec, kProtocol));
  s.securityLevel = pcb::GetInt16(rec, kSecurityLevel);
  s.timesOn = pcb::GetInt16(rec, kTimesOn);
  s.pageLength = pcb::GetByte(rec, kPageLength);
  s.uploads = pcb::GetInt16(rec, kUploads);
  s.downloads = pcb::GetInt16(rec, kDownloads);
  s.userComment = pcb::Text(rec, kComment);
  s.kept.number = pcb::GetInt16(rec, kMinutesUsed);
  s.alias = AliasAsRead(rec);
}

// The day number of a yymmdd expiry date. Years 70 to 99 are the 1900s and
// 00 to 69 the 2000s, as everywhere in the door that reads a two-digit year
// (and well within what a 16-bit day count from 1900 holds); read as the
// 1900s alone, an expiry bought today would go back to the BBS as a date
// long past. A text without a month and day ("000000", blanks: no
// expiry) gives 0 as before.
int16_t ExpiryDayNumber(std::string_view yymmdd) {
  auto part = [&](size_t from) {
    return textfile::Saturate<int16_t>(textfile::DecimalValue(textfile::Mid(yymmdd, from, 2)));
  };
  const int yy = part(1), month = part(3), day = part(5);
  const bool realDate = month >= 1 && month <= 12 && day >= 1 && day <= 31;
  return DayNumber(realDate ? textfile::FullYear(yy) : 1900 + yy, month, day);
}

std::string UsersSysImage(Platform& platform, const DoorSession& s, int16_t location) {
  using namespace pcb::users;
  std::string rec = s.kept.usersSys;
  if (rec.size() < kShortSize || rec.size() != ImageSize(s.pcbVersion))
    throw DoorError(err::kInputPastEnd, location, "no USERS.SYS record was read");
  const uint8_t pageLength = pcb::ByteValue(s.pageLength, location);
  const DateTime now = platform.Now();
  const std::string time = HourMinuteText(now) + " ";

  pcb::PutByte(rec, kReadBack, 1);
  pcb::PutText(rec, kLastCallTime, time);
  pcb::PutText(rec, kProtocol, s.protocol);
  pcb::PutInt16(rec, kSecurityLevel, s.securityLevel);
  pcb::PutByte(rec, kPageLength, pageLength);
  pcb::PutInt16(rec, kUploads, s.uploads);
  pcb::PutInt16(rec, kDownloads, s.downloads);
  pcb::PutInt16(rec, kMinutesUsed, s.kept.number + s.sysopTimeAdjust + s.doorTimeAdjust);
  pcb::PutInt16(rec, kExpiryDay, ExpiryDayNumber(s.expiryDate));
  pcb::PutInt32(rec, kCleared1, 0);
  pcb::PutInt32(rec, kCleared2, 0);
  if (LongLayout(s.pcbVersion) && s.alias != AliasAsRead(s.kept.usersSys))
    pcb::PutText(rec, kAlias, s.alias);
  return rec;
}

}  // namespace

int16_t DayNumber(int year, int month, int day) {
  using namespace std::chrono;
  // Day 0 is 31 December 1899. A month outside 1 to 12 counts as none: the
  // day is counted from the start of the year.
  constexpr sys_days kDayZero = 1899y / December / 31d;
  const bool realMonth = month >= 1 && month <= 12;
  const sys_days first =
      std::chrono::year{year} / std::chrono::month{realMonth ? static_cast<unsigned>(month) : 1u} / 1d;
  const int64_t x = (first - kDayZero).count() - 1 + day;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x) & 0xFFFF));
}

void ReadUsersSys(Platform& platform, DoorSession& s) {
  constexpr int16_t location = loc::kUsersSysReader;
  s.dropFileKind = kUsersSys;

  std::string sysPath = SiblingPcboardSys(s.dropFilePath);
  std::string sys = ReadAt(platform, sysPath, 0, pcb::sys::kRecordSize, location);
  if (sys.size() < pcb::sys::kRecordSize) throw PcboardSysTooShort{};
  pcb::TakeSpeeds(s, sys);
  pcb::TakePcboardSysFields(s, sys, /*takeFullName=*/false);

  pcb::ReadPcboardDat(
      platform, s, pcb::PcboardDatPath(platform, s.dropFilePath, kNameLength, "PCBOARD.DAT"),
      location);

  std::string user = pcb::ReadUserRecord(platform, s, location);
  pcb::TakeUserRecordFields(s, user, /*allFields=*/false);

  std::string users = ReadUsersSysImage(platform, s.dropFilePath, location);
  TakeUsersSysFields(s, users);

  s.kept.pcboardSys = std::move(sys);
  s.kept.userRecord = std::move(user);
  s.kept.usersSys = std::move(users);
}

void WriteUsersSys(Platform& platform, DoorSession& s) {
  constexpr int16_t location = loc::kUsersSysWriter;
  // Everything is checked before the first byte is written.
  const std::string user = pcb::UserRecordImage(s, location);
  const std::string sys = pcb::PcboardSysImage(s, location);
  const std::string users = UsersSysImage(platform, s, location);
  pcb::CheckUserRecordWritable(platform, s, location);

  pcb::WriteUserRecord(platform, s, user, location);
  pcb::WriteDropRecord(platform, SiblingPcboardSys(s.dropFilePath), sys, location);
  pcb::WriteDropRecord(platform, s.dropFilePath, users, location);
}

}  // namespace lintel
