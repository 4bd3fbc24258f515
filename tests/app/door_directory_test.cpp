// A door directory where no file can be made: the caller gets one line that
// the door is unavailable, standard error (and OVEND.LOG where it is there to
// append to) says why, and the drop file goes back to the BBS.
#include <filesystem>

#include "app/ovend_fixture.h"
#include "support/host_system.h"

namespace ovend::testing {
namespace {

namespace fs = std::filesystem;

class DoorDirectory : public DoorTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The drop file in a node directory of its own, which can be written; the
  // door's directory can be read but not written.
  void SetUp() override {
    if (const std::string why = lintel::testing::WhyNot(lintel::testing::HostNeed::kOrdinaryUser);
        !why.empty())
      GTEST_SKIP() << why;
    DoorTest::SetUp();
    const std::string config = p.ReadFile("OVEND.CFG");
    p.WriteFile("OVEND.CFG", "NODE1\\TRIBBS.SYS" + config.substr(config.find("\r\n")));
    p.WriteFile("NODE1/TRIBBS.SYS", p.ReadFile("TRIBBS.SYS"));
    fs::remove(p.PathOf("TRIBBS.SYS"));
    fs::permissions(p.PathOf("NODE1"), fs::perms::all);
    // The BBS's bulletin is there to append to.
    p.WriteFile("BBS/DISPLAY/SUBS.BBS", "");
    fs::permissions(p.PathOf("BBS/DISPLAY/SUBS.BBS"), fs::perms::all & ~fs::perms::owner_exec &
                                                          ~fs::perms::group_exec &
                                                          ~fs::perms::others_exec);
    // The drop file belongs to the user the door runs as, so its rewrite
    // can keep its owner.
    // (Its group stays the tests' own.)
    ASSERT_EQ(lintel::testing::SetOwner(p.PathOf("NODE1/TRIBBS.SYS"), 65534, ~0u), 0);
    if (GetParam()) {
      p.WriteFile("OVEND.LOG", "an earlier line\r\n");
      fs::permissions(p.PathOf("OVEND.LOG"), fs::perms::all & ~fs::perms::owner_exec &
                                                 ~fs::perms::group_exec & ~fs::perms::others_exec);
    }
    ASSERT_EQ(lintel::testing::SetMode(p.Dir(), 0555), 0);
  }
  void TearDown() override { lintel::testing::SetMode(p.Dir(), 0700); }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(p.Dir()))
      names.push_back(fs::relative(e.path(), p.Dir()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A log that is there takes the session's lines without a new file: the
// directory is probed when the caller's choice would make the first one.
// A log that is not there would be that first file: the probe comes first.
TEST_P(DoorDirectory, TheCallerIsToldTheDoorIsUnavailableAndTheSysopWhy) {
  const bool logThere = GetParam();
  const std::string dropFile = p.ReadFile("NODE1/TRIBBS.SYS");
  const std::vector<std::string> before = Files();
  if (logThere) Answers({"5"});
  {
    const auto user = lintel::testing::AsOrdinaryUser();
    Run();
  }
  const std::string reason =
      "THE DOOR'S DIRECTORY CANNOT BE WRITTEN: " + p.Dir() + ": Permission denied";
  EXPECT_EQ(p.standardError, "ovend: " + reason + "\n");
  const std::string unavailable =
      "THIS DOOR IS NOT AVAILABLE RIGHT NOW. PLEASE ALERT YOUR SYSOP!!!\x1b[0m\r\n";
  if (logThere) {
    // The menu, the choice, and the one line.
    EXPECT_NE(p.sent.find("ENTER NUMBER...(Q) TO QUIT:"), std::string::npos);
    EXPECT_TRUE(p.sent.ends_with(unavailable)) << p.sent;
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log.front(), "an earlier line");
    EXPECT_EQ(log[log.size() - 2], "SELECTED 'ENTER $25.00 CODE'.");
    EXPECT_EQ(log.back(), reason);
  } else {
    // The caller's one line, and nothing else.
    EXPECT_EQ(p.sent, "\x1b[1;1f" + unavailable);
  }
  // Nothing was made (no LINTEL.ERR, no lock, no work file); the drop file
  // went back as it came.
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(p.ReadFile("NODE1/TRIBBS.SYS"), dropFile);
}

INSTANTIATE_TEST_SUITE_P(Log, DoorDirectory, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "There" : "Missing"; });

}  // namespace
}  // namespace ovend::testing
