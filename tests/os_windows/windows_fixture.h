// What the Windows platform's tests share: a scratch folder of their own
// and the folder the test programs were built in.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace lintel::testing {

// The folder this test program is in (where program_helper.exe is built).
inline std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "ovend-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : dir_)
      if (c == '\\') c = '/';
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  void TearDown() override {
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((dir_ + "/*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
          ::SetFileAttributesA((dir_ + "/" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
          ::DeleteFileA((dir_ + "/" + name).c_str());
        }
      } while (::FindNextFileA(h, &found));
      ::FindClose(h);
    }
    ::RemoveDirectoryA(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace lintel::testing
