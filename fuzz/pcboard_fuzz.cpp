// libFuzzer target for the PCBoard readers and writers (PCBOARD.SYS,
// PCBOARD.DAT, the user file, USERS.SYS). Build with -DOVEND_FUZZ=ON (clang).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_platform.h"
#include "pcboard_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One directory for the whole run; each case rewrites its files.
  static lintel::fuzzing::FuzzPlatform platform({1994, 1, 31, 10, 15, 0});
  if (lintel::fuzzing::RunPcboardCase(
          platform, std::string_view(reinterpret_cast<const char*>(data), size)) ==
      lintel::fuzzing::CaseEnd::kWroteOutside)
    ::abort();
  return 0;
}
