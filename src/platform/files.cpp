#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/platform.h"

namespace lintel {

int16_t ErrorNumberFromErrno(int e) {
  switch (e) {
    case ENOENT: return err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return err::kPermissionDenied;
    case EEXIST: return err::kFileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::kDiskFull;
    case ENAMETOOLONG: return err::kBadFileName;
    case EISDIR: return err::kPathFileAccessError;
    case EMFILE:
    case ENFILE: return err::kFileAlreadyOpen;
    case EBADF: return err::kBadFileNumber;
    case ENXIO:
    case ENODEV: return err::kDeviceUnavailable;
    default: return err::kDeviceIoError;
  }
}

namespace {

[[noreturn]] void Fail(int16_t location, const std::string& path) {
  int e = errno;
  throw DoorError(ErrorNumberFromErrno(e), location, path + ": " + std::strerror(e));
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals part without regard to case.
std::string FindNoCase(const std::string& dir, const std::string& part) {
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, part.c_str()) == 0) {
      found = e->d_name;
      if (found == part) break;
    }
  }
  ::closedir(d);
  return found;
}

std::string Join(const std::string& dir, const std::string& part) {
  if (dir == "/") return "/" + part;
  return dir + "/" + part;
}

void WriteAll(int fd, std::string_view bytes, int16_t location, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(location, path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int OpenOrFail(const std::string& path, int flags, int16_t location, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(location, path);
  return fd;
}

}  // namespace

std::string ResolvePath(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string path(dosPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty()) throw DoorError(err::kBadFileName, location, "empty file name");

  std::string base;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char letter = static_cast<char>(path[0] & ~0x20);
    std::string drive = platform.Env(std::string("OVEND_DRIVE_") + letter);
    if (drive.empty())
      throw DoorError(err::kPathNotFound, location, std::string("drive ") + letter + ": not set");
    while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
    base = drive;
    path = path.substr(2);
  } else if (path[0] == '/') {
    base = "/";
  } else {
    base = platform.WorkDir();
  }

  // Split into parts; empty parts and "." are dropped.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return base;

  // The whole path as written, when it exists.
  std::string direct = base;
  for (const auto& p : parts) direct = Join(direct, p);
  if (Exists(direct)) return direct;

  std::string current = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string next = Join(current, parts[i]);
    if (!Exists(next)) {
      std::string match = parts[i] == ".." ? std::string() : FindNoCase(current, parts[i]);
      if (!match.empty()) {
        next = Join(current, match);
      } else if (last) {
        return next;  // a file still to be created
      } else {
        throw DoorError(err::kPathNotFound, location, "path not found: " + std::string(dosPath));
      }
    }
    if (!last && !IsDirectory(next))
      throw DoorError(err::kPathNotFound, location, "path not found: " + std::string(dosPath));
    current = next;
  }
  return current;
}

bool FileExists(Platform& platform, std::string_view dosPath) {
  try {
    std::string host = ResolvePath(platform, dosPath.substr(0, 79), 0);
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
  } catch (const DoorError&) {
    return false;
  }
}

bool FileMissing(Platform& platform, std::string_view dosPath) {
  if (dosPath.empty()) return true;
  try {
    return !Exists(ResolvePath(platform, dosPath, 0));
  } catch (const DoorError&) {
    return true;
  }
}

uint64_t FileSize(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) Fail(location, host);
  return static_cast<uint64_t>(st.st_size);
}

// --- TextReader ---------------------------------------------------------------

TextReader::TextReader(Platform& platform, std::string_view dosPath, int16_t location)
    : hostPath_(ResolvePath(platform, dosPath, location)), location_(location) {
  fd_ = OpenOrFail(hostPath_, O_RDONLY, location);
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw DoorError(err::kPathFileAccessError, location, hostPath_ + " is a directory");
  }
}

TextReader::~TextReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[65536];
  ssize_t n;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) Fail(location_, hostPath_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> TextReader::Next() {
  while (true) {
    if (pendingCr_) {  // a CR that ended the last line: swallow the LF after it
      if (pos_ >= buffer_.size() && !Fill()) {
        pendingCr_ = false;
        return std::nullopt;
      }
      if (buffer_[pos_] == '\n') ++pos_;
      pendingCr_ = false;
    }
    // One pass over the bytes: find_first_of would call memchr on the
    // two-character set once for every byte of the list.
    size_t end = pos_;
    while (end < buffer_.size() && buffer_[end] != '\r' && buffer_[end] != '\n') ++end;
    if (end < buffer_.size()) {
      std::string line = buffer_.substr(pos_, end - pos_);
      pendingCr_ = buffer_[end] == '\r';
      pos_ = end + 1;
      return line;
    }
    if (!Fill()) {
      if (pos_ < buffer_.size()) {
        std::string line = buffer_.substr(pos_);
        pos_ = buffer_.size();
        return line;
      }
      return std::nullopt;
    }
  }
}

std::vector<std::string> ReadTextLines(Platform& platform, std::string_view dosPath,
                                       int16_t location, size_t maxLines) {
  TextReader reader(platform, dosPath, location);
  std::vector<std::string> lines;
  while (maxLines == 0 || lines.size() < maxLines) {
    auto line = reader.Next();
    if (!line) break;
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::string ReadFileBytes(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  int fd = OpenOrFail(host, O_RDONLY, location);
  std::string out;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      Fail(location, host);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// --- ReplacementFile -----------------------------------------------------------

ReplacementFile::ReplacementFile(Platform& platform, std::string_view dosPath, int16_t location)
    : hostPath_(ResolvePath(platform, dosPath, location)), location_(location) {
  size_t slash = hostPath_.rfind('/');
  std::string dir = slash == std::string::npos ? "." : hostPath_.substr(0, slash);
  std::string name = slash == std::string::npos ? hostPath_ : hostPath_.substr(slash + 1);
  std::string pattern = dir + "/." + name + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) Fail(location, hostPath_);
  workPath_ = buf.data();
  // Keep the old file's permissions where there is one.
  struct stat st;
  if (::stat(hostPath_.c_str(), &st) == 0) {
    (void)::fchmod(fd_, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd_, 0666 & ~mask);
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(workPath_.c_str());
  }
}

void ReplacementFile::Flush() {
  WriteAll(fd_, buffer_, location_, workPath_);
  buffer_.clear();
}

void ReplacementFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= 65536) Flush();
}

void ReplacementFile::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

void ReplacementFile::Commit() {
  Flush();
  if (::fsync(fd_) != 0) Fail(location_, workPath_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    ::unlink(workPath_.c_str());
    Fail(location_, workPath_);
  }
  fd_ = -1;
  if (::rename(workPath_.c_str(), hostPath_.c_str()) != 0) {
    int e = errno;
    ::unlink(workPath_.c_str());
    errno = e;
    Fail(location_, hostPath_);
  }
}

void ReplaceTextFile(Platform& platform, std::string_view dosPath,
                     const std::vector<std::string>& lines, int16_t location) {
  ReplacementFile file(platform, dosPath, location);
  for (const auto& line : lines) file.WriteLine(line);
  file.Commit();
}

void ReplaceFileBytes(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location) {
  ReplacementFile file(platform, dosPath, location);
  file.Write(bytes);
  file.Commit();
}

// --- Appends -------------------------------------------------------------------

void AppendLine(Platform& platform, std::string_view dosPath, std::string_view line,
                int16_t location) {
  AppendFile file(platform, dosPath, location);
  file.WriteLine(line);
}

AppendFile::AppendFile(Platform& platform, std::string_view dosPath, int16_t location)
    : location_(location) {
  std::string host = ResolvePath(platform, dosPath, location);
  fd_ = OpenOrFail(host, O_WRONLY | O_APPEND | O_CREAT, location);
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFile::WriteLine(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  ssize_t n;
  do {
    n = ::write(fd_, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) Fail(location_, "append");
  if (static_cast<size_t>(n) != bytes.size()) {
    WriteAll(fd_, std::string_view(bytes).substr(static_cast<size_t>(n)), location_, "append");
  }
}

void CreateIfMissing(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  int fd = OpenOrFail(host, O_WRONLY | O_CREAT, location);
  ::close(fd);
}

void RemoveFile(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  if (::unlink(host.c_str()) != 0) Fail(location, host);
}

// --- Binary records -----------------------------------------------------------

std::string ReadAt(Platform& platform, std::string_view dosPath, uint64_t offset, size_t length,
                   int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  int fd = OpenOrFail(host, O_RDONLY, location);
  std::string out(length, '\0');
  size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      Fail(location, host);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

void WriteAt(Platform& platform, std::string_view dosPath, uint64_t offset, std::string_view bytes,
             int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  int fd = OpenOrFail(host, O_WRONLY, location);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      Fail(location, host);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) Fail(location, host);
}

// --- Locks ---------------------------------------------------------------------

ListLock::ListLock(Platform& platform, std::string_view dosListPath, int16_t location) {
  std::string host = ResolvePath(platform, std::string(dosListPath) + ".LCK", location);
  fd_ = OpenOrFail(host, O_RDWR | O_CREAT, location);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      ::close(fd_);
      fd_ = -1;
      errno = e;
      Fail(location, host);
    }
  }
}

ListLock::~ListLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace lintel
