// libFuzzer target: arbitrary bytes as every text drop file, through every
// reader and writer (see dropfile_exercise.h).
//
//   CXX=clang++ CXXFLAGS=-fsanitize=fuzzer-no-link \
//     cmake -S . -B build-fuzz -DOVEND_FUZZ=ON -DBUILD_TESTING=OFF -DOVEND_SANITIZE=ON
//   cmake --build build-fuzz --target dropfile_fuzz
//   build-fuzz/dropfile_fuzz fuzz/corpus/dropfile -max_total_time=300
#include <cstddef>
#include <cstdint>
#include <string>

#include "dropfile_exercise.h"
#include "fuzz_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lintel::fuzzing::FuzzPlatform platform(
      {1994, 1, 30, 14, 0, 0}, lintel::fuzzing::FuzzPlatform::FileStore::kMemory);
  lintel::exercise::ExerciseDropFiles(
      platform, platform.Dir(), std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
