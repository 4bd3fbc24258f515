// The program entry: build/ovend <configuration path> [/FD] | LOCAL, or one
// of the sysop's commands (--help, --version, --check <configuration>).
#include <iostream>
#include <string>
#include <vector>

#include "app/ovend.h"
#include "app/sysop_commands.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::optional<ovend::SysopCommand> command = ovend::SysopCommandOf(args)) {
    // No session: no sysop's terminal, no caller's line, no signal handlers.
    lintel::LinuxPlatform platform(
        {.args = args, .consoleIn = -1, .consoleOut = -1, .env = {}, .workDir = {}, .handleSignals = false});
    return ovend::RunSysopCommand(platform, *command, std::cout, std::cerr);
  }
  lintel::LinuxPlatform platform(argc, argv);
  lintel::Frame frame(platform);
  return lintel::RunDoor(frame, [&] { ovend::RunOvend(frame); });
}
