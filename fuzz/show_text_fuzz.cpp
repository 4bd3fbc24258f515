// Any text with any options through the output engine: nothing crashes, the
// tracked cursor stays on the text rows and columns, and the text goes to the
// caller in one write (then the line ends, when asked for).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "fuzz_platform.h"

namespace {

// Counts the writes to the caller's line.
class CountingPlatform : public lintel::fuzzing::FuzzPlatform {
 public:
  CountingPlatform() : FuzzPlatform(lintel::DateTime{}) {}
  void ComSendString(std::string_view) override { ++sends; }
  int sends = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static CountingPlatform platform;  // one directory for the whole run
  lintel::Door door(platform);
  lintel::DoorSession& s = door.session;
  s.localMode = false;
  s.localDisplayOn = (data[0] & 1) != 0;
  s.ansiOn = (data[0] & 2) != 0;
  s.colorOn = (data[0] & 4) != 0;
  door.noCodesOnce = (data[0] & 8) != 0;
  lintel::ShowTextOptions o{
      .fg = static_cast<int16_t>(data[1] % 20),
      .bg = static_cast<int16_t>(data[1] / 20 % 9),
      .blink = (data[0] >> 4 & 1) != 0,
      .bell = (data[0] >> 5 & 1) != 0,
      .row = static_cast<int16_t>(static_cast<int8_t>(data[2])),
      .col = static_cast<int16_t>(static_cast<int8_t>(data[3])),
      .lineEnd = (data[0] >> 6 & 1) != 0,
      .centre = (data[0] >> 7 & 1) != 0,
      .codes = true,
  };
  std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
  platform.sends = 0;
  lintel::ShowText(door, text, o);
  if (door.curRow < 1 || door.curRow > 23 || door.curCol < 1 || door.curCol > 80) std::abort();
  const bool sendsRight = o.lineEnd ? platform.sends == 2 || platform.sends == 3 : platform.sends == 1;
  if (!sendsRight) std::abort();
  return 0;
}
