// libFuzzer target for the PCBoard readers and writers (PCBOARD.SYS,
// PCBOARD.DAT, the user file, USERS.SYS). Build with -DOVEND_FUZZ=ON (clang).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "pcboard_fuzz_case.h"

namespace {

// A platform with a private directory, a fixed clock, no line and no keys.
class FuzzPlatform : public lintel::Platform {
 public:
  FuzzPlatform() {
    char pattern[] = "/tmp/ovend-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) ::abort();
    dir_ = pattern;
  }
  std::string CommandTail() override { return {}; }
  std::string Env(std::string_view) override { return {}; }
  void GetDosVersion(int16_t& major, int16_t& minor) override { major = 6, minor = 22; }
  std::string WorkDir() override { return dir_; }
  lintel::DateTime Now() override { return {1994, 1, 31, 10, 15, 0}; }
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
  lintel::LocalScreen& Screen() override { return screen_; }
  std::string ReadLocalKey() override { return {}; }
  void FlushKeyboard() override {}
  void Beep() override {}
  bool RunShell() override { return false; }

 private:
  std::string dir_;
  lintel::LocalScreen screen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzPlatform platform;  // one directory for the whole run; each case rewrites its files
  if (lintel::fuzzing::RunPcboardCase(
          platform, std::string_view(reinterpret_cast<const char*>(data), size)) ==
      lintel::fuzzing::CaseEnd::kWroteOutside)
    ::abort();
  return 0;
}
