// Replays the PCBoard fuzz corpus: every case ends in the door's own way
// (read, DoorError or DoorExit) and writes nothing outside the caller's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/pcboard_fuzz_case.h"
#include "support/fake_platform.h"

namespace lintel::testing {
namespace {

TEST(PcboardCorpusTest, EveryCaseEndsCleanlyAndWritesOnlyTheCallersRecord) {
  const std::filesystem::path dir = std::filesystem::path(OVEND_SOURCE_DIR) / "fuzz/corpus/pcboard";
  size_t cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    FakePlatform fp;
    const fuzzing::CaseEnd end = fuzzing::RunPcboardCase(fp, bytes.str());
    EXPECT_NE(end, fuzzing::CaseEnd::kWroteOutside);
    // The seeds of a whole session get as far as the writer.
    const std::string name = entry.path().filename().string();
    if (name == "kind1" || name == "kind2_1450" || name == "kind2_1500") {
      EXPECT_EQ(end, fuzzing::CaseEnd::kWritten);
    }
    ++cases;
  }
  EXPECT_GT(cases, 0u) << "no corpus in " << dir;
}

}  // namespace
}  // namespace lintel::testing
