// The caller and session record, filled by a drop-file reader at start-up
// and written back by the same format's writer at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lintel {

struct DateTime;

// Which drop-file format is in use (the BBS's kind codes; 5 is not used);
// kNoDropFile in local mode. What each kind is, is its row of the kinds
// table (dropfile.h).
enum class DropFileKind : int16_t {
  kNoDropFile = 0,
  kPcboardSys = 1,
  kUsersSys = 2,
  kDoorSys = 3,
  kCallinfoBbs = 4,
  kDorinfoDef = 6,
  kSfdoorsDat = 7,
  kUserinfoDat = 8,
  kGtuserBbs = 9,
  kTribbsSys = 10,
  kDoor32Sys = 11,
};
using enum DropFileKind;

struct DoorSession {
  // Caller identity and account.
  std::string userName;
  std::string firstName;
  std::string lastName;
  std::string alias;
  std::string city;
  std::string homePhone;
  std::string dataPhone;
  std::string password;  // only for the writers; never shown or logged
  std::string birthDate;
  int16_t userRecord = 0;
  bool isSysop = false;
  int32_t securityLevel = 0;
  int16_t timesOn = 0;
  std::string expertMode;
  std::string protocol;
  int16_t pageLength = 0;
  std::string userComment;
  std::string expiryDate;
  std::string lastCallDate;
  std::string lastScanDate;
  int32_t uploads = 0;
  int32_t downloads = 0;
  int32_t uploadK = 0;
  int32_t downloadK = 0;
  int32_t dailyDownloadK = 0;
  int32_t dailyDownloadLimitK = 0;
  int32_t filesToday = 0;
  int32_t downloadBytesAllowed = 0;

  // Connection and terminal.
  std::string connectSpeed;
  std::string portSpeed;
  int16_t comPort = 0;
  std::string comPortName;
  int16_t nodeNumber = 0;
  // The descriptor on which the host hands over the caller's connection
  // (DOOR32.SYS line 2); -1: none given.
  int32_t lineHandle = -1;
  // The host bridges the caller's connection itself and speaks telnet to the
  // caller (Synchronet's socket door): the handed descriptor carries raw bytes.
  bool hostBridgesLine = false;
  bool localMode = false;
  bool errorCorrected = false;
  std::string graphicsMode;
  bool colorOn = false;
  bool ansiOn = false;
  bool localDisplayOn = false;
  bool printerOn = false;
  bool pageBellOn = false;
  bool callerAlarmOn = false;
  std::string sysopFlag;

  // Time.
  int16_t minutesLeftAtEntry = 0;
  int16_t minutesLeft = 0;
  int16_t sysopTimeAdjust = 0;
  int16_t doorTimeAdjust = 0;
  std::string loginTime;
  int16_t loginMinute = 0;
  int16_t doorStartMinute = 0;
  int16_t nowMinute = 0;
  int16_t minutesInDoor = 0;
  int16_t minutesUsed = 0;
  int16_t timeAllowed = 0;
  std::string eventTime;

  // BBS, sysop and files.
  std::string bbsName;
  std::string dropBbsName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string sysopName;
  std::string dropFilePath;
  DropFileKind dropFileKind = kNoDropFile;
  std::string usersFilePath;
  int16_t pcbVersion = 0;

  // Door parameters, set by the application before start-up.
  std::string doorTitle;
  std::string doorVersion;
  int16_t inactivitySeconds = 0;

  // Format-local values: what only the format in use carries, exactly as
  // read, for its writer. Text formats keep their lines (index 0 is line 1,
  // as read before blanks are removed, a line the file did not have empty)
  // and any lines after the last line the format knows, each line's own end,
  // how many lines the file had, and what the writer would have written for
  // each of the format's lines right after reading (so that it can tell a
  // line the session changed from one it only reads differently); the
  // PCBoard formats keep their record images.
  struct Kept {
    std::vector<std::string> lines;
    std::vector<std::string> extraLines;
    std::vector<std::string> lineEnds;  // the file's lines in order, "" for none
    size_t linesInFile = 0;
    std::vector<std::string> written;
    std::string pcboardSys;   // the PCBOARD.SYS record image
    std::string userRecord;   // the PCBoard user-file record image
    std::string usersSys;     // the USERS.SYS image
    int32_t number = 0;       // a kept number a format needs (USERS.SYS minutes used)
  } kept;
};

// The minutes a local session has, and a caller whose drop file holds no
// number of minutes.
inline constexpr int16_t kLocalMinutesLeft = 999;

// Gives the session the values of a local session (no drop file read).
void SetLocalValues(DoorSession& s, const DateTime& now);

// The time refresh: nowMinute, minutesInDoor, minutesUsed and minutesLeft
// from the clock and the session's time fields.
void RefreshTime(DoorSession& s, const DateTime& now);

}  // namespace lintel
