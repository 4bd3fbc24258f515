// Drop-file interchange: the choice of format from the configured path, the
// reader that fills the session record at start-up and the writer that hands
// it back to the BBS at the end. One file per format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dropfile/session.h"
#include "platform/error.h"
#include "platform/location.h"

namespace lintel {

class Platform;
class TextReader;

// The forms in which drop files hold a caller's expiry date.
enum class DateForm { kMmDdYy, kYyMmDd };

// One drop-file kind: everything the door knows about it besides its
// format file. Adding a kind is a row of kDropFileKinds and a file.
struct DropFileKindRow {
  DropFileKind kind;
  std::string_view name;
  // How a path selects the kind: its last characters are `match`, or, with
  // matchInLast12, `match` is anywhere in its last twelve characters.
  std::string_view match;
  bool matchInLast12 = false;
  void (*read)(Platform& platform, DoorSession& s);
  void (*write)(Platform& platform, DoorSession& s) = nullptr;  // nullptr: never written back
  std::optional<DateForm> expiryForm = std::nullopt;  // nullopt: the kind carries no expiry date
  bool pcboard = false;  // PCBoard's binary kinds (the sysop flag, the status line)
  // The locations the error report gives for the reader's failures and for
  // the writer's (loc::kUnnumbered for a kind never written back).
  loc::Location readLocation;
  loc::Location writeLocation = loc::kUnnumbered;
  std::string_view readsFirst = {};  // the drop file of the same directory read before it
  // The caller's port and node are not in the drop file: the configuration
  // file gives them, on the two lines after its first four.
  bool portInConfiguration = false;
  // The drop file names the caller's connection (an open descriptor or a
  // line the host handed over) in place of a port to open.
  bool namesConnection = false;
  // The drop file's user record is the caller's record number in the BBS's
  // USERS.DAT (TriBBS numbers both alike), which the door writes expiry
  // dates into.
  bool numbersUsersDat = false;
};

// The row of a kind; nullptr for kNoDropFile.
const DropFileKindRow* KindRow(DropFileKind kind);

// The kind for a drop-file path (compared upper-cased) by its last
// characters; kNoDropFile for a name of no known kind.
DropFileKind SelectDropFileKind(std::string_view path);

// The readers report and never draw: what the sysop is shown for their
// failures is start-up's.
//
// A drop file that is missing or does not open for reading: error 53 with
// the reader's location code, the file and the reason.
struct DropFileMissing : DoorError {
  using DoorError::DoorError;
};
// A PCBOARD.SYS beside USERS.SYS too short to hold its record: the program
// ends with nothing written.
struct PcboardSysTooShort {};

// Runs the reader of kind on s.dropFilePath. For GTUSER.BBS the caller has
// already put the configuration file's port and node into s.
// Errors: DropFileMissing; PcboardSysTooShort; any other DoorError of a
// reader; DoorExit for a blank PCBoard connect speed (the program ends
// silently) and for a kind without a reader.
void ReadDropFile(Platform& platform, DoorSession& s, DropFileKind kind);

// Runs the writer of s.dropFileKind, after a time refresh so that the
// minutes left go back as they stand now. Returns false for a kind that has
// no writer (GTUSER.BBS, DOOR32.SYS) and for kNoDropFile; the session end
// then reports "Error writing System File!!" for kNoDropFile.
bool WriteDropFile(Platform& platform, DoorSession& s);
// True for the kinds that are never written back by design.
bool KindWritesNothing(DropFileKind kind);
// True for PCBoard's binary kinds.
bool IsPcboardKind(DropFileKind kind);
// True for the kinds whose port and node the configuration file gives.
bool PortInConfiguration(DropFileKind kind);
// True for the kinds that name the caller's connection.
bool NamesConnection(DropFileKind kind);
// True for the kinds whose user record numbers the caller in the BBS's USERS.DAT.
bool NumbersUsersDat(DropFileKind kind);

// The drop-file check shared by the readers: returns when the file exists
// and opens for reading; otherwise throws DropFileMissing.
void CheckDropFile(Platform& platform, std::string_view path, int16_t location);
// The check and the opening in one: the text drop file open for reading, or
// DropFileMissing.
std::unique_ptr<TextReader> OpenDropFile(Platform& platform, std::string_view path,
                                         int16_t location);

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
void ReadDoor32Sys(Platform& platform, DoorSession& s);  // never written back
void WriteUsersSys(Platform& platform, DoorSession& s);

// Day number with 1 January 1900 as day 1 (low 16 bits), as PCBoard keeps
// dates in USERS.SYS.
int16_t DayNumber(int year, int month, int day);

// --- The kinds -------------------------------------------------------------------

// The kinds, in the order a path is tried against them (the first match
// wins: a name ending in USERS.SYS after other letters is still USERS.SYS,
// DORINFO anywhere in the last twelve characters is DORINFOx.DEF, DOOR.SYS
// is tried before DORINFO).
inline constexpr std::array<DropFileKindRow, 10> kDropFileKinds{{
    {.kind = kPcboardSys,
     .name = "PCBOARD.SYS",
     .match = "PCBOARD.SYS",
     .read = ReadPcboardSys,
     .write = WritePcboardSys,
     .expiryForm = DateForm::kYyMmDd,
     .pcboard = true,
     .readLocation = loc::kPcboardSysReader,
     .writeLocation = loc::kPcboardSysWriter},
    {.kind = kUsersSys,
     .name = "USERS.SYS",
     .match = "USERS.SYS",
     .read = ReadUsersSys,
     .write = WriteUsersSys,
     .expiryForm = DateForm::kYyMmDd,
     .pcboard = true,
     .readLocation = loc::kUsersSysReader,
     .writeLocation = loc::kUsersSysWriter,
     .readsFirst = "PCBOARD.SYS"},
    {.kind = kDoorSys,
     .name = "DOOR.SYS",
     .match = "DOOR.SYS",
     .read = ReadDoorSys,
     .write = WriteDoorSys,
     .expiryForm = DateForm::kMmDdYy,
     .readLocation = loc::kDoorSysReader,
     .writeLocation = loc::kDoorSysWriter},
    {.kind = kCallinfoBbs,
     .name = "CALLINFO.BBS",
     .match = "CALLINFO.BBS",
     .read = ReadCallinfoBbs,
     .write = WriteCallinfoBbs,
     .readLocation = loc::kCallinfoBbsReader,
     .writeLocation = loc::kCallinfoBbsWriter},
    {.kind = kDorinfoDef,
     .name = "DORINFOx.DEF",
     .match = "DORINFO",
     .matchInLast12 = true,
     .read = ReadDorinfoDef,
     .write = WriteDorinfoDef,
     .readLocation = loc::kDorinfoDefReader,
     .writeLocation = loc::kDorinfoDefWriter},
    {.kind = kSfdoorsDat,
     .name = "SFDOORS.DAT",
     .match = "SFDOORS.DAT",
     .read = ReadSfdoorsDat,
     .write = WriteSfdoorsDat,
     .readLocation = loc::kSfdoorsDatReader,
     .writeLocation = loc::kSfdoorsDatWriter},
    {.kind = kUserinfoDat,
     .name = "USERINFO.DAT",
     .match = "USERINFO.DAT",
     .read = ReadUserinfoDat,
     .write = WriteUserinfoDat,
     .expiryForm = DateForm::kMmDdYy,
     .readLocation = loc::kUserinfoDatReader,
     .writeLocation = loc::kUserinfoDatWriter,
     .readsFirst = "DOOR.SYS"},
    {.kind = kGtuserBbs,
     .name = "GTUSER.BBS",
     .match = "GTUSER.BBS",
     .read = ReadGtuserBbs,
     .readLocation = loc::kGtuserBbsReader,
     .portInConfiguration = true},
    {.kind = kTribbsSys,
     .name = "TRIBBS.SYS",
     .match = "TRIBBS.SYS",
     .read = ReadTribbsSys,
     .write = WriteTribbsSys,
     .readLocation = loc::kTribbsSysReader,
     .writeLocation = loc::kTribbsSysWriter,
     .numbersUsersDat = true},
    {.kind = kDoor32Sys,
     .name = "DOOR32.SYS",
     .match = "DOOR32.SYS",
     .read = ReadDoor32Sys,
     .readLocation = loc::kDoor32SysReader,
     .namesConnection = true},
}};
// Every row a kind of its own with a way to select it and a location. (That each has a
// reader is not asked here: under the sanitizers GCC cannot compare a
// function's address at compile time.)
constexpr bool EveryKindOnce() {
  for (size_t i = 0; i < kDropFileKinds.size(); ++i)
    for (size_t j = i + 1; j < kDropFileKinds.size(); ++j)
      if (kDropFileKinds[i].kind == kDropFileKinds[j].kind) return false;
  for (const DropFileKindRow& row : kDropFileKinds)
    if (row.kind == kNoDropFile || row.match.empty() || row.readLocation == loc::kUnnumbered)
      return false;
  return true;
}
static_assert(EveryKindOnce());

}  // namespace lintel
