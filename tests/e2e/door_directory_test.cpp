// A door directory where no file can be made: the caller is told in one
// line, standard error says why, and nothing is left half done.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(DoorTest, ADoorDirectoryThatTakesNoFileMakesTheDoorUnavailable) {
  // The drop file lies in a node directory of its own, which can be written.
  ConfigItems items = config;
  items.dropFile = "NODE1\\TRIBBS.SYS";
  UseConfig(items);
  bbs.Write("NODE1/TRIBBS.SYS", CrLf(TribbsLines(caller)));
  bbs.Remove("TRIBBS.SYS");
  const std::vector<std::string> before = bbs.Files();

  TempDir outside;  // standard error goes to a file here
  const std::string errFile = outside.PathOf("stderr");
  for (const auto& e : fs::recursive_directory_iterator(bbs.Path()))
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all : fs::perms::owner_all |
                                                                    fs::perms::group_read |
                                                                    fs::perms::others_read);
  fs::permissions(bbs.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

  // Root writes everywhere: the door then runs as nobody.
  std::vector<std::string> door = {OVEND_BINARY, "OVEND.CFG", "/FD"};
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    door.insert(door.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups"});
  }
  std::vector<std::string> args = {"-c", "exec 2>\"$0\"; exec \"$@\"", errFile};
  args.insert(args.end(), door.begin(), door.end());
  DoorProcess process(DoorOptions{.cwd = bbs.Path(), .args = args, .binary = "/bin/sh"});

  EXPECT_TRUE(process.Expect("THIS DOOR IS NOT AVAILABLE RIGHT NOW. PLEASE ALERT YOUR SYSOP!!!"))
      << process.Tail();
  EXPECT_EQ(process.WaitExit(), 0);
  fs::permissions(bbs.Path(), fs::perms::owner_all);

  const std::string err = outside.Read("stderr");
  EXPECT_NE(err.find("THE DOOR'S DIRECTORY CANNOT BE WRITTEN: " + bbs.Path()), std::string::npos)
      << err;
  EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
  EXPECT_FALSE(process.Shows("FILE ACCESS ERROR"));
  // Nothing was made in the door's directory; the drop file went back.
  EXPECT_EQ(bbs.Files(), before);
  EXPECT_EQ(SplitCrLf(bbs.Read("NODE1/TRIBBS.SYS")).size(), TribbsLines(caller).size());
}

}  // namespace
}  // namespace ovend::e2e
