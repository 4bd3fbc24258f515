// Small PCBoard files built field by field for the PCBOARD.SYS and
// USERS.SYS tests. Offsets are written out here as PCBoard documents them,
// independently of the door's own layout tables, so a wrong offset there
// shows up as a failing test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/dropfile.h"
#include "platform/error.h"
#include "support/fake_platform.h"

namespace lintel::testing {

// A record whose bytes not set by a test hold a pattern, so that a writer
// that touches a byte it should keep is caught.
struct Record {
  std::string bytes;
  explicit Record(size_t size, uint8_t seed = 11) : bytes(size, '\0') {
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + seed) & 0xFF);
  }
  // Text at offset, cut or padded with pad to length.
  Record& Text(size_t offset, size_t length, std::string_view text, char pad = ' ') {
    for (size_t i = 0; i < length; ++i) bytes[offset + i] = i < text.size() ? text[i] : pad;
    return *this;
  }
  Record& Int16(size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return *this;
  }
  Record& Byte(size_t offset, int value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    return *this;
  }
};

inline int Int16At(std::string_view bytes, size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) |
                              static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// The offsets at which two byte strings of the same length differ.
inline std::vector<size_t> ChangedOffsets(std::string_view before, std::string_view after) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  return changed;
}

// A PCBOARD.SYS record of a remote caller: record 2 of the user file,
// 30 minutes left, logged on at 10:00.
inline Record PcboardSysRecord() {
  Record r(128);
  r.Text(0, 2, "-1")        // display
      .Text(2, 2, " 0")     // printer
      .Text(4, 2, "-1")     // page bell
      .Text(6, 2, " 0")     // caller alarm
      .Text(8, 1, " ")      // sysop flag
      .Text(9, 2, "-1")     // error corrected
      .Text(11, 1, "Y")     // graphics
      .Text(12, 1, "A")     // node chat
      .Text(13, 5, "38400")
      .Text(18, 5, "14400")
      .Int16(23, 2)
      .Text(25, 15, "JOHN")
      .Int16(52, 600)
      .Int16(54, 7)
      .Text(56, 5, "10:00")
      .Int16(63, 2048)
      .Text(80, 4, " FR ")
      .Text(84, 25, "JOHN Q DOE")
      .Int16(109, 30)
      .Byte(111, 3)
      .Text(125, 1, "2");
  return r;
}

// The four toggles and the sysop flag turned from what PcboardSysRecord()
// holds; written back they read " 0-1 0-1N" at offsets 0 to 8.
inline void TurnTheToggles(DoorSession& s) {
  s.localDisplayOn = false;
  s.printerOn = true;
  s.pageBellOn = false;
  s.callerAlarmOn = true;
  s.sysopFlag = "N";
}

// The caller's user record.
inline Record UserRecord(uint8_t seed = 5) {
  Record r(400, seed);
  r.Text(25, 24, "BOSTON, MA")
      .Text(61, 13, "555-111-2222")
      .Text(74, 13, "555-333-4444")
      .Text(87, 6, "940315")
      .Text(98, 1, "Y")
      .Text(99, 1, "Z")
      .Text(101, 6, "940301")
      .Byte(107, 20)
      .Int16(108, 42)
      .Byte(110, 23)
      .Int16(111, 3)
      .Int16(113, 300)
      .Text(123, 30, "GOOD CALLER")
      .Text(185, 6, "951231");
  return r;
}

// A user file of three records; the caller's is record 2.
inline std::string UserFile(const Record& caller) {
  return Record(400, 1).bytes + caller.bytes + Record(400, 9).bytes;
}

// PCBOARD.DAT: `count` lines, the user file's path on line 29, line 78 as given.
inline std::string PcboardDat(std::string_view usersPath = "USERS", std::string_view line78 = "0",
                              size_t count = 119) {
  std::string text;
  for (size_t line = 1; line <= count; ++line) {
    if (line == 29) {
      text += std::string(usersPath);
    } else if (line == 78) {
      text += std::string(line78);
    } else {
      text += "LINE " + std::to_string(line);
    }
    text += "\r\n";
  }
  return text;
}

// USERS.SYS of the given version: 258 bytes below 1500, 285 from 1500.
inline Record UsersSysRecord(int version) {
  Record r(version >= 1500 ? 285 : 258, 23);
  r.Int16(0, version)
      .Byte(39, 0)
      .Text(40, 26, "JANE ROE", '\0')
      .Text(66, 25, "SALEM, OR", '\0')
      .Text(91, 13, "HUSH", '\0')
      .Text(104, 14, "555-999-0000")
      .Text(118, 14, "555-888-7777")
      .Text(134, 6, "09:30 ")
      .Byte(140, 1)
      .Text(141, 1, "X")
      .Int16(145, 110)
      .Int16(147, 77)
      .Byte(149, 24)
      .Int16(150, 12)
      .Int16(152, 34)
      .Text(158, 31, "PAYS ON TIME", '\0')
      .Int16(220, 15);
  if (version >= 1500) r.Text(258, 1, "1").Text(259, 26, "JR", '\0');
  return r;
}

// Runs body and expects a DoorError with this number and location.
inline void ExpectDoorError(const std::function<void()>& body, int number, int location) {
  try {
    body();
    ADD_FAILURE() << "no DoorError, expected " << number << " at " << location;
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, number) << e.what();
    EXPECT_EQ(e.location, location) << e.what();
  }
}

}  // namespace lintel::testing
