// The sample BBS of demo/ works as the README says: the sample codes redeem,
// the sysop's import takes GENSID.10.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "e2e/bbs_fixture.h"
#include "e2e/door_process.h"
#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

namespace fs = std::filesystem;

TEST(DemoBbs, SampleCodesRedeemAndImportWorks) {
  TempDir bbs;
  fs::copy(fs::path(OVEND_SOURCE_DIR) / "demo", bbs.Path(), fs::copy_options::recursive);
  const std::string users = bbs.Read("TRIBBS/USERS.DAT");
  ASSERT_EQ(users.size(), 4 * kUserRecordSize);
  ASSERT_EQ(users.substr(kExpiryOffset, 8), "12/31/27");

  DoorProcess door({.cwd = bbs.Path(), .args = {"OVEND.CFG", "/FD"}});
  auto see = [&](std::string_view text) {
    if (door.Expect(text)) return;
    ADD_FAILURE() << "waited for \"" << text << "\":\n" << door.Tail();
    throw SessionStopped{};
  };
  see("(I)....IMPORT NEW SIDS");
  see("ENTER NUMBER...(Q) TO QUIT:");
  door.Send("4");
  see("ENTER A VALID $10.00 CODE:");
  door.Send("1234567");
  see("<1 or 2>");
  door.Send("1");
  // 12/31/27 plus three months: March has 31 days.
  see("Thank you! Your subscription will expire on 03/31/28!");
  see("ENTER NUMBER...(Q) TO QUIT:");
  door.Send("I");
  see("GENSID.10: IMPORTED 3 CODES.");
  see("to Continue");
  door.Send("\r");
  see("ENTER NUMBER...(Q) TO QUIT:");
  door.Send("5");
  see("ENTER A VALID $25.00 CODE:");
  door.Send("2525001");
  see("Thank you! Your subscription will expire on 03/31/29!");
  see("ENTER NUMBER...(Q) TO QUIT:");
  door.Send("Q");
  auto status = door.WaitExit();
  ASSERT_TRUE(status.has_value()) << door.Tail();
  EXPECT_EQ(*status, 0);

  EXPECT_EQ(bbs.Read("USED10.TXT"), "1234567\r\n");
  EXPECT_EQ(bbs.Read("USED25.TXT"), "2525001\r\n");
  EXPECT_EQ(bbs.Read("ACT10.SID"),
            CrLf({"2345678", "3456789", "0100200", "7000001", "7000002", "7000003"}));
  EXPECT_FALSE(bbs.Exists("GENSID.10"));
  EXPECT_EQ(bbs.Read("TRIBBS/USERS.DAT"), WithExpiry(users, 1, "03/31/29"));
  EXPECT_EQ(SplitCrLf(bbs.Read("TRIBBS/DISPLAY/SUBS.BBS")).size(), 2u);
}

}  // namespace
}  // namespace ovend::e2e
