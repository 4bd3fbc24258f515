#include "platform/memory_files.h"

#include <algorithm>

#include <cerrno>

namespace lintel {

MemoryFileSystem::MemoryFileSystem() {
  nodes_["/"] = std::make_shared<Node>(Node{FileType::kDirectory, {}});
}

size_t MemoryFileSystem::DriveLength(const std::string& path) {
  const bool letter = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter ? 2 : 0;
}

bool MemoryFileSystem::IsRoot(const std::string& normal) {
  return normal.size() == DriveLength(normal) + 1 && normal.back() == '/';
}

std::string MemoryFileSystem::Normal(const std::string& path) {
  const size_t drive = DriveLength(path);
  std::string prefix = path.substr(0, drive);
  if (drive) prefix[0] = static_cast<char>(prefix[0] & ~0x20);  // c: is C:
  const std::string rest = drive && path.size() == drive ? "/" : path.substr(drive);
  if (rest.empty() || rest[0] != '/') return {};
  // The paths the file routines build are mostly normal already.
  if (rest.size() > 1 && rest.back() != '/' && rest.find("//") == std::string::npos &&
      rest.find("/.") == std::string::npos)
    return prefix + rest;
  std::string out;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '/') ++i;
    size_t end = rest.find('/', i);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
      continue;
    }
    out += "/" + part;
  }
  return prefix + (out.empty() ? "/" : out);
}

std::string MemoryFileSystem::Parent(const std::string& normal) {
  const size_t slash = normal.rfind('/');
  return slash == DriveLength(normal) ? normal.substr(0, slash + 1) : normal.substr(0, slash);
}

std::string MemoryFileSystem::Join(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

int MemoryFileSystem::ParentOk(const std::string& normal) const {
  if (normal.empty()) return -ENOENT;
  if (IsRoot(normal)) return 0;
  auto it = nodes_.find(Parent(normal));
  if (it == nodes_.end()) return -ENOENT;
  return it->second->type == FileType::kDirectory ? 0 : -ENOTDIR;
}

MemoryFileSystem::Open_* MemoryFileSystem::Handle(int handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

void MemoryFileSystem::MakeDirectories(const std::string& path) {
  const std::string normal = Normal(path);
  if (normal.empty()) return;
  for (size_t slash = DriveLength(normal); slash <= normal.size(); ++slash) {
    if (slash < normal.size() && normal[slash] != '/') continue;
    // The root is the drive and its slash, every other folder ends before one.
    const size_t length = slash == DriveLength(normal) ? slash + 1 : slash;
    auto& node = nodes_[normal.substr(0, length)];
    if (!node) node = std::make_shared<Node>(Node{FileType::kDirectory, {}});
  }
}

void MemoryFileSystem::MakeSpecial(const std::string& path, FileType type) {
  const std::string normal = Normal(path);
  MakeDirectories(Parent(normal));
  nodes_[normal] = std::make_shared<Node>(Node{type, {}});
}

int MemoryFileSystem::Open(const std::string& path, unsigned flags) {
  const std::string normal = Normal(path);
  if (int r = ParentOk(normal); r < 0) return r;
  auto it = nodes_.find(normal);
  if (it == nodes_.end()) {
    if (!(flags & kCreate)) return -ENOENT;
    it = nodes_.emplace(normal, std::make_shared<Node>()).first;
  }
  if (it->second->type == FileType::kDirectory && (flags & kWrite)) return -EISDIR;
  const int handle = nextHandle_++;
  open_[handle] = Open_{it->second, flags, 0};
  return handle;
}

int MemoryFileSystem::Close(int handle) { return open_.erase(handle) ? 0 : -EBADF; }

int64_t MemoryFileSystem::Read(int handle, char* buffer, size_t length) {
  Open_* h = Handle(handle);
  if (!h || !(h->flags & kRead)) return -EBADF;
  const int64_t n = ReadAt(handle, buffer, length, h->position);
  if (n > 0) h->position += static_cast<uint64_t>(n);
  return n;
}

int64_t MemoryFileSystem::Write(int handle, const char* bytes, size_t length) {
  Open_* h = Handle(handle);
  if (!h || !(h->flags & kWrite)) return -EBADF;
  if (h->flags & kAppend) h->position = h->node->bytes.size();
  const int64_t n = WriteAt(handle, bytes, length, h->position);
  if (n > 0) h->position += static_cast<uint64_t>(n);
  return n;
}

int64_t MemoryFileSystem::ReadAt(int handle, char* buffer, size_t length, uint64_t offset) {
  Open_* h = Handle(handle);
  if (!h || !(h->flags & kRead)) return -EBADF;
  if (h->node->type == FileType::kDirectory) return -EISDIR;
  const std::string& bytes = h->node->bytes;
  if (offset >= bytes.size()) return 0;
  const size_t n = std::min<uint64_t>(length, bytes.size() - offset);
  bytes.copy(buffer, n, static_cast<size_t>(offset));
  return static_cast<int64_t>(n);
}

int64_t MemoryFileSystem::WriteAt(int handle, const char* bytes, size_t length, uint64_t offset) {
  Open_* h = Handle(handle);
  if (!h || !(h->flags & kWrite)) return -EBADF;
  if (h->node->type != FileType::kRegular) return 0 - static_cast<int64_t>(ENXIO);
  std::string& data = h->node->bytes;
  if (data.size() < offset + length) data.resize(static_cast<size_t>(offset + length), '\0');
  data.replace(static_cast<size_t>(offset), length, bytes, length);
  ++h->node->changes;
  return static_cast<int64_t>(length);
}

// A node is its own identity; its count of writes stands for its times.
FileStatus MemoryFileSystem::StatusOf(const Node& node) {
  return {.type = node.type,
          .size = node.bytes.size(),
          .inode = reinterpret_cast<uintptr_t>(&node),
          .modifiedNs = static_cast<int64_t>(node.changes),
          .changedNs = static_cast<int64_t>(node.changes)};
}

int MemoryFileSystem::Sync(int handle) { return Handle(handle) ? 0 : -EBADF; }

int MemoryFileSystem::Status(int handle, FileStatus& status) {
  Open_* h = Handle(handle);
  if (!h) return -EBADF;
  status = StatusOf(*h->node);
  return 0;
}

int MemoryFileSystem::PathStatus(const std::string& path, FileStatus& status) {
  const std::string normal = Normal(path);
  if (int r = ParentOk(normal); r < 0) return r;
  auto it = nodes_.find(normal);
  if (it == nodes_.end()) return -ENOENT;
  status = StatusOf(*it->second);
  return 0;
}

bool MemoryFileSystem::Exists(const std::string& path) {
  const std::string normal = Normal(path);
  return ParentOk(normal) == 0 && nodes_.count(normal) != 0;
}

int MemoryFileSystem::Access(const std::string& path, unsigned /*flags*/) {
  FileStatus status;
  return PathStatus(path, status);
}

int MemoryFileSystem::List(const std::string& dir, std::vector<std::string>& names) {
  const std::string normal = Normal(dir.empty() ? "/" : dir);
  auto at = nodes_.find(normal);
  if (at == nodes_.end()) return -ENOENT;
  if (at->second->type != FileType::kDirectory) return -ENOTDIR;
  const std::string prefix = Join(normal, "");
  names.clear();
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    const std::string& path = it->first;
    if (path.compare(0, prefix.size(), prefix) != 0) break;
    const std::string entry = path.substr(prefix.size());
    if (!entry.empty() && entry.find('/') == std::string::npos) names.push_back(entry);
  }
  return 0;
}

int MemoryFileSystem::CreateWorkFile(const std::string& target, std::string& workPath) {
  const std::string normal = Normal(target);
  if (int r = ParentOk(normal); r < 0) return r;
  const std::string name = normal.substr(normal.rfind('/') + 1);
  const std::string dir = Parent(normal);
  // Six letters or digits, as the host's work files have.
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string path;
  do {
    std::string suffix(6, '0');
    for (unsigned n = nextWork_++, i = 6; i-- > 0; n /= 36) suffix[i] = kDigits[n % 36];
    path = Join(dir, "." + name + "." + suffix);
  } while (nodes_.count(path));
  workPath = path;
  return Open(path, kRead | kWrite | kCreate);
}

int MemoryFileSystem::TakeOwnerAndMode(const std::string& model, int handle) {
  if (!Handle(handle)) return -EBADF;
  return nodes_.count(Normal(model)) ? 0 : -ENOENT;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string a = Normal(from), b = Normal(to);
  if (int r = ParentOk(a); r < 0) return r;
  if (int r = ParentOk(b); r < 0) return r;
  auto it = nodes_.find(a);
  if (it == nodes_.end()) return -ENOENT;
  if (a == b) return 0;
  if (it->second->type == FileType::kDirectory) return -EXDEV;  // not needed here
  auto target = nodes_.find(b);
  if (target != nodes_.end() && target->second->type == FileType::kDirectory) return -EISDIR;
  nodes_[b] = it->second;
  nodes_.erase(a);
  return 0;
}

int MemoryFileSystem::Remove(const std::string& path) {
  const std::string normal = Normal(path);
  if (int r = ParentOk(normal); r < 0) return r;
  auto it = nodes_.find(normal);
  if (it == nodes_.end()) return -ENOENT;
  if (it->second->type == FileType::kDirectory) return -EISDIR;
  nodes_.erase(it);
  return 0;
}

int MemoryFileSystem::SyncDirectory(const std::string& dir) {
  FileStatus st;
  if (int r = PathStatus(dir, st); r < 0) return r;
  return st.type == FileType::kDirectory ? 0 : -ENOTDIR;
}

int MemoryFileSystem::Lock(int handle) { return Handle(handle) ? 0 : -EBADF; }
int MemoryFileSystem::Unlock(int handle) { return Handle(handle) ? 0 : -EBADF; }

}  // namespace lintel
