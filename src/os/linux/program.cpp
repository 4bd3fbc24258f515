#include "os/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lintel {

int64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file exec is given: the program as written when it holds a "/",
// otherwise the first executable file of that name in the search path. An
// empty result: not found.
std::string Locate(const std::string& program, std::string_view searchPath) {
  if (program.find('/') != std::string::npos) return program;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    std::string dir(searchPath.substr(start, end - start));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there without waiting; false at the end of the output.
bool Drain(int fd, const ProgramRun& run, ProgramOutcome& out) {
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      size_t count = static_cast<size_t>(n);
      size_t room = out.output.size() < run.outputLimit ? run.outputLimit - out.output.size() : 0;
      size_t kept = count < room ? count : room;
      out.output.append(buf, kept);
      out.outputLeftOut += count - kept;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// In the child, after fork: only async-signal-safe calls.
[[noreturn]] void StartChild(const std::string& path, char* const* argv, int devNull, int output,
                             int report) {
  ::setpgid(0, 0);
  // Signals the door ignores or handles start out with their defaults.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP})
    ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(devNull, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    int e = errno;
    ssize_t ignored = ::write(report, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  // Nothing else of the door's reaches the program: not the caller's line,
  // not the sysop's terminal, not the door's files.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(path.c_str(), argv);
  int e = errno;
  ssize_t ignored = ::write(report, &e, sizeof e);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

ProgramOutcome RunProgramProcess(const ProgramRun& run, std::string_view searchPath) {
  ProgramOutcome out;
  out.end = ProgramOutcome::End::kNotStarted;
  const std::string path = Locate(run.program, searchPath);
  if (run.program.empty() || path.empty()) {
    out.code = ENOENT;
    return out;
  }
  std::vector<std::string> words;
  words.push_back(run.program);
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1}, report[2] = {-1, -1};
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    out.code = errno;
    for (int fd : {devNull, outPipe[0], outPipe[1], report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return out;
  }

  pid_t pid = ::fork();
  if (pid == 0) StartChild(path, argv.data(), devNull, outPipe[1], report[1]);
  const int forkErrno = errno;
  ::close(devNull);
  CloseFd(outPipe[1]);
  CloseFd(report[1]);
  if (pid < 0) {
    out.code = forkErrno;
    CloseFd(outPipe[0]);
    CloseFd(report[0]);
    return out;
  }
  ::setpgid(pid, pid);  // also here: whichever side runs first

  // The report pipe closes on a successful exec, or carries exec's errno.
  int startErrno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &startErrno, sizeof startErrno);
  } while (got < 0 && errno == EINTR);
  CloseFd(report[0]);
  int status = 0;
  if (got == static_cast<ssize_t>(sizeof startErrno)) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    CloseFd(outPipe[0]);
    out.code = startErrno;
    return out;
  }

  ::fcntl(outPipe[0], F_SETFL, ::fcntl(outPipe[0], F_GETFL) | O_NONBLOCK);
  int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int64_t deadline = MonotonicMs() + static_cast<int64_t>(run.timeoutSeconds) * 1000;
  bool exited = false;
  while (!exited) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    std::vector<struct pollfd> fds;
    if (outPipe[0] >= 0) fds.push_back({outPipe[0], POLLIN, 0});
    if (pidFd >= 0) fds.push_back({pidFd, POLLIN, 0});
    // Without a process descriptor the exit is looked for in short steps.
    int wait = static_cast<int>(left > 60000 ? 60000 : left);
    if (pidFd < 0 && wait > 20) wait = 20;
    ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait);
    if (outPipe[0] >= 0 && !Drain(outPipe[0], run, out)) CloseFd(outPipe[0]);
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) exited = true;
  }
  if (!exited) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.end = ProgramOutcome::End::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    out.end = ProgramOutcome::End::kSignalled;
    out.code = WTERMSIG(status);
  } else {
    out.end = ProgramOutcome::End::kExited;
    out.code = WEXITSTATUS(status);
  }
  // What the program wrote before it ended; a process it left running in
  // the background is not waited for.
  if (outPipe[0] >= 0) Drain(outPipe[0], run, out);
  CloseFd(outPipe[0]);
  CloseFd(pidFd);
  return out;
}

}  // namespace lintel
