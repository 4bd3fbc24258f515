// A door on the test platform, with helpers for a local or remote caller.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "display/display.h"
#include "support/fake_platform.h"

namespace lintel {

// Counts the writes to the caller's line, so that one call can be checked
// to send its text in one write.
class CountingPlatform : public lintel::testing::FakePlatform {
 public:
  void ComSendString(std::string_view bytes) override {
    ++sends;
    FakePlatform::ComSendString(bytes);
  }
  int sends = 0;
};

class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() {
    door.session.localMode = true;
    door.session.localDisplayOn = true;
    door.session.ansiOn = true;
    door.session.colorOn = true;
  }

  // A caller on the line with the given terminal.
  void Remote(bool ansi, bool color) {
    DoorSession& s = door.session;
    s.localMode = false;
    s.ansiOn = ansi;
    s.colorOn = color;
    platform.ComOpen({.port = 1, .xonXoff = false, .rtsCts = false});
  }

  LocalScreen& Screen() { return platform.Screen(); }
  std::string Cells(int row, int col, int count) {
    return platform.Row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(count));
  }

  CountingPlatform platform;
  Door door{platform};
};

// ESC in expected byte strings.
inline std::string E(std::string_view rest) { return "\x1b" + std::string(rest); }

}  // namespace lintel
