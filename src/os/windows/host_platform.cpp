#include "platform/host_platform.h"

#include "os/windows_platform.h"

namespace lintel {

std::unique_ptr<Platform> MakeHostPlatform(int argc, char** argv) {
  return std::make_unique<WindowsPlatform>(argc, argv);
}

std::unique_ptr<Platform> MakeCommandPlatform(const std::vector<std::string>& args) {
  return std::make_unique<WindowsPlatform>(
      WindowsPlatformOptions{.args = args, .useConsole = false, .handleEvents = false});
}

void WriteStandard(int fd, std::string_view bytes) { WindowsPlatform::WriteStandard(fd, bytes); }

}  // namespace lintel
