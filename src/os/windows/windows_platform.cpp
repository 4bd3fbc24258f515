#include "os/windows_platform.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "os/program.h"

namespace lintel {
namespace {

// One unit of DelayUnits: 18 ticks of 1/18.2 s.
constexpr double kUnitMs = 18.0 / 18.2 * 1000.0;
// A line with nothing to wait on (pipes, a serial device) is looked at
// this often while the door waits.
constexpr DWORD kLineStepMs = 20;


void WriteHandle(HANDLE h, std::string_view bytes) {
  while (h && h != INVALID_HANDLE_VALUE && !bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0)
      return;
    bytes.remove_prefix(n);
  }
}

bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// Milliseconds until the next whole second of the wall clock (at least 1).
int64_t MsToNextSecond() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return std::max<int64_t>(1, 1000 - t.wMilliseconds);
}

}  // namespace

WindowsPlatform::WindowsPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) options_.args.emplace_back(argv[i]);
  options_.holdOutput = true;
  // The door's own console window is the sysop's, unless standard I/O is
  // the caller's line and that is the console itself.
  options_.useConsole = !(FossilTail(options_.args) && IsConsoleHandle(::GetStdHandle(STD_INPUT_HANDLE)));
  Start();
}

WindowsPlatform::WindowsPlatform(WindowsPlatformOptions options) : options_(std::move(options)) {
  Start();
}

void WindowsPlatform::WriteStandard(int fd, std::string_view bytes) {
  WriteHandle(::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), bytes);
}

void WindowsPlatform::Start() {
  for (size_t i = 0; i < options_.args.size(); ++i) {
    if (i) tail_ += ' ';
    tail_ += options_.args[i];
  }
  WSADATA data;
  sockets_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  HoldOutput(options_.holdOutput);
  if (options_.handleEvents) InstallConsoleEvents();
  eventsSeen_ = ConsoleEventCount();
  if (options_.useConsole) console_.Open();
}

WindowsPlatform::~WindowsPlatform() {
  Present();
  console_.Close();
  EndLines();
  if (options_.errorOut) WriteHandle(::GetStdHandle(STD_ERROR_HANDLE), errorLines_);
  if (sockets_) ::WSACleanup();
  // A close of the console window waits for this before the process ends.
  if (options_.handleEvents) ConsoleSessionEnded();
}

HANDLE WindowsPlatform::LineIn() const {
  return options_.lineIn ? options_.lineIn : ::GetStdHandle(STD_INPUT_HANDLE);
}
HANDLE WindowsPlatform::LineOut() const {
  return options_.lineOut ? options_.lineOut : ::GetStdHandle(STD_OUTPUT_HANDLE);
}

void WindowsPlatform::ReportOnStandardError(std::string_view lines) {
  if (!options_.errorOut) return;
  // Standard error that is the caller's socket gets nothing.
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (line_ && !line_->IsConsole() && (err == LineIn() || err == LineOut()) && FossilTail(options_.args))
    return;
  errorLines_.append(lines);
}

// --- Process -------------------------------------------------------------------

std::string WindowsPlatform::Env(std::string_view name) {
  const std::string key(name);
  if (options_.env) {
    // Windows' own names are without regard to case.
    for (const auto& [k, v] : *options_.env)
      if (SameWordAnyCase(k, key)) return v;
    return {};
  }
  const DWORD size = ::GetEnvironmentVariableA(key.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::string value(size, '\0');
  const DWORD n = ::GetEnvironmentVariableA(key.c_str(), value.data(), size);
  value.resize(n < size ? n : 0);
  return value;
}

DosVersion WindowsPlatform::GetDosVersion() { return {}; }

std::string WindowsPlatform::WorkDir() {
  if (!workDir_.empty()) return workDir_;
  std::string dir = options_.workDir;
  if (dir.empty()) {
    const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
    dir.assign(size, '\0');
    const DWORD n = ::GetCurrentDirectoryA(size, dir.data());
    dir.resize(n < size ? n : 0);
    if (dir.empty()) return ".";
  }
  // One separator throughout, as the file routines join paths.
  std::replace(dir.begin(), dir.end(), '\\', '/');
  while (dir.size() > 1 && dir.back() == '/' && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  if (dir.size() == 3 && dir[1] == ':') dir.pop_back();  // "C:" joins as "C:/name"
  workDir_ = dir;
  return dir;
}

std::string WindowsPlatform::DriveRoot(char letter) {
  std::string root = Platform::DriveRoot(letter);
  return root.empty() ? std::string{letter, ':'} : root;
}

// --- Clock ---------------------------------------------------------------------

DateTime WindowsPlatform::Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  DateTime d;
  d.year = t.wYear;
  d.month = t.wMonth;
  d.day = t.wDay;
  d.hour = t.wHour;
  d.minute = t.wMinute;
  d.second = t.wSecond;
  return d;
}

int64_t WindowsPlatform::ElapsedMs() { return MonotonicMs(); }

bool WindowsPlatform::CheckHangUp() {
  const unsigned count = ConsoleEventCount();
  if (count != eventsSeen_) {
    eventsSeen_ = count;
    eventHangup_ = true;
    RaiseCarrierEvent();
  }
  return eventHangup_;
}

void WindowsPlatform::WaitFor(int64_t ms, bool console, bool line) {
  HANDLE handles[3];
  DWORD count = 0;
  if (HANDLE e = ConsoleEventHandle(); e && options_.handleEvents) handles[count++] = e;
  if (console && console_.Active()) handles[count++] = console_.Input();
  bool stepping = false;
  if (line && line_) {
    if (HANDLE e = line_->InputEvent()) {
      handles[count++] = e;
    } else {
      stepping = true;
    }
  }
  const int64_t end = MonotonicMs() + ms;
  while (true) {
    int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    if (stepping) left = std::min<int64_t>(left, kLineStepMs);
    const DWORD r = count ? ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(left))
                          : (::Sleep(static_cast<DWORD>(left)), WAIT_TIMEOUT);
    if (r != WAIT_TIMEOUT) return;
    if (stepping) {
      line_->Pull();
      if (line_->Buffered() || line_->CarrierLost()) return;
    }
  }
}

void WindowsPlatform::Wait(int32_t seconds) {
  ComFlush();
  Present();
  if (CheckHangUp()) return;
  if (line_ && line_->Buffered()) return;
  PullConsole();
  if (!keys_.empty()) return;
  const int64_t timeout = MsToNextSecond() + 1000 * (std::clamp(seconds, 1, 3600) - 1);
  WaitFor(timeout, true, true);
  if (HANDLE e = ConsoleEventHandle()) ::ResetEvent(e);
  PullConsole();
  if (line_) line_->Pull();
  CheckHangUp();
}

void WindowsPlatform::Pause(int milliseconds) {
  ComFlush();
  if (CheckHangUp() || milliseconds <= 0) return;
  WaitFor(milliseconds, false, false);
  CheckHangUp();
}

void WindowsPlatform::DelayUnits(int n, bool keyEnds) {
  ComFlush();
  if (n <= 0) return;
  Present();
  const int64_t end = MonotonicMs() + static_cast<int64_t>(n * kUnitMs + 0.5);
  while (!CheckHangUp()) {
    if (keyEnds) {
      PullConsole();
      if (!keys_.empty()) return;
    }
    const int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    WaitFor(left, keyEnds, false);
  }
}

// --- The caller's line -----------------------------------------------------------

int16_t WindowsPlatform::ComOpen(const ComOpenOptions& o) {
  ComClose();
  if (o.fossil) {
    const auto rules = RulesForLine(ChosenSocketRules(), false, LineSocketRules::kTelnet);
    if (!ReopenParkedLine()) line_ = CallerLine::Inherit(LineIn(), LineOut(), rules);
    return SettleLine();
  }
  const int16_t number = SerialPortNumber(o.port);
  std::string device = Env("OVEND_COM" + std::to_string(number));
  if (device.empty()) device = "COM" + std::to_string(number);
  line_ = CallerLine::OpenPort(device, o.speed, SerialFlow(o));
  return 0;
}

int16_t WindowsPlatform::ComOpenHandle(int32_t handle) {
  ComClose();
  if (ReopenParkedLine()) return SettleLine();
  const SocketRules chosen = ChosenSocketRules();
  if (CallerLine::IsHandedOver(handle)) {
    const auto value = static_cast<intptr_t>(handle);
    const auto socket = static_cast<SOCKET>(value);
    line_ = CallerLine::OpenSocket(
        socket, RulesForLine(chosen, true, LineSocketRules::kTelnetUnlessLocalPeer));
    if (!line_) line_ = CallerLine::OpenSerial(reinterpret_cast<HANDLE>(value), false, 0, 0);
  } else {
    // Standard I/O is the caller, as in FOSSIL mode.
    line_ = CallerLine::Inherit(
        LineIn(), LineOut(), RulesForLine(chosen, false, LineSocketRules::kTelnetUnlessLocalPeer));
  }
  return SettleLine();
}

int16_t WindowsPlatform::SettleLine() {
  if (!line_) return 0;
  // The caller's line is the console: nothing of the sysop's goes there.
  if (line_->IsConsole()) console_.Close();
  return kFossilPresent;
}

// --- The sysop's console -----------------------------------------------------------

void WindowsPlatform::PullConsole() { console_.ReadKeys(keys_); }

void WindowsPlatform::Present() { console_.Present(screen_); }

std::string WindowsPlatform::ReadLocalKey() {
  PullConsole();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.erase(keys_.begin());
  return key;
}

void WindowsPlatform::FlushKeyboard() {
  PullConsole();
  keys_.clear();
  console_.FlushKeys();
}

void WindowsPlatform::Beep() { console_.Beep(); }

void WindowsPlatform::NoticeToOperator(std::string_view line) {
  WriteHandle(::GetStdHandle(STD_ERROR_HANDLE), std::string(line) + "\r\n");
}

bool WindowsPlatform::RunShell() {
  ComFlush();
  if (!console_.Active()) return false;
  std::string shell = Env("COMSPEC");
  if (shell.empty()) shell = "cmd.exe";
  // The screen as the door left it for the shell (cleared), then the
  // console's own modes.
  Present();
  console_.Suspend();
  // The shell takes the console window, its standard I/O the console's
  // own whatever the door's is (a host often hands the door files there,
  // or nothing); the door waits, and a hang-up ends the shell so that the
  // session can end at once.
  HANDLE in = OpenConsoleHandle("CONIN$", true);
  HANDLE out = OpenConsoleHandle("CONOUT$", true);
  PROCESS_INFORMATION process{};
  const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                       StartProcess({.path = shell, .commandLine = CommandLineOf({shell}),
                                     .input = in, .output = out},
                                    process);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (started) {
    ::CloseHandle(process.hThread);
    while (true) {
      HANDLE handles[2] = {process.hProcess, ConsoleEventHandle()};
      const DWORD count = handles[1] && options_.handleEvents ? 2 : 1;
      const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
      if (r == WAIT_OBJECT_0) break;
      if (CheckHangUp()) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        break;
      }
      if (HANDLE e = ConsoleEventHandle()) ::ResetEvent(e);
    }
    ::CloseHandle(process.hProcess);
  }
  console_.Resume();
  Present();
  return started;
}

ProgramOutcome WindowsPlatform::RunProgram(const ProgramRun& run) {
  ComFlush();
  Present();
  return RunProgramProcess(run, Env("PATH"), Env("PATHEXT"));
}

// The system log: the Windows event log, under the program's name.
void WindowsPlatform::SystemLog(std::string_view tag, std::string_view line) {
  HANDLE source = ::RegisterEventSourceA(nullptr, std::string(tag).c_str());
  if (!source) return;
  std::string text(line);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  const char* strings[] = {text.c_str()};
  ::ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
}

bool WindowsPlatform::RandomBytes(unsigned char* bytes, size_t length) {
  return ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(length),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace lintel
