#include "e2e/door_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ovend::e2e {

namespace {

// Variables of the door that a developer's shell may hold and that would
// change what the door under test does.
bool IsDoorVariable(std::string_view entry) {
  return entry.starts_with("OVEND_CONSOLE=") || entry.starts_with("OVEND_DRIVE_") ||
         entry.starts_with("OVEND_COM");
}

std::vector<std::string> ChildEnvironment(const DoorOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (IsDoorVariable(entry)) continue;
    bool replaced = false;
    for (const auto& [name, value] : options.env) {
      if (entry.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

void VisibleText::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (sequences_.Feed(c)) {
      case lintel::SequenceTokenizer::Step::kPrint:
      case lintel::SequenceTokenizer::Step::kExecute:
        if (c >= 32 || c == '\r' || c == '\n' || c == '\t') text_.push_back(ch);
        break;
      case lintel::SequenceTokenizer::Step::kConsumed:
      case lintel::SequenceTokenizer::Step::kDispatch:
      case lintel::SequenceTokenizer::Step::kCancel:
        break;
    }
  }
}

DoorProcess::DoorProcess(const DoorOptions& options) {
  // The caller's terminal is 80 by 24, the size the door lays its screens out
  // for: text on rows 1 to 23, the cursor parks on row 24 and the screen
  // scrolls from there.
  callerScreen_.SetWindow(1, kCallerRows);
  for (const std::string& a : options.args)
    if (::strcasecmp(a.c_str(), "/UTF8") == 0) utf8Caller_ = true;
  DoorOptions o = options;
  if (o.console) {
    int master = -1;
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &consoleSlave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(consoleSlave_, F_SETFD, FD_CLOEXEC);
    console_.fd = master;
    o.env.emplace_back("OVEND_CONSOLE", ::ttyname(consoleSlave_));
    o.env.emplace_back("TERM", "xterm");
  }
  std::vector<std::string> argv{o.binary};
  argv.insert(argv.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env = ChildEnvironment(o);
  std::vector<char*> argvp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);

  if (o.line == Line::kSocket) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      ::setsid();  // no controlling terminal: the socket is the only line
      int null = ::open("/dev/null", O_WRONLY);
      if (::dup2(sv[1], 0) < 0 || ::dup2(sv[1], 1) < 0 || null < 0 || ::dup2(null, 2) < 0)
        _exit(126);
      if (::chdir(o.cwd.c_str()) != 0) _exit(126);
      ::execve(argvp[0], argvp.data(), envp.data());
      _exit(127);
    }
    ::close(sv[1]);
    caller_.fd = sv[0];
    caller_.socket = true;
    return;
  }

  if (o.line == Line::kHandedSocket) {
    // The host's end and the door's end of a loopback connection.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error(std::string("loopback listener: ") + std::strerror(errno));
    const int host = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (host < 0 || ::connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error(std::string("loopback connect: ") + std::strerror(errno));
    const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (door < 0) throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      ::setsid();
      int null = ::open("/dev/null", O_RDWR);
      // dup2 leaves the copy open across exec, as the host keeps it.
      if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
          ::dup2(door, o.handedFd) < 0)
        _exit(126);
      if (::chdir(o.cwd.c_str()) != 0) _exit(126);
      ::execve(argvp[0], argvp.data(), envp.data());
      _exit(127);
    }
    ::close(door);
    caller_.fd = host;
    caller_.socket = true;
    return;
  }

  struct winsize size {};
  size.ws_row = kCallerRows;
  size.ws_col = 80;
  pid_ = ::forkpty(&caller_.fd, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (::chdir(o.cwd.c_str()) != 0) _exit(126);
    ::execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  // A second door started later must not inherit this line.
  ::fcntl(caller_.fd, F_SETFD, FD_CLOEXEC);
}

DoorProcess::~DoorProcess() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {caller_.fd, console_.fd, consoleSlave_}) {
    if (fd >= 0) ::close(fd);
  }
}

void DoorProcess::Write(Channel& c, std::string_view bytes) {
  while (!bytes.empty() && c.fd >= 0) {
    ssize_t n = c.socket ? ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                         : ::write(c.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the door is gone; the next wait reports it
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void DoorProcess::Send(std::string_view bytes) { Write(caller_, bytes); }

void DoorProcess::ConsoleSend(std::string_view bytes) { Write(console_, bytes); }

void DoorProcess::Pump(std::chrono::steady_clock::time_point deadline) {
  Channel* channels[] = {&caller_, &console_};
  struct pollfd p[2];
  Channel* polled[2];
  nfds_t n = 0;
  for (Channel* c : channels) {
    if (c == &caller_ && !callerReading_) continue;
    if (c->fd >= 0 && !c->eof) {
      p[n] = {c->fd, POLLIN, 0};
      polled[n++] = c;
    }
  }
  if (n == 0) return;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  int ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
  if (::poll(p, n, ms) <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    if (p[i].revents == 0) continue;
    Channel& c = *polled[i];
    char buf[8192];
    ssize_t got = ::read(c.fd, buf, sizeof buf);
    if (got > 0) {
      const std::string_view bytes(buf, static_cast<size_t>(got));
      c.raw.append(bytes);
      c.visible.Feed(bytes);
      if (&c == &caller_) {
        if (utf8Caller_) {
          std::string cp437;
          for (char b : bytes)
            if (int ch = callerUtf8_.Feed(static_cast<uint8_t>(b))) cp437 += static_cast<char>(ch);
          callerScreen_.Write(cp437);
          reference_.WriteUtf8(bytes);
          reference25_.WriteUtf8(bytes);
        } else {
          callerScreen_.Write(bytes);
          reference_.Write(bytes);
          reference25_.Write(bytes);
        }
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      c.eof = true;  // EIO or end of file: the door's end of the line is closed
    }
  }
}

bool DoorProcess::Shows(std::string_view text) const {
  return Text().find(text, caller_.mark) != std::string::npos;
}

bool DoorProcess::Expect(std::string_view text, std::chrono::milliseconds timeout) {
  return ExpectOneOf(caller_, {std::string(text)}, timeout) == 0;
}

int DoorProcess::ExpectOneOf(const std::vector<std::string>& texts,
                             std::chrono::milliseconds timeout) {
  return ExpectOneOf(caller_, texts, timeout);
}

bool DoorProcess::ConsoleExpect(std::string_view text, std::chrono::milliseconds timeout) {
  return ExpectOneOf(console_, {std::string(text)}, timeout) == 0;
}

int DoorProcess::ExpectOneOf(Channel& c, const std::vector<std::string>& texts,
                             std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The text that shows first wins.
    int best = -1;
    size_t bestAt = std::string::npos;
    for (size_t i = 0; i < texts.size(); ++i) {
      size_t at = c.visible.Text().find(texts[i], c.mark);
      if (at < bestAt) {
        bestAt = at;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      c.mark = bestAt + texts[static_cast<size_t>(best)].size();
      return best;
    }
    if (c.fd < 0 || c.eof || std::chrono::steady_clock::now() >= deadline) return -1;
    Pump(deadline);
  }
}

std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (callerReading_ && caller_.fd >= 0 && !caller_.eof &&
         std::chrono::steady_clock::now() < deadline) {
    Pump(deadline);
  }
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    // The caller's line is closed; the process is on its way out (the
    // sysop's terminal is still drained meanwhile).
    Pump(std::min(deadline, std::chrono::steady_clock::now() + 5ms));
    if (console_.fd < 0 || console_.eof) ::poll(nullptr, 0, 5);
  }
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  status_ = 128 + SIGKILL;
  return std::nullopt;
}

void DoorProcess::HangUp() {
  if (caller_.fd >= 0) ::close(caller_.fd);
  caller_.fd = -1;
  caller_.eof = true;
}

void DoorProcess::Signal(int sig) {
  if (!status_ && pid_ > 0) ::kill(pid_, sig);
}

std::string DoorProcess::Tail(size_t chars) const {
  const std::string& t = Text();
  return t.size() <= chars ? t : t.substr(t.size() - chars);
}

}  // namespace ovend::e2e
