/* Modem lines for the pseudo-terminals behind the COM ports of the serial
 * tests under Wine, preloaded (LD_PRELOAD) into the Wine processes.
 *
 * Wine's serial driver reads and sets a COM port's modem lines in the
 * program's own process (the Unix side of ntdll), on the Unix device the
 * Wine server hands it: GetCommModemStatus and GetCommState read them with
 * TIOCMGET; EscapeCommFunction (SETDTR, CLRDTR, SETRTS, CLRRTS) and
 * SetCommState read them with TIOCMGET and set them with TIOCMSET. A
 * pseudo-terminal has no modem lines: TIOCMGET fails (ENOTTY), so Wine
 * reports none and sets none.
 *
 * Here the devices a test lists get them, wired by null-modem cables: the
 * DTR of one end is the DCD and DSR of the other, its RTS the other's CTS
 * (RI is never on). The test names a directory in OVEND_TEST_MODEM_LINES;
 * its file "cables" holds a cable a line, two ends apart by blanks. An end
 * is the path of a device (a pseudo-terminal's slave, matched by device
 * number) or a name of the test's own for an end the test itself plays. An
 * end's outputs are its file in the directory, named as the end with
 * every '/' made '-' and the leading one dropped ("dev-pts-4"), holding
 * the words "dtr" and "rts" for the lines that are on; no file is both
 * off. Files are replaced whole (a rename), so that a reader in another
 * process sees one state or the next; changes from the Wine processes are
 * made under a lock on the directory's file "lock".
 *
 * A device that no longer answers (its far end hung up: tcgetattr fails)
 * has no lines either: the ioctl fails as tcgetattr did. Every other ioctl
 * and every other device is the C library's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

enum { kName = 256, kPath = 1024, kOutputs = TIOCM_DTR | TIOCM_RTS };

typedef int (*IoctlFunction)(int, unsigned long, ...);

static IoctlFunction LibraryIoctl(void) {
  return (IoctlFunction)dlsym(RTLD_NEXT, "ioctl");
}

/* The file of an end in dir. */
static void EndFile(const char *dir, const char *end, char *path, size_t size) {
  char name[kName];
  size_t n = 0;
  for (const char *c = end[0] == '/' ? end + 1 : end; *c && n + 1 < sizeof name; ++c)
    name[n++] = *c == '/' ? '-' : *c;
  name[n] = '\0';
  snprintf(path, size, "%s/%s", dir, name);
}

/* Whether the end is the device of fd. */
static int IsDevice(const char *end, const struct stat *device) {
  struct stat named;
  return end[0] == '/' && stat(end, &named) == 0 && S_ISCHR(named.st_mode) &&
         named.st_rdev == device->st_rdev;
}

/* The cable end the device of fd is, and the end across the cable: 1 when
 * the directory's cables list the device. */
static int FindEnds(const char *dir, int fd, char *mine, char *peer) {
  struct stat device;
  if (fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return 0;
  char path[kPath];
  snprintf(path, sizeof path, "%s/cables", dir);
  FILE *cables = fopen(path, "re");
  if (!cables) return 0;
  char line[2 * kName + 8], a[kName], b[kName];
  int found = 0;
  while (!found && fgets(line, sizeof line, cables)) {
    if (sscanf(line, "%255s %255s", a, b) != 2) continue;
    if (IsDevice(a, &device)) {
      strcpy(mine, a);
      strcpy(peer, b);
      found = 1;
    } else if (IsDevice(b, &device)) {
      strcpy(mine, b);
      strcpy(peer, a);
      found = 1;
    }
  }
  fclose(cables);
  return found;
}

/* An end's outputs, TIOCM_DTR and TIOCM_RTS. */
static int Outputs(const char *dir, const char *end) {
  char path[kPath], text[64];
  EndFile(dir, end, path, sizeof path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  text[n > 0 ? n : 0] = '\0';
  return (strstr(text, "dtr") ? TIOCM_DTR : 0) | (strstr(text, "rts") ? TIOCM_RTS : 0);
}

static int SetOutputs(const char *dir, const char *end, int lines) {
  char path[kPath], work[kPath + 32];
  EndFile(dir, end, path, sizeof path);
  snprintf(work, sizeof work, "%s.%ld", path, (long)getpid());
  const int fd = open(work, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  char text[16];
  const int n = snprintf(text, sizeof text, "%s%s\n", lines & TIOCM_DTR ? "dtr " : "",
                         lines & TIOCM_RTS ? "rts" : "");
  const int ok = write(fd, text, (size_t)n) == n;
  close(fd);
  if (!ok || rename(work, path) != 0) {
    unlink(work);
    return -1;
  }
  return 0;
}

static int ModemIoctl(const char *dir, int fd, unsigned long request, int *bits,
                      const char *mine, const char *peer) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0) return -1;
  if (!bits) {
    errno = EFAULT;
    return -1;
  }
  char path[kPath];
  snprintf(path, sizeof path, "%s/lock", dir);
  const int lock = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    errno = EIO;
    return -1;
  }
  const int outputs = Outputs(dir, mine);
  int result = 0;
  if (request == TIOCMGET) {
    const int far = Outputs(dir, peer);
    *bits = outputs | (far & TIOCM_DTR ? TIOCM_CAR | TIOCM_DSR : 0) |
            (far & TIOCM_RTS ? TIOCM_CTS : 0);
  } else {
    int set = outputs;
    if (request == TIOCMSET) set = *bits & kOutputs;
    if (request == TIOCMBIS) set = outputs | (*bits & kOutputs);
    if (request == TIOCMBIC) set = outputs & ~(*bits & kOutputs);
    if (set != outputs && SetOutputs(dir, mine, set) != 0) {
      errno = EIO;
      result = -1;
    }
  }
  close(lock);
  return result;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void *argument = va_arg(args, void *);
  va_end(args);
  if (request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) {
    const char *dir = getenv("OVEND_TEST_MODEM_LINES");
    char mine[kName], peer[kName];
    if (dir && *dir && FindEnds(dir, fd, mine, peer))
      return ModemIoctl(dir, fd, request, (int *)argument, mine, peer);
  }
  const IoctlFunction library = LibraryIoctl();
  if (!library) {
    errno = ENOSYS;
    return -1;
  }
  return library(fd, request, argument);
}
