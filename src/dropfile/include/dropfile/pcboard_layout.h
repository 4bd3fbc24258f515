// The binary records of PCBoard: PCBOARD.SYS, the caller's record of the
// PCBoard user file and USERS.SYS, as named offsets and lengths, and the
// little-endian byte access they are read and written with.
//
// Only the fields the door uses are named; every other byte of a record is
// kept as read and handed back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lintel::pcb {

struct Field {
  size_t offset;
  size_t length;
  constexpr size_t end() const { return offset + length; }
};

// True when every field lies inside a record of `size` bytes and no two
// fields share a byte.
template <size_t N>
constexpr bool FitsRecord(const std::array<Field, N>& fields, size_t size) {
  for (size_t i = 0; i < N; ++i) {
    if (fields[i].length == 0 || fields[i].end() > size) return false;
    for (size_t j = i + 1; j < N; ++j)
      if (fields[i].offset < fields[j].end() && fields[j].offset < fields[i].end()) return false;
  }
  return true;
}

// --- PCBOARD.SYS: one 128-byte record (newer BBSes add bytes after it) -------
namespace sys {
inline constexpr size_t kRecordSize = 128;
inline constexpr Field kDisplay{0, 2};          // flag text
inline constexpr Field kPrinter{2, 2};          // flag text
inline constexpr Field kPageBell{4, 2};         // flag text
inline constexpr Field kCallerAlarm{6, 2};      // flag text
inline constexpr Field kSysopFlag{8, 1};        // " ", "N" or "X"
inline constexpr Field kErrorCorrected{9, 2};   // flag text
inline constexpr Field kGraphics{11, 1};        // "Y" for colour
inline constexpr Field kNodeChat{12, 1};
inline constexpr Field kPortSpeed{13, 5};
inline constexpr Field kConnectSpeed{18, 5};
inline constexpr Field kUserRecord{23, 2};      // int16
inline constexpr Field kFirstName{25, 15};
inline constexpr Field kLoginMinute{52, 2};     // int16, minutes since midnight
inline constexpr Field kMinutesUsed{54, 2};     // int16
inline constexpr Field kLoginTime{56, 5};       // hh:mm
inline constexpr Field kDownloadK{63, 2};       // int16, kilobytes
inline constexpr Field kLanguage{80, 4};
inline constexpr Field kFullName{84, 25};
inline constexpr Field kMinutesLeft{109, 2};    // int16
inline constexpr Field kNodeNumber{111, 1};     // binary byte
inline constexpr Field kComPort{125, 1};        // one digit character
inline constexpr std::array kAll{kDisplay,     kPrinter,     kPageBell,    kCallerAlarm,
                                 kSysopFlag,   kErrorCorrected, kGraphics, kNodeChat,
                                 kPortSpeed,   kConnectSpeed, kUserRecord, kFirstName,
                                 kLoginMinute, kMinutesUsed, kLoginTime,   kDownloadK,
                                 kLanguage,    kFullName,    kMinutesLeft, kNodeNumber,
                                 kComPort};
static_assert(FitsRecord(kAll, kRecordSize), "PCBOARD.SYS fields must fit the record");
}  // namespace sys

// --- The PCBoard user file: 400-byte records, record 1 first ---------------
namespace user {
inline constexpr size_t kRecordSize = 400;
inline constexpr Field kCity{25, 24};
inline constexpr Field kDataPhone{61, 13};
inline constexpr Field kHomePhone{74, 13};
inline constexpr Field kLastCallDate{87, 6};    // yymmdd
inline constexpr Field kExpertMode{98, 1};
inline constexpr Field kProtocol{99, 1};
inline constexpr Field kLastScanDate{101, 6};
inline constexpr Field kSecurityLevel{107, 1};  // binary byte
inline constexpr Field kTimesOn{108, 2};        // int16
inline constexpr Field kPageLength{110, 1};     // binary byte
inline constexpr Field kUploads{111, 2};        // int16
inline constexpr Field kDownloads{113, 2};      // int16
inline constexpr Field kComment{123, 30};
inline constexpr Field kExpiryDate{185, 6};     // yymmdd
inline constexpr std::array kAll{kCity,       kDataPhone,     kHomePhone, kLastCallDate,
                                 kExpertMode, kProtocol,      kLastScanDate, kSecurityLevel,
                                 kTimesOn,    kPageLength,    kUploads,   kDownloads,
                                 kComment,    kExpiryDate};
static_assert(FitsRecord(kAll, kRecordSize), "user-file fields must fit the record");
}  // namespace user

// --- USERS.SYS: a version header and the caller's record -------------------
namespace users {
inline constexpr size_t kShortSize = 258;      // version below 1500
inline constexpr size_t kLongSize = 285;       // version 1500 and up, with the alias
inline constexpr int16_t kLongVersion = 1500;
inline constexpr Field kVersion{0, 2};         // int16
inline constexpr Field kReadBack{39, 1};       // set to 1: the BBS reads the record back
inline constexpr Field kName{40, 26};          // NUL-padded
inline constexpr Field kCity{66, 25};          // NUL-padded
inline constexpr Field kPassword{91, 13};      // NUL-padded
inline constexpr Field kDataPhone{104, 14};
inline constexpr Field kHomePhone{118, 14};
inline constexpr Field kLastCallTime{134, 6};  // "hh:mm "
inline constexpr Field kExpert{140, 1};        // byte 1: expert
inline constexpr Field kProtocol{141, 1};
inline constexpr Field kSecurityLevel{145, 2}; // int16
inline constexpr Field kTimesOn{147, 2};       // int16
inline constexpr Field kPageLength{149, 1};    // binary byte
inline constexpr Field kUploads{150, 2};       // int16
inline constexpr Field kDownloads{152, 2};     // int16
inline constexpr Field kComment{158, 31};      // NUL-padded
inline constexpr Field kMinutesUsed{220, 2};   // int16
inline constexpr Field kExpiryDay{222, 2};     // int16 day number
inline constexpr Field kCleared1{250, 4};      // int32, written as 0
inline constexpr Field kCleared2{254, 4};      // int32, written as 0
inline constexpr Field kAliasFlag{258, 1};     // long layout: "0" means no alias
inline constexpr Field kAlias{259, 26};        // long layout, NUL-padded
inline constexpr std::array kShortFields{
    kVersion,   kReadBack,  kName,      kCity,          kPassword,  kDataPhone,
    kHomePhone, kLastCallTime, kExpert, kProtocol,      kSecurityLevel, kTimesOn,
    kPageLength, kUploads,  kDownloads, kComment,       kMinutesUsed, kExpiryDay,
    kCleared1,  kCleared2};
static_assert(FitsRecord(kShortFields, kShortSize), "USERS.SYS fields must fit 258 bytes");
inline constexpr std::array kLongOnly{kAliasFlag, kAlias};
static_assert(FitsRecord(kLongOnly, kLongSize) && kAlias.end() == kLongSize,
              "the alias ends the 285-byte record");
static_assert(kAliasFlag.offset == kShortSize, "the long layout extends the short one");
}  // namespace users

// --- Byte access -------------------------------------------------------------
// Callers make sure the record is at least as long as the field.

inline int16_t GetInt16(std::string_view rec, Field f) {
  auto lo = static_cast<uint8_t>(rec[f.offset]);
  auto hi = static_cast<uint8_t>(rec[f.offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

inline uint8_t GetByte(std::string_view rec, Field f) {
  return static_cast<uint8_t>(rec[f.offset]);
}

// Stores the low 16 bits of value.
inline void PutInt16(std::string& rec, Field f, int32_t value) {
  auto u = static_cast<uint32_t>(value);
  rec[f.offset] = static_cast<char>(u & 0xFF);
  rec[f.offset + 1] = static_cast<char>((u >> 8) & 0xFF);
}

inline void PutInt32(std::string& rec, Field f, int32_t value) {
  auto u = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) rec[f.offset + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

inline void PutByte(std::string& rec, Field f, uint8_t value) {
  rec[f.offset] = static_cast<char>(value);
}

// The field's bytes exactly as stored.
inline std::string_view RawText(std::string_view rec, Field f) {
  return rec.substr(f.offset, f.length);
}

// The text cut or padded with blanks to the field's length.
inline void PutText(std::string& rec, Field f, std::string_view text) {
  for (size_t i = 0; i < f.length; ++i) rec[f.offset + i] = i < text.size() ? text[i] : ' ';
}

}  // namespace lintel::pcb
