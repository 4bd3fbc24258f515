// A file system held in memory: directories, regular files and, for tests,
// entries of the other kinds (a FIFO, a device) that open but hold nothing.
// For runs that must not touch a disk, such as the drop-file fuzz target,
// where a file written, flushed and renamed costs no system call.
//
// Paths are absolute: from "/", which is there from the start, or from a
// drive letter's root ("C:/", the letter in either case), there once a
// directory on it is made. One process, one thread: locks are always free.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace lintel {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();

  // Makes a directory and the ones above it.
  void MakeDirectories(const std::string& path);
  // An entry of another kind than a regular file or directory.
  void MakeSpecial(const std::string& path, FileType type);

  int Open(const std::string& path, unsigned flags) override;
  int Close(int handle) override;
  int64_t Read(int handle, char* buffer, size_t length) override;
  int64_t Write(int handle, const char* bytes, size_t length) override;
  int64_t ReadAt(int handle, char* buffer, size_t length, uint64_t offset) override;
  int64_t WriteAt(int handle, const char* bytes, size_t length, uint64_t offset) override;
  int Sync(int handle) override;
  int Status(int handle, FileStatus& status) override;
  int PathStatus(const std::string& path, FileStatus& status) override;
  bool Exists(const std::string& path) override;
  // Everything there may be read and written.
  int Access(const std::string& path, unsigned flags) override;
  int List(const std::string& dir, std::vector<std::string>& names) override;
  int CreateWorkFile(const std::string& target, std::string& workPath) override;
  // Owners and modes are not kept; there are no links.
  int TakeOwnerAndMode(const std::string& model, int handle) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int SyncDirectory(const std::string& dir) override;
  int Lock(int handle) override;
  int TryLock(int handle) override { return Lock(handle); }
  int Unlock(int handle) override;

 private:
  struct Node {
    FileType type = FileType::kRegular;
    std::string bytes;
    uint64_t changes = 0;
  };
  static FileStatus StatusOf(const Node& node);
  struct Open_ {
    std::shared_ptr<Node> node;
    unsigned flags = 0;
    uint64_t position = 0;
  };
  // The path without "." parts, repeated or trailing slashes, its drive
  // letter in capitals; "" when it is not absolute. Only a root ("/",
  // "C:/") ends in a slash.
  static std::string Normal(const std::string& path);
  // 2 for a path that starts with a drive letter and a colon, else 0.
  static size_t DriveLength(const std::string& path);
  static bool IsRoot(const std::string& normal);
  static std::string Parent(const std::string& normal);
  static std::string Join(const std::string& dir, const std::string& name);
  // 0 when the directory that would hold path is there, else -errno.
  int ParentOk(const std::string& normal) const;
  Open_* Handle(int handle);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<int, Open_> open_;
  int nextHandle_ = 3;
  unsigned nextWork_ = 0;
};

}  // namespace lintel
