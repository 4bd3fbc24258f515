// The program entry: build/ovend <configuration path> [/FD] | LOCAL
#include "app/ovend.h"

#if __has_include("platform/linux_platform.h")
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
  lintel::LinuxPlatform platform(argc, argv);
  lintel::Frame frame(platform);
  return lintel::RunDoor(frame, [&] { ovend::RunOvend(frame); });
}
#else
// The Linux platform is not in this tree yet: the door cannot run.
int main() { return 1; }
#endif
