// The door on Windows: the caller's line (the socket or serial handle a
// host hands over in DOOR32.SYS, a COM port, or standard input and output),
// the sysop's console (the door's own console window), the wall clock, one
// wait in WaitForMultipleObjects, the environment and the process.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/caller_line.h"
#include "os/console.h"
#include "platform/host_common.h"
#include "platform/line_platform.h"
#include "platform/platform.h"

namespace lintel {

struct WindowsPlatformOptions {
  // The program's arguments after its name.
  std::vector<std::string> args = {};
  // The connection standard I/O hands over (FOSSIL mode, /FD); nullptr:
  // the process's standard input and output.
  HANDLE lineIn = nullptr;
  HANDLE lineOut = nullptr;
  // The door's own console window as the sysop's screen and keys.
  bool useConsole = false;
  // Standard error, for the lines about a failure; false: none.
  bool errorOut = true;
  // The environment; unset: the process environment.
  std::optional<std::map<std::string, std::string>> env = {};
  // The working directory; empty: the current directory.
  std::string workDir = {};
  // Takes the console's control events (closing the window, CTRL_BREAK)
  // as carrier loss.
  bool handleEvents = true;
  // What the door sends the caller is held and goes out in one write when
  // the door waits, closes the port or flushes.
  bool holdOutput = false;
};

class WindowsPlatform final : public LinePlatform<CallerLine> {
 public:
  // The door as started by the BBS: its console window is the sysop's,
  // unless that is the caller's line (/FD with standard I/O on it).
  WindowsPlatform(int argc, char** argv);
  explicit WindowsPlatform(WindowsPlatformOptions options);
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  // The sysop's commands at the shell: their text to standard output
  // (fd 1) or standard error (fd 2), whole.
  static void WriteStandard(int fd, std::string_view bytes);
  void Present();
  bool HasConsole() const { return console_.Active(); }

  std::string CommandTail() override { return tail_; }
  std::string Env(std::string_view name) override;
  DosVersion GetDosVersion() override;
  std::string WorkDir() override;
  std::string DriveRoot(char letter) override;

  DateTime Now() override;
  int64_t ElapsedMs() override;
  void Wait(int32_t seconds = 1) override;
  void DelayUnits(int n, bool keyEnds = false) override;
  void Pause(int milliseconds) override;

  int16_t ComOpen(const ComOpenOptions& o) override;
  int16_t ComOpenHandle(int32_t handle) override;

  LocalScreen& Screen() override { return screen_; }
  std::string ReadLocalKey() override;
  void FlushKeyboard() override;
  void Beep() override;
  bool HasLocalKeyboard() override { return console_.Active(); }
  void NoticeToOperator(std::string_view line) override;
  bool RunShell() override;
  ProgramOutcome RunProgram(const ProgramRun& run) override;
  void ReportOnStandardError(std::string_view lines) override;
  void SystemLog(std::string_view tag, std::string_view line) override;
  bool RandomBytes(unsigned char* bytes, size_t length) override;

 private:
  void Start();
  // Takes in the console's hang-up events that came since the last look; whether the
  // caller is hung up.
  bool CheckHangUp() override;
  void PullConsole();
  // Waits up to ms for any of the handles, the console's events and the
  // line's input among them as asked; a line with nothing to wait on is
  // looked at in short steps.
  void WaitFor(int64_t ms, bool console, bool line);
  // The caller's line just opened: a console it shares is given up.
  // Returns the FOSSIL answer: kFossilPresent when there is a line, else 0.
  int16_t SettleLine();
  HANDLE LineIn() const;
  HANDLE LineOut() const;

  WindowsPlatformOptions options_;
  std::string tail_;
  bool sockets_ = false;  // Windows Sockets started
  SysopConsole console_;
  LocalScreen screen_;
  std::vector<std::string> keys_;
  unsigned eventsSeen_ = 0;
  bool eventHangup_ = false;
  std::string errorLines_;
  std::string workDir_;
};

}  // namespace lintel
