// Location numbers: the number a failure carries to say which step of the
// door failed. The sysop reads it in the error report and in LINTEL.ERR
// ("ERROR #  53  in Line 73"), so a number, once handed out, never changes
// its meaning.
//
// Every number of the kit is handed out here, one name a place; the door
// built on the kit declares its own in its own header, inside the range this
// table keeps for it (kDoorFirst to kDoorLast), the same way. The blocks:
//
//   0            a failure at no numbered step
//   1 - 399      the drop-file readers: a missing or unreadable drop file
//                and every failure while its reader works
//   400 - 999    the door's own steps (its own table)
//   1000 - 1399  the drop-file writers: the reader's number plus 1000
//                where that is free
//   1110 - 1999  the frame's steps, by tens, around the writers' numbers
//
// To hand out a new number: take a free one of its block (a frame step the
// next free ten; a reader one whose number plus 1000 is free as well, for
// its writer), give it a name for the step (kDoorSysReader, kConfigRead),
// never one that something else bears, such as a kind of drop file, and add
// the name to kEveryLocation in the order of the numbers: the static_assert
// below refuses a number handed out twice.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace lintel::loc {

enum Location : int16_t {
  // No numbered step: a failure that is not a DoorError, a line driver's own
  // failure (the step that called it reports it under its own number), the
  // error report's own append to LINTEL.ERR (never shown: it ends the door).
  kUnnumbered = 0,

  // The drop-file readers.
  kCallinfoBbsReader = 20,
  kDoorSysReader = 30,  // also USERINFO.DAT's DOOR.SYS
  kDoor32SysReader = 32,
  kDorinfoDefReader = 40,
  kGtuserBbsReader = 45,
  kPcboardSysReader = 50,
  kUsersSysReader = 60,  // USERS.SYS and the PCBOARD.SYS beside it
  kTribbsSysReader = 73,
  kUserinfoDatReader = 75,
  kSfdoorsDatReader = 120,

  // The range of the door's own steps.
  kDoorFirst = 400,
  kDoorLast = 999,

  // The drop-file writers (GTUSER.BBS and DOOR32.SYS are never written).
  kCallinfoBbsWriter = 1020,
  kDoorSysWriter = 1030,
  kDorinfoDefWriter = 1040,
  kPcboardSysWriter = 1050,
  kUsersSysWriter = 1060,
  kTribbsSysWriter = 1073,
  kUserinfoDatWriter = 1075,

  // The frame.
  kConfigOpen = 1110,  // opening the configuration file
  kConfigRead = 1120,  // reading its frame lines
  // SFDOORS.DAT's reader plus 1000 is the configuration's read.
  kSfdoorsDatWriter = 1121,
  kPortOpen = 1170,    // opening the caller's line
  kNoAnswer = 1180,    // a local session without the sysop's terminal
  kSysopShell = 1400,  // starting the sysop's shell (F5)
  kErrorLog = 1610,    // the session end's line for a pending error
  kViewFile = 1800,    // the text viewer's file
};

// True when the numbers rise strictly: none is handed out twice.
constexpr bool StrictlyRising(std::span<const int16_t> numbers) {
  for (size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i - 1] >= numbers[i]) return false;
  return true;
}

inline constexpr std::array<int16_t, 28> kEveryLocation{
    kUnnumbered,        kCallinfoBbsReader, kDoorSysReader,     kDoor32SysReader,
    kDorinfoDefReader,  kGtuserBbsReader,   kPcboardSysReader,  kUsersSysReader,
    kTribbsSysReader,   kUserinfoDatReader, kSfdoorsDatReader,  kDoorFirst,
    kDoorLast,          kCallinfoBbsWriter, kDoorSysWriter,     kDorinfoDefWriter,
    kPcboardSysWriter,  kUsersSysWriter,    kTribbsSysWriter,   kUserinfoDatWriter,
    kConfigOpen,        kConfigRead,        kSfdoorsDatWriter,  kPortOpen,
    kNoAnswer,          kSysopShell,        kErrorLog,          kViewFile,
};
static_assert(StrictlyRising(kEveryLocation));

}  // namespace lintel::loc
