// The program entry: build/ovend <configuration path> [/FD] | LOCAL
#include "app/ovend.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
  lintel::LinuxPlatform platform(argc, argv);
  lintel::Frame frame(platform);
  return lintel::RunDoor(frame, [&] { ovend::RunOvend(frame); });
}
