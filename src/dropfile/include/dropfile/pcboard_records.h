// The steps the two PCBoard kinds share: PCBOARD.SYS, PCBOARD.DAT and the
// caller's record of the user file. PCBOARD.SYS (kind 1) and USERS.SYS
// (kind 2) put them together in their own order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dropfile/pcboard_layout.h"
#include "dropfile/session.h"

namespace lintel {
class Platform;
}

namespace lintel::pcb {

// A text field: zero bytes read as blanks, the blanks around the text removed.
std::string Text(std::string_view rec, Field f);
// A flag text: true for "-1", false for anything else.
bool Flag(std::string_view rec, Field f);
// "-1" for true, " 0" for false.
void PutFlag(std::string& rec, Field f, bool on);

// The PCBOARD.DAT for a drop file: PCBDAT when it is set, otherwise the drop
// file's path with its last `replace` characters replaced by `name`.
std::string PcboardDatPath(Platform& platform, std::string_view dropPath, size_t replace,
                           std::string_view name);

// Reads record 1 of PCBOARD.SYS; the bytes after it stay in the file.
// Errors: 53 and the file errors when it cannot be read; 62 (input past end)
// when it is shorter than the record.
std::string ReadPcboardSysRecord(Platform& platform, std::string_view path, int16_t location);
// Takes the connect and port speed. A blank connect speed ends the program
// at once (DoorExit), with nothing written.
void TakeSpeeds(DoorSession& s, std::string_view rec);
// Takes the other PCBOARD.SYS fields; the full name only when takeFullName.
void TakePcboardSysFields(DoorSession& s, std::string_view rec, bool takeFullName);

// Reads lines 1 to 119 of PCBOARD.DAT: line 29 is the user file's path; an
// empty sysop flag becomes "X" when line 78 holds -1 (PCBoard's "exit to DOS
// after the caller" switch). Errors: 62 when the file has fewer lines.
void ReadPcboardDat(Platform& platform, DoorSession& s, std::string_view path, int16_t location);

// Reads record s.userRecord of the user file. Errors: 63 (bad record number)
// for a record number below 1 or past the end of the file.
std::string ReadUserRecord(Platform& platform, const DoorSession& s, int16_t location);
// Takes the user-record fields; only the three dates unless allFields.
void TakeUserRecordFields(DoorSession& s, std::string_view rec, bool allFields);
// "yymmdd" (blanks removed) as "mm-dd-yy", and back.
std::string UserDateToSession(std::string_view yymmdd);
std::string SessionDateToUser(std::string_view mmddyy);

// The kept user record with the session's values put in. A text that still
// holds what the reader took from the record keeps its bytes. Errors: 63
// without a kept record; 6 (overflow) for a security level beyond 16 bits,
// 5 (illegal function call) for one, or a page length, outside 0 to 255.
std::string UserRecordImage(const DoorSession& s, int16_t location);
// The kept PCBOARD.SYS record with the write-back fields the session
// changed put in (and the time). Errors: 62 without a kept record.
std::string PcboardSysImage(const DoorSession& s, int16_t location);
// The value stored in a one-byte field: 6 beyond 16 bits, 5 outside 0 to 255.
uint8_t ByteValue(int32_t value, int16_t location);

// Makes sure record s.userRecord is still in the user file, so that writing
// it moves nothing else. Errors: 63.
void CheckUserRecordWritable(Platform& platform, const DoorSession& s, int16_t location);
// Writes the record in place.
void WriteUserRecord(Platform& platform, const DoorSession& s, std::string_view rec,
                     int16_t location);
// Writes a drop file's record at the start of the file; bytes after it stay.
// A drop file that has gone meanwhile is created with the record.
void WriteDropRecord(Platform& platform, std::string_view path, std::string_view rec,
                     int16_t location);

}  // namespace lintel::pcb
