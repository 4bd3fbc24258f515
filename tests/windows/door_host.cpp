// What a Windows BBS does to start a DOOR32.SYS door on a telnet caller:
// it accepts the caller's TCP connection, writes DOOR32.SYS with comm type 2
// and the number of the connection's socket handle, and starts the door
// with CreateProcess, the socket inherited. The door then talks to the
// caller on that socket itself; this host only waits for it to end. For a
// caller on a serial port the BBS holds the port open, and hands the door
// its handle the same way, with comm type 1.
//
//   door_host session --door EXE --dir DIR --drop FILE [options] [-- DOOR ARGS...]
//     Listens on 127.0.0.1 (a port of the system's choosing, printed as
//     "PORT <n>" on standard output), accepts one caller, writes FILE
//     (relative to DIR) and starts EXE in DIR. Prints "STARTED <pid>",
//     then "EXIT <code>" when the door ends.
//       --line serial:COMn the caller is on serial port COMn instead: the
//                          port opened (inheritable, 8N1 at 38400) and its
//                          handle in DOOR32.SYS with comm type 1
//       --line none        the door opens the caller's line itself (a
//                          serial port, as the drop file FILE already in
//                          DIR names it): no DOOR32.SYS is written
//       --host NAME        DOOR32.SYS line 4 (default "Mystic 1.12")
//       --record N --name NAME --alias ALIAS --level N --minutes N --node N
//       --kill-when FLAG   when the file FLAG appears, the door is killed
//                          (TerminateProcess) and "KILLED" printed first
//       --door-output FILE the door's standard output and error go to FILE
//       --timeout SECONDS  the longest wait for the caller and for the door
//       --report FILE      the report lines go to FILE, not to standard output
//                          (which is the console the door draws on when the
//                          host runs on one)
//
//   door_host console --door EXE --dir DIR --report FILE [options] [-- DOOR ARGS...]
//     Starts EXE in DIR on this process's console, as a BBS starts a door
//     for a caller at the sysop's own keyboard: the door's console window is
//     the host's. Reports "STARTED <pid>" and "EXIT <code>" to FILE.
//       --event-when FLAG  when the file FLAG appears, the console control
//                          event it names (break, close, logoff, shutdown)
//                          reaches the door as a console sends it: the
//                          door's CtrlRoutine run on a new thread of the
//                          door's, which calls its handlers. "EVENT <name>"
//                          is reported, then "HANDLED" once that thread has
//                          ended; after a close, logoff or shutdown the
//                          door is then ended as Windows ends it ("ENDED"
//                          when it was still running).
//       --timeout SECONDS  the longest wait for the door
//
// The same program is the door's grant command in the tests (the door runs
// it as `door_host subscription|key|check ...`); DOOR_HOST_GRANT in its
// environment says what it does:
//   record FILE   appends its arguments to FILE as one line, each between
//                 < and >, prints "recorded" and exits 0
//   block FLAG    never finishes by itself: writes its process id to FLAG
//                 and waits (at most a minute)
//
// Built only by the Windows build; tests/windows/door_e2e.py runs it under
// Wine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "door_host: %s (error %lu)\n", what.c_str(), GetLastError());
  std::fflush(stderr);
  std::exit(2);
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One argument of a command line, quoted as the C runtime's parser reads it
// back: backslashes doubled only before a quote.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

struct SessionOptions {
  std::string door, dir, drop, killWhen, doorOutput, eventWhen, report;
  std::string line = "tcp";
  std::string host = "Mystic 1.12";
  std::string record = "2", name = "Dana Whitfield", alias = "dana", level = "10",
              minutes = "60", node = "1";
  DWORD timeoutMs = 60000;
  std::vector<std::string> doorArgs;
};

SessionOptions ParseSession(int argc, char** argv) {
  SessionOptions o;
  const std::map<std::string, std::string*> values = {
      {"--door", &o.door},     {"--dir", &o.dir},         {"--drop", &o.drop},
      {"--host", &o.host},     {"--record", &o.record},   {"--name", &o.name},
      {"--alias", &o.alias},   {"--level", &o.level},     {"--minutes", &o.minutes},
      {"--node", &o.node},     {"--kill-when", &o.killWhen}, {"--door-output", &o.doorOutput},
      {"--line", &o.line},     {"--report", &o.report}, {"--event-when", &o.eventWhen}};
  std::string timeout;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      o.doorArgs.assign(argv + i + 1, argv + argc);
      break;
    }
    if (i + 1 >= argc) Fail("no value after " + a);
    if (a == "--timeout") {
      timeout = argv[++i];
    } else if (auto it = values.find(a); it != values.end()) {
      *it->second = argv[++i];
    } else {
      Fail("unknown option " + a);
    }
  }
  if (o.door.empty() || o.dir.empty()) Fail("--door and --dir are needed");
  if (o.line != "tcp" && o.line != "none" && o.line.rfind("serial:", 0) != 0)
    Fail("--line is tcp, serial:COMn or none, not " + o.line);
  if (!timeout.empty()) o.timeoutMs = static_cast<DWORD>(std::stoul(timeout) * 1000);
  return o;
}

// A report line of the session: on standard output, or appended to the
// --report file, whole and at once (the test reads it meanwhile).
void Report(const SessionOptions& o, const std::string& line) {
  if (o.report.empty()) return Say(line);
  std::ofstream out(o.report, std::ios::binary | std::ios::app);
  out << line << "\n";
}

// The caller's connection: one accepted on a loopback listener whose port
// the test reads from the report. The listener is closed before the
// door starts, so only the connection is inherited.
SOCKET AcceptCaller(const SessionOptions& o) {
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("bind");
  if (listen(listener, 1) != 0) Fail("listen");
  int len = sizeof addr;
  if (getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) Fail("getsockname");
  Report(o, "PORT " + std::to_string(ntohs(addr.sin_port)));

  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait{.tv_sec = static_cast<long>(o.timeoutMs / 1000), .tv_usec = 0};
  if (select(0, &ready, nullptr, nullptr, &wait) != 1) Fail("no caller came");
  SOCKET caller = accept(listener, nullptr, nullptr);
  if (caller == INVALID_SOCKET) Fail("accept");
  closesocket(listener);
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                            HANDLE_FLAG_INHERIT))
    Fail("SetHandleInformation");
  return caller;
}

// The caller's serial port as a BBS holds it: open for the door to inherit,
// 8 data bits, no parity, at 38400.
HANDLE OpenSerialCaller(const std::string& name) {
  SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                              .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  const std::string path = "\\\\.\\" + name;
  HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) Fail("cannot open " + path);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) Fail(name + " is no serial port");
  dcb.BaudRate = 38400;
  dcb.fBinary = TRUE;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(port, &dcb)) Fail("cannot set " + name);
  return port;
}

// commType: 1 serial, 2 telnet; handle: the caller's connection.
void WriteDoor32(const SessionOptions& o, const char* commType, unsigned long long handle) {
  const std::vector<std::string> lines = {
      commType,
      std::to_string(handle),
      "38400", o.host, o.record, o.name, o.alias, o.level, o.minutes,
      "1",  // ANSI
      o.node};
  const std::string path = o.dir + "\\" + o.drop;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << "\r\n";
  if (!out.flush()) Fail("cannot write " + path);
}

int Session(int argc, char** argv) {
  const SessionOptions o = ParseSession(argc, argv);
  if (o.drop.empty()) Fail("--drop is needed");
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) Fail("WSAStartup");
  SOCKET caller = INVALID_SOCKET;
  HANDLE port = INVALID_HANDLE_VALUE;
  if (o.line == "tcp") {
    caller = AcceptCaller(o);
    WriteDoor32(o, "2", static_cast<unsigned long long>(caller));
  } else if (o.line != "none") {
    port = OpenSerialCaller(o.line.substr(o.line.find(':') + 1));
    WriteDoor32(o, "1", reinterpret_cast<uintptr_t>(port));
  }

  std::string commandLine = Quoted(o.door);
  for (const std::string& a : o.doorArgs) commandLine += " " + Quoted(a);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!o.doorOutput.empty()) {
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
    output = CreateFileA(o.doorOutput.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) Fail("cannot make " + o.doorOutput);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = output;
    si.hStdError = output;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      o.dir.c_str(), &si, &pi))
    Fail("cannot start " + commandLine);
  CloseHandle(pi.hThread);
  // The door holds the connection now: the caller sees its end when the
  // door closes it or ends. A serial port stays the BBS's while the door
  // runs.
  if (caller != INVALID_SOCKET) closesocket(caller);
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  Report(o, "STARTED " + std::to_string(pi.dwProcessId));

  const ULONGLONG deadline = GetTickCount64() + o.timeoutMs;
  bool killed = false;
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
    if (!o.killWhen.empty() && FileExists(o.killWhen)) {
      TerminateProcess(pi.hProcess, 9);
      WaitForSingleObject(pi.hProcess, INFINITE);
      killed = true;
      break;
    }
    if (GetTickCount64() >= deadline) {
      TerminateProcess(pi.hProcess, 9);
      Fail("the door did not end in time");
    }
  }
  if (killed) {
    Report(o, "KILLED");
    // The blocking grant command the door had started, when the kill did
    // not take it along.
    std::ifstream flag(o.killWhen);
    DWORD pid = 0;
    if (flag >> pid) {
      if (HANDLE g = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(g, 9);
        CloseHandle(g);
      }
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
  Report(o, "EXIT " + std::to_string(code));
  return 0;
}

// The console's control events by the names the flag file gives them.
DWORD ControlEventNamed(const std::string& name) {
  const std::map<std::string, DWORD> events = {{"break", CTRL_BREAK_EVENT},
                                               {"close", CTRL_CLOSE_EVENT},
                                               {"logoff", CTRL_LOGOFF_EVENT},
                                               {"shutdown", CTRL_SHUTDOWN_EVENT}};
  const auto it = events.find(name);
  if (it == events.end()) Fail("no console event \"" + name + "\"");
  return it->second;
}

// A control event reaches a process as the console host sends it: the
// process's CtrlRoutine (kernelbase's, at the same address in every
// process) run on a new thread of the process, with the event as its
// argument; it calls the process's handlers in turn.
HANDLE DeliverControlEvent(HANDLE process, DWORD event) {
  const HMODULE kernelbase = GetModuleHandleA("kernelbase.dll");
  FARPROC routine = kernelbase ? GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
  if (!routine) Fail("kernelbase has no CtrlRoutine");
  HANDLE thread = CreateRemoteThread(
      process, nullptr, 0,
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
      reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (!thread) Fail("CreateRemoteThread");
  return thread;
}

// The host's own handler: a Ctrl-C typed on the console reaches every
// process on it, and the host goes on waiting for the door.
BOOL WINAPI IgnoreControl(DWORD) { return TRUE; }

int Console(int argc, char** argv) {
  const SessionOptions o = ParseSession(argc, argv);
  if (o.report.empty()) Fail("--report is needed: the console is the door's");
  SetConsoleCtrlHandler(IgnoreControl, TRUE);
  std::string commandLine = Quoted(o.door);
  for (const std::string& a : o.doorArgs) commandLine += " " + Quoted(a);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      o.dir.c_str(), &si, &pi))
    Fail("cannot start " + commandLine);
  CloseHandle(pi.hThread);
  Report(o, "STARTED " + std::to_string(pi.dwProcessId));

  const ULONGLONG deadline = GetTickCount64() + o.timeoutMs;
  bool delivered = false;
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
    if (!delivered && !o.eventWhen.empty() && FileExists(o.eventWhen)) {
      delivered = true;
      std::string name;
      std::ifstream(o.eventWhen) >> name;
      const DWORD event = ControlEventNamed(name);
      HANDLE handler = DeliverControlEvent(pi.hProcess, event);
      Report(o, "EVENT " + name);
      const DWORD left = static_cast<DWORD>(deadline - std::min(deadline, GetTickCount64()));
      WaitForSingleObject(handler, left);
      CloseHandle(handler);
      Report(o, "HANDLED");
      // Windows ends the process once the handler of these returns.
      if (event != CTRL_BREAK_EVENT && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
        WaitForSingleObject(pi.hProcess, INFINITE);
        Report(o, "ENDED");
      }
    }
    if (GetTickCount64() >= deadline) {
      TerminateProcess(pi.hProcess, 9);
      Fail("the door did not end in time");
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  Report(o, "EXIT " + std::to_string(code));
  return 0;
}

void Record(const std::string& file, int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string("<") + argv[i] + ">";
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << "\r\n";
  if (!out.flush()) Fail("cannot write " + file);
  Say("recorded");
}

void Block(const std::string& flag) {
  // Written whole under another name first: the host reads the number as
  // soon as the flag's name appears.
  const std::string work = flag + ".new";
  {
    std::ofstream out(work, std::ios::trunc);
    out << GetCurrentProcessId() << "\n";
    if (!out.flush()) Fail("cannot write " + work);
  }
  if (!MoveFileExA(work.c_str(), flag.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail("cannot rename " + work);
  Sleep(60000);
}

int Grant(int argc, char** argv) {
  const char* what = std::getenv("DOOR_HOST_GRANT");
  const std::string how = what ? what : "";
  const size_t blank = how.find(' ');
  const std::string verb = how.substr(0, blank);
  const std::string file = blank == std::string::npos ? "" : how.substr(blank + 1);
  if (verb == "record" && !file.empty()) {
    Record(file, argc, argv);
    return 0;
  }
  if (verb == "block" && !file.empty()) {
    Block(file);
    return 1;
  }
  Fail("DOOR_HOST_GRANT is neither \"record FILE\" nor \"block FLAG\": " + how);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "session") return Session(argc, argv);
  if (verb == "console") return Console(argc, argv);
  if (verb == "subscription" || verb == "key" || verb == "check") return Grant(argc, argv);
  std::fprintf(stderr, "usage: door_host session|console ... (or, as a grant command, subscription|key|check ...)\n");
  return 2;
}
