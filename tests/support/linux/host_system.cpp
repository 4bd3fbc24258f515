// The Linux host has everything the tests stage.
#include "support/host_system.h"

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

namespace lintel::testing {
namespace {

int Result(int r) { return r == 0 ? 0 : -errno; }

class Umask final : public HostScope {
 public:
  explicit Umask(unsigned mask) : before_(::umask(static_cast<mode_t>(mask))) {}
  ~Umask() override { ::umask(before_); }

 private:
  mode_t before_;
};

class FileSizeLimit final : public HostScope {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    handler_ = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    struct rlimit small = before_;
    small.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() override {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, handler_);
  }

 private:
  struct rlimit before_ {};
  sighandler_t handler_;
};

// Only the file-system uid changes, for this thread (an ordinary user
// cannot change it and stays itself).
class OrdinaryUser final : public HostScope {
 public:
  OrdinaryUser() : before_(::setfsuid(65534)) {}
  ~OrdinaryUser() override { ::setfsuid(static_cast<uid_t>(before_)); }

 private:
  int before_;
};

}  // namespace

std::string WhyNot(HostNeed) { return {}; }

bool RunsAsAdministrator() { return ::geteuid() == 0; }

int MakeFifo(const std::string& path) { return Result(::mkfifo(path.c_str(), 0600)); }

int MakeSocketFile(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -ENAMETOOLONG;
  path.copy(addr.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -errno;
  const int r = Result(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ::close(fd);  // the socket's file stays
  return r;
}

int MakeSymbolicLink(const std::string& target, const std::string& path) {
  return Result(::symlink(target.c_str(), path.c_str()));
}

int SetMode(const std::string& path, unsigned mode) {
  return Result(::chmod(path.c_str(), static_cast<mode_t>(mode)));
}

int SetOwner(const std::string& path, unsigned uid, unsigned gid) {
  return Result(::chown(path.c_str(), uid, gid));
}

std::optional<OwnerAndMode> OwnerAndModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return OwnerAndMode{.uid = st.st_uid, .gid = st.st_gid, .mode = st.st_mode & 07777u};
}

std::unique_ptr<HostScope> UseUmask(unsigned mask) { return std::make_unique<Umask>(mask); }
std::unique_ptr<HostScope> LimitFileSize(uint64_t bytes) {
  return std::make_unique<FileSizeLimit>(bytes);
}
std::unique_ptr<HostScope> AsOrdinaryUser() { return std::make_unique<OrdinaryUser>(); }

namespace {

class ForkedChild final : public ChildProcess {
 public:
  explicit ForkedChild(pid_t pid) : pid_(pid) {}
  ~ForkedChild() override {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The state /proc shows ('S' while it waits for a lock, 'Z' once ended).
  bool AsleepOrEnded() override {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    return text[close + 2] == 'S' || text[close + 2] == 'Z';
  }
  int Wait() override {
    int status = 0;
    const pid_t pid = std::exchange(pid_, -1);
    if (::waitpid(pid, &status, 0) != pid) return -errno;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child < 0) return nullptr;
  if (child == 0) ::_exit(step());
  return std::make_unique<ForkedChild>(child);
}

int RunInChild(const std::function<int()>& step, std::optional<unsigned> user) {
  auto child = StartChild([&] {
    if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) return 125;
    return step();
  });
  return child ? child->Wait() : -errno;
}

}  // namespace lintel::testing
