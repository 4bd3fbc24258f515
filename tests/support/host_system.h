// What the system the tests run on can do beyond the platform's interface:
// the files, owners and processes some tests stage, which not every system
// can make. A test asks WhyNot first and skips with its answer; the steps
// below then report -ENOSYS (or nothing) where the system has no such thing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lintel::testing {

enum class HostNeed {
  kFifos,               // FIFOs, sockets and the devices among the files (/dev/null, /dev/zero)
  kSymbolicLinks,       // symbolic links that a test makes
  kFileSizeLimit,       // a limit on the size of the files this process writes
  kOwnersAndModes,      // files' owners, groups and mode bits, and the umask
  kChildProcesses,      // a copy of the test program that runs on beside it (fork)
  kOrdinaryUser,        // a file or folder that refuses the tests' user (unless root)
  kCaseSensitiveNames,  // names that differ only in case are different files
  kRemovingOpenFiles,   // a name removed while a file by it is open goes at once
};

// Empty when the system the tests run on has it; otherwise why it has not,
// for the test's skip message.
std::string WhyNot(HostNeed need);

// Whether the tests run with the rights of the system's administrator
// (root), who passes every permission check.
bool RunsAsAdministrator();

// Steps on what only some systems have: 0 or minus an errno value.
int MakeFifo(const std::string& path);
// A Unix-domain socket's file, with nothing listening on it.
int MakeSocketFile(const std::string& path);
int MakeSymbolicLink(const std::string& target, const std::string& path);
int SetMode(const std::string& path, unsigned mode);
// ~0u keeps the owner or the group as it is.
int SetOwner(const std::string& path, unsigned uid, unsigned gid);
struct OwnerAndMode {
  unsigned uid = 0, gid = 0, mode = 0;  // mode: the permission bits (07777)
};
// Of the name itself (a symbolic link is not followed); nullopt when the
// name is not there or the system keeps no such thing.
std::optional<OwnerAndMode> OwnerAndModeOf(const std::string& path);

// Something in force while the object lives: the umask, a file size limit
// (a write past it fails as on a full disk). Null where the system has no
// such thing.
struct HostScope {
  virtual ~HostScope() = default;
};
std::unique_ptr<HostScope> UseUmask(unsigned mask);
std::unique_ptr<HostScope> LimitFileSize(uint64_t bytes);
// The file-system user of an ordinary user, for this thread (as root too).
std::unique_ptr<HostScope> AsOrdinaryUser();

// Runs step in a copy of this process (as user and group `user` when
// given) and waits for it: its exit status (step's result), or minus an
// errno value.
int RunInChild(const std::function<int()>& step, std::optional<unsigned> user = std::nullopt);

// A copy of this process that runs a step beside the test (another node);
// killed when the object goes unless it has been waited for.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Whether it sleeps (waits for something, such as a lock) or has ended.
  virtual bool AsleepOrEnded() = 0;
  // Waits for its end: its exit status (step's result; 128 and the signal
  // when a signal ended it), or minus an errno value.
  virtual int Wait() = 0;
};
// The copy running step; null where there is none (the step never ran).
std::unique_ptr<ChildProcess> StartChild(const std::function<int()>& step);

}  // namespace lintel::testing
