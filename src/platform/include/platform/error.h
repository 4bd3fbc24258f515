// Failures and the two ways out of the door.
//
// Nothing in the kit returns an error code. A failing step throws DoorError
// with the door's error number (53 file not found, 61 disk full, ...) and the
// location number of the step (platform/location.h); the module that owns
// the step hands it to the error report. Ending the program ("never returns") is DoorExit, which
// unwinds to main, where the terminal is restored and the process exits 0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/location.h"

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

// The file a failure is about, for the sysop: the name as the door knows it
// (the DOS form of the configuration and the drop files), where it resolved
// on this machine, and the operating system's reason.
struct FileFailure {
  std::string file;      // empty when the failure names no file
  std::string hostPath;  // empty when the name did not resolve that far
  std::string reason;
};

class DoorError : public std::runtime_error {
 public:
  // A failure of the file (as the door named it) with this text as its reason.
  DoorError(int16_t number, int16_t location, const std::string& what = {},
            const std::string& file = {})
      : DoorError(number, location, FileFailure{file, {}, what}) {}
  DoorError(int16_t number, int16_t location, FileFailure failure)
      : std::runtime_error(Describe(number, failure)),
        number(number),
        location(location),
        file(std::move(failure.file)),
        hostPath(std::move(failure.hostPath)),
        reason(std::move(failure.reason)) {}
  int16_t number;
  int16_t location;
  // The file of a failed file step, as the door named it ("" for others),
  // where it resolved ("" when it did not get that far) and why.
  std::string file;
  std::string hostPath;
  std::string reason;

  FileFailure Failure() const { return {file, hostPath, reason}; }
  // The line below the error's own line in the logs, for a failure about a
  // file: four blanks, then "C:\TRIBBS\USERS.DAT -> /srv/bbs/TRIBBS/USERS.DAT:
  // Permission denied" (the arrow only where the host path differs from the
  // name). Empty for other failures.
  std::string DetailLine() const {
    return file.empty() ? std::string() : std::string("    ") + what();
  }

 private:
  static std::string Describe(int16_t number, const FileFailure& f) {
    if (f.file.empty())
      return f.reason.empty() ? "door error " + std::to_string(number) : f.reason;
    std::string text = f.file;
    if (!f.hostPath.empty() && f.hostPath != f.file) text += " -> " + f.hostPath;
    return text + ": " + f.reason;
  }
};

// Thrown to end the program after the session end or the error report has
// done its work. main catches it and exits with code 0.
struct DoorExit {};

// Maps an errno value to the door's error number.
int16_t ErrorNumberFromErrno(int e);

}  // namespace lintel
