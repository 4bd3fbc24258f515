// What the program runner's tests start under Windows:
//   program_helper print TEXT      TEXT on standard output, exit 0
//   program_helper exit N          exit status N
//   program_helper sleep MS        waits MS milliseconds, exit 0
//   program_helper spawn MS FILE   starts "program_helper linger MS FILE" and
//                                  waits MS milliseconds itself
//   program_helper linger MS FILE  waits MS milliseconds, then makes FILE
//   program_helper flood N         N bytes on standard output
//   program_helper args ...        each argument on a line of its own
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  _setmode(_fileno(stdout), _O_BINARY);  // line ends as written
  const std::string what = argv[1];
  if (what == "print" && argc > 2) {
    std::fputs(argv[2], stdout);
    return 0;
  }
  if (what == "exit" && argc > 2) return std::atoi(argv[2]);
  if (what == "sleep" && argc > 2) {
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  if (what == "flood" && argc > 2) {
    const std::string block(4096, 'x');
    for (long left = std::atol(argv[2]); left > 0; left -= 4096)
      std::fwrite(block.data(), 1, left < 4096 ? static_cast<size_t>(left) : 4096, stdout);
    return 0;
  }
  if (what == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (what == "linger" && argc > 3) {
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    if (FILE* f = std::fopen(argv[3], "w")) std::fclose(f);
    return 0;
  }
  if (what == "spawn" && argc > 3) {
    char self[MAX_PATH];
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = std::string("\"") + self + "\" linger " + argv[2] + " \"" + argv[3] + "\"";
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                          &process))
      return 3;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  return 2;
}
