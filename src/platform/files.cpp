#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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

std::string_view FileTypeText(FileType type) {
  switch (type) {
    case FileType::kRegular: return "a file";
    case FileType::kDirectory: return "a directory";
    case FileType::kFifo: return "a FIFO";
    case FileType::kCharDevice: return "a character device";
    case FileType::kBlockDevice: return "a block device";
    case FileType::kSocket: return "a socket";
    case FileType::kOther: break;
  }
  return "something else";
}

int64_t FileSystem::CopyRange(int from, uint64_t offset, int to, size_t length) {
  std::vector<char> piece(std::min<size_t>(length, 65536));
  const int64_t n = ReadAt(from, piece.data(), piece.size(), offset);
  if (n <= 0) return n;
  for (size_t done = 0; done < static_cast<size_t>(n);) {
    const int64_t w = Write(to, piece.data() + done, static_cast<size_t>(n) - done);
    if (w < 0) return w;
    done += static_cast<size_t>(w);
  }
  return n;
}

namespace {

// A failed call: r is minus the errno value.
[[noreturn]] void Fail(int64_t r, int16_t location, std::string_view dosPath,
                       const std::string& hostPath) {
  const int e = static_cast<int>(-r);
  throw DoorError(ErrorNumberFromErrno(e), location,
                  FileFailure{std::string(dosPath), hostPath, std::strerror(e)});
}

[[noreturn]] void NotRegular(FileType type, int16_t location, std::string_view dosPath,
                             const std::string& hostPath) {
  throw DoorError(err::kPathFileAccessError, location,
                  FileFailure{std::string(dosPath), hostPath,
                              "is " + std::string(FileTypeText(type)) + ", not a regular file"});
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes the entries of the directory that holds path to disk.
void SyncDirectoryOf(FileSystem& fs, const std::string& path, int16_t location,
                     std::string_view dosPath) {
  const std::string dir = DirName(path);
  if (int r = fs.SyncDirectory(dir); r < 0) Fail(r, location, dosPath, dir);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The entry of dir whose name equals part without regard to case (the one
// written exactly so, when there are several); "" when there is none.
std::string FindNoCase(FileSystem& fs, const std::string& dir, const std::string& part) {
  std::vector<std::string> names;
  if (fs.List(dir.empty() ? "/" : dir, names) < 0) return {};
  std::string found;
  for (const auto& name : names) {
    if (name == part) return name;
    if (found.empty() && SameNoCase(name, part)) found = name;
  }
  return found;
}

bool IsDirectory(FileSystem& fs, const std::string& path) {
  FileStatus st;
  return fs.PathStatus(path, st) == 0 && st.type == FileType::kDirectory;
}

std::string Join(const std::string& dir, const std::string& part) {
  if (dir == "/") return "/" + part;
  return dir + "/" + part;
}

void WriteAll(FileSystem& fs, int fd, std::string_view bytes, int16_t location,
              std::string_view dosPath, const std::string& hostPath) {
  while (!bytes.empty()) {
    const int64_t n = fs.Write(fd, bytes.data(), bytes.size());
    if (n < 0) Fail(n, location, dosPath, hostPath);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// An open file that closes itself on every way out of the step that opened
// it. Close() reports the close's own failure, for the steps that must know.
class OwnedFile {
 public:
  OwnedFile(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~OwnedFile() {
    if (fd_ >= 0) fs_.Close(fd_);
  }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; it is no longer closed here.
  int Release() { return std::exchange(fd_, -1); }
  int Close() { return fs_.Close(Release()); }

 private:
  FileSystem& fs_;
  int fd_;
};

// A symbolic link where the door would write: refused, naming the link (not
// where it leads), before anything is changed.
// A rewrite this process cannot give the old file's owner, group and mode:
// stopped before anything is replaced.
[[noreturn]] void OwnerNotKept(int16_t location, std::string_view dosPath,
                               const std::string& hostPath) {
  throw DoorError(err::kPermissionDenied, location,
                  FileFailure{std::string(dosPath), hostPath,
                              "its owner, group and mode cannot be kept by this user; "
                              "nothing was changed"});
}

[[noreturn]] void LinkRefused(int16_t location, std::string_view dosPath,
                              const std::string& hostPath) {
  throw DoorError(err::kPathFileAccessError, location,
                  FileFailure{std::string(dosPath), hostPath,
                              "is a symbolic link; the door writes no file through a link"});
}

void RefuseLink(FileSystem& fs, const std::string& hostPath, int16_t location,
                std::string_view dosPath) {
  if (fs.LinkStatus(hostPath) == 1) LinkRefused(location, dosPath, hostPath);
}

// Opens a regular file. Nothing waits: a FIFO or a device is found out by
// its status (or, when it cannot even be opened without waiting, by the
// status of its path) and refused. status, when given, receives the open
// file's status.
int OpenRegular(FileSystem& fs, const std::string& hostPath, unsigned flags, int16_t location,
                std::string_view dosPath, FileStatus* status = nullptr) {
  int fd = fs.Open(hostPath, flags);
  // An append that may write but not read goes without seeing the last byte.
  if (fd == -EACCES && (flags & FileSystem::kAppend) && (flags & FileSystem::kRead))
    fd = fs.Open(hostPath, flags & ~FileSystem::kRead);
  if (fd < 0) {
    if (fd == -ELOOP && fs.LinkStatus(hostPath) == 1) LinkRefused(location, dosPath, hostPath);
    FileStatus st;
    if (fs.PathStatus(hostPath, st) == 0 && st.type != FileType::kRegular)
      NotRegular(st.type, location, dosPath, hostPath);
    Fail(fd, location, dosPath, hostPath);
  }
  OwnedFile file(fs, fd);
  FileStatus st;
  if (const int r = fs.Status(fd, st); r < 0) Fail(r, location, dosPath, hostPath);
  if (st.type != FileType::kRegular) NotRegular(st.type, location, dosPath, hostPath);
  if (status) *status = st;
  return file.Release();
}

// The bytes that keep a new line apart from the file's last one: CR LF when
// the file ends in anything but a line end. status: the file's, when it has
// just been taken.
std::string_view Separator(FileSystem& fs, int fd, int16_t location, std::string_view dosPath,
                           const FileStatus* status = nullptr) {
  FileStatus st;
  if (status) {
    st = *status;
  } else if (const int r = fs.Status(fd, st); r < 0) {
    Fail(r, location, dosPath, std::string(dosPath));
  }
  if (st.size == 0) return {};
  char last = 0;
  const int64_t n = fs.ReadAt(fd, &last, 1, st.size - 1);
  // A descriptor opened only for writing cannot read; its last byte is then
  // taken as a line end, as before.
  if (n != 1) return {};
  return last == '\n' || last == '\r' ? std::string_view() : std::string_view("\r\n");
}

}  // namespace

namespace {

// A DOS-style path taken apart: the folder it starts from (the drive's, the
// root or the working directory) and its parts, without empty parts and ".".
struct SplitPath {
  std::string base;
  std::vector<std::string> parts;
  // The base and the first `count` parts, as written.
  std::string AsWritten(size_t count) const {
    std::string path = base;
    for (size_t i = 0; i < count; ++i) path = Join(path, parts[i]);
    return path;
  }
  std::string AsWritten() const { return AsWritten(parts.size()); }
};

SplitPath Split(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string path(dosPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty())
    throw DoorError(err::kBadFileName, location, "empty file name", std::string(dosPath));

  SplitPath split;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char letter = static_cast<char>(path[0] & ~0x20);
    std::string drive = platform.DriveRoot(letter);
    if (drive.empty())
      throw DoorError(err::kPathNotFound, location,
                      FileFailure{std::string(dosPath), {},
                                  std::string("drive ") + letter + ": is not set (OVEND_DRIVE_" +
                                      letter + ")"});
    while (drive.size() > 1 && drive.back() == '/') drive.pop_back();
    split.base = drive;
    path = path.substr(2);
  } else if (path[0] == '/') {
    split.base = "/";
  } else {
    split.base = platform.WorkDir();
  }

  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != ".") split.parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return split;
}

// The path once the name as written is not there: from the deepest folder
// that exists as written, each further part as written when it is there,
// else the entry that matches it without regard to case. With kAsWritten
// the last part is kept as written. A last part that matches nothing is kept
// as written too (a file still to be created).
std::string Search(FileSystem& fs, const SplitPath& split, std::string_view dosPath,
                   int16_t location, Lookup lookup) {
  const size_t n = split.parts.size();
  size_t depth = n - 1;
  while (depth > 0 && !IsDirectory(fs, split.AsWritten(depth))) --depth;
  std::string current = split.AsWritten(depth);
  for (size_t i = depth; i < n; ++i) {
    const std::string& part = split.parts[i];
    const bool last = i + 1 == n;
    std::string next = Join(current, part);
    if (last && lookup == Lookup::kAsWritten) return next;
    if (part != ".." && !fs.Exists(next)) {
      const std::string match = FindNoCase(fs, current, part);
      if (!match.empty()) {
        next = Join(current, match);
      } else if (last) {
        return next;  // a file still to be created
      } else {
        throw DoorError(err::kPathNotFound, location,
                        FileFailure{std::string(dosPath), next, std::strerror(ENOENT)});
      }
    }
    if (!last && !IsDirectory(fs, next))
      throw DoorError(err::kPathNotFound, location,
                      FileFailure{std::string(dosPath), next, std::strerror(ENOTDIR)});
    current = next;
  }
  return current;
}

// True when a failed open or status says only that the path as written is
// not there (a part missing, or a file where a folder was named): then the
// path is searched for without regard to case.
bool NotThereAsWritten(int r) { return r == -ENOENT || r == -ENOTDIR; }
bool NotThereAsWritten(const DoorError& e) {
  return e.number == err::kFileNotFound || e.number == err::kPathNotFound;
}

// Opens dosPath's regular file (OpenRegular): the path as written first, the
// search only when it is not there. A file to be created is created only
// once the search has not found it under another case. hostPath receives
// where it opened.
int OpenFound(Platform& platform, std::string_view dosPath, unsigned flags, int16_t location,
              Lookup lookup, std::string& hostPath, FileStatus* status = nullptr) {
  FileSystem& fs = platform.Files();
  const SplitPath split = Split(platform, dosPath, location);
  hostPath = split.AsWritten();
  if (split.parts.empty()) return OpenRegular(fs, hostPath, flags, location, dosPath, status);
  const unsigned first = lookup == Lookup::kAsWritten ? flags : flags & ~FileSystem::kCreate;
  try {
    return OpenRegular(fs, hostPath, first, location, dosPath, status);
  } catch (const DoorError& e) {
    if (!NotThereAsWritten(e)) throw;
    std::string found = Search(fs, split, dosPath, location, lookup);
    if (found == hostPath && first == flags) throw;
    hostPath = std::move(found);
  }
  return OpenRegular(fs, hostPath, flags, location, dosPath, status);
}

}  // namespace

std::string ResolvePath(Platform& platform, std::string_view dosPath, int16_t location,
                        Lookup lookup) {
  FileSystem& fs = platform.Files();
  const SplitPath split = Split(platform, dosPath, location);
  if (split.parts.empty()) return split.base;
  std::string direct = split.AsWritten();
  if (lookup == Lookup::kAsWritten) {
    // Only the folders can need the search.
    if (split.parts.size() == 1 || IsDirectory(fs, split.AsWritten(split.parts.size() - 1)))
      return direct;
  } else if (fs.Exists(direct)) {
    return direct;
  }
  return Search(fs, split, dosPath, location, lookup);
}

bool FileExists(Platform& platform, std::string_view dosPath, Lookup lookup) {
  FileSystem& fs = platform.Files();
  try {
    const SplitPath split = Split(platform, dosPath.substr(0, 79), 0);
    std::string host = split.AsWritten();
    FileStatus st;
    int r = fs.PathStatus(host, st);
    if (NotThereAsWritten(r) && !split.parts.empty()) {
      const std::string found = Search(fs, split, dosPath, 0, lookup);
      if (found == host) return false;
      host = found;
      r = fs.PathStatus(host, st);
    }
    if (r < 0 || st.type == FileType::kDirectory) return false;
    // A FIFO, a device or a socket: there, but no file; the step that uses
    // it says so.
    if (st.type != FileType::kRegular) return true;
    return fs.Access(host, FileSystem::kRead) == 0;
  } catch (const DoorError&) {
    return false;
  }
}

bool FileMissing(Platform& platform, std::string_view dosPath, Lookup lookup) {
  if (dosPath.empty()) return true;
  FileSystem& fs = platform.Files();
  try {
    const SplitPath split = Split(platform, dosPath, 0);
    const std::string host = split.AsWritten();
    if (fs.Exists(host)) return false;
    if (split.parts.empty()) return true;
    const std::string found = Search(fs, split, dosPath, 0, lookup);
    return found == host || !fs.Exists(found);
  } catch (const DoorError&) {
    return true;
  }
}

FileFailure ReadFailure(Platform& platform, std::string_view dosPath) {
  try {
    TextReader reader(platform, dosPath, loc::kUnnumbered);
    return {};
  } catch (const DoorError& e) {
    return e.Failure();
  }
}

uint64_t FileSize(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  FileStatus st;
  const int r = platform.Files().PathStatus(host, st);
  if (r < 0) Fail(r, location, dosPath, host);
  if (st.type != FileType::kRegular) NotRegular(st.type, location, dosPath, host);
  return st.size;
}

// --- TextReader ---------------------------------------------------------------

namespace {

// Line-by-line reading starts with a buffer the size of a small file (at
// most this); pieces are read this large.
constexpr size_t kLineBuffer = 65536;
constexpr size_t kBlockBuffer = 262144;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

TextReader::TextReader(Platform& platform, std::string_view dosPath, int16_t location,
                       Lookup lookup)
    : fs_(platform.Files()), dosPath_(dosPath), location_(location) {
  fd_ = OpenFound(platform, dosPath_, FileSystem::kRead, location, lookup, hostPath_, &stamp_);
}

TextReader::~TextReader() {
  if (fd_ >= 0) fs_.Close(fd_);
}

bool TextReader::Unchanged() const {
  FileStatus now, named;
  return fs_.Status(fd_, now) == 0 && now == stamp_ && fs_.PathStatus(hostPath_, named) == 0 &&
         named == stamp_;
}

// Reads more of the file behind the unread bytes. The unread bytes move to
// the front once; a line longer than the buffer doubles it, so a long line
// costs time in proportion to its length.
void TextReader::Grow(size_t capacity) {
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (end_) std::memcpy(bigger.get(), buffer_.get(), end_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
}

bool TextReader::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    scanned_ -= std::min(scanned_, pos_);
    offset_ += pos_;
    pos_ = 0;
  }
  if (end_ == capacity_) {
    size_t grown = capacity_ ? capacity_ * 2 : kLineBuffer;
    if (capacity_ == 0 && stamp_.size + 1 < grown) grown = std::max<size_t>(stamp_.size + 1, 512);
    Grow(grown);
  }
  const size_t room = capacity_ - end_;
  const int64_t n = fs_.Read(fd_, buffer_.get() + end_, room);
  if (n < 0) Fail(n, location_, dosPath_, hostPath_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<size_t>(n);
  // A read that stopped short at the size the file had when it was opened
  // is at its end: no further read is asked for to learn so.
  if (static_cast<size_t>(n) < room && offset_ + end_ == stamp_.size) eof_ = true;
  return true;
}

bool TextReader::NextView(std::string_view& line) {
  while (true) {
    if (pendingCr_) {  // a CR that ended the last line: swallow the LF after it
      if (pos_ >= end_ && !Fill()) {
        pendingCr_ = false;
        return false;
      }
      if (buffer_[pos_] == '\n') ++pos_;
      pendingCr_ = false;
    }
    const char* data = buffer_.get();
    size_t at = std::max(pos_, scanned_);
    while (at < end_ && !IsLineEnd(data[at])) ++at;
    if (at < end_) {
      line = std::string_view(data + pos_, at - pos_);
      pendingCr_ = data[at] == '\r';
      pos_ = scanned_ = at + 1;
      return true;
    }
    scanned_ = at;  // the next fill goes on from here
    if (!Fill()) {
      if (pos_ < end_) {
        line = std::string_view(buffer_.get() + pos_, end_ - pos_);
        pos_ = scanned_ = end_;
        return true;
      }
      return false;
    }
  }
}

std::optional<std::string> TextReader::Next() {
  std::string_view line;
  if (!NextView(line)) return std::nullopt;
  return std::string(line);
}

std::string_view TextReader::NextBlock() {
  if (capacity_ == 0) Grow(std::clamp<size_t>(stamp_.size + 1, 512, kBlockBuffer));
  while (true) {
    if (!eof_ && (pos_ > 0 || end_ < capacity_)) Fill();
    const char* data = buffer_.get();
    // The last line end in the unread bytes; a CR at the very end may still
    // have its LF to come.
    size_t cut = end_;
    if (!eof_) {
      size_t at = end_;
      const size_t stop = std::max(pos_, scanned_);
      while (at > stop && !(IsLineEnd(data[at - 1]) && !(data[at - 1] == '\r' && at == end_)))
        --at;
      cut = at > stop ? at : pos_;
      if (cut == pos_) {
        scanned_ = end_ > 0 && data[end_ - 1] == '\r' ? end_ - 1 : end_;
        // One line longer than the buffer.
        if (pos_ == 0 && end_ == capacity_) Grow(capacity_ * 2);
        continue;
      }
    }
    blockOffset_ = offset_ + pos_;
    std::string_view block(data + pos_, cut - pos_);
    pos_ = scanned_ = cut;
    return block;
  }
}

bool OnlyCrLfLineEnds(std::string_view bytes, char before) {
  const size_t n = bytes.size();
  if (n == 0) return true;
  const char* p = bytes.data();
  if ((p[0] == '\n') != (before == '\r') || p[n - 1] == '\r') return false;
  // Sixteen bytes at a time: an LF must stand where the byte before is a CR.
  typedef signed char Lane __attribute__((vector_size(16)));
  Lane bad{};
  size_t i = 1;
  for (; i + 16 <= n; i += 16) {
    Lane here, back;
    std::memcpy(&here, p + i, 16);
    std::memcpy(&back, p + i - 1, 16);
    bad |= (here == '\n') ^ (back == '\r');
  }
  uint64_t lanes[2];
  std::memcpy(lanes, &bad, sizeof lanes);
  if (lanes[0] | lanes[1]) return false;
  for (; i < n; ++i)
    if ((p[i] == '\n') != (p[i - 1] == '\r')) return false;
  return true;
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

std::string ReadFileBytes(Platform& platform, std::string_view dosPath, int16_t location,
                          Lookup lookup) {
  FileSystem& fs = platform.Files();
  std::string host;
  const OwnedFile file(fs, OpenFound(platform, dosPath, FileSystem::kRead, location, lookup, host));
  std::string out;
  char chunk[65536];
  while (true) {
    const int64_t n = fs.Read(file.get(), chunk, sizeof chunk);
    if (n < 0) Fail(n, location, dosPath, host);
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

// --- ReplacementFile -----------------------------------------------------------

ReplacementFile::ReplacementFile(Platform& platform, std::string_view dosPath, int16_t location,
                                 Lookup lookup)
    : fs_(platform.Files()),
      dosPath_(dosPath),
      hostPath_(ResolvePath(platform, dosPath, location, lookup)),
      location_(location) {
  // What is replaced must be a file: a FIFO or a device renamed over would
  // be lost to whatever it was linked for.
  // A link renamed over would become a file of its own, and every other
  // place the link was shared with would keep the old content.
  RefuseLink(fs_, hostPath_, location, dosPath_);
  FileStatus st;
  if (fs_.PathStatus(hostPath_, st) == 0 && st.type != FileType::kRegular)
    NotRegular(st.type, location, dosPath_, hostPath_);
  fd_ = fs_.CreateWorkFile(hostPath_, workPath_);
  if (fd_ == -EPERM) OwnerNotKept(location, dosPath_, hostPath_);
  if (fd_ < 0) Fail(fd_, location, dosPath_, hostPath_);
}

void ReplacementFile::TakeOwnerAndModeOf(Platform& platform, std::string_view dosModel) {
  const std::string model = ResolvePath(platform, dosModel, location_);
  const int r = fs_.TakeOwnerAndMode(model, fd_);
  if (r == -EPERM) OwnerNotKept(location_, dosModel, model);
  if (r < 0 && r != -ENOENT) Fail(r, location_, dosPath_, workPath_);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) fs_.Close(fd_);
  if (!workPath_.empty() && !keep_) fs_.Remove(workPath_);
}

namespace {
// Pieces at least this large are written without being copied first.
constexpr size_t kDirectWrite = 65536;
// The disk is asked to start on a work file after every this many bytes.
constexpr uint64_t kStartWriting = 1 << 20;
}  // namespace

void ReplacementFile::Flush() {
  WriteAll(fs_, fd_, buffer_, location_, dosPath_, workPath_);
  Written(buffer_.size());
  buffer_.clear();
}

// The disk starts on a large work file while it is still being written, so
// that the flush before the rename has less left to wait for.
void ReplacementFile::Written(uint64_t bytes) {
  unsynced_ += bytes;
  if (unsynced_ < kStartWriting) return;
  unsynced_ = 0;
  fs_.StartWriting(fd_);
}

void ReplacementFile::Write(std::string_view bytes) {
  if (bytes.size() >= kDirectWrite) {
    Flush();
    WriteAll(fs_, fd_, bytes, location_, dosPath_, workPath_);
    Written(bytes.size());
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kDirectWrite) Flush();
}

void ReplacementFile::CopyFrom(const TextReader& source, uint64_t offset, uint64_t length) {
  Flush();
  while (length > 0) {
    const auto piece = static_cast<size_t>(std::min<uint64_t>(length, kStartWriting));
    const int64_t n = fs_.CopyRange(source.fd_, offset, fd_, piece);
    if (n < 0) Fail(n, location_, dosPath_, workPath_);
    if (n == 0)  // the source ended early: it was cut short under us
      Fail(-EIO, location_, source.dosPath_, source.hostPath_);
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
    Written(static_cast<uint64_t>(n));
  }
}

void ReplacementFile::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

std::string ReplacementFile::Seal() {
  if (!sealed_) {
    Flush();
    if (int r = fs_.Sync(fd_); r < 0) Fail(r, location_, dosPath_, workPath_);
    const int fd = fd_;
    fd_ = -1;
    if (int r = fs_.Close(fd); r < 0) Fail(r, location_, dosPath_, workPath_);
    sealed_ = true;
  }
  return BaseName(workPath_);
}

void ReplacementFile::Commit(bool durable) {
  if (durable) {
    Seal();
  } else if (!sealed_) {
    Flush();
    const int fd = std::exchange(fd_, -1);
    if (int r = fs_.Close(fd); r < 0) Fail(r, location_, dosPath_, workPath_);
    sealed_ = true;
  }
  if (int r = fs_.Rename(workPath_, hostPath_); r < 0) Fail(r, location_, dosPath_, hostPath_);
  workPath_.clear();
  if (durable) SyncDirectoryOf(fs_, hostPath_, location_, dosPath_);
}

void ReplaceTextFile(Platform& platform, std::string_view dosPath,
                     const std::vector<std::string>& lines, int16_t location, bool durable) {
  ReplacementFile file(platform, dosPath, location);
  for (const auto& line : lines) file.WriteLine(line);
  file.Commit(durable);
}

void ReplaceFileBytes(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location, bool durable) {
  ReplacementFile file(platform, dosPath, location);
  file.Write(bytes);
  file.Commit(durable);
}

// --- Appends -------------------------------------------------------------------

void AppendLine(Platform& platform, std::string_view dosPath, std::string_view line,
                int16_t location) {
  AppendFile file(platform, dosPath, location);
  file.WriteLine(line);
}

AppendFile::AppendFile(Platform& platform, std::string_view dosPath, int16_t location,
                       Lookup lookup, bool create)
    : fs_(platform.Files()), dosPath_(dosPath), location_(location) {
  // Opened for reading too, to see the file's last byte.
  fd_ = OpenFound(platform, dosPath_,
                  FileSystem::kRead | FileSystem::kWrite | FileSystem::kAppend |
                      (create ? FileSystem::kCreate : 0u),
                  location, lookup, hostPath_, &opened_);
  justOpened_ = true;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) fs_.Close(fd_);
}

void AppendFile::WriteLine(std::string_view line) {
  // Right after the opening, the status the opening took is the file's.
  std::string bytes(inOwnLine_ ? std::string_view()
                               : Separator(fs_, fd_, location_, dosPath_,
                                           justOpened_ ? &opened_ : nullptr));
  justOpened_ = false;
  bytes += line;
  bytes += "\r\n";
  WriteAll(fs_, fd_, bytes, location_, dosPath_, hostPath_);
  inOwnLine_ = false;
}

void AppendFile::Write(std::string_view bytes) {
  justOpened_ = false;
  WriteAll(fs_, fd_, bytes, location_, dosPath_, hostPath_);
  if (!bytes.empty()) inOwnLine_ = bytes.back() != '\n' && bytes.back() != '\r';
}

uint64_t AppendFile::Size() {
  FileStatus st;
  if (int r = fs_.Status(fd_, st); r < 0) Fail(r, location_, dosPath_, hostPath_);
  return st.size;
}

void AppendFile::Sync() {
  if (int r = fs_.Sync(fd_); r < 0) Fail(r, location_, dosPath_, hostPath_);
}

void RefuseLinkAt(Platform& platform, std::string_view dosPath, int16_t location) {
  // The name as written first: one call when it is there.
  const std::string direct = Split(platform, dosPath, location).AsWritten();
  const int r = platform.Files().LinkStatus(direct);
  if (r == 1) LinkRefused(location, dosPath, direct);
  if (r == 0) return;
  RefuseLink(platform.Files(), ResolvePath(platform, dosPath, location), location, dosPath);
}

void CreateIfMissing(Platform& platform, std::string_view dosPath, int16_t location) {
  FileSystem& fs = platform.Files();
  // A file there as written is left as it is (what is no file is refused).
  const SplitPath split = Split(platform, dosPath, location);
  FileStatus st;
  if (const std::string direct = split.AsWritten(); fs.LinkStatus(direct, st) == 0) {
    // The name's own status, one call: a link (kOther) is refused here too,
    // whether it leads anywhere or not: the door never writes through one.
    if (st.type == FileType::kOther) LinkRefused(location, dosPath, direct);
    if (st.type != FileType::kRegular) NotRegular(st.type, location, dosPath, direct);
    return;
  }
  std::string host;
  fs.Close(OpenFound(platform, dosPath, FileSystem::kWrite | FileSystem::kCreate, location,
                     Lookup::kAnyCase, host));
}

void RemoveFile(Platform& platform, std::string_view dosPath, int16_t location) {
  std::string host = ResolvePath(platform, dosPath, location);
  if (int r = platform.Files().Remove(host); r < 0) Fail(r, location, dosPath, host);
}

// --- Durable steps ---------------------------------------------------------------

void WriteFileDurably(Platform& platform, std::string_view dosPath, std::string_view bytes,
                      int16_t location, std::string_view like, Lookup lookup) {
  // A replacement is on disk, and its directory too, when it returns.
  ReplacementFile file(platform, dosPath, location, lookup);
  if (!like.empty() && FileMissing(platform, dosPath)) file.TakeOwnerAndModeOf(platform, like);
  file.Write(bytes);
  file.Commit();
}

bool RemoveFileDurably(Platform& platform, std::string_view dosPath, int16_t location,
                       Lookup lookup) {
  FileSystem& fs = platform.Files();
  std::string host = ResolvePath(platform, dosPath, location, lookup);
  if (int r = fs.Remove(host); r < 0) {
    if (r == -ENOENT) return false;
    Fail(r, location, dosPath, host);
  }
  SyncDirectoryOf(fs, host, location, dosPath);
  return true;
}

bool IsWorkFileName(Platform& platform, std::string_view dosPath, std::string_view workName) {
  std::string name(dosPath);
  for (char& c : name)
    if (c == '\\') c = '/';
  name = BaseName(name);
  constexpr size_t kRandomPart = 6;  // mkostemp's XXXXXX
  if (workName.size() != name.size() + 2 + kRandomPart) return false;
  const std::string_view named = workName.substr(1, name.size());
  const bool same = platform.Files().MatchesNamesAnyCase() ? SameNoCase(named, name) : named == name;
  if (workName[0] != '.' || !same || workName[1 + name.size()] != '.') return false;
  for (char c : workName.substr(2 + name.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

bool CommitWorkFile(Platform& platform, std::string_view dosPath, std::string_view workName,
                    int16_t location) {
  FileSystem& fs = platform.Files();
  std::string host = ResolvePath(platform, dosPath, location);
  // The work file's name is the one the work file got, not the one the
  // list matched without regard to case.
  if (!IsWorkFileName(platform, BaseName(host), workName))
    throw DoorError(err::kBadFileName, location,
                    "not a work file of " + host + ": " + std::string(workName),
                    std::string(dosPath));
  const std::string work = Join(DirName(host), std::string(workName));
  RefuseLink(fs, host, location, dosPath);
  RefuseLink(fs, work, location, workName);
  if (int r = fs.Rename(work, host); r < 0) {
    if (r == -ENOENT) return false;
    Fail(r, location, dosPath, host);
  }
  SyncDirectoryOf(fs, host, location, dosPath);
  return true;
}

int RemoveStaleWorkFiles(Platform& platform, std::string_view dosPath, int16_t location) {
  const std::vector<std::string> one{std::string(dosPath)};
  return RemoveStaleWorkFiles(platform, one, location)[0];
}

std::vector<int> RemoveStaleWorkFiles(Platform& platform, const std::vector<std::string>& dosPaths,
                                      int16_t location) {
  FileSystem& fs = platform.Files();
  std::vector<int> removed;
  std::string listedDir;
  std::vector<std::string> entries;
  for (const auto& dosPath : dosPaths) {
    const std::string host = ResolvePath(platform, dosPath, location);
    const std::string dir = DirName(host), name = BaseName(host);
    if (removed.empty() || dir != listedDir) {
      listedDir = dir;
      entries.clear();
      if (fs.List(dir, entries) != 0) entries.clear();
    }
    int count = 0;
    for (const auto& entry : entries) {
      if (!IsWorkFileName(platform, name, entry)) continue;
      const std::string path = Join(dir, entry);
      if (int r = fs.Remove(path); r == 0) {
        ++count;
      } else if (r != -ENOENT) {
        Fail(r, location, dosPath, path);
      }
    }
    if (count > 0) SyncDirectoryOf(fs, host, location, dosPath);
    removed.push_back(count);
  }
  return removed;
}

std::optional<std::string> DirectoryUnwritable(Platform& platform, std::string_view dosDir) {
  FileSystem& fs = platform.Files();
  std::string dir;
  try {
    dir = ResolvePath(platform, dosDir, loc::kUnnumbered);
  } catch (const DoorError& e) {
    return e.what();
  }
  std::string probe;
  const int fd = fs.CreateWorkFile(Join(dir, std::string(kDirectoryProbe)), probe);
  if (fd < 0) return dir + ": " + std::strerror(-fd);
  fs.Close(fd);
  fs.Remove(probe);
  return std::nullopt;
}

// --- Record files ------------------------------------------------------------

RecordFile::RecordFile(FileSystem& fs, int fd, std::string hostPath, std::string dosName,
                       int16_t location)
    : fs_(fs), fd_(fd), hostPath_(std::move(hostPath)), dosName_(std::move(dosName)),
      location_(location) {}

std::unique_ptr<RecordFile> RecordFile::Open(Platform& platform, const std::string& hostPath,
                                             std::string_view dosName, bool create,
                                             int16_t location, const std::string& likeHost) {
  FileSystem& fs = platform.Files();
  unsigned flags = FileSystem::kRead | FileSystem::kWrite | FileSystem::kAppend;
  if (create) flags |= FileSystem::kCreate;
  const int fd = fs.Open(hostPath, flags);
  if (fd == -ENOENT && !create) return nullptr;
  if (fd < 0) Fail(fd, location, dosName, hostPath);
  OwnedFile file(fs, fd);
  FileStatus st, name;
  if (int r = fs.Status(fd, st); r < 0) Fail(r, location, dosName, hostPath);
  if (st.type != FileType::kRegular) NotRegular(st.type, location, dosName, hostPath);
  // The name must be the file itself: a link would lead the records elsewhere.
  if (fs.LinkStatus(hostPath, name) != 0 || name.type != FileType::kRegular ||
      name.inode != st.inode || name.device != st.device)
    throw DoorError(err::kPathFileAccessError, location,
                    FileFailure{std::string(dosName), hostPath, "is not a regular file itself"});
  // A new journal is its list's: the same owner, group and mode.
  if (create && st.size == 0 && !likeHost.empty()) {
    const int r = fs.TakeOwnerAndMode(likeHost, file.get());
    if (r == -EPERM) OwnerNotKept(location, dosName, hostPath);
    if (r < 0 && r != -ENOENT) Fail(r, location, dosName, hostPath);
  }
  return std::unique_ptr<RecordFile>(
      new RecordFile(fs, file.Release(), hostPath, std::string(dosName), location));
}

RecordFile::~RecordFile() { fs_.Close(fd_); }

uint64_t RecordFile::Size() {
  FileStatus st;
  if (int r = fs_.Status(fd_, st); r < 0) Fail(r, location_, dosName_, hostPath_);
  return st.size;
}

std::string RecordFile::Read(uint64_t limit) {
  const uint64_t size = std::min(Size(), limit);
  std::string out(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const int64_t n = fs_.ReadAt(fd_, out.data() + got, out.size() - got, got);
    if (n < 0) Fail(n, location_, dosName_, hostPath_);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

uint64_t RecordFile::Append(std::string_view bytes) {
  // One status for the separator and the offset.
  FileStatus st;
  if (int r = fs_.Status(fd_, st); r < 0) Fail(r, location_, dosName_, hostPath_);
  const std::string_view before = Separator(fs_, fd_, location_, dosName_, &st);
  const uint64_t at = st.size + before.size();
  std::string all(before);
  all += bytes;
  WriteAll(fs_, fd_, all, location_, dosName_, hostPath_);
  return at;
}

void RecordFile::Sync() {
  if (int r = fs_.Sync(fd_); r < 0) Fail(r, location_, dosName_, hostPath_);
}

bool RecordFile::Hold(uint64_t offset, uint64_t length) {
  const int r = fs_.LockRange(fd_, offset, length, true);
  if (r == -EAGAIN) return false;
  if (r < 0) Fail(r, location_, dosName_, hostPath_);
  return true;
}

void RecordFile::Release(uint64_t offset, uint64_t length) {
  fs_.LockRange(fd_, offset, length, false);
}

bool RecordFile::HeldElsewhere(uint64_t offset, uint64_t length) {
  const int r = fs_.RangeLocked(fd_, offset, length);
  if (r < 0) Fail(r, location_, dosName_, hostPath_);
  return r > 0;
}

std::string CompanionPath(Platform& platform, std::string_view dosList, std::string_view suffix,
                          int16_t location) {
  return ResolvePath(platform, dosList, location) + std::string(suffix);
}

void RenameHostFile(Platform& platform, const std::string& from, const std::string& to,
                    std::string_view dosName, int16_t location) {
  if (int r = platform.Files().Rename(from, to); r < 0) Fail(r, location, dosName, from);
}

bool RemoveHostFile(Platform& platform, const std::string& hostPath, std::string_view dosName,
                    int16_t location) {
  if (int r = platform.Files().Remove(hostPath); r < 0) {
    if (r == -ENOENT) return false;
    Fail(r, location, dosName, hostPath);
  }
  return true;
}

bool RegularOrAbsent(Platform& platform, const std::string& hostPath) {
  FileStatus st;
  const int r = platform.Files().LinkStatus(hostPath, st);
  if (r == -ENOENT) return true;
  return r == 0 && st.type == FileType::kRegular;
}

void SyncFile(Platform& platform, std::string_view dosPath, int16_t location) {
  FileSystem& fs = platform.Files();
  std::string host = ResolvePath(platform, dosPath, location);
  OwnedFile file(fs, OpenRegular(fs, host, FileSystem::kWrite, location, dosPath));
  if (int r = fs.Sync(file.get()); r < 0) Fail(r, location, dosPath, host);
  if (int r = file.Close(); r < 0) Fail(r, location, dosPath, host);
}

// --- Binary records -----------------------------------------------------------

std::string ReadAt(Platform& platform, std::string_view dosPath, uint64_t offset, size_t length,
                   int16_t location) {
  FileSystem& fs = platform.Files();
  std::string host;
  const OwnedFile file(
      fs, OpenFound(platform, dosPath, FileSystem::kRead, location, Lookup::kAnyCase, host));
  std::string out(length, '\0');
  size_t got = 0;
  while (got < length) {
    const int64_t n = fs.ReadAt(file.get(), out.data() + got, length - got, offset + got);
    if (n < 0) Fail(n, location, dosPath, host);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

void WriteAt(Platform& platform, std::string_view dosPath, uint64_t offset, std::string_view bytes,
             int16_t location) {
  FileSystem& fs = platform.Files();
  std::string host;
  OwnedFile file(
      fs, OpenFound(platform, dosPath, FileSystem::kWrite, location, Lookup::kAnyCase, host));
  size_t done = 0;
  while (done < bytes.size()) {
    const int64_t n =
        fs.WriteAt(file.get(), bytes.data() + done, bytes.size() - done, offset + done);
    if (n < 0) Fail(n, location, dosPath, host);
    done += static_cast<size_t>(n);
  }
  if (int r = file.Close(); r < 0) Fail(r, location, dosPath, host);
}

// --- Locks ---------------------------------------------------------------------

namespace {
// The pauses between two tries of a lock: 1 ms while the wait is short (a
// claim holds a journal's lock for a flush or two, and many nodes take
// turns), then growing to kLongestLockPauseMs.
constexpr int kShortWaitMs = 250;
constexpr int kLongestLockPauseMs = 100;
// Opening the lock file again when it was replaced under the wait.
constexpr int kLockFileTries = 100;
}  // namespace

ListLock::ListLock(Platform& platform, std::string_view dosListPath, int16_t location)
    : fs_(platform.Files()),
      dosLock_(std::string(dosListPath) + ".LCK"),
      // The lock file's name is the door's own: looked for only as written.
      hostLock_(ResolvePath(platform, dosLock_, location, Lookup::kAsWritten)),
      location_(location) {
  int64_t waited = 0;
  int pause = 1;
  for (int tries = 0;; ++tries) {
    OwnedFile file(fs_, OpenRegular(fs_, hostLock_,
                                    FileSystem::kRead | FileSystem::kWrite | FileSystem::kCreate,
                                    location, dosLock_));
    int r = fs_.TryLock(file.get());
    const bool waits = r == -EWOULDBLOCK;
    if (waits && !platform.lockWait) r = fs_.Lock(file.get());
    while (r == -EWOULDBLOCK) {
      platform.lockWait(dosLock_, waited);
      platform.Pause(pause);
      waited += pause;
      if (waited >= kShortWaitMs) pause = std::min(pause * 2, kLongestLockPauseMs);
      r = fs_.TryLock(file.get());
    }
    if (r < 0) Fail(r, location, dosLock_, hostLock_);
    fd_ = file.Release();
    // Taken at once, it is the lock file's. Removed or replaced while it
    // was waited for, a lock on a file no longer there keeps nobody out.
    if (!waits || StillHeld()) return;
    if (tries == kLockFileTries) CheckHeld();
    fs_.Close(std::exchange(fd_, -1));
  }
}

bool ListLock::StillHeld() const {
  FileStatus held, there;
  return fs_.Status(fd_, held) == 0 && fs_.PathStatus(hostLock_, there) == 0 &&
         there.device == held.device && there.inode == held.inode;
}

void ListLock::CheckHeld() const {
  if (!StillHeld())
    throw DoorError(err::kPermissionDenied, location_,
                    FileFailure{dosLock_, hostLock_,
                                "the lock file was removed or replaced while it was held"});
}

ListLock::~ListLock() {
  if (fd_ >= 0) {
    fs_.Unlock(fd_);
    fs_.Close(fd_);
  }
}

}  // namespace lintel
