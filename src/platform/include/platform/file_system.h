// The file operations the door's file routines (files.h) are built on, as
// an interface: the host's POSIX file system for the door, a file system in
// memory where no disk is wanted (the drop-file fuzz target).
//
// Paths are host paths ("/" separates directories). Every operation returns
// 0, a handle or a byte count on success and minus an errno value on
// failure; the file routines turn that into the door's error numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lintel {

enum class FileType { kRegular, kDirectory, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

// What a message calls a file of this type: "a directory", "a FIFO" ...
std::string_view FileTypeText(FileType type);

struct FileStatus {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  // Which file it is, and when its bytes and its entry last changed: the
  // same values mean the same content.
  uint64_t device = 0, inode = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  // The change time cannot be set back, so a file whose status is the same
  // has not been written since.
  bool operator==(const FileStatus&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  enum OpenFlag : unsigned {
    kRead = 1,
    kWrite = 2,
    kAppend = 4,  // every write goes to the end
    kCreate = 8,  // made empty when missing
  };
  // Never waits: a FIFO without its other end opens (for reading) or fails
  // (for writing) at once instead of blocking. An open that may write or
  // create does not follow a symbolic link (-ELOOP); a new file gets mode
  // 0660 less the umask.
  virtual int Open(const std::string& path, unsigned flags) = 0;
  virtual int Close(int handle) = 0;
  // Reads and writes may do less than asked (the caller goes on); reading
  // 0 bytes is the end of the file.
  virtual int64_t Read(int handle, char* buffer, size_t length) = 0;
  virtual int64_t Write(int handle, const char* bytes, size_t length) = 0;
  virtual int64_t ReadAt(int handle, char* buffer, size_t length, uint64_t offset) = 0;
  virtual int64_t WriteAt(int handle, const char* bytes, size_t length, uint64_t offset) = 0;
  virtual int Sync(int handle) = 0;
  // Copies up to length bytes from offset of one open file to the end of
  // what was written to another; the byte count (0 at the source's end).
  // Through memory unless the file system copies on its own.
  virtual int64_t CopyRange(int from, uint64_t offset, int to, size_t length);
  // Asks the disk to start writing what was written to the file, without
  // waiting (a later Sync then has less to wait for).
  virtual void StartWriting(int /*handle*/) {}
  virtual int Status(int handle, FileStatus& status) = 0;
  // Follows symbolic links.
  virtual int PathStatus(const std::string& path, FileStatus& status) = 0;
  // Something by that name is there (a symbolic link that leads nowhere too).
  virtual bool Exists(const std::string& path) = 0;
  // Whether this process may read (kRead) and/or write (kWrite) the file or
  // directory, as the system would decide on an open; 0 or minus errno. Opens
  // nothing and changes nothing.
  virtual int Access(const std::string& path, unsigned flags) = 0;
  // The names in a directory (without "." and "..").
  virtual int List(const std::string& dir, std::vector<std::string>& names) = 0;
  // Whether the file system itself finds a name without regard to case
  // (Windows): there names that differ only in case are one file, and a
  // path finds its file however it spells the name.
  virtual bool MatchesNamesAnyCase() const { return false; }
  // A new file of a unique name beside target ("." + its name + "." + six
  // letters or digits),
  // open for writing, with target's owner, group and mode when target exists
  // (-EPERM, and no work file, where they cannot be kept) and a new file's
  // mode (0660 less the umask) otherwise. workPath receives its path.
  virtual int CreateWorkFile(const std::string& target, std::string& workPath) = 0;
  // Gives an open file the owner, group and mode of the file `model` (not
  // followed when it is a link): -ENOENT when model is missing, -EPERM when
  // this process may not give them.
  virtual int TakeOwnerAndMode(const std::string& model, int handle) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Flushes a directory's entries (a rename, a new or removed name) to disk.
  virtual int SyncDirectory(const std::string& dir) = 0;
  // An exclusive advisory lock on an open file; waits until it is free.
  virtual int Lock(int handle) = 0;
  // The same without waiting: -EWOULDBLOCK while another holds it.
  virtual int TryLock(int handle) = 0;
  virtual int Unlock(int handle) = 0;
  // A lock on bytes [offset, offset + length) of an open file, held by that
  // open file (not by the process) until it is released or the file closed,
  // so it ends with the process that holds it. Never waits: -EAGAIN when
  // another open file holds the range. `hold` false releases it.
  virtual int LockRange(int /*handle*/, uint64_t /*offset*/, uint64_t /*length*/, bool /*hold*/) {
    return 0;
  }
  // 1 when another open file holds a lock on the range, 0 when none does.
  virtual int RangeLocked(int /*handle*/, uint64_t /*offset*/, uint64_t /*length*/) { return 0; }
  // The status of the name itself: a symbolic link is reported as kOther.
  virtual int LinkStatus(const std::string& path, FileStatus& status) {
    return PathStatus(path, status);
  }
  // 1 when path is itself a symbolic link, 0 when it is something else,
  // minus errno when nothing is there.
  int LinkStatus(const std::string& path) {
    FileStatus status;
    const int r = LinkStatus(path, status);
    return r < 0 ? r : status.type == FileType::kOther ? 1 : 0;
  }
};

// The host's file system (stateless: one for the whole process).
FileSystem& HostFileSystem();

}  // namespace lintel
