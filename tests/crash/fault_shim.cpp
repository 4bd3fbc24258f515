// A preloaded library (LD_PRELOAD) that counts the door's file-changing
// system calls and makes one of them fail: the process is killed just
// before the call, or the call returns ENOSPC or EIO without being made.
//
//   OVEND_FAULT_LOG=<file>   one line per counted call: "<n> <call> <path>"
//   OVEND_FAULT_AT=<n>       the call to fail (counted from 1); none when unset
//   OVEND_FAULT_MODE=kill|enospc|eio
//
// Counted: opens that may create or truncate, work-file creation, writes to
// regular files, renames, removals, fsync/fdatasync, truncation. Writes to
// the caller's terminal and to pipes are not counted, so the numbering
// depends only on what the session does with its files.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

long g_count = 0;

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void Record(const char* call, const char* path) {
  const char* log = std::getenv("OVEND_FAULT_LOG");
  if (!log) return;
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd < 0) return;
  char line[4200];
  int n = std::snprintf(line, sizeof line, "%ld %s %s\n", g_count, call, path ? path : "?");
  if (n > 0) syscall(SYS_write, fd, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
  syscall(SYS_close, fd);
}

std::string_view FdPath(int fd, char* buf, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, buf, size - 1);
  buf[n < 0 ? 0 : n] = '\0';
  return buf;
}

// Counts one call; true when this is the call to fail with ENOSPC (a kill
// never returns).
bool Fault(const char* call, const char* path) {
  ++g_count;
  Record(call, path);
  const char* at = std::getenv("OVEND_FAULT_AT");
  if (!at || std::atol(at) != g_count) return false;
  const char* mode = std::getenv("OVEND_FAULT_MODE");
  if (mode && std::strcmp(mode, "kill") == 0) {
    syscall(SYS_kill, getpid(), SIGKILL);
    for (;;) pause();
  }
  errno = mode && std::strcmp(mode, "eio") == 0 ? EIO : ENOSPC;
  return true;
}

bool FdFault(const char* call, int fd, bool directoriesToo = false) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !(directoriesToo && S_ISDIR(st.st_mode))) return false;
  char path[4096];
  FdPath(fd, path, sizeof path);
  return Fault(call, path);
}

bool Changes(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

}  // namespace

// The mode argument of an open that creates, taken from the variadic call
// the shim stands in for (a va_list can only be started there).
#define OPEN_MODE(mode, flags)                                \
  mode_t mode = 0;                                            \
  if ((flags) & (O_CREAT | O_TMPFILE)) {                      \
    va_list ap;                                               \
    va_start(ap, flags);                                      \
    mode = static_cast<mode_t>(va_arg(ap, int));              \
    va_end(ap);                                               \
  }

extern "C" {

int open(const char* path, int flags, ...) {
  OPEN_MODE(mode, flags);
  if (Changes(flags) && Fault("open", path)) return -1;
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  OPEN_MODE(mode, flags);
  if (Changes(flags) && Fault("open", path)) return -1;
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(mode, flags);
  if (Changes(flags) && Fault("open", path)) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

int mkostemp(char* templ, int flags) {
  if (Fault("mkostemp", templ)) return -1;
  return Next<int (*)(char*, int)>("mkostemp")(templ, flags);
}

int mkstemp(char* templ) {
  if (Fault("mkstemp", templ)) return -1;
  return Next<int (*)(char*)>("mkstemp")(templ);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (FdFault("write", fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (FdFault("writev", fd)) return -1;
  return Next<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (FdFault("pwrite", fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  if (FdFault("pwrite", fd)) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, buf, n, at);
}

int rename(const char* from, const char* to) {
  if (Fault("rename", to)) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Fault("rename", to)) return -1;
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  if (Fault("unlink", path)) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  if (Fault("unlink", path)) return -1;
  return Next<int (*)(int, const char*, int)>("unlinkat")(dirfd, path, flags);
}

int fsync(int fd) {
  if (FdFault("fsync", fd, true)) return -1;
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (FdFault("fdatasync", fd, true)) return -1;
  return Next<int (*)(int)>("fdatasync")(fd);
}

int ftruncate(int fd, off_t length) {
  if (FdFault("ftruncate", fd)) return -1;
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off64_t length) {
  if (FdFault("ftruncate", fd)) return -1;
  return Next<int (*)(int, off64_t)>("ftruncate64")(fd, length);
}

}  // extern "C"
