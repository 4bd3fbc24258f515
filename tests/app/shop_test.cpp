// The sysop's shop in-process: codes made from the random source and
// unique against every list, the import that never makes a used or active
// code redeemable again, the log's node, and the Enter after a code.
#include <set>

#include "app/ovend_fixture.h"
#include "app/sysop_commands.h"
#include "support/collected_output.h"

namespace ovend::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

SysopCommand Generate(int64_t count, int value, bool toStdout = false) {
  return SysopCommand{.kind = SysopCommand::Kind::kGenerate,
                      .argument = "OVEND.CFG",
                      .count = count,
                      .value = value,
                      .toStdout = toStdout};
}

class GenerateTest : public DoorTest {
 protected:
  int Run(const SysopCommand& c) {
    out.Clear();
    err.Clear();
    return GenerateCodes(p, c, out, err);
  }
  test::CollectedOutput out, err;
};

// Every number the source gives that is a code of either price already
// (active, used, waiting in a GENSID file, with or without its leading
// zeros) or one made a moment before is drawn again.
TEST_F(GenerateTest, NoCodeEqualsOneInAnyList) {
  p.WriteFile("ACT10.SID", "1000001\r\n");
  p.WriteFile("USED10.TXT", "1000002\r\n");
  p.WriteFile("GENSID.10", "1000003\r\n");
  p.WriteFile("ACT25.SID", "42\r\n");  // the number of 0000042
  p.WriteFile("USED25.TXT", "2500001\r\n");
  p.WriteFile("GENSID.25", "2500002");  // no line end: the new codes start a line
  // 4294967295 is past the last whole multiple of ten million: drawn again.
  p.randomNumbers = {1000001, 4294967295u, 1000002, 1000003, 42,      2500001,
                     2500002, 10000042,   7,       7,       1000004};
  ASSERT_EQ(Run(Generate(2, 25)), 0) << err.Text();
  // 10000042 is 0000042 again; 7 twice is one code.
  EXPECT_EQ(p.ReadFile("GENSID.25"), "2500002\r\n0000007\r\n1000004\r\n");
  EXPECT_TRUE(p.randomNumbers.empty());
  EXPECT_THAT(out.Text(), HasSubstr("GENSID.25: 2 new $25.00 codes appended"));
  EXPECT_THAT(WithoutNode(Lines("OVEND.LOG")), Contains("GENERATED 2 NEW $25.00 CODES INTO GENSID.25."));
  EXPECT_EQ(Lines("OVEND.LOG").back().rfind("[SHELL] ", 0), 0u);
}

TEST_F(GenerateTest, ToStandardOutputWritesNoList) {
  p.randomNumbers = {5, 9999999, 1234567};
  ASSERT_EQ(Run(Generate(3, 10, true)), 0) << err.Text();
  EXPECT_EQ(out.Text(), "0000005\n9999999\n1234567\n");
  EXPECT_FALSE(p.Exists("GENSID.10"));
  EXPECT_THAT(WithoutNode(Lines("OVEND.LOG")),
              Contains("GENERATED 3 NEW $10.00 CODES, SHOWN ON STANDARD OUTPUT."));
}

TEST_F(GenerateTest, ManyCodesAreAllDifferent) {
  ASSERT_EQ(Run(Generate(20000, 10)), 0) << err.Text();
  const auto codes = Lines("GENSID.10");
  ASSERT_EQ(codes.size(), 20000u);
  std::set<std::string> unique(codes.begin(), codes.end());
  EXPECT_EQ(unique.size(), codes.size());
  for (const auto& c : codes) ASSERT_TRUE(CodeOfLine(c).has_value()) << c;
}

TEST_F(GenerateTest, AConfigurationThatIsNotThere) {
  SysopCommand c = Generate(1, 10);
  c.argument = "NODE9.CFG";
  EXPECT_EQ(Run(c), 1);
  EXPECT_THAT(err.Text(), HasSubstr("NODE9.CFG"));
  EXPECT_THAT(err.Text(), HasSubstr("--check"));
  EXPECT_FALSE(p.Exists("GENSID.10"));
}

class ShopImportTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    InstallSysop();
  }
};

// A code already active or already used (by its number: leading zeros
// count) is never imported again, and the file's own repeats are one.
TEST_F(ShopImportTest, NeverReactivatesAndCollapsesRepeats) {
  p.WriteFile("ACT25.SID", "2500001\r\n");
  p.WriteFile("USED25.TXT", "2500002\r\n250005\r\n");
  p.WriteFile("GENSID.25", "2500001\r\n2500002\r\n2500003\r\n2500003\r\n0250005\r\nx\r\n2500004\r\n");
  Answers({"I", "\r", "Q"});
  Run();
  EXPECT_EQ(p.ReadFile("ACT25.SID"), "2500001\r\n2500003\r\n2500004\r\n");
  EXPECT_EQ(p.ReadFile("USED25.TXT"), "2500002\r\n250005\r\n");
  const std::string summary =
      "GENSID.25: IMPORTED 2 CODES, SKIPPED 5 LINES: 1 ALREADY ACTIVE, 2 ALREADY USED, "
      "1 REPEATED IN THE FILE, 1 NOT A CODE.";
  EXPECT_TRUE(Sent(summary));
  EXPECT_THAT(Log(), Contains(summary));
}

TEST_F(ShopImportTest, TheMessageStaysUntilAKey) {
  Answers({"I", "\r", "Q"});
  Run();
  const size_t message = p.sent.find("UNABLE TO LOCATE GENSID.10 AND GENSID.25. READ THE DOCS");
  ASSERT_NE(message, std::string::npos);
  EXPECT_NE(p.sent.find("to Continue", message), std::string::npos);
}

TEST_F(ShopImportTest, FromTheShellPrintsTheCounts) {
  p.WriteFile("ACT10.SID", "1000001\r\n");
  p.WriteFile("GENSID.10", "1000001\r\n1000002\r\n");
  test::CollectedOutput out, err;
  ASSERT_EQ(ImportFromShell(p, {.kind = SysopCommand::Kind::kImport, .argument = "OVEND.CFG"}, out, err), 0)
      << err.Text();
  EXPECT_EQ(out.Text(), "GENSID.10: IMPORTED 1 CODE, SKIPPED 1 LINE: 1 ALREADY ACTIVE.\n");
  EXPECT_EQ(p.ReadFile("ACT10.SID"), "1000001\r\n1000002\r\n");
  EXPECT_THAT(Log(), Contains("GENSID.10: IMPORTED 1 CODE, SKIPPED 1 LINE: 1 ALREADY ACTIVE."));
}

// Every line of a session carries its node.
TEST_F(DoorTest, EveryLogLineNamesTheNode) {
  Answers({"3", "\r", "\r", "Q"});
  Run();
  const auto raw = Lines("OVEND.LOG");
  ASSERT_GE(raw.size(), 5u);
  for (const auto& line : raw) EXPECT_EQ(line.rfind("[NODE 1] ", 0), 0u) << line;
}

// The code field closes by itself; an Enter pressed after the seventh digit
// arrives a moment later and is the code's, not the answer to the question.
struct EnterCase {
  const char* name;
  double enterAfter;  // seconds after the code
  bool granted;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterAfterTheCode : public DoorTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterAfterTheCode, IsTakenAsTheCodesWithinASecond) {
  p.WriteFile("ACT10.SID", "1234567\r\n");
  p.CallerTypes(2, "4");
  p.CallerTypes(4, "1234567");
  p.CallerTypes(4 + GetParam().enterAfter, "\r");
  p.CallerTypes(8, "1");
  p.CallerTypes(30, "Q");
  Run();
  EXPECT_EQ(p.Exists("USED10.TXT"), GetParam().granted);
  EXPECT_EQ(Session().securityLevel, GetParam().granted ? 20 : 10);
}

INSTANTIATE_TEST_SUITE_P(Moments, EnterAfterTheCode,
                         ::testing::Values(EnterCase{"Quickly", 0.3, true},
                                           EnterCase{"JustWithinASecond", 0.9, true},
                                           EnterCase{"AfterASecond", 1.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovend::testing
