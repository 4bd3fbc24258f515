// What the sysop's commands write through CommandOutput: texts as they
// stand, whole numbers in decimal as a standard stream writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "support/collected_output.h"

namespace ovend {
namespace {

template <typename Number>
void ExpectAsAStreamWrites(Number n) {
  test::CollectedOutput out;
  out << n;
  std::ostringstream stream;
  stream << n;
  EXPECT_EQ(out.Text(), stream.str());
}

TEST(CommandOutputTest, WholeNumbersAsAStreamWritesThem) {
  for (size_t n : {size_t{0}, size_t{7}, size_t{100000}, std::numeric_limits<size_t>::max()})
    ExpectAsAStreamWrites(n);
  for (int64_t n : {int64_t{-1}, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
    ExpectAsAStreamWrites(n);
  for (int n : {0, -42, std::numeric_limits<int>::min()}) ExpectAsAStreamWrites(n);
  ExpectAsAStreamWrites(uint16_t{65535});
}

TEST(CommandOutputTest, TextsAndCharactersInTheirOrder) {
  test::CollectedOutput out;
  const std::string name = "GENSID.10";
  const std::string_view sep = ": ";
  out << name << sep << "a\0b" << '\n' << size_t{3} << ' ' << std::string("x\0y", 3);
  EXPECT_EQ(out.Text(), std::string("GENSID.10: a\n3 x\0y", 18));
}

}  // namespace
}  // namespace ovend
