// Failures and the two ways out of the door.
//
// Nothing in the kit returns an error code. A failing step throws DoorError
// with the door's error number (53 file not found, 61 disk full, ...) and the
// location number of the step; the module that owns the step hands it to the
// error report. Ending the program ("never returns") is DoorExit, which
// unwinds to main, where the terminal is restored and the process exits 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lintel {

// The door's error numbers for file and device failures.
namespace err {
inline constexpr int16_t kIllegalFunctionCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kBadFileNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kBadFileMode = 54;
inline constexpr int16_t kFileAlreadyOpen = 55;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kFileAlreadyExists = 58;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kBadRecordNumber = 63;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace err

class DoorError : public std::runtime_error {
 public:
  DoorError(int16_t number, int16_t location, const std::string& what = {})
      : std::runtime_error(what.empty() ? "door error " + std::to_string(number) : what),
        number(number),
        location(location) {}
  int16_t number;
  int16_t location;
};

// Thrown to end the program after the session end or the error report has
// done its work. main catches it and exits with code 0.
struct DoorExit {};

// Maps an errno value to the door's error number.
int16_t ErrorNumberFromErrno(int e);

}  // namespace lintel
