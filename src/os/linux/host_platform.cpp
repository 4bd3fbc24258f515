#include "platform/host_platform.h"

#include "os/linux_platform.h"

namespace lintel {

std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv) {
  return std::make_unique<LinuxPlatform>(argc, argv);
}

std::unique_ptr<Platform> MakeCommandPlatform(const std::vector<std::string>& args) {
  return std::make_unique<LinuxPlatform>(LinuxPlatformOptions{
      .args = args, .consoleIn = -1, .consoleOut = -1, .env = {}, .workDir = {},
      .handleSignals = false});
}

void WriteStandard(int fd, std::string_view bytes) { LinuxPlatform::WriteStandard(fd, bytes); }

}  // namespace lintel
