// The door on Linux: the caller's line (a serial device, or the connection
// the BBS hands down on standard input and output, with telnet rules on a
// socket), the sysop's terminal (the local screen drawn on it, its keys
// decoded), the wall clock, one wait in poll(), the environment and the
// process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/caller_line.h"
#include "text/keys.h"
#include "platform/host_common.h"
#include "platform/line_platform.h"
#include "platform/platform.h"
#include "text/renderer.h"
#include "os/terminal.h"

namespace lintel {

struct LinuxPlatformOptions {
  // The program's arguments after its name.
  std::vector<std::string> args;
  // The inherited connection of FOSSIL mode.
  int lineIn = 0;
  int lineOut = 1;
  // The sysop's terminal; -1: none. Not closed by the platform.
  int consoleIn = -1;
  int consoleOut = -1;
  // Standard error, for the lines about a failure; -1: none.
  int errorOut = 2;
  // The environment; unset: the process environment.
  std::optional<std::map<std::string, std::string>> env;
  // The working directory; empty: the current directory.
  std::string workDir;
  // The system log's socket; empty: OVEND_SYSLOG_SOCKET from the
  // environment, else /dev/log.
  std::string syslogSocket = {};
  // Installs the handlers of SIGHUP, SIGPIPE, SIGTERM (carrier loss) and of
  // the signals that end the process (the terminals are restored).
  bool handleSignals = true;
  // What the door sends the caller is held and goes out in one write when
  // the door waits, closes the port or flushes (ComFlush), so a screen is
  // one write (one packet on a socket); a piece larger than the holding
  // goes at once. Off: every ComSendString is sent as it comes.
  bool holdOutput = false;
};

class LinuxPlatform final : public LinePlatform<CallerLine> {
 public:
  // The door as started by the BBS: the sysop's terminal is standard input
  // and output in a LOCAL session and in UART mode, OVEND_CONSOLE in FOSSIL
  // mode (/FD), and none when that is the caller's line.
  LinuxPlatform(int argc, char** argv);
  // Explicit descriptors (tests, and programs that embed the door).
  explicit LinuxPlatform(LinuxPlatformOptions options);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  // Shows the local screen on the sysop's terminal (what changed).
  void Present();
  // The sysop's commands at the shell: their text to standard output
  // (fd 1) or standard error (fd 2), whole.
  static void WriteStandard(int fd, std::string_view bytes);
  bool HasConsole() const { return consoleOut_ >= 0; }

  std::string CommandTail() override { return tail_; }
  std::string Env(std::string_view name) override;
  DosVersion GetDosVersion() override { return {}; }
  std::string WorkDir() override;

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
  bool HasLocalKeyboard() override { return consoleIn_ >= 0; }
  void NoticeToOperator(std::string_view line) override;
  bool RunShell() override;
  ProgramOutcome RunProgram(const ProgramRun& run) override;
  void ReportOnStandardError(std::string_view lines) override;
  void SystemLog(std::string_view tag, std::string_view line) override;
  bool RandomBytes(unsigned char* bytes, size_t length) override;

 private:
  void Start();
  // Takes in the hang-up signals that came since the last look; whether the
  // caller is hung up.
  bool CheckHangUp() override;
  // The read end of the pipe the signal handlers wake a wait through, made
  // at the first wait; -1 without one.
  int WakeFd();
  void DrainWakePipe();
  void PullConsole();
  // Gives the sysop's terminal up (its mode back; tellTerminal: the
  // restoring sequence too, when the terminal is the sysop's own).
  void DropConsole(bool tellTerminal = true);
  bool IsConsole(const CallerLine& line) const;
  // Waits for the sysop's shell to end; a hang-up signal hangs the shell up
  // (SIGHUP, SIGKILL 100 ms later) so that the session can end at once.
  void WaitForShell(pid_t pid);
  // The sysop's terminal in raw mode, its keys known, drawn afresh.
  void TakeConsole();
  // Standard I/O turned out to be the caller's line: the sysop's terminal
  // is the one OVEND_CONSOLE names, or none.
  void UseNamedConsole();
  bool IsCallerLine(int fd) const;
  // The inherited connection just taken as the caller's line: a sysop's
  // terminal that is the same device is given up before the line goes raw
  // (when it is a terminal): the two share one terminal mode, and the
  // console's restore must not undo the line's. Returns the FOSSIL answer:
  // kFossilPresent when there is a line, else 0.
  int16_t SettleInheritedLine();
  bool WriteConsole(std::string_view bytes);
  std::string SerialDevice(int16_t port);

  LinuxPlatformOptions options_;
  std::string tail_;
  int consoleIn_ = -1, consoleOut_ = -1;
  int ownedConsole_ = -1;
  TerminalMode consoleMode_;
  LocalScreen screen_;
  ScreenRenderer renderer_;
  KeyDecoder decoder_;
  std::deque<std::string> keys_;
  int wake_[2] = {-1, -1};
  bool wakeTried_ = false;
  unsigned signalsAtStart_ = 0;
  unsigned signalsSeen_ = 0;
  unsigned continuesSeen_ = 0;
  bool signalHangup_ = false;
  std::string errorLines_;  // for standard error, at the end
  std::string workDir_;     // the working directory, once asked
};

}  // namespace lintel
