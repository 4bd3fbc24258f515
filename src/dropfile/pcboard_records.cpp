#include "dropfile/pcboard_records.h"

#include <algorithm>

#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lintel::pcb {
namespace {

constexpr size_t kPcboardDatLines = 119;
constexpr size_t kUsersPathLine = 29;
constexpr size_t kExitAfterCallerLine = 78;

using textfile::Mid;
using textfile::TrimView;

void PutTextUnlessRead(std::string& rec, Field f, std::string_view value, std::string_view read) {
  if (value != read) PutText(rec, f, value);
}

uint64_t RecordOffset(int16_t userRecord) {
  return static_cast<uint64_t>(userRecord - 1) * user::kRecordSize;
}

}  // namespace

std::string Text(std::string_view rec, Field f) {
  std::string t(RawText(rec, f));
  std::replace(t.begin(), t.end(), '\0', ' ');
  return std::string(TrimView(t));
}

bool Flag(std::string_view rec, Field f) { return RawText(rec, f) == "-1"; }

void PutFlag(std::string& rec, Field f, bool on) { PutText(rec, f, on ? "-1" : " 0"); }

std::string PcboardDatPath(Platform& platform, std::string_view dropPath, size_t replace,
                           std::string_view name) {
  std::string fromEnv = platform.Env("PCBDAT");
  if (!fromEnv.empty()) return fromEnv;
  std::string path(TrimView(dropPath));  // blanks inside a Linux path belong to it
  path.resize(path.size() - std::min(replace, path.size()));
  return path + std::string(name);
}

std::string ReadPcboardSysRecord(Platform& platform, std::string_view path, int16_t location) {
  std::string rec = ReadAt(platform, path, 0, sys::kRecordSize, location);
  if (rec.size() < sys::kRecordSize)
    throw DoorError(err::kInputPastEnd, location, "PCBOARD.SYS is shorter than its record");
  return rec;
}

void TakeSpeeds(DoorSession& s, std::string_view rec) {
  s.portSpeed = Text(rec, sys::kPortSpeed);
  s.connectSpeed = Text(rec, sys::kConnectSpeed);
  s.connectSpeed = textfile::Upper(s.connectSpeed);
  if (s.connectSpeed.empty()) throw DoorExit{};
}

void TakePcboardSysFields(DoorSession& s, std::string_view rec, bool takeFullName) {
  using namespace sys;
  s.localDisplayOn = Flag(rec, kDisplay);
  s.printerOn = Flag(rec, kPrinter);
  s.pageBellOn = Flag(rec, kPageBell);
  s.callerAlarmOn = Flag(rec, kCallerAlarm);
  s.sysopFlag = Text(rec, kSysopFlag);
  s.errorCorrected = Flag(rec, kErrorCorrected);
  const bool colour = RawText(rec, kGraphics) == "Y";
  s.graphicsMode = colour ? "Y" : "N";
  s.colorOn = colour;
  s.userRecord = GetInt16(rec, kUserRecord);
  s.isSysop = s.userRecord == 1;
  s.firstName = Text(rec, kFirstName);
  s.loginMinute = GetInt16(rec, kLoginMinute);
  s.loginTime = Text(rec, kLoginTime);
  s.downloadBytesAllowed = int32_t{GetInt16(rec, kDownloadK)} * 1024;
  if (takeFullName) s.userName = Text(rec, kFullName);
  s.minutesLeftAtEntry = GetInt16(rec, kMinutesLeft);
  s.nodeNumber = GetByte(rec, kNodeNumber);
  const char port = rec[kComPort.offset];
  s.comPort = port >= '0' && port <= '9' ? static_cast<int16_t>(port - '0') : 0;
}

void ReadPcboardDat(Platform& platform, DoorSession& s, std::string_view path, int16_t location) {
  std::vector<std::string> lines = ReadTextLines(platform, path, location, kPcboardDatLines);
  if (lines.size() < kPcboardDatLines)
    throw DoorError(err::kInputPastEnd, location, "PCBOARD.DAT has fewer than 119 lines");
  s.usersFilePath = std::string(TrimView(lines[kUsersPathLine - 1]));
  // PCBoard's "exit to DOS after the caller" switch: an empty flag becomes "X".
  if (s.sysopFlag.empty() && textfile::DecimalValue(lines[kExitAfterCallerLine - 1]) == -1)
    s.sysopFlag = "X";
}

std::string ReadUserRecord(Platform& platform, const DoorSession& s, int16_t location) {
  if (s.userRecord < 1)
    throw DoorError(err::kBadRecordNumber, location, "user record number below 1");
  std::string rec =
      ReadAt(platform, s.usersFilePath, RecordOffset(s.userRecord), user::kRecordSize, location);
  if (rec.size() < user::kRecordSize)
    throw DoorError(err::kBadRecordNumber, location, "user record past the end of the user file");
  return rec;
}

std::string UserDateToSession(std::string_view yymmdd) {
  std::string_view d = TrimView(yymmdd);
  return std::string(Mid(d, 3, 2)) + "-" + std::string(Mid(d, 5, 2)) + "-" +
         std::string(Mid(d, 1, 2));
}

std::string SessionDateToUser(std::string_view mmddyy) {
  return std::string(Mid(mmddyy, 7, 2)) + std::string(Mid(mmddyy, 1, 2)) +
         std::string(Mid(mmddyy, 4, 2));
}

void TakeUserRecordFields(DoorSession& s, std::string_view rec, bool allFields) {
  using namespace user;
  s.lastCallDate = UserDateToSession(RawText(rec, kLastCallDate));
  s.lastScanDate = std::string(RawText(rec, kLastScanDate));
  s.expiryDate = std::string(RawText(rec, kExpiryDate));
  if (!allFields) return;
  s.city = Text(rec, kCity);
  s.dataPhone = Text(rec, kDataPhone);
  s.homePhone = Text(rec, kHomePhone);
  s.expertMode = std::string(RawText(rec, kExpertMode));
  s.protocol = std::string(RawText(rec, kProtocol));
  s.securityLevel = GetByte(rec, kSecurityLevel);
  s.timesOn = GetInt16(rec, kTimesOn);
  s.pageLength = GetByte(rec, kPageLength);
  s.uploads = GetInt16(rec, kUploads);
  s.downloads = GetInt16(rec, kDownloads);
  s.userComment = std::string(RawText(rec, kComment));
}

uint8_t ByteValue(int32_t value, int16_t location) {
  if (value < INT16_MIN || value > INT16_MAX)
    throw DoorError(err::kOverflow, location, "value does not fit in 16 bits");
  if (value < 0 || value > 255)
    throw DoorError(err::kIllegalFunctionCall, location, "value does not fit in one byte");
  return static_cast<uint8_t>(value);
}

std::string UserRecordImage(const DoorSession& s, int16_t location) {
  using namespace user;
  std::string rec = s.kept.userRecord;
  if (rec.size() != kRecordSize)
    throw DoorError(err::kBadRecordNumber, location, "no user record was read");
  const uint8_t level = ByteValue(s.securityLevel, location);
  const uint8_t pageLength = ByteValue(s.pageLength, location);
  const std::string read = rec;
  PutTextUnlessRead(rec, kCity, s.city, Text(read, kCity));
  PutTextUnlessRead(rec, kDataPhone, s.dataPhone, Text(read, kDataPhone));
  PutTextUnlessRead(rec, kHomePhone, s.homePhone, Text(read, kHomePhone));
  PutText(rec, kExpertMode, s.expertMode);
  PutText(rec, kProtocol, s.protocol);
  PutText(rec, kLastScanDate, s.lastScanDate);
  PutByte(rec, kSecurityLevel, level);
  PutInt16(rec, kTimesOn, s.timesOn);
  PutByte(rec, kPageLength, pageLength);
  PutInt16(rec, kUploads, s.uploads);
  PutInt16(rec, kDownloads, s.downloads);
  PutText(rec, kComment, s.userComment);
  PutText(rec, kExpiryDate, s.expiryDate);
  PutTextUnlessRead(rec, kLastCallDate, SessionDateToUser(s.lastCallDate),
                    SessionDateToUser(UserDateToSession(RawText(read, kLastCallDate))));
  return rec;
}

std::string PcboardSysImage(const DoorSession& s, int16_t location) {
  using namespace sys;
  std::string rec = s.kept.pcboardSys;
  if (rec.size() != kRecordSize)
    throw DoorError(err::kInputPastEnd, location, "no PCBOARD.SYS record was read");
  // A field goes back as read unless the session holds another value than
  // the one the reader took from it.
  const std::string read = rec;
  auto flag = [&](Field f, bool on) {
    if (on != Flag(read, f)) PutFlag(rec, f, on);
  };
  flag(kDisplay, s.localDisplayOn);
  flag(kPrinter, s.printerOn);
  flag(kPageBell, s.pageBellOn);
  flag(kCallerAlarm, s.callerAlarmOn);
  PutTextUnlessRead(rec, kSysopFlag, s.sysopFlag, Text(read, kSysopFlag));
  const std::string_view graphicsRead = RawText(read, kGraphics) == "Y" ? "Y" : "N";
  if (!s.graphicsMode.empty() && s.graphicsMode != graphicsRead)
    PutText(rec, kGraphics, s.graphicsMode);
  if (s.downloadBytesAllowed / 1024 != GetInt16(read, kDownloadK))
    PutInt16(rec, kDownloadK, s.downloadBytesAllowed / 1024);
  // The language is never the session's: it stays as read.
  PutInt16(rec, kMinutesUsed, s.minutesUsed);
  PutInt16(rec, kMinutesLeft, s.minutesLeft);
  return rec;
}

void CheckUserRecordWritable(Platform& platform, const DoorSession& s, int16_t location) {
  const uint64_t end = RecordOffset(s.userRecord) + user::kRecordSize;
  if (s.userRecord < 1 || FileSize(platform, s.usersFilePath, location) < end)
    throw DoorError(err::kBadRecordNumber, location, "the caller's user record is gone");
}

void WriteUserRecord(Platform& platform, const DoorSession& s, std::string_view rec,
                     int16_t location) {
  WriteAt(platform, s.usersFilePath, RecordOffset(s.userRecord), rec, location);
}

void WriteDropRecord(Platform& platform, std::string_view path, std::string_view rec,
                     int16_t location) {
  if (FileMissing(platform, path)) {
    // Not flushed: the BBS reads it once the door has ended, on the same boot.
    ReplaceFileBytes(platform, path, rec, location, false);
  } else {
    WriteAt(platform, path, 0, rec, location);
  }
}

}  // namespace lintel::pcb
