// The host's Windows file system behind the door's file routines.
//
// A handle is the Windows file handle's value (Windows keeps the significant
// part of every handle in 32 bits, so it fits an int). Every file is opened
// with all three share modes, as a POSIX descriptor would be: the lists can
// be read, replaced and removed while another node has them open.
//
// Windows' byte-range locks are mandatory: a range one handle holds cannot be
// read through another. The door's locks are advisory, so they are taken
// far beyond any data: the whole-file lock on one byte at the top of the
// offset range, the record ranges in a region of their own above 2^62. A
// lock ends with its handle, as with the process.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/windows_error.h"
#include "platform/file_system.h"
#include "platform/platform.h"

namespace lintel {
namespace {

constexpr uint64_t kWholeFileLock = 0x7FFFFFFFFFFFFFFEull;
constexpr uint64_t kRangeLocks = 0x4000000000000000ull;

HANDLE AsHandle(int handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }
int AsInt(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
int Failed() { return -ErrnoOf(::GetLastError()); }

int64_t Nanoseconds(const LARGE_INTEGER& t) {
  // 100-ns units since 1601; only differences and equality matter.
  return static_cast<int64_t>(t.QuadPart) * 100;
}
int64_t Nanoseconds(const FILETIME& t) {
  LARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = static_cast<LONG>(t.dwHighDateTime);
  return Nanoseconds(v);
}

int Fill(HANDLE h, FileStatus& status) {
  status = FileStatus{};
  const DWORD kind = ::GetFileType(h);
  if (kind == FILE_TYPE_CHAR) {
    status.type = FileType::kCharDevice;
    return 0;
  }
  if (kind == FILE_TYPE_PIPE) {
    status.type = FileType::kFifo;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return Failed();
  status.type = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileType::kDirectory
                                                                 : FileType::kRegular;
  status.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  status.device = info.dwVolumeSerialNumber;
  status.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status.modifiedNs = Nanoseconds(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  status.changedNs = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                         ? Nanoseconds(basic.ChangeTime)
                         : status.modifiedNs;
  return 0;
}

// A handle for asking about a path (no rights to its data): follows links
// unless link is set; opens directories too.
HANDLE OpenForStatus(const std::string& path, bool link) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

bool IsDirectoryPath(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// A lock on [offset, offset + length); waits unless wait is false.
int LockBytes(HANDLE h, uint64_t offset, uint64_t length, bool wait) {
  OVERLAPPED o = At(offset);
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK;
  if (!wait) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  if (::LockFileEx(h, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o))
    return 0;
  const DWORD e = ::GetLastError();
  if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return -EWOULDBLOCK;
  return -ErrnoOf(e);
}

int UnlockBytes(HANDLE h, uint64_t offset, uint64_t length) {
  OVERLAPPED o = At(offset);
  if (::UnlockFileEx(h, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &o))
    return 0;
  return Failed();
}

// The file pointer of a handle, kept across a positioned read or write
// (Windows moves it; pread and pwrite leave it).
class KeepPointer {
 public:
  explicit KeepPointer(HANDLE h) : h_(h) {
    LARGE_INTEGER zero{};
    kept_ = ::SetFilePointerEx(h_, zero, &at_, FILE_CURRENT) != 0;
  }
  ~KeepPointer() {
    if (kept_) ::SetFilePointerEx(h_, at_, nullptr, FILE_BEGIN);
  }
  KeepPointer(const KeepPointer&) = delete;
  KeepPointer& operator=(const KeepPointer&) = delete;

 private:
  HANDLE h_;
  LARGE_INTEGER at_{};
  bool kept_ = false;
};

// The file information class FileRenameInformationEx (Windows 10 1607),
// through ntdll: a rename with POSIX semantics.
constexpr ULONG kRenameInformationEx = 65;
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;
struct IoStatus {
  void* status;
  ULONG_PTR information;
};
using SetInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);

// The rename that replaces a file others have open, where the file system
// has it (NTFS on Windows 10): the name moves at once, the readers keep
// what they opened. Flushed before it returns.
bool ReplaceOpenFile(const std::string& from, const std::string& to) {
  const auto set = reinterpret_cast<SetInformationFile>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
  wchar_t full[MAX_PATH * 4];
  std::wstring wide(to.size() + 1, L'\0');
  wide.resize(static_cast<size_t>(
      std::max(0, ::MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, wide.data(),
                                        static_cast<int>(wide.size())) - 1)));
  const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
  if (!set || length == 0 || length >= MAX_PATH * 4) return false;
  const std::wstring ntName = L"\\??\\" + std::wstring(full, length);
  // FILE_RENAME_INFORMATION: flags, the root folder, the name's length, the name.
  const size_t nameAt = offsetof(FILE_RENAME_INFO, FileName);
  std::vector<char> space(nameAt + sizeof(wchar_t) * (ntName.size() + 1));
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(space.data(), &flags, sizeof flags);
  const DWORD nameBytes = static_cast<DWORD>(sizeof(wchar_t) * ntName.size());
  std::memcpy(space.data() + offsetof(FILE_RENAME_INFO, FileNameLength), &nameBytes,
              sizeof nameBytes);
  std::memcpy(space.data() + nameAt, ntName.c_str(), nameBytes);
  HANDLE h = ::CreateFileA(from.c_str(), DELETE | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  IoStatus io{};
  const bool moved = set(h, &io, space.data(), static_cast<ULONG>(space.size()),
                         kRenameInformationEx) == 0;
  if (moved) ::FlushFileBuffers(h);
  ::CloseHandle(h);
  return moved;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The name a file is moved aside under while it is replaced, without its
// six letters or digits: its folder, "." + its name + ".old".
std::string AsidePrefix(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameAt) + "." + path.substr(nameAt) + ".old";
}

// The files that hold a name's old content aside (the prefix and six
// letters or digits, nothing else), newest first.
std::vector<std::string> AsideFiles(const std::string& path) {
  const std::string prefix = AsidePrefix(path);
  const size_t nameAt = prefix.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::string folder = prefix.substr(0, nameAt);
  const std::string name = prefix.substr(nameAt);
  std::vector<std::pair<uint64_t, std::string>> found;
  WIN32_FIND_DATAA entry;
  HANDLE h = ::FindFirstFileA((prefix + "*").c_str(), &entry);
  if (h == INVALID_HANDLE_VALUE) return {};
  do {
    const std::string e = entry.cFileName;
    if (e.size() != name.size() + 6 || ::_strnicmp(e.c_str(), name.c_str(), name.size()) != 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        e.find_first_not_of(kLetters, name.size()) != std::string::npos)
      continue;
    const uint64_t written = (uint64_t{entry.ftLastWriteTime.dwHighDateTime} << 32) |
                             entry.ftLastWriteTime.dwLowDateTime;
    found.emplace_back(written, folder + e);
  } while (::FindNextFileA(h, &entry));
  ::FindClose(h);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

// A name that is missing while its old content lies aside is a replacement
// that stopped between its two moves (the process ended there): the
// newest aside file takes the name back, as if the replacement had never
// begun. Its writer's journal redoes what the replacement was to write.
// True when the name is there again (put back by this process or another).
// An aside file that a reader still holds after its removal cannot move:
// only files left by an ended replacement come back.
bool RestoreAside(const std::string& path) {
  for (const std::string& aside : AsideFiles(path)) {
    if (::MoveFileExA(aside.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

// Removes every aside file of a name: its old content is not wanted once the
// new content is in place, or the name itself is removed. One that a
// reader holds goes when the reader closes it.
void RemoveAsideFiles(const std::string& path) {
  for (const std::string& aside : AsideFiles(path)) ::DeleteFileA(aside.c_str());
}

// Whether a lookup that found nothing may look again: the name was missing
// and its old content has been put back.
bool MissingAndRestored(const std::string& path, DWORD error) {
  return error == ERROR_FILE_NOT_FOUND && RestoreAside(path);
}

// Where neither rename can replace an open file (Wine, FAT, an older
// Windows), the old file is moved aside under a name of its own (which an
// open file allows), the new one takes its name, and the old one is removed
// (gone once its readers close it). Between the two moves the name is
// missing: the old content is then under the aside name, and a process that
// ends there leaves it for the next lookup of the name to put back
// (RestoreAside). -EEXIST when another process put the old file back
// between the two moves.
int ReplaceByMovingAside(const std::string& from, const std::string& to) {
  // A name of its own each time: an earlier old file that a reader still
  // holds keeps its name until that reader closes it.
  unsigned char random[6];
  if (::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    return -EIO;
  std::string aside = AsidePrefix(to);
  for (unsigned char r : random) aside += kLetters[r % 36];
  if (!::MoveFileExA(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
    return -ErrnoOf(::GetLastError());
  if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD e = ::GetLastError();
    ::MoveFileExA(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return -ErrnoOf(e);
  }
  RemoveAsideFiles(to);
  return 0;
}

// The path with its last part as the folder spells the name of the file it
// finds (act25.sid for ACT25.SID); the path as it is when nothing is there.
std::string SpelledAsInFolder(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE h = ::FindFirstFileA(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return path;
  ::FindClose(h);
  const size_t slash = path.find_last_of("/\\");
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + found.cFileName;
}

class HostFiles final : public FileSystem {
 public:
  bool MatchesNamesAnyCase() const override { return true; }
  int Open(const std::string& path, unsigned flags) override {
    DWORD access = 0;
    if (flags & kRead) access |= GENERIC_READ;
    if (flags & kAppend) access |= FILE_APPEND_DATA | SYNCHRONIZE;
    else if (flags & kWrite) access |= GENERIC_WRITE;
    if (access == 0) access = GENERIC_READ;
    const bool writes = flags & (kWrite | kAppend | kCreate);
    // Nothing is written through a symbolic link: the link itself is opened
    // and refused.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (writes) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    // A missing name's old content is put back before a new file is made.
    const auto open = [&](DWORD disposition) {
      return ::CreateFileA(path.c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, attributes, nullptr);
    };
    HANDLE h = open(OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (RestoreAside(path)) h = open(OPEN_EXISTING);
      else if (flags & kCreate) h = open(OPEN_ALWAYS);
      else ::SetLastError(ERROR_FILE_NOT_FOUND);
    }
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_ACCESS_DENIED && IsDirectoryPath(path)) return -EISDIR;
      return -ErrnoOf(e);
    }
    if (writes) {
      BY_HANDLE_FILE_INFORMATION info;
      if (::GetFileInformationByHandle(h, &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::CloseHandle(h);
        return -ELOOP;
      }
    }
    return AsInt(h);
  }
  int Close(int handle) override { return ::CloseHandle(AsHandle(handle)) ? 0 : Failed(); }
  int64_t Read(int handle, char* buffer, size_t length) override {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!::ReadFile(AsHandle(handle), buffer, want, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return Failed();
    }
    return n;
  }
  int64_t Write(int handle, const char* bytes, size_t length) override {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!::WriteFile(AsHandle(handle), bytes, want, &n, nullptr)) return Failed();
    return n;
  }
  int64_t ReadAt(int handle, char* buffer, size_t length, uint64_t offset) override {
    KeepPointer keep(AsHandle(handle));
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!::ReadFile(AsHandle(handle), buffer, want, &n, &o)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return Failed();
    }
    return n;
  }
  int64_t WriteAt(int handle, const char* bytes, size_t length, uint64_t offset) override {
    KeepPointer keep(AsHandle(handle));
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!::WriteFile(AsHandle(handle), bytes, want, &n, &o)) return Failed();
    return n;
  }
  int Sync(int handle) override { return ::FlushFileBuffers(AsHandle(handle)) ? 0 : Failed(); }
  int Status(int handle, FileStatus& status) override { return Fill(AsHandle(handle), status); }
  int PathStatus(const std::string& path, FileStatus& status) override {
    HANDLE h = OpenForStatus(path, false);
    if (h == INVALID_HANDLE_VALUE && MissingAndRestored(path, ::GetLastError()))
      h = OpenForStatus(path, false);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    const int r = Fill(h, status);
    ::CloseHandle(h);
    return r;
  }
  bool Exists(const std::string& path) override {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
           MissingAndRestored(path, ::GetLastError());
  }
  // Windows decides by the file's access list, which only an open reads
  // as the system would: the file is opened for the rights asked and closed
  // again, its content untouched.
  int Access(const std::string& path, unsigned flags) override {
    DWORD a = ::GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES && MissingAndRestored(path, ::GetLastError()))
      a = ::GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return Failed();
    const bool write = flags & (kWrite | kAppend | kCreate);
    const bool dir = a & FILE_ATTRIBUTE_DIRECTORY;
    if (write && !dir && (a & FILE_ATTRIBUTE_READONLY)) return -EACCES;
    DWORD access = FILE_READ_ATTRIBUTES;
    if (flags & kRead) access |= dir ? FILE_LIST_DIRECTORY : FILE_READ_DATA;
    if (write) access |= dir ? FILE_ADD_FILE : FILE_WRITE_DATA;
    HANDLE h = ::CreateFileA(path.c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    ::CloseHandle(h);
    return 0;
  }
  int List(const std::string& dir, std::vector<std::string>& names) override {
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((dir.empty() ? std::string("/") : dir + "/*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    names.clear();
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return 0;
  }
  int CreateWorkFile(const std::string& target, std::string& workPath) override {
    const size_t slash = target.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int tries = 0; tries < 100; ++tries) {
      unsigned char random[6];
      if (::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return -EIO;
      std::string path = dir + "/." + name + ".";
      for (unsigned char r : random) path += kLetters[r % 36];
      HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_EXISTS) continue;
        return Failed();
      }
      workPath = path;
      if (const int r = TakeOwnerAndMode(target, AsInt(h)); r < 0 && r != -ENOENT) {
        ::CloseHandle(h);
        ::DeleteFileA(path.c_str());
        return r;
      }
      return AsInt(h);
    }
    return -EEXIST;
  }
  // A new file in a folder takes the folder's inherited access list, as
  // every file Windows makes there does, and the replacement keeps the
  // model's read-only mark; its owner is the door's user (giving a file
  // another owner takes the restore privilege, which a door never has).
  int TakeOwnerAndMode(const std::string& model, int handle) override {
    const DWORD a = ::GetFileAttributesA(model.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return Failed();
    if (!(a & FILE_ATTRIBUTE_READONLY)) return 0;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    return ::SetFileInformationByHandle(AsHandle(handle), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : Failed();
  }
  // The replacement is one step that Windows writes through to the disk
  // before it returns. The classic rename refuses to replace a file that is
  // open (the door's own reading of a list, another node's): then the name
  // is moved with POSIX semantics where the file system has them, and moved
  // aside first where it has not.
  // Another process that puts the old file back between the two moves
  // aside makes the replacement start again (a few times at most). A file
  // that is replaced keeps its name as its folder spells it, whatever case
  // the door found it in.
  int Rename(const std::string& from, const std::string& named) override {
    const std::string to = SpelledAsInFolder(named);
    for (int tries = 1;; ++tries) {
      if (::MoveFileExA(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
      const DWORD e = ::GetLastError();
      if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || IsDirectoryPath(to) ||
          !Exists(to))
        return -ErrnoOf(e);
      if (ReplaceOpenFile(from, to)) return 0;
      const int r = ReplaceByMovingAside(from, to);
      if (r != -EEXIST || tries == 4) return r;
    }
  }
  // The name's aside files go first, so that nothing puts a removed file
  // back.
  int Remove(const std::string& path) override {
    RemoveAsideFiles(path);
    return ::DeleteFileA(path.c_str()) ? 0 : Failed();
  }
  // A folder's entries are flushed through a handle of the folder where
  // the file system allows it; NTFS journals them whether or not it does.
  int SyncDirectory(const std::string& dir) override {
    if (!IsDirectoryPath(dir)) return Failed();
    HANDLE h = ::CreateFileA(dir.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    ::FlushFileBuffers(h);
    ::CloseHandle(h);
    return 0;
  }
  int Lock(int handle) override { return LockBytes(AsHandle(handle), kWholeFileLock, 1, true); }
  int TryLock(int handle) override {
    return LockBytes(AsHandle(handle), kWholeFileLock, 1, false);
  }
  int Unlock(int handle) override { return UnlockBytes(AsHandle(handle), kWholeFileLock, 1); }
  int LockRange(int handle, uint64_t offset, uint64_t length, bool hold) override {
    if (!hold) return UnlockBytes(AsHandle(handle), kRangeLocks + offset, length);
    const int r = LockBytes(AsHandle(handle), kRangeLocks + offset, length, false);
    return r == -EWOULDBLOCK ? -EAGAIN : r;
  }
  // Asked by taking the range for a moment. A range this same open file
  // holds reads as held too: Windows keeps no owner per range to tell them
  // apart, and the door asks only about ranges it does not hold.
  int RangeLocked(int handle, uint64_t offset, uint64_t length) override {
    const int r = LockBytes(AsHandle(handle), kRangeLocks + offset, length, false);
    if (r == -EWOULDBLOCK) return 1;
    if (r < 0) return r;
    UnlockBytes(AsHandle(handle), kRangeLocks + offset, length);
    return 0;
  }
  int LinkStatus(const std::string& path, FileStatus& status) override {
    HANDLE h = OpenForStatus(path, true);
    if (h == INVALID_HANDLE_VALUE && MissingAndRestored(path, ::GetLastError()))
      h = OpenForStatus(path, true);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    int r = Fill(h, status);
    BY_HANDLE_FILE_INFORMATION info;
    if (r == 0 && ::GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      status.type = FileType::kOther;
    ::CloseHandle(h);
    return r;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static HostFiles files;  // no state of its own
  return files;
}

FileSystem& Platform::Files() { return HostFileSystem(); }

}  // namespace lintel
