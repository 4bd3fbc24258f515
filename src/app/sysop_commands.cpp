// The sysop's commands: which one the arguments ask for, the usage and
// version texts.
#include "app/sysop_commands.h"

#include "platform/lintel_version.h"

namespace ovend {

namespace {

using Kind = SysopCommand::Kind;

SysopCommand Usage(std::string what) { return SysopCommand{.kind = Kind::kUsageError, .argument = std::move(what)}; }

// A whole number of at most nine digits, or -1.
int64_t Count(const std::string& word) {
  if (word.empty() || word.size() > 9) return -1;
  int64_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// --generate N --value 10|25 [--stdout] CONFIG, --import CONFIG and
// --report [--csv] CONFIG: the options in any order, one configuration.
SysopCommand ShopCommand(const std::vector<std::string>& args, const std::string& name) {
  SysopCommand c{.kind = name == "--generate" ? Kind::kGenerate
                         : name == "--import"  ? Kind::kImport
                                               : Kind::kReport};
  const std::string form = c.kind == Kind::kGenerate ? "ovend --generate N --value 10|25 [--stdout] CONFIG"
                           : c.kind == Kind::kImport ? "ovend --import CONFIG"
                                                     : "ovend --report [--csv] CONFIG";
  bool haveCount = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    const bool last = i + 1 >= args.size();
    if (w == name && c.kind == Kind::kGenerate) {
      if (last || Count(args[i + 1]) < 1 || Count(args[i + 1]) > kMostCodesGenerated)
        return Usage("--generate needs the number of codes to make, 1 to " +
                     std::to_string(kMostCodesGenerated) + ": " + form);
      c.count = Count(args[++i]);
      haveCount = true;
    } else if (w == name) {
    } else if (w == "--value" && c.kind == Kind::kGenerate) {
      if (last || (args[i + 1] != "10" && args[i + 1] != "25"))
        return Usage("--value is 10 or 25: " + form);
      c.value = args[++i] == "10" ? 10 : 25;
    } else if (w == "--stdout" && c.kind == Kind::kGenerate) {
      c.toStdout = true;
    } else if (w == "--csv" && c.kind == Kind::kReport) {
      c.csv = true;
    } else if (w.rfind("--", 0) == 0 || w == "-h" || w == "-v" || w == "-V") {
      return Usage(w + " does not go with " + name + ": " + form);
    } else if (!c.argument.empty()) {
      return Usage(name + " takes one configuration file: " + form);
    } else {
      c.argument = w;
    }
  }
  if (c.kind == Kind::kGenerate && (!haveCount || c.value == 0))
    return Usage("--generate needs the number of codes and --value 10 or 25: " + form);
  if (c.argument.empty()) return Usage(name + " needs the configuration file: " + form);
  return c;
}

// --check FILE, and with it --grant-command PATH, in either order.
SysopCommand CheckCommandOf(const std::vector<std::string>& args) {
  SysopCommand check{Kind::kCheck, {}};
  bool checkGiven = false, commandGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--check") {
      if (checkGiven || i + 1 >= args.size())
        return {Kind::kUsageError, "--check needs the configuration file to check"};
      check.argument = args[++i];
      checkGiven = true;
    } else if (word == "--grant-command") {
      if (commandGiven || i + 1 >= args.size() || args[i + 1].empty())
        return {Kind::kUsageError, "--grant-command needs the grant command's path"};
      check.grantCommand = args[++i];
      commandGiven = true;
    } else {
      return {Kind::kUsageError,
              "--check takes one word, the configuration file: ovend --check FILE "
              "[--grant-command PATH]"};
    }
  }
  if (!checkGiven)
    return {Kind::kUsageError, "--grant-command goes with --check: ovend --check FILE "
                               "--grant-command PATH"};
  return check;
}

}  // namespace

std::optional<SysopCommand> SysopCommandOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") return SysopCommand{Kind::kHelp, {}};
    if (word == "-v" || word == "-V") return SysopCommand{Kind::kVersion, {}};
    if (word.rfind("--", 0) != 0) continue;
    if (word == "--version") return SysopCommand{Kind::kVersion, {}};
    if (word == "--check" || word == "--grant-command") return CheckCommandOf(args);
    if (word == "--generate" || word == "--import" || word == "--report")
      return ShopCommand(args, word);
    // The shop's options before the command word.
    if (word == "--value" || word == "--stdout" || word == "--csv") {
      for (const std::string& w : args)
        if (w == "--generate" || w == "--import" || w == "--report") return ShopCommand(args, w);
    }
    return SysopCommand{Kind::kUsageError, "unknown option " + word};
  }
  return std::nullopt;
}

std::string VersionText() {
  return "ovend " + std::string(kOvendVersion) + " (door kit lintel " +
         std::string(lintel::kLintelVersion) + ")";
}

std::string UsageText() {
  return R"(Usage: ovend CONFIG [/FD] [/UTF8] [/TELNET | /RAW] [LOCAL] [/n | /%IRQ%]
       ovend LOCAL
       ovend --check CONFIG [--grant-command PATH]
       ovend --generate N --value 10|25 [--stdout] CONFIG
       ovend --import CONFIG
       ovend --report [--csv] CONFIG
       ovend --help | -h
       ovend --version | -v | -V

OMBRAL VEND FOR TRIBBS, a BBS door: callers redeem premium-rate codes for a
subscription or a software key. The BBS starts it for one caller, in the
door's directory, with the configuration file as the first word.

The command tail (switches are whole words, in any case):
  CONFIG       the configuration file: the drop-file path, BBS name, sysop's
               first and last name, then the door's items (see ovend(1))
  /FD          FOSSIL mode: the caller's connection is standard input and
               output (how Linux BBS packages run native doors)
  /UTF8        the caller's terminal speaks UTF-8: the door's CP437 characters
               go out as UTF-8 and the caller's UTF-8 is read back (for hosts
               that pass bytes raw, such as WWIV and ViSiON/3)
  /TELNET, /RAW
               telnet rules, or raw bytes, on a caller's line that is a
               socket, whatever the host (without them: a TCP socket that
               DOOR32.SYS names gets telnet rules unless the host is
               Synchronet; a Unix socket is raw)
  LOCAL        a session at the sysop's console, no drop file; reads its
               items from CONFIG or else OVEND.CFG
  /n           an IRQ (/4, /5, ...), kept for the record; Linux needs none
  /%IRQ%       the IRQ from the environment variable IRQ

Commands:
  --check CONFIG  reads CONFIG as a session would and reports on every item
               it names, the ledger's subscribers and the grant command;
               changes nothing; exit 0 when the door can run
  --generate N --value 10|25 [--stdout] CONFIG
               makes N new seven-digit codes of that price from the system's
               random source, none already active, used or waiting to be
               imported, and appends them to GENSID.10 or GENSID.25 (with
               --stdout: prints them instead, one a line)
  --import CONFIG
               imports GENSID.10 and GENSID.25 as menu entry I does, and
               says how many codes each price gained and which lines it
               skipped (not codes, already active, already used, repeated)
  --report [--csv] CONFIG
               sales and revenue by month and price (OVEND.SAL), subscribers
               active now and those expiring within 30 days (OVEND.SUB),
               codes left per price and keys left per title; changes nothing
  --grant-command PATH
               with --check: the grant command to check in place of
               OVEND_GRANT_COMMAND; --check runs it as
               "PATH check <sysop record> <sysop name> <sysop alias>"
  --help, -h   this text
  --version, -v, -V
               the door's and its door kit's versions

Environment:
  OVEND_CONSOLE       FOSSIL mode and DOOR32.SYS: the terminal of the sysop's
                      screen and keys (beside a line DOOR32.SYS names, never
                      standard I/O)
  OVEND_COMn          UART mode: the device of serial port n (else /dev/ttyS<n-1>)
  OVEND_DRIVE_<x>     the directory DOS drive letter x: stands for
  PCBDRIVE, PCBDIR, PCBNODE, WCNODEID
                      fill the %...% markers of the drop-file path
  PCBDAT              where PCBOARD.DAT is
  IRQ                 the IRQ for /%IRQ%
  TERM, TERMINFO, TERMINFO_DIRS
                      the sysop's terminal type and where its entry is
  SHELL               the sysop's shell (F5), else /bin/sh
  OVEND_GRANT_COMMAND a program run after every grant, without a shell, so
                      the grant reaches a BBS that reads no drop file back
  OVEND_SYSLOG_SOCKET the system log's socket (else /dev/log), told when the
                      door's directory cannot be written
  OVEND_USERS_DAT_IS_TRIBBS
                      1: the USERS.DAT configured is TriBBS's although the
                      drop file is not TRIBBS.SYS (silences --check's warning)

The user-file directory item: NONE under every BBS but TriBBS. Elsewhere the
drop file's user record is that BBS's own user id, and a USERS.DAT there would
have another caller's record changed.

Files in the working directory:
  OVEND.LOG              the activity log
  LINTEL.ERR             the door kit's error log
  ACT10.SID, ACT25.SID   active $10.00 and $25.00 codes, one a line
  USED10.TXT, USED25.TXT retired codes
  GENSID.10, GENSID.25   new codes to import (menu entry I)
  <base>.LST, <base>.USD a title's software keys, and the keys handed out
  <list>.LCK, <list>.JNL lock files and step journals beside the lists
  OVEND.SUB              the ledger: a line a subscriber (record, name,
                         expiry, level, last change)
  OVEND.SAL              the sales: a line a grant (time, node, record,
                         name, alias, price, what, code, level, expiry or
                         title, how it reached the BBS)
  access.txt             the "what you get" text

Exit status: 0 after every session, whatever ended it; --check: 0 when the
door can run, 1 when it cannot; --generate, --import, --report: 0 when done,
1 when not; 2 for a command used wrongly.
)";
}

int RunSysopCommand(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                    CommandOutput& err) {
  switch (command.kind) {
    case SysopCommand::Kind::kHelp:
      out << UsageText();
      return 0;
    case SysopCommand::Kind::kVersion:
      out << VersionText() << '\n';
      return 0;
    case SysopCommand::Kind::kCheck:
      return CheckConfiguration(platform, command.argument, out, command.grantCommand);
    case SysopCommand::Kind::kGenerate:
      return GenerateCodes(platform, command, out, err);
    case SysopCommand::Kind::kImport:
      return ImportFromShell(platform, command, out, err);
    case SysopCommand::Kind::kReport:
      return SalesReport(platform, command, out, err);
    case SysopCommand::Kind::kUsageError:
      break;
  }
  err << "ovend: " << command.argument << "\n\n" << UsageText();
  return 2;
}

}  // namespace ovend
