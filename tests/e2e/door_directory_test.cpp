// A door directory where no file can be made: the caller is told in one
// line, standard error and the system log say why, and nothing is left half
// done.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

namespace fs = std::filesystem;

// A system log of the test's own: a datagram socket the door is pointed at.
class LogListener {
 public:
  explicit LogListener(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::chmod(path.c_str(), 0777) == 0;
  }
  ~LogListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Bound() const { return bound_; }
  // Every message that has arrived.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    char buf[2048];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) out.emplace_back(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST_F(DoorTest, ADoorDirectoryThatTakesNoFileMakesTheDoorUnavailable) {
  // The drop file lies in a node directory of its own, which can be written.
  ConfigItems items = config;
  items.dropFile = "NODE1\\TRIBBS.SYS";
  UseConfig(items);
  bbs.Write("NODE1/TRIBBS.SYS", CrLf(TribbsLines(caller)));
  bbs.Remove("TRIBBS.SYS");
  const std::vector<std::string> before = bbs.Files();

  TempDir outside;  // standard error goes to a file here, the system log to a socket
  const std::string errFile = outside.PathOf("stderr");
  fs::permissions(outside.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  LogListener syslog(outside.PathOf("log.sock"));
  ASSERT_TRUE(syslog.Bound());
  for (const auto& e : fs::recursive_directory_iterator(bbs.Path()))
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::owner_all |
                                                                    fs::perms::group_read |
                                                                    fs::perms::others_read);
  fs::permissions(bbs.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

  // Root writes everywhere: the door then runs as nobody.
  const DoorForNobody program;
  std::vector<std::string> door = {program.Path(), "OVEND.CFG", "/FD"};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    door.insert(door.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups"});
  }
  std::vector<std::string> args = {"-c", "exec 2>\"$0\"; exec \"$@\"", errFile};
  args.insert(args.end(), door.begin(), door.end());
  DoorProcess process(DoorOptions{.cwd = bbs.Path(),
                                  .args = args,
                                  .env = {{"OVEND_SYSLOG_SOCKET", outside.PathOf("log.sock")}},
                                  .binary = "/bin/sh"});

  EXPECT_TRUE(process.Expect("THIS DOOR IS NOT AVAILABLE RIGHT NOW. PLEASE ALERT YOUR SYSOP!!!"))
      << process.Tail();
  EXPECT_EQ(process.WaitExit(), 0);
  fs::permissions(bbs.Path(), fs::perms::owner_all);

  const std::string err = outside.Read("stderr");
  EXPECT_NE(err.find("THE DOOR'S DIRECTORY CANNOT BE WRITTEN: " + bbs.Path()), std::string::npos)
      << err;
  EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
  // The system log: user.err, the door's name, its directory and why.
  const std::vector<std::string> logged = syslog.Messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("<11>", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find(" ovend["), std::string::npos) << logged[0];
  EXPECT_NE(logged[0].find("OMBRAL VEND FOR TRIBBS: the door directory " + bbs.Path() +
                           " cannot be written: "),
            std::string::npos)
      << logged[0];
  EXPECT_NE(logged[0].find("Permission denied"), std::string::npos) << logged[0];
  EXPECT_FALSE(process.Shows("FILE ACCESS ERROR"));
  // Nothing was made in the door's directory; the drop file went back.
  EXPECT_EQ(bbs.Files(), before);
  EXPECT_EQ(SplitCrLf(bbs.Read("NODE1/TRIBBS.SYS")).size(), TribbsLines(caller).size());
}

}  // namespace
}  // namespace ovend::e2e
