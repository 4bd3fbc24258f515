// The sysop's commands at the shell: --help (-h), --version (-v, -V),
// --check, and the shop's --generate, --import and --report. They run
// instead of a session: no screen is drawn and no drop file is read for a
// caller; --check and --report change nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_output.h"
#include "app/ovend.h"

namespace lintel {
class Platform;
}

namespace ovend {

struct SysopCommand {
  enum class Kind { kHelp, kVersion, kCheck, kGenerate, kImport, kReport, kUsageError };
  Kind kind = Kind::kHelp;
  // kCheck, kGenerate, kImport, kReport: the configuration file;
  // kUsageError: what is wrong.
  std::string argument = {};
  // kGenerate: how many codes of which price, printed instead of appended
  // to the import file.
  int64_t count = 0;
  int value = 0;
  bool toStdout = false;
  // kReport: the tables as CSV.
  bool csv = false;
  // kCheck: the grant command given with --grant-command, in place of
  // OVEND_GRANT_COMMAND.
  std::string grantCommand = {};
};

// The command among the program's arguments, or nullopt when they are a
// door's command tail. Any word that starts with "--" (or is "-h") makes it
// a command: an unknown one is a usage error, never a configuration path.
std::optional<SysopCommand> SysopCommandOf(const std::vector<std::string>& args);

// The usage text of --help.
std::string UsageText();
// "ovend 4.5.0 (door kit lintel 4.5.0)".
std::string VersionText();

// Runs the command; the exit code: 0, 1 when --check finds a problem, 2 for
// a usage error.
int RunSysopCommand(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                    CommandOutput& err);

// --- The configuration check (check.cpp) ---------------------------------------

// The report: one line per item checked, problems marked and followed by
// their fix on the same line.
class CheckReport {
 public:
  explicit CheckReport(CommandOutput& out) : out_(out) {}
  void Ok(std::string_view item, std::string_view text);
  // Worth knowing; the door runs all the same.
  void Note(std::string_view item, std::string_view text);
  // A risk the sysop should look at; the door runs all the same.
  void Warning(std::string_view item, std::string_view text);
  // The door cannot run (or a step of it fails) until this is mended.
  void Problem(std::string_view item, std::string_view text, std::string_view fix);
  int Problems() const { return problems_; }

 private:
  void Line(std::string_view mark, std::string_view item, std::string_view text);
  CommandOutput& out_;
  int problems_ = 0;
};

// Reads the configuration file as a session would and checks what it names
// (drop file, user file, BBS home, lists, working directory). Changes
// nothing but what the grant command's "check" does: it runs grantCommand
// (OVEND_GRANT_COMMAND when empty). 0 when the door can run, 1 when it
// cannot.
int CheckConfiguration(lintel::Platform& platform, const std::string& configPath,
                       CommandOutput& out, const std::string& grantCommand = {});

// --- The shop (shop.cpp) ---------------------------------------------------------

// The most codes one --generate makes.
inline constexpr int64_t kMostCodesGenerated = 100000;

// --generate, --import and --report on the door in the working directory;
// the exit code (0, or 1 when the command could not be done).
int GenerateCodes(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                  CommandOutput& err);
int ImportFromShell(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                    CommandOutput& err);
int SalesReport(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                CommandOutput& err);

}  // namespace ovend
