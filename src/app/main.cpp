// The program entry: build/ovend <configuration path> [/FD] | LOCAL, or one
// of the sysop's commands (--help, --version, --check <configuration>).
//
// No standard stream objects: a door session never uses them, and setting
// them up would cost every start-up. The sysop's commands write through
// streams of their own onto standard output and standard error.
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/ovend.h"
#include "app/sysop_commands.h"
#include "platform/host_platform.h"

namespace {

// A stream buffer that hands its text to standard output or error line by
// line (and whatever is left at the end).
class StandardBuffer final : public std::streambuf {
 public:
  explicit StandardBuffer(int fd) : fd_(fd) {}
  ~StandardBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (c == '\n') sync();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.find('\n') != std::string::npos) sync();
    return n;
  }
  int sync() override {
    lintel::WriteStandard(fd_, pending_);
    pending_.clear();
    return 0;
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (std::optional<ovend::SysopCommand> command = ovend::SysopCommandOf(args)) {
    if (command->kind == ovend::SysopCommand::Kind::kVersion) {
      lintel::WriteStandard(1, ovend::VersionText() + "\n");
      return 0;
    }
    // No session: no sysop's terminal, no caller's line, no signal handlers.
    const std::unique_ptr<lintel::Platform> platform = lintel::MakeCommandPlatform(args);
    StandardBuffer outBuffer(1), errBuffer(2);
    std::ostream out(&outBuffer), err(&errBuffer);
    return ovend::RunSysopCommand(*platform, *command, out, err);
  }
  const std::unique_ptr<lintel::Platform> platform = lintel::MakeHostPlatform(argc, argv);
  lintel::Frame frame(*platform);
  return lintel::RunDoor(frame, [&] { ovend::RunOvend(frame); });
}
