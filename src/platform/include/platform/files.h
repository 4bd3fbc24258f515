// Files the DOS way, on a POSIX file system.
//
// Paths: "\" and "/" both separate directories; a relative path is taken from
// the platform's working directory; a drive letter and colon is resolved
// through OVEND_DRIVE_<letter> and is "Path not found" without it. A path is
// tried as written first; only when it is not there is it searched for, from
// the deepest folder that exists as written, each further part matched
// without regard to case (ACT10.SID finds act10.sid) where it is not there as
// written, so a name as written always wins over one that differs only in
// case. Files the door creates get the names it gives them; a name the door
// gives its own files (a lock, a journal, the log) is looked for only as
// written (Lookup::kAsWritten), which costs no search when it is absent.
//
// Every failure is a DoorError with the door's error number, the caller's
// location number and the file as the caller named it.
//
// The files are regular files (a symbolic link to one is read as that
// file, never written through: a file the door writes, creates or replaces
// that is a link is error 75 naming the link): a FIFO, a
// device, a directory or a socket where a file is expected is error 75
// (path/file access error) saying what it is, found without waiting on it,
// so a list linked to /dev/zero or made a FIFO never blocks the door or
// fills its memory, and one linked to /dev/null never swallows a record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace lintel {

class Platform;

// How the last part of a path is looked for: as written, then without regard
// to case (a name from the configuration, a drop file, a list); or only as
// written (a name the door gives its own files).
enum class Lookup { kAnyCase, kAsWritten };

// Resolves a DOS-style path to a host path. For an existing file or
// directory the host path is returned; for a missing last part the directory
// is resolved and the last part kept as written (so the file can be created).
// A directory that does not resolve throws 76 (path not found); an unset
// drive throws 76; an empty name throws 64 (bad file name).
std::string ResolvePath(Platform& platform, std::string_view dosPath, int16_t location,
                        Lookup lookup = Lookup::kAnyCase);

// FileExists: true when the file opens for reading (the machine routine's -1).
// Something there that is no regular file and no directory (a FIFO, a
// device) counts as there, so that the step that uses it says what it is.
bool FileExists(Platform& platform, std::string_view dosPath, Lookup lookup = Lookup::kAnyCase);
// FileMissing: true when the file is absent, the path is bad or the name is
// empty (the machine routine's -1).
bool FileMissing(Platform& platform, std::string_view dosPath, Lookup lookup = Lookup::kAnyCase);
// Why the file does not open for reading (FileExists false): the file, where
// it resolved and the reason; an empty file name when it does open.
FileFailure ReadFailure(Platform& platform, std::string_view dosPath);
// Size in bytes; throws 53 when missing, 75 when no regular file.
uint64_t FileSize(Platform& platform, std::string_view dosPath, int16_t location);

// A text file read line by line; lines end in CR LF, LF or CR and the line
// end is not part of the line. Streams: memory does not grow with the file,
// only with its longest line, and the cost of a line grows with its length.
//
// A reader is used either line by line (Next, NextView) or block by block
// (NextBlock), never both.
class TextReader {
 public:
  // Throws 53 (missing), 76 (bad path), 70 (permission) ...
  TextReader(Platform& platform, std::string_view dosPath, int16_t location,
             Lookup lookup = Lookup::kAnyCase);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line, or nullopt at the end of the file.
  std::optional<std::string> Next();
  // The next line as a view into the reader's buffer, valid until the next
  // call; false at the end of the file.
  bool NextView(std::string_view& line);
  // The next piece of the file: whole lines with their line ends, a CR LF
  // never split (the file's last line may have none); empty at the end of
  // the file. Valid until the next call. Pieces are large (up to the
  // buffer's size, more for a longer line).
  std::string_view NextBlock();
  // Where the last piece starts in the file.
  uint64_t BlockOffset() const { return blockOffset_; }

  const std::string& HostPath() const { return hostPath_; }
  // The file as it was when it was opened.
  const FileStatus& Stamp() const { return stamp_; }
  // True when the path still names the opened file and nothing has written
  // to it since it was opened.
  bool Unchanged() const;

 private:
  friend class ReplacementFile;
  bool Fill();
  // A buffer of this capacity, the bytes read so far kept.
  void Grow(size_t capacity);
  FileSystem& fs_;
  std::string dosPath_;
  std::string hostPath_;
  int16_t location_;
  int fd_ = -1;
  FileStatus stamp_;
  std::unique_ptr<char[]> buffer_;  // [0, end_) holds file bytes from offset_
  size_t capacity_ = 0;
  size_t pos_ = 0;        // the next unread byte
  size_t end_ = 0;
  size_t scanned_ = 0;    // no line end in [pos_, scanned_)
  uint64_t offset_ = 0;   // file offset of buffer_[0]
  uint64_t blockOffset_ = 0;
  bool eof_ = false;
  bool pendingCr_ = false;
};

// True when every line end in bytes is CR LF: every LF follows a CR and
// every CR is followed by an LF. `before` is the byte before them (0 at the
// start of a file). A CR as the last byte counts as a line end of its own.
bool OnlyCrLfLineEnds(std::string_view bytes, char before);

// Refuses (75, naming the link) a file the door rewrites later when it is a
// symbolic link, so that a step whose rewrite comes afterwards is never
// begun on a list it could not replace.
void RefuseLinkAt(Platform& platform, std::string_view dosPath, int16_t location);

// Reads up to maxLines lines (all when 0).
std::vector<std::string> ReadTextLines(Platform& platform, std::string_view dosPath,
                                       int16_t location, size_t maxLines = 0);
// The whole file as bytes.
std::string ReadFileBytes(Platform& platform, std::string_view dosPath, int16_t location,
                          Lookup lookup = Lookup::kAnyCase);

// A file that is rewritten: written to a work file in the same directory,
// flushed and renamed over the old one, so a crash leaves the old file or the
// new one, never half of one. Nothing is replaced until Commit().
class ReplacementFile {
 public:
  // The work file takes the old file's owner, group and mode (error 70
  // naming the file where this user may not give them, before anything
  // changes); a file that is a symbolic link is refused (75).
  ReplacementFile(Platform& platform, std::string_view dosPath, int16_t location,
                  Lookup lookup = Lookup::kAnyCase);
  ~ReplacementFile();  // without Commit(): the work file is removed, the old file stays
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Large pieces go to the work file directly, small ones through a buffer.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view line);  // the line and CR LF
  // Bytes [offset, offset + length) of the file a reader has open, copied
  // inside the operating system where it can.
  void CopyFrom(const TextReader& source, uint64_t offset, uint64_t length);
  // Writes out and flushes the work file to disk without replacing anything
  // yet, and gives the work file's name (in the file's own directory).
  std::string Seal();
  // From here on the work file stays even when Commit() is never reached or
  // fails: a journal names it, and whoever finds the journal puts it in place.
  // Keep(false) hands it back to this object (no journal came to name it).
  void Keep(bool keep = true) { keep_ = keep; }
  // A new file (none to replace) takes the owner, group and mode of this one
  // instead of a new file's; nothing when it is missing.
  void TakeOwnerAndModeOf(Platform& platform, std::string_view dosModel);
  // Renames the work file over the file and flushes the directory, so the
  // new file is on disk when Commit() returns. Commit(false) flushes
  // nothing: the replacement is whole or not made for every reader on this
  // boot, and may be lost with the power.
  void Commit(bool durable = true);

 private:
  void Flush();
  void Written(uint64_t bytes);
  FileSystem& fs_;
  std::string dosPath_;
  std::string hostPath_, workPath_;
  int16_t location_;
  int fd_ = -1;
  bool sealed_ = false;
  bool keep_ = false;
  std::string buffer_;
  uint64_t unsynced_ = 0;  // written since the disk was last asked to start on it
};

// Replaces a text file with these lines, each ended by CR LF (flushed
// unless not `durable`, as Commit).
void ReplaceTextFile(Platform& platform, std::string_view dosPath,
                     const std::vector<std::string>& lines, int16_t location, bool durable = true);
// Replaces a file with these bytes.
void ReplaceFileBytes(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location, bool durable = true);

// Appends one line and CR LF in a single write on a descriptor opened for
// appending (created when missing), so two nodes' lines never mix. A file
// whose last byte is no line end (CR or LF) first gets CR LF in the same
// write, so the new line never runs into the last one.
void AppendLine(Platform& platform, std::string_view dosPath, std::string_view line,
                int16_t location);

// A file kept open for appending (the activity log).
class AppendFile {
 public:
  // Created when missing unless create is false (then 53 when missing).
  AppendFile(Platform& platform, std::string_view dosPath, int16_t location,
             Lookup lookup = Lookup::kAnyCase, bool create = true);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  // The line and CR LF, as AppendLine writes it: CR LF first when the file
  // ends inside a line that this AppendFile did not begin with Write.
  void WriteLine(std::string_view line);
  // Bytes exactly as given, in one write where the system allows.
  void Write(std::string_view bytes);
  // The file's size now.
  uint64_t Size();
  // Flushes what was appended to disk.
  void Sync();

 private:
  FileSystem& fs_;
  std::string dosPath_;
  int fd_ = -1;
  int16_t location_;
  std::string hostPath_;
  bool inOwnLine_ = false;  // the last Write left a line of ours open
  FileStatus opened_;       // the file's status when it was opened
  bool justOpened_ = false; // nothing written since
};

// Creates an empty file when it does not exist.
void CreateIfMissing(Platform& platform, std::string_view dosPath, int16_t location);
void RemoveFile(Platform& platform, std::string_view dosPath, int16_t location);

// --- Durable steps of a list under its lock -----------------------------------
//
// A list is changed in steps that a journal beside it records; these are
// the steps, each on disk when it returns.

// Writes a small file whole (through a work file) and flushes it and its
// directory to disk. A new file takes the owner, group and mode of `like`
// when given (a list's journal those of its list).
void WriteFileDurably(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location, std::string_view like = {},
                      Lookup lookup = Lookup::kAnyCase);
// Removes a file and flushes its directory; false when it was not there.
bool RemoveFileDurably(Platform& platform, std::string_view dosPath, int16_t location,
                       Lookup lookup = Lookup::kAnyCase);
// Whether `workName` is a name ReplacementFile gives the work files of
// dosPath's file (a dot, the file's name, a dot and six letters or digits),
// the file's name matched as the platform's file system matches names (in
// any case where it finds names without regard to case).
bool IsWorkFileName(Platform& platform, std::string_view dosPath, std::string_view workName);
// Puts the sealed work file `workName` (kept for a journal) in place of the
// file and flushes the directory. False when the work file is no longer
// there: the replacement was already made. A name that is not one of the
// file's work files is refused with 64 (bad file name).
bool CommitWorkFile(Platform& platform, std::string_view dosPath, std::string_view workName,
                    int16_t location);
// Removes the work files of dosPath's file that a process left behind when
// it ended before committing or discarding them; how many were removed.
// Only under the file's lock, and only once its journal has been finished.
int RemoveStaleWorkFiles(Platform& platform, std::string_view dosPath, int16_t location);
// The same for several files, each directory read once: how many were
// removed for each.
std::vector<int> RemoveStaleWorkFiles(Platform& platform, const std::vector<std::string>& dosPaths,
                                      int16_t location);
// The name whose work files probe a directory (".ovend-probe.k3Jd9a"); one
// a stopped process left is removed like any other stale work file.
inline constexpr std::string_view kDirectoryProbe = "ovend-probe";
// Why a new file cannot be made in this directory (one is made and removed
// at once), or nullopt when it can.
std::optional<std::string> DirectoryUnwritable(Platform& platform, std::string_view dosDir);

// A record file beside a list (its journal): named exactly as the door
// writes it, never looked for under another case, so looking for one that
// is not there is one call. Records are appended in one write each, and a
// process holds the records it still works on with range locks, which end
// with the process however it ends.
class RecordFile {
 public:
  // The file at this host path, open for reading and appending; nullptr
  // when it is not there (and not `create`). Only a regular file is taken,
  // never one reached through a symbolic link. A file made here takes the
  // owner, group and mode of `likeHost` when one is named (error 70 where
  // this user may not give them).
  static std::unique_ptr<RecordFile> Open(Platform& platform, const std::string& hostPath,
                                          std::string_view dosName, bool create,
                                          int16_t location, const std::string& likeHost = {});
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  uint64_t Size();
  // The first `limit` bytes (all of a smaller file).
  std::string Read(uint64_t limit);
  // Appends the bytes (after CR LF when the file's last byte is no line
  // end) and gives the offset at which they start.
  uint64_t Append(std::string_view bytes);
  // Flushes what was appended to disk.
  void Sync();
  // Holds [offset, offset + length) for this open file; false when another
  // holds it. Release gives it back.
  bool Hold(uint64_t offset, uint64_t length);
  void Release(uint64_t offset, uint64_t length);
  // Whether another open file (this process's or another's) holds a part of
  // the range.
  bool HeldElsewhere(uint64_t offset, uint64_t length);
  const std::string& HostPath() const { return hostPath_; }

 private:
  RecordFile(FileSystem& fs, int fd, std::string hostPath, std::string dosName, int16_t location);
  FileSystem& fs_;
  int fd_;
  std::string hostPath_, dosName_;
  int16_t location_;
};

// The host path of a file named after a list: the list's own name as it
// resolved (act25.sid stays act25.sid) and the suffix.
std::string CompanionPath(Platform& platform, std::string_view dosList, std::string_view suffix,
                          int16_t location);
// Renames a file given by host path (no flush); a failure throws.
void RenameHostFile(Platform& platform, const std::string& from, const std::string& to,
                    std::string_view dosName, int16_t location);
// Removes a file given by host path (no flush); false when it was not there.
bool RemoveHostFile(Platform& platform, const std::string& hostPath, std::string_view dosName,
                    int16_t location);
// Whether the name is a regular file itself (not a link, FIFO, device or
// directory); true when nothing is there.
bool RegularOrAbsent(Platform& platform, const std::string& hostPath);
// Flushes a file's bytes to disk (opened for writing, so a file the door
// cannot write fails here as its write would).
void SyncFile(Platform& platform, std::string_view dosPath, int16_t location);

// Binary records, read and written in place. Reading past the end gives
// fewer bytes (the caller checks); writing never moves other bytes.
std::string ReadAt(Platform& platform, std::string_view dosPath, uint64_t offset, size_t length,
                   int16_t location);
void WriteAt(Platform& platform, std::string_view dosPath, uint64_t offset,
             std::string_view bytes, int16_t location);

// An advisory lock on a lock file beside a list (never replaced or removed
// by the door), held for one file step. While another holds it, the
// platform's lockWait runs between short pauses (it may end the wait by
// throwing); without one the lock is waited for until it is free. A lock
// file that was removed or replaced while it was waited for is opened and
// locked again, so the lock held is always the lock file's.
class ListLock {
 public:
  ListLock(Platform& platform, std::string_view dosListPath, int16_t location);
  ~ListLock();
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

  // Whether the lock file at the path is still the file this lock holds
  // (someone may have removed or replaced it since).
  bool StillHeld() const;
  // Error 70 naming the lock file unless StillHeld(): a step checks this
  // before it changes anything for good.
  void CheckHeld() const;

 private:
  FileSystem& fs_;
  std::string dosLock_, hostLock_;
  int16_t location_;
  int fd_ = -1;
};

}  // namespace lintel
