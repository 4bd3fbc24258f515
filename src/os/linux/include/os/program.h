// Programs the door starts for the sysop: one run to its end or its time
// limit, its output captured (see ProgramRun in platform.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lintel {

// Runs the program; `searchPath` is the PATH a name without "/" is looked
// up in.
ProgramOutcome RunProgramProcess(const ProgramRun& run, std::string_view searchPath);

// Milliseconds of the monotonic clock, for time limits and pauses.
int64_t MonotonicMs();

}  // namespace lintel
