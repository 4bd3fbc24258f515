// Drop-file interchange: the choice of format from the configured path, the
// reader that fills the session record at start-up and the writer that hands
// it back to the BBS at the end. One file per format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/session.h"

namespace lintel {

class Platform;

// The kind for an upper-cased drop-file path, by its last characters, in
// the fixed order (PCBOARD.SYS, USERS.SYS, DOOR.SYS, CALLINFO.BBS,
// DORINFO*, SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS); kNoDropFile
// for a name of no known kind.
int16_t SelectDropFileKind(std::string_view upperPath);

// Runs the reader of kind on s.dropFilePath. For GTUSER.BBS the caller has
// already put the configuration file's port and node into s.
// Errors: DoorError (through the drop-file check: message, wait, error 53
// with the reader's location code); DoorExit where a format ends the
// program (blank PCBoard connect speed, short PCBOARD.SYS for USERS.SYS).
void ReadDropFile(Platform& platform, DoorSession& s, int16_t kind);

// Runs the writer of s.dropFileKind, after a time refresh so that the
// minutes left go back as they stand now. Returns false for a kind that has
// no writer (0, 5, 9 and anything unknown); the session end then reports
// "Error writing System File!!" for kind 0 / unknown.
bool WriteDropFile(Platform& platform, DoorSession& s);
// True for the kinds whose writer writes nothing by design (5 and 9).
bool KindWritesNothing(int16_t kind);

// The drop-file check shared by the readers: returns when the file exists
// and opens for reading; otherwise clears the local screen, sounds the bell,
// shows "Error reading System File!!" at row 19, column 20 in light red on
// black, waits 4 seconds (a local key ends the wait) and throws error 53
// with the reader's location code.
void CheckDropFile(Platform& platform, std::string_view path, int16_t location);

// The configuration error for a path of no known kind: the bell, the
// message lines on the local screen, about 3 seconds, then DoorExit.
[[noreturn]] void ConfigurationError(Platform& platform);

// Location codes of the readers.
namespace loc {
inline constexpr int16_t kCallinfoBbs = 20;
inline constexpr int16_t kDoorSys = 30;
inline constexpr int16_t kDorinfoDef = 40;
inline constexpr int16_t kGtuserBbs = 45;
inline constexpr int16_t kPcboardSys = 50;
inline constexpr int16_t kUsersSys = 60;  // USERS.SYS and its sibling PCBOARD.SYS
inline constexpr int16_t kTribbsSys = 73;
inline constexpr int16_t kUserinfoDat = 75;
inline constexpr int16_t kSfdoorsDat = 120;
// Writers report their failures with the reader's code plus 1000.
inline constexpr int16_t kWriterOffset = 1000;
}  // namespace loc

// The readers and writers, one pair per format file.
void ReadTribbsSys(Platform& platform, DoorSession& s);
void WriteTribbsSys(Platform& platform, DoorSession& s);
void ReadDoorSys(Platform& platform, DoorSession& s);
void WriteDoorSys(Platform& platform, DoorSession& s);
void ReadDorinfoDef(Platform& platform, DoorSession& s);
void WriteDorinfoDef(Platform& platform, DoorSession& s);
void ReadCallinfoBbs(Platform& platform, DoorSession& s);
void WriteCallinfoBbs(Platform& platform, DoorSession& s);
void ReadSfdoorsDat(Platform& platform, DoorSession& s);
void WriteSfdoorsDat(Platform& platform, DoorSession& s);
void ReadUserinfoDat(Platform& platform, DoorSession& s);   // reads DOOR.SYS first
void WriteUserinfoDat(Platform& platform, DoorSession& s);  // USERINFO.DAT only
void ReadGtuserBbs(Platform& platform, DoorSession& s);
void ReadPcboardSys(Platform& platform, DoorSession& s);
void WritePcboardSys(Platform& platform, DoorSession& s);
void ReadUsersSys(Platform& platform, DoorSession& s);
void WriteUsersSys(Platform& platform, DoorSession& s);

// Day number with 1 January 1900 as day 1 (low 16 bits), as PCBoard keeps
// dates in USERS.SYS.
int16_t DayNumber(int year, int month, int day);

}  // namespace lintel
