/* The tools of door_bench.py, compiled by it with cc: a clock for what a
 * caller on a pseudo-terminal sees (no Python between the terminal and the
 * clock), the C programs the door is measured against, and the lists.
 *
 *   door_bench_tools start MARKER KEYS cmd [args...]
 *       opens a raw pty, runs cmd on it, and times exec until MARKER has
 *       arrived; then sends KEYS and reads until the line closes. The
 *       microseconds go to standard error, every byte read to standard
 *       output.
 *   door_bench_tools key FD KEYS MARKER
 *       on a pty master FD another process holds: sends KEYS and times
 *       until MARKER has arrived; to standard error the microseconds, and
 *       the monotonic clock (microseconds) when KEYS went out and when the
 *       MARKER was in; the bytes read to standard output.
 *   door_bench_tools echo FD COUNT ERASE
 *       COUNT times: sends 'x' and times until an 'x' comes back, then
 *       sends the byte ERASE (decimal) and waits for it to come back.
 *       Prints the 50th and 99th percentile and the worst, in microseconds.
 *   door_bench_tools rawecho
 *       the raw-mode C echo loop: standard input raw, every byte read
 *       written back at once (a wait, a read and a write a key).
 *   door_bench_tools claim CODE LIST
 *       the stand-alone claim: reads LIST in large pieces, writes every
 *       line but the CR LF line CODE to a work file, fsync, rename.
 *   door_bench_tools floor CODE LIST USED
 *       the smallest durable claim that rewrites the list: read to the
 *       code, copy around its line to a work file, fsync it, rename it over
 *       LIST, fsync the directory, append the code to USED and fsync it.
 *       Its own microseconds (no exec) to standard error.
 *   door_bench_tools scansync CODE LIST RECORD
 *       what a claim by record cannot do without: the scan of LIST for the
 *       CR LF line CODE (to the end, as the last match counts), then a
 *       300-byte record appended to RECORD and fdatasync. Its own
 *       microseconds to standard error.
 *   door_bench_tools scanserve CODE LIST RECORD MARKER
 *       scansync behind a raw terminal, timed from outside like the door:
 *       writes READY, waits for a key, scans and flushes, writes MARKER,
 *       then waits for one more key.
 *   door_bench_tools codes COUNT FIRST FILE
 *       COUNT different seven-digit codes (COUNT <= 10,000,000) in a mixed
 *       order, one per CR LF line.
 *
 * MARKER and KEYS take \r, \n, \xHH and \\ escapes.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static size_t Unescape(const char* in, char* out) {
  size_t n = 0;
  while (*in) {
    if (in[0] == '\\' && in[1] == 'r') { out[n++] = '\r'; in += 2; }
    else if (in[0] == '\\' && in[1] == 'n') { out[n++] = '\n'; in += 2; }
    else if (in[0] == '\\' && in[1] == '\\') { out[n++] = '\\'; in += 2; }
    else if (in[0] == '\\' && in[1] == 'x' && in[2] && in[3]) {
      char hex[3] = {in[2], in[3], 0};
      out[n++] = (char)strtol(hex, NULL, 16);
      in += 4;
    } else {
      out[n++] = *in++;
    }
  }
  return n;
}

/* Everything read so far, for the marker search and for standard output. */
static char* seen;
static size_t seenLen, seenCap;

static int Pump(int fd, int timeoutMs) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return 0;
  if (seenCap - seenLen < 65536) {
    seenCap = seenCap * 2 + 65536;
    seen = realloc(seen, seenCap);
    if (!seen) exit(2);
  }
  ssize_t n = read(fd, seen + seenLen, 65536);
  if (n <= 0) return -1;
  seenLen += (size_t)n;
  return 1;
}

/* Reads until marker shows after from; 0 once it has, -1 at the end of the
 * line or after ten seconds without it. */
static int ReadUntil(int fd, const char* marker, size_t markerLen, size_t from) {
  double give_up = Now() + 10e6;
  for (;;) {
    size_t start = from > markerLen ? from - markerLen : 0;
    if (seenLen >= markerLen && memmem(seen + start, seenLen - start, marker, markerLen)) return 0;
    from = seenLen;
    if (Now() > give_up || Pump(fd, 1000) < 0) return -1;
  }
}

static void SendAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) exit(2);
    bytes += w;
    n -= (size_t)w;
  }
}

static int CompareDoubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static int Start(char** argv) {
  char marker[4096], keys[4096];
  size_t markerLen = Unescape(argv[0], marker), keysLen = Unescape(argv[1], keys);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return 2;
  const char* name = ptsname(master);
  int slave = open(name, O_RDWR | O_NOCTTY);
  struct termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  close(slave);
  int found = ReadUntil(master, marker, markerLen, 0);
  double t1 = Now();
  if (found == 0) SendAll(master, keys, keysLen);
  while (Pump(master, 10000) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fwrite(seen, 1, seenLen, stdout);
  if (found != 0) return 1;
  fprintf(stderr, "%.1f\n", t1 - t0);
  return 0;
}

static int Key(char** argv) {
  int fd = atoi(argv[0]);
  char keys[4096], marker[4096];
  size_t keysLen = Unescape(argv[1], keys), markerLen = Unescape(argv[2], marker);
  double t0 = Now();
  SendAll(fd, keys, keysLen);
  int found = ReadUntil(fd, marker, markerLen, 0);
  double t1 = Now();
  fwrite(seen, 1, seenLen, stdout);
  if (found != 0) return 1;
  /* the wait, then the monotonic clock at the write and at the marker */
  fprintf(stderr, "%.1f %.1f %.1f\n", t1 - t0, t0, t1);
  return 0;
}

static int Echo(char** argv) {
  int fd = atoi(argv[0]);
  int count = atoi(argv[1]);
  char erase = (char)atoi(argv[2]);
  double* micros = calloc((size_t)count, sizeof *micros);
  if (!micros) return 2;
  while (Pump(fd, 200) > 0) {  /* what the door sent before */
  }
  for (int i = 0; i < count; ++i) {
    size_t from = seenLen;
    double t0 = Now();
    SendAll(fd, "x", 1);
    if (ReadUntil(fd, "x", 1, from) != 0) return 1;
    micros[i] = Now() - t0;
    from = seenLen;
    SendAll(fd, &erase, 1);
    if (ReadUntil(fd, &erase, 1, from) != 0) return 1;
  }
  qsort(micros, (size_t)count, sizeof *micros, CompareDoubles);
  printf("%.1f %.1f %.1f\n", micros[count / 2], micros[(count * 99) / 100], micros[count - 1]);
  return 0;
}

static int RawEcho(void) {
  struct termios t;
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  char buf[256];
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    if (write(1, buf, (size_t)n) < 0) return 0;
  }
}

static int Claim(const char* code, const char* list) {
  char work[4096];
  snprintf(work, sizeof work, "%s.work", list);
  int in = open(list, O_RDONLY);
  int out = open(work, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 2;
  char line[64];
  int lineLen = snprintf(line, sizeof line, "%s\r\n", code);
  enum { kPiece = 1 << 20 };
  char* buf = malloc(kPiece + 64);
  size_t kept = 0;
  for (;;) {
    ssize_t n = read(in, buf + kept, kPiece);
    if (n < 0) return 2;
    size_t have = kept + (size_t)n;
    /* the piece up to its last line end; the rest starts the next one */
    size_t cut = have;
    if (n > 0)
      while (cut > 0 && buf[cut - 1] != '\n') --cut;
    size_t written = 0;
    for (size_t at = 0; at < cut;) {
      char* hit = memmem(buf + at, cut - at, line, (size_t)lineLen);
      if (!hit) break;
      size_t start = (size_t)(hit - buf);
      if (start > 0 && buf[start - 1] != '\n') {
        at = start + 1;
        continue;
      }
      SendAll(out, buf + written, start - written);
      written = at = start + (size_t)lineLen;
    }
    SendAll(out, buf + written, cut - written);
    kept = have - cut;
    memmove(buf, buf + cut, kept);
    if (n == 0) break;
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(work, list) != 0) return 2;
  return 0;
}

static long long NowMicros(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int Floor(const char* code, const char* list, const char* used) {
  const long long start = NowMicros();
  if (Claim(code, list) != 0) return 2;
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 2;
  close(dir);
  int u = open(used, O_WRONLY | O_APPEND | O_CREAT, 0644);
  char line[64];
  int n = snprintf(line, sizeof line, "%s\r\n", code);
  if (u < 0 || write(u, line, (size_t)n) != n || fsync(u) != 0) return 2;
  close(u);
  fprintf(stderr, "%lld\n", NowMicros() - start);
  return 0;
}

static int ScanSync(const char* code, const char* list, const char* record) {
  const long long start = NowMicros();
  int in = open(list, O_RDONLY);
  if (in < 0) return 2;
  char line[64];
  int lineLen = snprintf(line, sizeof line, "%s\r\n", code);
  enum { kPiece = 1 << 20 };
  char* buf = malloc(kPiece + 64);
  size_t kept = 0;
  long found = 0;
  for (;;) {
    ssize_t n = read(in, buf + kept, kPiece);
    if (n < 0) return 2;
    size_t have = kept + (size_t)n, cut = have;
    if (n > 0)
      while (cut > 0 && buf[cut - 1] != '\n') --cut;
    for (char* at = buf; (at = memmem(at, cut - (size_t)(at - buf), line, (size_t)lineLen));
         at += lineLen)
      if (at == buf || at[-1] == '\n') ++found;
    kept = have - cut;
    memmove(buf, buf + cut, kept);
    if (n == 0) break;
  }
  close(in);
  char rec[300];
  memset(rec, 'x', sizeof rec);
  rec[sizeof rec - 1] = '\n';
  int out = open(record, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!found || out < 0 || write(out, rec, sizeof rec) != (ssize_t)sizeof rec || fdatasync(out) != 0)
    return 2;
  close(out);
  fprintf(stderr, "%lld\n", NowMicros() - start);
  return 0;
}

/* scansync as a caller sees it: on a raw terminal, "READY" out, a key in,
 * then the scan and the flushed record, then MARKER out, as the door
 * answers a code's last key. */
static int ScanSyncServe(const char* code, const char* list, const char* record,
                         const char* marker) {
  struct termios t;
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  if (write(1, "READY", 5) != 5) return 2;
  char key;
  if (read(0, &key, 1) != 1) return 2;
  int saved = dup(2);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 2); /* ScanSync's own figure is not wanted here */
  int r = ScanSync(code, list, record);
  dup2(saved, 2);
  char out[4096];
  size_t n = Unescape(marker, out);
  if (r != 0 || write(1, out, n) != (ssize_t)n) return 2;
  return read(0, &key, 1) < 0;
}

static int Codes(long count, long first, const char* file) {
  /* n -> (a n + c) mod 10^7 runs through every seven-digit number once */
  const long m = 10000000, a = 4000001, c = 7654321;
  FILE* out = fopen(file, "wb");
  if (!out || count > m) return 2;
  static char buf[1 << 16];
  setvbuf(out, buf, _IOFBF, sizeof buf);
  long n = first % m;
  for (long i = 0; i < count; ++i) {
    fprintf(out, "%07ld\r\n", n);
    n = (a * n + c) % m;
  }
  return fclose(out) != 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "rawecho") == 0) return RawEcho();
  if (argc == 4 && strcmp(argv[1], "claim") == 0) return Claim(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "floor") == 0) return Floor(argv[2], argv[3], argv[4]);
  if (argc == 5 && strcmp(argv[1], "scansync") == 0) return ScanSync(argv[2], argv[3], argv[4]);
  if (argc == 6 && strcmp(argv[1], "scanserve") == 0)
    return ScanSyncServe(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 5 && strcmp(argv[1], "codes") == 0)
    return Codes(atol(argv[2]), atol(argv[3]), argv[4]);
  if (argc >= 5 && strcmp(argv[1], "start") == 0) return Start(argv + 2);
  if (argc == 5 && strcmp(argv[1], "key") == 0) return Key(argv + 2);
  if (argc == 5 && strcmp(argv[1], "echo") == 0) return Echo(argv + 2);
  fprintf(stderr, "usage: door_bench_tools rawecho | claim CODE LIST | floor CODE LIST USED | scansync CODE LIST RECORD | scanserve CODE LIST RECORD MARKER | codes COUNT FIRST FILE | start MARKER KEYS cmd [args...] | key FD KEYS MARKER | "
                  "echo FD COUNT ERASE\n");
  return 2;
}
