// Programs the door starts for the sysop: one run to its end or its time
// limit, its output captured (see ProgramRun in platform.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace lintel {

// Runs the program in a job object of its own, so that it is ended with
// everything it started at its time limit. `searchPath` is the PATH a
// name without a folder is looked up in (with the extensions of PATHEXT,
// .exe first when that is unset).
ProgramOutcome RunProgramProcess(const ProgramRun& run, std::string_view searchPath,
                                 std::string_view extensions);

// The command line Windows hands a program for these words, quoted so
// that the C runtime's parser gives back the same words.
std::string CommandLineOf(const std::vector<std::string>& words);

// Milliseconds of a clock that only goes forward.
int64_t MonotonicMs();

}  // namespace lintel
