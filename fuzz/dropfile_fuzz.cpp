// libFuzzer target: arbitrary bytes as every text drop file, through every
// reader and writer (see dropfile_exercise.h).
//
//   CXX=clang++ cmake -S . -B build-fuzz -DOVEND_FUZZ=ON -DOVEND_TESTS=OFF
//   cmake --build build-fuzz --target dropfile_fuzz
//   build-fuzz/dropfile_fuzz fuzz/corpus/dropfile -max_total_time=300
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dropfile_exercise.h"

namespace {

// Just enough machine for the readers and writers: a fixed clock, the
// in-memory screen, no waiting, no caller.
class FuzzPlatform : public lintel::Platform {
 public:
  FuzzPlatform() {
    // In memory where there is a tmpfs: the writers flush every file.
    char shm[] = "/dev/shm/dropfile-fuzz-XXXXXX";
    char tmp[] = "/tmp/dropfile-fuzz-XXXXXX";
    if (::mkdtemp(shm))
      dir_ = shm;
    else if (::mkdtemp(tmp))
      dir_ = tmp;
  }
  const std::string& Dir() const { return dir_; }

  std::string CommandTail() override { return {}; }
  std::string Env(std::string_view) override { return {}; }
  void GetDosVersion(int16_t& major, int16_t& minor) override { major = 6, minor = 22; }
  std::string WorkDir() override { return dir_; }
  lintel::DateTime Now() override { return {1994, 1, 30, 14, 0, 0}; }
  void Wait() override {}
  void DelayUnits(int, bool) override {}
  void ComOpen(int16_t, int16_t&, int16_t, int16_t, int32_t, int16_t, int16_t) override {}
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
  static FuzzPlatform platform;
  if (platform.Dir().empty()) return 0;
  lintel::exercise::ExerciseDropFiles(
      platform, platform.Dir(), std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
