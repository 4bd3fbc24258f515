// What the Windows host (and Wine, which the tests run under) has not.
#include "support/host_system.h"

#include <windows.h>

#include <cerrno>

namespace lintel::testing {

std::string WhyNot(HostNeed need) {
  switch (need) {
    case HostNeed::kFifos:
      return "Windows has no FIFOs and no device files among a folder's files, and the tests "
             "make no Unix-domain socket files there";
    case HostNeed::kSymbolicLinks:
      return "Wine makes no symbolic links (Windows makes them only with a privilege a door "
             "never has)";
    case HostNeed::kFileSizeLimit:
      return "Windows has no limit on the size of the files a process writes";
    case HostNeed::kOwnersAndModes:
      return "Windows has no Unix owners, groups, mode bits or umask (a file takes its "
             "folder's access list)";
    case HostNeed::kChildProcesses:
      return "Windows cannot start a copy of the running test program (no fork)";
    case HostNeed::kOrdinaryUser:
      return "Wine keeps no Windows access lists, so no file can be made unreadable or a "
             "folder unwritable for the tests' user";
    case HostNeed::kCaseSensitiveNames:
      return "Windows finds a name without regard to case itself: names that differ only in "
             "case are one file (tests/os_windows tests the Windows lookup)";
    case HostNeed::kRemovingOpenFiles:
      return "Windows keeps the name of a removed file until its last open handle closes";
  }
  return "not on Windows";
}

bool RunsAsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &administrators))
    return false;
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  ::FreeSid(administrators);
  return member;
}

int MakeFifo(const std::string&) { return -ENOSYS; }
int MakeSocketFile(const std::string&) { return -ENOSYS; }
int MakeSymbolicLink(const std::string&, const std::string&) { return -ENOSYS; }
int SetMode(const std::string&, unsigned) { return -ENOSYS; }
int SetOwner(const std::string&, unsigned, unsigned) { return -ENOSYS; }
std::optional<OwnerAndMode> OwnerAndModeOf(const std::string&) { return std::nullopt; }
std::unique_ptr<HostScope> UseUmask(unsigned) { return nullptr; }
std::unique_ptr<HostScope> LimitFileSize(uint64_t) { return nullptr; }
std::unique_ptr<HostScope> AsOrdinaryUser() { return nullptr; }
int RunInChild(const std::function<int()>&, std::optional<unsigned>) { return -ENOSYS; }
std::unique_ptr<ChildProcess> StartChild(const std::function<int()>&) { return nullptr; }

}  // namespace lintel::testing
