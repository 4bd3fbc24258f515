// The pieces both systems' platforms share: the /FD switch read from the
// tail however the BBS split it, and the output held for one write.
#include "platform/host_common.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lintel {
namespace {

TEST(FossilTail, SlashFdAmongTheWordsUnlessLocal) {
  const struct {
    std::vector<std::string> args;
    bool fossil;
  } rows[] = {
      {{"OVEND.CFG", "/FD"}, true},
      {{"OVEND.CFG /fd"}, true},  // the whole tail as one argument
      {{"OVEND.CFG", "\t/Fd "}, true},
      {{"OVEND.CFG", "/FDX"}, false},
      {{"OVEND.CFG"}, false},
      {{"OVEND.CFG", "/FD", "local"}, false},
      {{"OVEND.CFG /FD LOCAL"}, false},
  };
  for (const auto& r : rows) {
    std::string tail;
    for (const auto& a : r.args) tail += "[" + a + "]";
    EXPECT_EQ(FossilTail(r.args), r.fossil) << tail;
  }
}

TEST(HeldOutput, OneWriteUntilTheLimit) {
  std::vector<std::string> writes;
  auto send = [&](std::string_view bytes) { writes.emplace_back(bytes); };
  HeldOutput held;
  held.Add("abc", send);
  held.Add("def", send);
  EXPECT_TRUE(writes.empty());
  held.Flush(send);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "abcdef");
  held.Flush(send);  // nothing held: no write
  EXPECT_EQ(writes.size(), 1u);

  // What would pass the limit writes out what is held, then is held itself.
  writes.clear();
  const std::string most(HeldOutput::kLimit - 1, 'x');
  held.Add(most, send);
  held.Add("yz", send);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], most);
  held.Flush(send);
  EXPECT_EQ(writes.back(), "yz");

  // A send of the limit or more goes out at once, after what was held.
  writes.clear();
  held.Add("a", send);
  held.Add(std::string(HeldOutput::kLimit, 'b'), send);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "a");
  EXPECT_EQ(writes[1].size(), HeldOutput::kLimit);
}

}  // namespace
}  // namespace lintel
