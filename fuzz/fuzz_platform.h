// Just enough machine for the drop-file fuzz targets: a private directory
// (in memory where there is a tmpfs, since the writers flush every file), a
// fixed clock, the in-memory screen, no line, no keys and no waiting.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lintel::fuzzing {

class FuzzPlatform : public Platform {
 public:
  explicit FuzzPlatform(DateTime now) : now_(now) {
    char shm[] = "/dev/shm/ovend-fuzz-XXXXXX";
    char tmp[] = "/tmp/ovend-fuzz-XXXXXX";
    if (::mkdtemp(shm))
      dir_ = shm;
    else if (::mkdtemp(tmp))
      dir_ = tmp;
    else
      ::abort();
  }
  const std::string& Dir() const { return dir_; }

  std::string CommandTail() override { return {}; }
  std::string Env(std::string_view) override { return {}; }
  void GetDosVersion(int16_t& major, int16_t& minor) override { major = 6, minor = 22; }
  std::string WorkDir() override { return dir_; }
  DateTime Now() override { return now_; }
  void Wait() override {}
  void DelayUnits(int, bool) override {}
  void ComOpen(int16_t, int16_t& word, int16_t, int16_t, int32_t, int16_t, int16_t) override {
    word = 0;
  }
  void ComClose() override {}
  void ComPurgeInput() override {}
  int ComReadChar() override { return 0; }
  void ComSendString(std::string_view) override {}
  bool ComCarrierLost() override { return false; }
  bool CarrierEventRaised() override { return false; }
  void ClearCarrierEvent() override {}
  LocalScreen& Screen() override { return screen_; }
  std::string ReadLocalKey() override { return {}; }
  void FlushKeyboard() override {}
  void Beep() override {}
  bool RunShell() override { return false; }

 private:
  DateTime now_;
  std::string dir_;
  LocalScreen screen_;
};

}  // namespace lintel::fuzzing
