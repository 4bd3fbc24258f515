// The platform of the system the door is built for, as the program's entry
// makes it. Declared here for every system, defined by the system's own
// platform (src/os/linux, src/os/windows), whichever the build links.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace lintel {

// The door as the BBS started it: the caller's line, the sysop's console,
// the hang-up events.
std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv);
// A sysop's command at the shell: no sysop's console, no caller's line, no
// hang-up events.
std::unique_ptr<Platform> MakeCommandPlatform(const std::vector<std::string>& args);
// The sysop's commands' text to standard output (fd 1) or standard error
// (fd 2), whole.
void WriteStandard(int fd, std::string_view bytes);

}  // namespace lintel
