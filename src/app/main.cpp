// The program entry: build/ovend <configuration path> [/FD] | LOCAL, or one
// of the sysop's commands (--help, --version, --check <configuration>).
//
// No streams at all: a door session never uses them, and the standard
// library's stream and locale code they bring would be linked into the
// program and set up at every start. The sysop's commands write through
// outputs of their own onto standard output and standard error.
#include <string>
#include <vector>

#include "app/command_output.h"
#include "app/ovend.h"
#include "app/sysop_commands.h"
#include "platform/host_platform.h"

namespace {

// Standard output or error, handed the text line by line (and whatever is
// left at the end), so a long command shows its lines as they come.
class StandardOutput final : public ovend::CommandOutput {
 public:
  explicit StandardOutput(int fd) : fd_(fd) {}
  ~StandardOutput() override { Flush(); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void Write(std::string_view text) override {
    pending_ += text;
    if (text.find('\n') != std::string_view::npos) Flush();
  }

 private:
  void Flush() {
    lintel::WriteStandard(fd_, pending_);
    pending_.clear();
  }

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
    StandardOutput out(1), err(2);
    return ovend::RunSysopCommand(*platform, *command, out, err);
  }
  const std::unique_ptr<lintel::Platform> platform = lintel::MakeHostPlatform(argc, argv);
  lintel::Frame frame(*platform);
  return lintel::RunDoor(frame, [&] { ovend::RunOvend(frame); });
}
