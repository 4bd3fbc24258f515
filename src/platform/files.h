// Files the DOS way, on a POSIX file system.
//
// Paths: "\" and "/" both separate directories; a relative path is taken from
// the platform's working directory; a path that exists is used as written,
// otherwise each part is matched without regard to case (ACT10.SID finds
// act10.sid); a drive letter and colon is resolved through
// OVEND_DRIVE_<letter> and is "Path not found" without it. Files the door
// creates get the names it gives them.
//
// Every failure is a DoorError with the door's error number and the
// caller's location number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lintel {

class Platform;

// Resolves a DOS-style path to a host path. For an existing file or
// directory the host path is returned; for a missing last part the directory
// is resolved and the last part kept as written (so the file can be created).
// A directory that does not resolve throws 76 (path not found); an unset
// drive throws 76; an empty name throws 64 (bad file name).
std::string ResolvePath(Platform& platform, std::string_view dosPath, int16_t location);

// FileExists: true when the file opens for reading (the machine routine's -1).
bool FileExists(Platform& platform, std::string_view dosPath);
// FileMissing: true when the file is absent, the path is bad or the name is
// empty (the machine routine's -1).
bool FileMissing(Platform& platform, std::string_view dosPath);
// Size in bytes; throws 53 when missing.
uint64_t FileSize(Platform& platform, std::string_view dosPath, int16_t location);

// A text file read line by line; lines end in CR LF, LF or CR and the line
// end is not part of the line. Streams: memory does not grow with the file.
class TextReader {
 public:
  // Throws 53 (missing), 76 (bad path), 70 (permission) ...
  TextReader(Platform& platform, std::string_view dosPath, int16_t location);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line, or nullopt at the end of the file.
  std::optional<std::string> Next();
  const std::string& HostPath() const { return hostPath_; }

 private:
  bool Fill();
  std::string hostPath_;
  int16_t location_;
  int fd_ = -1;
  std::string buffer_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool pendingCr_ = false;
};

// Reads up to maxLines lines (all when 0).
std::vector<std::string> ReadTextLines(Platform& platform, std::string_view dosPath,
                                       int16_t location, size_t maxLines = 0);
// The whole file as bytes.
std::string ReadFileBytes(Platform& platform, std::string_view dosPath, int16_t location);

// A file that is rewritten: written to a work file in the same directory,
// flushed and renamed over the old one, so a crash leaves the old file or the
// new one, never half of one. Nothing is replaced until Commit().
class ReplacementFile {
 public:
  ReplacementFile(Platform& platform, std::string_view dosPath, int16_t location);
  ~ReplacementFile();  // without Commit(): the work file is removed, the old file stays
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void Write(std::string_view bytes);
  void WriteLine(std::string_view line);  // the line and CR LF
  void Commit();

 private:
  void Flush();
  std::string hostPath_, workPath_;
  int16_t location_;
  int fd_ = -1;
  std::string buffer_;
};

// Replaces a text file with these lines, each ended by CR LF.
void ReplaceTextFile(Platform& platform, std::string_view dosPath,
                     const std::vector<std::string>& lines, int16_t location);
// Replaces a file with these bytes.
void ReplaceFileBytes(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location);

// Appends one line and CR LF in a single write on a descriptor opened for
// appending (created when missing), so two nodes' lines never mix.
void AppendLine(Platform& platform, std::string_view dosPath, std::string_view line,
                int16_t location);

// A file kept open for appending (the activity log).
class AppendFile {
 public:
  AppendFile(Platform& platform, std::string_view dosPath, int16_t location);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  void WriteLine(std::string_view line);

 private:
  int fd_ = -1;
  int16_t location_;
};

// Creates an empty file when it does not exist.
void CreateIfMissing(Platform& platform, std::string_view dosPath, int16_t location);
void RemoveFile(Platform& platform, std::string_view dosPath, int16_t location);

// Binary records, read and written in place. Reading past the end gives
// fewer bytes (the caller checks); writing never moves other bytes.
std::string ReadAt(Platform& platform, std::string_view dosPath, uint64_t offset, size_t length,
                   int16_t location);
void WriteAt(Platform& platform, std::string_view dosPath, uint64_t offset,
             std::string_view bytes, int16_t location);

// An advisory lock on a lock file beside a list (never replaced itself),
// held for one file step. Blocks until the lock is free.
class ListLock {
 public:
  ListLock(Platform& platform, std::string_view dosListPath, int16_t location);
  ~ListLock();
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace lintel
