// Just enough machine for the drop-file fuzz targets: a fixed clock, the
// in-memory screen, no line, no keys and no waiting, and the files either in
// memory (a file written, flushed and renamed costs no system call) or in a
// private host directory (on a tmpfs where there is one) for targets that
// set up their files by hand.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory_files.h"
#include "platform/platform.h"

namespace lintel::fuzzing {

class FuzzPlatform : public Platform {
 public:
  enum class FileStore { kHost, kMemory };
  explicit FuzzPlatform(DateTime now, FileStore files = FileStore::kHost)
      : now_(now), inMemory_(files == FileStore::kMemory) {
    if (inMemory_) {
      dir_ = "/door";
      memory_.MakeDirectories(dir_);
      return;
    }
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
  lintel::DosVersion GetDosVersion() override { return {}; }
  std::string WorkDir() override { return dir_; }
  FileSystem& Files() override { return inMemory_ ? memory_ : Platform::Files(); }
  DateTime Now() override { return now_; }
  void Wait(int32_t) override {}
  void DelayUnits(int, bool) override {}
  void Pause(int) override {}
  int16_t ComOpen(const lintel::ComOpenOptions&) override { return 0; }
  int16_t ComOpenHandle(int32_t) override { return 0; }
  void ComUseSocketRules(SocketRules) override {}
  void ComUseUtf8(bool) override {}
  void ComClose() override {}
  void ComPurgeInput() override {}
  int ComReadChar() override { return 0; }
  void ComSendString(std::string_view) override {}
  void ComSetStallLimit(int) override {}
  bool ComCarrierLost() override { return false; }
  bool CarrierEventRaised() override { return false; }
  void ClearCarrierEvent() override {}
  LocalScreen& Screen() override { return screen_; }
  std::string ReadLocalKey() override { return {}; }
  void FlushKeyboard() override {}
  void Beep() override {}
  bool HasLocalKeyboard() override { return false; }
  void NoticeToOperator(std::string_view) override {}
  bool RunShell() override { return false; }
  ProgramOutcome RunProgram(const ProgramRun&) override { return {}; }
  void ReportOnStandardError(std::string_view) override {}

 private:
  DateTime now_;
  bool inMemory_;
  std::string dir_;
  MemoryFileSystem memory_;
  LocalScreen screen_;
};

}  // namespace lintel::fuzzing
