// Programs the door starts for the sysop: one run to its end or its time
// limit, its output captured (see ProgramRun in platform.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lintel {

// Runs the program in a job object of its own, so that it is ended with
// everything it started at its time limit. `searchPath` is the PATH a
// name without a folder is looked up in (with the extensions of PATHEXT,
// .exe first when that is unset).
ProgramOutcome RunProgramProcess(const ProgramRun& run, std::string_view searchPath,
                                 std::string_view extensions);

struct ProcessStart {
  std::string path;         // the program file
  std::string commandLine;  // its command line, program name first
  HANDLE input = nullptr;   // its standard input
  HANDLE output = nullptr;  // its standard output and error
  DWORD flags = 0;          // CreateProcess's creation flags
};
// Starts a process whose standard handles are these (inheritable) two, the
// only handles it inherits. False, with the reason in GetLastError, when it
// cannot be started.
bool StartProcess(const ProcessStart& start, PROCESS_INFORMATION& process);

// The command line Windows hands a program for these words, quoted so
// that the C runtime's parser gives back the same words.
std::string CommandLineOf(const std::vector<std::string>& words);

// Milliseconds of a clock that only goes forward.
int64_t MonotonicMs();

}  // namespace lintel
