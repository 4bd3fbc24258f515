// The host's POSIX file system behind the door's file routines.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_system.h"
#include "platform/platform.h"

// On a 32-bit system stat and readdir fail (EOVERFLOW) on file systems with
// 64-bit inode numbers or directory offsets, which most are, unless the C
// library's 64-bit file interface is chosen.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "build with -D_FILE_OFFSET_BITS=64 (CMakeLists.txt does on 32-bit systems)");

namespace lintel {
namespace {

// A system call's result (int, or ssize_t, which is int itself on 32-bit
// systems), or the negated errno when it failed.
template <typename T>
T Result(T r) {
  return r < 0 ? static_cast<T>(-errno) : r;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISCHR(mode)) return FileType::kCharDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOther;
}

// New files: read and write for the owner and the group, nothing for
// others, whatever the umask leaves.
constexpr mode_t kNewFileMode = 0660;

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Fill(const struct stat& st, FileStatus& status) {
  status.type = TypeOf(st.st_mode);
  status.size = static_cast<uint64_t>(st.st_size);
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.modifiedNs = Nanoseconds(st.st_mtim);
  status.changedNs = Nanoseconds(st.st_ctim);
}

// Calls a system call again while a signal interrupts it.
template <class Call>
auto Retry(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

class HostFiles final : public FileSystem {
 public:
  int Open(const std::string& path, unsigned flags) override {
    int mode = (flags & kRead) && (flags & kWrite) ? O_RDWR : (flags & kWrite) ? O_WRONLY : O_RDONLY;
    if (flags & kAppend) mode |= O_APPEND;
    if (flags & kCreate) mode |= O_CREAT;
    // Nothing is written through a symbolic link or created at its target:
    // a link where the door writes is ELOOP.
    if (flags & (kWrite | kAppend | kCreate)) mode |= O_NOFOLLOW;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for its other end
    // (the caller then sees what it is); a regular file is not affected.
    return Result(
        Retry([&] { return ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK, kNewFileMode); }));
  }
  int Close(int handle) override { return Result(::close(handle)); }
  int64_t Read(int handle, char* buffer, size_t length) override {
    return Result(Retry([&] { return ::read(handle, buffer, length); }));
  }
  int64_t Write(int handle, const char* bytes, size_t length) override {
    return Result(Retry([&] { return ::write(handle, bytes, length); }));
  }
  int64_t ReadAt(int handle, char* buffer, size_t length, uint64_t offset) override {
    return Result(Retry([&] { return ::pread(handle, buffer, length, static_cast<off_t>(offset)); }));
  }
  int64_t WriteAt(int handle, const char* bytes, size_t length, uint64_t offset) override {
    return Result(
        Retry([&] { return ::pwrite(handle, bytes, length, static_cast<off_t>(offset)); }));
  }
  // The file's bytes and what it takes to read them back (its size); the
  // times are not waited for.
  int Sync(int handle) override { return Result(Retry([&] { return ::fdatasync(handle); })); }
  // Inside the kernel, page cache to page cache; through memory where the
  // file system cannot (another file system, an old kernel).
  int64_t CopyRange(int from, uint64_t offset, int to, size_t length) override {
    auto at = static_cast<off64_t>(offset);  // the call's offset is 64-bit everywhere
    const ssize_t n = Retry([&] { return ::copy_file_range(from, &at, to, nullptr, length, 0); });
    if (n >= 0) return n;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EPERM)
      return FileSystem::CopyRange(from, offset, to, length);
    return -errno;
  }
  void StartWriting(int handle) override {
    (void)::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  int Status(int handle, FileStatus& status) override {
    struct stat st;
    if (::fstat(handle, &st) != 0) return -errno;
    Fill(st, status);
    return 0;
  }
  int PathStatus(const std::string& path, FileStatus& status) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -errno;
    Fill(st, status);
    return 0;
  }
  bool Exists(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  int Access(const std::string& path, unsigned flags) override {
    int mode = 0;
    if (flags & kRead) mode |= R_OK;
    if (flags & (kWrite | kAppend | kCreate)) mode |= W_OK;
    if (mode == 0) mode = F_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : -errno;
  }
  int List(const std::string& dir, std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return -errno;
    names.clear();
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return 0;
  }
  int CreateWorkFile(const std::string& target, std::string& workPath) override {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = (dir.empty() ? "" : dir) + "/." + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    workPath = buf.data();
    // The old file's owner, group and mode where there is one, else a new
    // file's mode.
    int r = TakeOwnerAndMode(target, fd);
    if (r == -ENOENT) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      r = Result(::fchmod(fd, kNewFileMode & ~mask));
    }
    if (r < 0) {
      ::close(fd);
      ::unlink(workPath.c_str());
      return r;
    }
    return fd;
  }
  int TakeOwnerAndMode(const std::string& model, int handle) override {
    struct stat old, now;
    if (::lstat(model.c_str(), &old) != 0) return -errno;
    if (::fstat(handle, &now) != 0) return -errno;
    // The owner first: a change of owner clears the set-id bits.
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) &&
        ::fchown(handle, old.st_uid, old.st_gid) != 0)
      return -errno;
    return Result(::fchmod(handle, old.st_mode & 07777));
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Result(::rename(from.c_str(), to.c_str()));
  }
  int Remove(const std::string& path) override { return Result(::unlink(path.c_str())); }
  int SyncDirectory(const std::string& dir) override {
    const int fd = Retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return -errno;
    // A file system that cannot flush a directory (EINVAL) keeps its entries anyway.
    const int r = Retry([&] { return ::fsync(fd); }) != 0 && errno != EINVAL ? -errno : 0;
    ::close(fd);
    return r;
  }
  int Lock(int handle) override { return Result(Retry([&] { return ::flock(handle, LOCK_EX); })); }
  int TryLock(int handle) override {
    const int r = Retry([&] { return ::flock(handle, LOCK_EX | LOCK_NB); });
    return r == 0 ? 0 : errno == EAGAIN ? -EWOULDBLOCK : -errno;
  }
  int Unlock(int handle) override { return Result(::flock(handle, LOCK_UN)); }
  int LockRange(int handle, uint64_t offset, uint64_t length, bool hold) override {
    struct flock range {};
    range.l_type = hold ? F_WRLCK : F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    const int r = Retry([&] { return ::fcntl(handle, F_OFD_SETLK, &range); });
    if (r < 0 && (errno == EACCES || errno == EAGAIN)) return -EAGAIN;
    return Result(r);
  }
  int RangeLocked(int handle, uint64_t offset, uint64_t length) override {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    if (Retry([&] { return ::fcntl(handle, F_OFD_GETLK, &range); }) < 0) return -errno;
    return range.l_type == F_UNLCK ? 0 : 1;
  }
  int LinkStatus(const std::string& path, FileStatus& status) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -errno;
    Fill(st, status);
    if (S_ISLNK(st.st_mode)) status.type = FileType::kOther;
    return 0;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static HostFiles files;  // no state of its own
  return files;
}

FileSystem& Platform::Files() { return HostFileSystem(); }

}  // namespace lintel
