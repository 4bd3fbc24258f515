#include "os/program.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "os/windows_error.h"

namespace lintel {

int64_t MonotonicMs() { return static_cast<int64_t>(::GetTickCount64()); }

namespace {

bool IsProgramFile(const std::string& path) {
  const DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos;
}

// A batch file runs under cmd.exe, which reads the command line by rules
// of its own: a caller's name with a quote and an ampersand in it would be
// a second command. Such a file is never started with the caller's words.
bool IsBatchFile(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ending = path.substr(dot);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".bat" || ending == ".cmd";
}

// The file a program name stands for: as written when it names a folder
// (tried with each extension when it has none), otherwise the first match
// in the search path. Empty: not found.
std::string Locate(const std::string& program, std::string_view searchPath,
                   std::string_view extensions) {
  std::vector<std::string> endings{""};
  if (!HasExtension(program)) {
    endings.clear();
    std::string_view rest = extensions.empty() ? std::string_view(".EXE;.COM;.BAT;.CMD")
                                               : extensions;
    while (!rest.empty()) {
      const size_t semi = rest.find(';');
      const std::string_view one = rest.substr(0, semi);
      if (!one.empty()) endings.emplace_back(one);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
  }
  auto tryIn = [&](const std::string& base) -> std::string {
    for (const auto& ending : endings)
      if (IsProgramFile(base + ending)) return base + ending;
    return {};
  };
  const bool hasFolder = program.find_first_of("/\\:") != std::string::npos;
  if (hasFolder) return tryIn(program);
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(';', start);
    if (end == std::string_view::npos) end = searchPath.size();
    std::string dir(searchPath.substr(start, end - start));
    if (!dir.empty()) {
      if (std::string found = tryIn(dir + "\\" + program); !found.empty()) return found;
    }
    start = end + 1;
  }
  return {};
}

void Keep(const char* bytes, size_t count, const ProgramRun& run, ProgramOutcome& out) {
  const size_t room = out.output.size() < run.outputLimit ? run.outputLimit - out.output.size() : 0;
  const size_t kept = count < room ? count : room;
  out.output.append(bytes, kept);
  out.outputLeftOut += count - kept;
}

// Reads what the pipe holds without waiting; false at its end.
bool Drain(HANDLE pipe, const ProgramRun& run, ProgramOutcome& out) {
  char buf[8192];
  while (true) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting == 0) return true;
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, waiting < sizeof buf ? waiting : sizeof buf, &n, nullptr) || n == 0)
      return false;
    Keep(buf, n, run, out);
  }
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void Close() {
    if (h_) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace

std::string CommandLineOf(const std::vector<std::string>& words) {
  std::string line;
  for (const auto& word : words) {
    if (!line.empty()) line += ' ';
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += word;
      continue;
    }
    // Backslashes are literal except before a quote, where each one is
    // doubled, as the C runtime reads them.
    line += '"';
    size_t slashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      if (c == '"') {
        line.append(slashes * 2 + 1, '\\');
      } else {
        line.append(slashes, '\\');
      }
      slashes = 0;
      line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
  }
  return line;
}

bool StartProcess(const ProcessStart& o, PROCESS_INFORMATION& process) {
  HANDLE handed[] = {o.input, o.output};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeSpace(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeSpace.data());
  const bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                      ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  handed, sizeof handed, nullptr, nullptr);
  STARTUPINFOEXA start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = o.input;
  start.StartupInfo.hStdOutput = o.output;
  start.StartupInfo.hStdError = o.output;
  DWORD flags = o.flags;
  if (listed) {
    start.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::string commandLine = o.commandLine;
  const BOOL started = ::CreateProcessA(o.path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        flags, nullptr, nullptr, &start.StartupInfo, &process);
  const DWORD startError = ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(attributes);
  ::SetLastError(startError);
  return started != 0;
}

ProgramOutcome RunProgramProcess(const ProgramRun& run, std::string_view searchPath,
                                 std::string_view extensions) {
  ProgramOutcome out;
  out.end = ProgramOutcome::End::kNotStarted;
  const std::string path = run.program.empty() ? std::string()
                                               : Locate(run.program, searchPath, extensions);
  if (path.empty()) {
    out.code = ENOENT;
    return out;
  }
  if (IsBatchFile(path)) {
    out.code = ENOEXEC;
    return out;
  }
  std::vector<std::string> words{run.program};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::string commandLine = CommandLineOf(words);

  // Standard input the null device, output and error one pipe; only those
  // handles reach the program.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd, writeEnd;
  Handle nul(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr));
  if (!nul.get() || !::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) {
    out.code = ErrnoOf(::GetLastError());
    return out;
  }
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle job(::CreateJobObjectA(nullptr, nullptr));
  if (!job.get()) {
    out.code = ErrnoOf(::GetLastError());
    return out;
  }
  // Closing the job's handle ends whatever is still in it, even when the
  // door itself is ended.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION process{};
  const bool started = StartProcess({.path = path, .commandLine = commandLine, .input = nul.get(),
                                     .output = writeEnd.get(),
                                     .flags = CREATE_SUSPENDED | CREATE_NO_WINDOW},
                                    process);
  const DWORD startError = ::GetLastError();
  if (!started) {
    out.code = startError == ERROR_BAD_EXE_FORMAT ? ENOEXEC : ErrnoOf(startError);
    return out;
  }
  Handle processHandle(process.hProcess), thread(process.hThread);
  ::AssignProcessToJobObject(job.get(), process.hProcess);
  ::ResumeThread(process.hThread);
  thread.Close();
  writeEnd.Close();
  nul.Close();

  const int64_t deadline = MonotonicMs() + static_cast<int64_t>(run.timeoutSeconds) * 1000;
  bool exited = false, open = true;
  while (!exited) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    // An anonymous pipe cannot be waited on: its output is taken in short
    // steps while the program runs.
    const DWORD step = static_cast<DWORD>(left < 20 ? left : 20);
    exited = ::WaitForSingleObject(processHandle.get(), open ? step : static_cast<DWORD>(left)) ==
             WAIT_OBJECT_0;
    if (open && !Drain(readEnd.get(), run, out)) open = false;
  }
  if (!exited) {
    ::TerminateJobObject(job.get(), 1);
    ::WaitForSingleObject(processHandle.get(), INFINITE);
    out.end = ProgramOutcome::End::kTimedOut;
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(processHandle.get(), &code);
    out.end = ProgramOutcome::End::kExited;
    out.code = static_cast<int>(code);
  }
  // What the program wrote before it ended; a process it left running is
  // not waited for (the job's close ends it).
  if (open) Drain(readEnd.get(), run, out);
  return out;
}

}  // namespace lintel
