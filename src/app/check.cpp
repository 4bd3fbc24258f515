// ovend --check: the configuration read as a session reads it, and every
// file and folder it names looked at, without changing any of them. Files
// are only opened for reading, never waited on, and only once they are
// known to be regular files; writability is asked of the system, not
// tried.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/sysop_commands.h"
#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace ovend {

// --- The report ------------------------------------------------------------------

// Lines of at most 100 columns: a longer one is wrapped at blanks, each
// further line indented under the text.
void CheckReport::Line(std::string_view mark, std::string_view item, std::string_view text) {
  // Names and texts the files hold are shown, never obeyed by the terminal.
  const std::string shownItem = lintel::textfile::Printable(item);
  const std::string shownText = lintel::textfile::Printable(text);
  text = shownText;
  constexpr size_t kWidth = 100;
  const std::string indent(mark.size(), ' ');
  std::string line = std::string(mark) + shownItem + ":";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (line.size() + 1 + word.size() > kWidth && line.size() > indent.size()) {
      out_ << line << '\n';
      line = indent + std::string(word);
    } else {
      line += ' ';
      line += word;
    }
    at = end + 1;
  }
  out_ << line << '\n';
}

void CheckReport::Ok(std::string_view item, std::string_view text) {
  Line("ok       ", item, text);
}

void CheckReport::Note(std::string_view item, std::string_view text) {
  Line("note     ", item, text);
}

void CheckReport::Warning(std::string_view item, std::string_view text) {
  Line("WARNING  ", item, text);
}

void CheckReport::Problem(std::string_view item, std::string_view text, std::string_view fix) {
  ++problems_;
  Line("PROBLEM  ", item, std::string(text) + ". Fix: " + std::string(fix));
}

namespace {

using lintel::FileStatus;
using lintel::FileSystem;
using lintel::FileType;

// What one check step sees: the platform, the report and what the
// configuration said.
struct CheckContext {
  lintel::Platform& p;
  CheckReport& report;
  std::string configPath = {};
  std::string dropFilePath = {};
  lintel::DropFileKind dropFileKind = lintel::kNoDropFile;
  SubscriptionConfig config = {};
  // The caller of the drop file, when it was there and read.
  std::optional<lintel::DoorSession> caller = {};
  // The sysop as the configuration names them.
  std::string sysopName = {};
  // The grant command to check: --grant-command's, else the environment's.
  std::string grantCommand = {};
};

std::string KindName(lintel::DropFileKind kind) {
  const lintel::DropFileKindRow* row = lintel::KindRow(kind);
  if (!row) return "none";
  std::string name(row->name);
  if (!row->readsFirst.empty()) name += " (with " + std::string(row->readsFirst) + ")";
  return name;
}

// The names of every kind of drop file, in the table's order.
std::string KindNames() {
  std::string names;
  for (const lintel::DropFileKindRow& row : lintel::kDropFileKinds)
    names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A DOS-style path as the door resolves it.
struct Where {
  std::string host;    // "" when it cannot be resolved
  std::string error;   // why not
  bool missingFolder = false;  // the error: a folder on the way is not there
  bool exists = false;
  FileStatus status;
};

Where Locate(lintel::Platform& p, std::string_view dosPath) {
  Where w;
  try {
    w.host = lintel::ResolvePath(p, dosPath, lintel::loc::kUnnumbered);
  } catch (const lintel::DoorError& e) {
    w.error = e.what();
    w.missingFolder = !e.hostPath.empty() && e.reason == std::strerror(ENOENT);
    return w;
  }
  w.exists = p.Files().PathStatus(w.host, w.status) == 0;
  return w;
}

// The name as written, and where it is when that differs.
std::string Named(std::string_view dosPath, const Where& w) {
  std::string text(dosPath);
  if (!w.host.empty() && w.host != dosPath) text += " (" + w.host + ")";
  return text;
}

std::string SystemError(int negativeErrno) { return std::strerror(-negativeErrno); }

// The directory a host path is in.
std::string DirectoryOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

int Access(CheckContext& c, const std::string& host, unsigned flags) {
  return c.p.Files().Access(host, flags);
}

// A file the door reads and rewrites (through a work file beside it): a
// regular file that reads, writes, and whose directory takes new names.
// Reports a problem and returns false when it is not.
bool UsableFile(CheckContext& c, std::string_view item, const Where& w, std::string_view fix,
                bool writes) {
  if (w.status.type != FileType::kRegular) {
    c.report.Problem(item,
                     "is " + std::string(lintel::FileTypeText(w.status.type)) + ", not a file",
                     fix);
    return false;
  }
  if (int r = Access(c, w.host, FileSystem::kRead); r < 0) {
    c.report.Problem(item, "cannot be read: " + SystemError(r),
                     "let the BBS's user read it (chmod, chown)");
    return false;
  }
  if (!writes) return true;
  if (int r = Access(c, w.host, FileSystem::kWrite); r < 0) {
    c.report.Problem(item, "cannot be written: " + SystemError(r),
                     "let the BBS's user write it (chmod, chown)");
    return false;
  }
  return true;
}

bool DirectoryWritable(CheckContext& c, std::string_view item, const std::string& dir,
                       std::string_view what) {
  if (int r = Access(c, dir, FileSystem::kWrite); r < 0) {
    c.report.Problem(item, "its directory " + dir + " cannot be written (" + SystemError(r) + ")",
                     "the door " + std::string(what) +
                         " there: let the BBS's user write the directory");
    return false;
  }
  return true;
}

// --- The configuration file ----------------------------------------------------

bool ControlCharacters(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return IsControl(c, true); });
}

// Reads the frame's lines and the door's items. False when the rest cannot
// be checked.
bool ReadConfiguration(CheckContext& c) {
  const std::string item = "configuration file " + c.configPath;
  const std::string fix = "give the path of the door's configuration file (see ovend(1))";
  const Where w = Locate(c.p, c.configPath);
  if (!w.error.empty()) {
    c.report.Problem(item, w.error, fix);
    return false;
  }
  if (!w.exists) {
    c.report.Problem(item, "not found", fix);
    return false;
  }
  if (!UsableFile(c, item, w, fix, false)) return false;
  if (w.status.size == 0) {
    c.report.Problem(item, "is empty",
                     "write the drop-file path, the BBS name, the sysop's first and last name "
                     "and the door's items into it, one a line (see OVEND.CFG.sample)");
    return false;
  }

  try {
    lintel::TextReader reader(c.p, c.configPath, lintel::loc::kUnnumbered);
    std::vector<std::string> lines;
    int controlLine = 0;
    auto next = [&]() -> std::optional<std::string> {
      std::optional<std::string> line = reader.Next();
      if (line) {
        lines.push_back(*line);
        if (!controlLine && ControlCharacters(*line)) controlLine = static_cast<int>(lines.size());
      }
      return line;
    };
    for (int i = 0; i < 4 && next(); ++i) {
    }
    if (controlLine) {
      c.report.Problem(item, "line " + std::to_string(controlLine) + " holds control characters",
                       "this does not look like a text file: name the door's configuration file");
      return false;
    }
    if (lines.size() < 4) {
      c.report.Problem(item, "ends after " + Plural(lines.size(), "line", "lines"),
                       "the first four lines are the drop-file path, the BBS name and the "
                       "sysop's first and last name; the door's items follow");
      return false;
    }
    c.sysopName = lintel::textfile::Trim(lines[2]) + " " + lintel::textfile::Trim(lines[3]);
    c.dropFilePath = lintel::DropFilePathOfLine(c.p, lines[0]);
    c.dropFileKind = lintel::SelectDropFileKind(c.dropFilePath);
    if (lintel::PortInConfiguration(c.dropFileKind)) {
      // A drop file without a port or node of its own (GTUSER.BBS): lines 5 and 6.
      if (next()) next();
    }

    // The door's items, through the same reader that a session uses.
    c.config = ReadSubscriptionConfig(reader);
    c.report.Ok(item, "read: drop file line \"" + lines[0] + "\", BBS \"" + lines[1] +
                          "\", sysop " + lines[2] + " " + lines[3] + ", " +
                          Plural(c.config.softwareTitles.size(), "software title", "software titles"));
  } catch (const lintel::DoorError& e) {
    if (e.number == lintel::err::kInputPastEnd) {
      c.report.Problem(item, "ends before all of the door's items are there",
                       "after the four lines come the bulletin name, the levels, months and bonus "
                       "minutes for $10.00 and $25.00, the user-file directory, the BBS home, "
                       "the number of titles and each title with its key list (see ovend(1))");
    } else {
      c.report.Problem(item, e.what(), fix);
    }
    return false;
  }
  return true;
}

// The numbers among the items.
void CheckNumbers(CheckContext& c) {
  for (const NumberItem& n : kNumberItems) {
    const std::string item(n.name);
    if (auto problem = NumberItemProblem(n, c.config)) {
      c.report.Problem(item, *problem + " (a session stops on it before the menu)",
                       "write a whole number from " + std::to_string(n.lo) + " to " +
                           std::to_string(n.hi) + " for this item");
    } else {
      c.report.Ok(item, c.config.*n.text);
    }
  }
}

// --- The drop file -----------------------------------------------------------------

void CheckDropFile(CheckContext& c) {
  const std::string item = "drop file";
  if (c.dropFileKind == lintel::kNoDropFile) {
    c.report.Problem(item, "line 1 \"" + c.dropFilePath + "\" names no drop file the door reads",
                     "the path of one of " + KindNames());
    return;
  }
  const Where w = Locate(c.p, c.dropFilePath);
  const std::string named = KindName(c.dropFileKind) + " at " + Named(c.dropFilePath, w);
  if (w.missingFolder) {
    // Some hosts make the node's folder for the drop file only when a
    // caller opens the door.
    c.report.Warning(item, named + ": " + w.error +
                               "; unless the BBS makes that folder when a caller opens the "
                               "door, line 1 must name the node folder the BBS writes to");
    return;
  }
  if (!w.error.empty()) {
    c.report.Problem(item, named + ": " + w.error,
                     "line 1 must name the file in the node directory the BBS writes it to");
    return;
  }
  if (!w.exists) {
    c.report.Note(item, named + ": not there now; the BBS writes it when a caller opens the door");
    return;
  }
  const bool writes = !lintel::KindWritesNothing(c.dropFileKind);
  if (!UsableFile(c, item + " " + named, w, "line 1 must name the BBS's drop file", writes)) return;
  if (writes && !DirectoryWritable(c, item + " " + named, DirectoryOf(w.host),
                                   "writes the drop file back")) {
    return;
  }
  try {
    lintel::DoorSession s;
    s.dropFilePath = c.dropFilePath;
    s.dropFileKind = c.dropFileKind;
    if (lintel::PortInConfiguration(c.dropFileKind)) s.comPort = s.nodeNumber = 1;
    lintel::ReadDropFile(c.p, s, c.dropFileKind);
    c.report.Ok(item, named + ": reads; caller \"" + s.userName + "\", record " +
                          std::to_string(s.userRecord) + ", level " +
                          std::to_string(s.securityLevel));
    c.caller = std::move(s);
  } catch (const lintel::DoorError& e) {
    c.report.Problem(item, named + " does not read: " + std::string(e.what()),
                     "check that line 1 names the drop file this BBS writes");
  } catch (const lintel::DoorExit&) {
    c.report.Problem(item, named + " does not read: a session would end at once",
                     "check that line 1 names the drop file this BBS writes");
  }
}

// --- The BBS user file ---------------------------------------------------------------

void CheckUserFile(CheckContext& c) {
  const std::string path = UserFilePathFrom(c.config.userFilePath);
  if (path.empty()) {
    c.report.Ok("user file", "NONE: no USERS.DAT is written; expiry dates start from the drop "
                             "file's date, the ledger OVEND.SUB's or today");
    return;
  }
  // The record written is the drop file's user record, which numbers the
  // caller in USERS.DAT only for the kinds the table says.
  // A line 1 that names no drop file is reported already.
  if (c.dropFileKind != lintel::kNoDropFile && !lintel::NumbersUsersDat(c.dropFileKind) &&
      c.p.Env(kUsersDatIsTribbsVariable) != "1") {
    c.report.Warning("user file " + path,
                     "a USERS.DAT is configured but the drop file is " +
                         KindName(c.dropFileKind) +
                         ", not TRIBBS.SYS: each subscription writes its expiry date into the "
                         "USERS.DAT record numbered by the drop file's user record, which under "
                         "another BBS is some other person's record. Set the user-file directory "
                         "item to NONE unless this is TriBBS; under TriBBS with another drop "
                         "file, set " + std::string(kUsersDatIsTribbsVariable) +
                         "=1 to silence this warning");
  }
  const Where w = Locate(c.p, path);
  const std::string item = "user file " + Named(path, w);
  const std::string fix =
      "set the user-file directory item to the directory of the BBS's USERS.DAT";
  if (!w.error.empty()) {
    c.report.Problem(item, w.error, fix);
    return;
  }
  if (!w.exists) {
    c.report.Problem(item, "not found; every session would end with a file error", fix);
    return;
  }
  if (!UsableFile(c, item, w, fix, true)) return;
  const uint64_t records = w.status.size / kUserRecordSize;
  if (records == 0 || w.status.size % kUserRecordSize != 0) {
    c.report.Problem(item,
                     std::to_string(w.status.size) + " bytes is no whole number of " +
                         std::to_string(kUserRecordSize) + "-byte caller records",
                     "name the directory of TriBBS's USERS.DAT; the door writes expiry dates "
                     "into its records");
    return;
  }
  if (c.caller && (c.caller->userRecord < 1 ||
                   static_cast<uint64_t>(c.caller->userRecord) > records)) {
    c.report.Problem(item,
                     "the drop file's caller is record " + std::to_string(c.caller->userRecord) +
                         ", the file holds " + Plural(records, "record", "records"),
                     "name the user file of the BBS that writes the drop file");
    return;
  }
  c.report.Ok(item, Plural(records, "caller record", "caller records") + " of " +
                        std::to_string(kUserRecordSize) + " bytes");
}

// --- The BBS home and its bulletin -------------------------------------------------------

void CheckBbsHome(CheckContext& c) {
  const std::string displayDir = c.config.bbsHomeDir + "\\DISPLAY";
  const Where home = Locate(c.p, displayDir);
  const std::string item = "BBS home " + c.config.bbsHomeDir;
  if (!home.error.empty() || !home.exists || home.status.type != FileType::kDirectory) {
    const std::string type(lintel::FileTypeText(home.status.type));
    const std::string why = !home.error.empty() ? home.error
                            : !home.exists      ? "has no DISPLAY directory"
                                                : "DISPLAY is " + type;
    c.report.Problem(item, why,
                     "set the BBS home item to the directory that holds the BBS's DISPLAY "
                     "directory");
    return;
  }
  c.report.Ok(item, "DISPLAY directory " + home.host);

  const std::string bulletin = BulletinPathFrom(c.config.bbsHomeDir, c.config.bulletinName);
  const Where w = Locate(c.p, bulletin);
  const std::string bitem = "bulletin " + Named(bulletin, w);
  const std::string fix = "set the bulletin name item to a bulletin file's name";
  if (!w.error.empty()) {
    c.report.Problem(bitem, w.error, fix);
    return;
  }
  if (w.exists && !UsableFile(c, bitem, w, fix, true)) return;
  // The name may lead out of DISPLAY: the folder the file is in counts.
  if (!DirectoryWritable(c, bitem, DirectoryOf(w.host), "adds the bulletin's lines")) return;
  c.report.Ok(bitem, w.exists ? "a line is added for every redeemed code"
                              : "not there yet; made with the first redeemed code");
}

// --- The lists ------------------------------------------------------------------------

struct ListContents {
  bool usable = false;
  uint64_t lines = 0;
  std::vector<uint64_t> badLines;  // the line numbers of lines that are no code
  uint64_t duplicates = 0;
  std::unordered_set<std::string> codes;
};

std::string LineNumbers(const std::vector<uint64_t>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size() && i < 5; ++i) {
    if (i) text += ", ";
    text += std::to_string(numbers[i]);
  }
  if (numbers.size() > 5) text += ", ...";
  return text;
}

// Reads a list the door keeps in its working directory. Missing is
// reported as the caller says (a problem, or a note with `missingNote`).
ListContents ReadList(CheckContext& c, std::string_view name, bool codes,
                      std::string_view missingFix, std::string_view missingNote = {}) {
  ListContents list;
  const Where w = Locate(c.p, name);
  const std::string item(name);
  if (!w.error.empty()) {
    c.report.Problem(item, w.error, missingFix);
    return list;
  }
  if (!w.exists) {
    if (missingNote.empty()) {
      c.report.Problem(item, "not found", missingFix);
    } else {
      c.report.Ok(item, missingNote);
    }
    return list;
  }
  if (!UsableFile(c, item, w, "keep the lists as plain files in the door's directory", true))
    return list;
  try {
    lintel::TextReader reader(c.p, name, lintel::loc::kUnnumbered);
    while (std::optional<std::string> line = reader.Next()) {
      ++list.lines;
      if (!codes) continue;
      std::optional<std::string> code = CodeOfLine(*line);
      if (!code) {
        list.badLines.push_back(list.lines);
        continue;
      }
      if (!list.codes.insert(std::move(*code)).second) ++list.duplicates;
    }
  } catch (const lintel::DoorError& e) {
    c.report.Problem(item, e.what(), "keep the lists as plain files in the door's directory");
    return list;
  }
  list.usable = true;
  return list;
}

// The lock file beside a list: a regular file the door may open for writing
// when it is there; made when it is not.
void CheckLockFile(CheckContext& c, std::string_view list) {
  const std::string name = std::string(list) + ".LCK";
  const Where w = Locate(c.p, name);
  if (!w.exists) return;
  UsableFile(c, "lock file " + name, w,
             "remove it; the door makes its lock files itself and leaves them empty", true);
}

// A step journal left beside an active list by a session that stopped.
void CheckJournal(CheckContext& c, const CodeKind& kind) {
  const std::string name = JournalOf(kind);
  const Where w = Locate(c.p, name);
  if (!w.exists) return;
  if (w.status.type != FileType::kRegular) {
    c.report.Problem(name,
                     "is " + std::string(lintel::FileTypeText(w.status.type)) + ", not a file",
                     "remove it; the door makes its journals itself");
    return;
  }
  c.report.Note(name, "claims or a step on the lists not yet finished; the next session "
                      "that takes the list's lock finishes what a stopped session left and logs it");
}

void CheckCodeLists(CheckContext& c) {
  std::unordered_map<const CodeKind*, ListContents> active;
  for (const CodeKind* kind : {&kCode10, &kCode25}) {
    const std::string fix = "put the $" + std::to_string(kind->value) +
                            ".00 codes in it, one a line, or place them in " +
                            std::string(kind->importFile) + " and import them (menu entry I)";
    ListContents list = ReadList(c, kind->activeList, true, fix);
    CheckLockFile(c, kind->activeList);
    CheckJournal(c, *kind);
    const ListContents used =
        ReadList(c, kind->usedList, true, "", "not there yet; made with the first redeemed code");
    if (Locate(c.p, kind->importFile).exists) {
      const ListContents waiting = ReadList(c, kind->importFile, true, "");
      if (waiting.usable)
        c.report.Note(kind->importFile,
                      Plural(waiting.codes.size(), "code waits", "codes wait") +
                          " to be imported (menu entry I, as the sysop)");
    }

    if (list.usable) {
      const std::string item(kind->activeList);
      // A code a committed claim took is gone, though the list holds it
      // until its rewrite.
      uint64_t claimed = 0;
      for (const std::string& code : CommittedCodes(c.p, c.config, *kind))
        if (auto seven = CodeOfLine(code)) claimed += list.codes.erase(*seven);
      if (claimed > 0)
        c.report.Note(item, Plural(claimed, "code is", "codes are") +
                                " claimed and leaves the list with its next rewrite");
      if (!list.badLines.empty()) {
        c.report.Problem(item,
                         Plural(list.badLines.size(), "line is", "lines are") +
                             " not seven digits (line " + LineNumbers(list.badLines) + ")",
                         "each line holds one seven-digit code; no code matches such a line");
      }
      if (list.duplicates > 0) {
        c.report.Note(item, Plural(list.duplicates, "code is", "codes are") +
                                " in the list more than once; each redeems once");
      }
      uint64_t alreadyUsed = 0;
      for (const std::string& code : list.codes) alreadyUsed += used.codes.count(code);
      if (alreadyUsed > 0) {
        c.report.Problem(item,
                         Plural(alreadyUsed, "code is", "codes are") + " already in " +
                             std::string(kind->usedList),
                         "remove the codes that were redeemed before from the active list");
      }
      if (list.lines == 0) {
        c.report.Warning(item, "empty, and the menu offers $" + std::to_string(kind->value) +
                                   ".00 codes: a caller who enters one is told that no codes "
                                   "are left and the session ends. Put codes in it, or import them");
      } else {
        c.report.Ok(item, Plural(list.codes.size(), "code", "codes"));
      }
    }
    if (used.usable) {
      c.report.Ok(kind->usedList, Plural(used.lines, "retired code", "retired codes"));
    }
    active.emplace(kind, std::move(list));
  }

  // A code in both active lists would pay the price of either.
  const ListContents& ten = active[&kCode10];
  const ListContents& twentyFive = active[&kCode25];
  if (ten.usable && twentyFive.usable) {
    uint64_t both = 0;
    for (const std::string& code : ten.codes) both += twentyFive.codes.count(code);
    if (both > 0) {
      c.report.Problem(std::string(kCode10.activeList) + " and " + std::string(kCode25.activeList),
                       Plural(both, "code is", "codes are") + " in both lists",
                       "keep each code in the list of the price it was sold for");
    }
  }
}

void CheckKeyLists(CheckContext& c) {
  for (const SoftwareTitle& title : c.config.softwareTitles) {
    const std::string keys = title.listBase + ".LST";
    const std::string handedOut = title.listBase + ".USD";
    const ListContents list =
        ReadList(c, keys, false,
                 "put the keys for \"" + title.title + "\" in it, one a line");
    CheckLockFile(c, keys);
    if (list.usable) {
      if (list.lines == 0) {
        c.report.Note(keys, "empty: callers who choose \"" + title.title +
                                "\" are told that no keys are left");
      } else {
        c.report.Ok(keys, Plural(list.lines, "key", "keys") + " for \"" + title.title + "\"");
      }
    }
    const ListContents used =
        ReadList(c, handedOut, false, "", "not there yet; made with the first key handed out");
    if (used.usable) c.report.Ok(handedOut, Plural(used.lines, "key", "keys") + " handed out");
  }
}

// --- The working directory --------------------------------------------------------------

void CheckWorkDir(CheckContext& c) {
  const std::string dir = c.p.WorkDir();
  const std::string item = "working directory " + dir;
  if (int r = Access(c, dir, FileSystem::kWrite); r < 0) {
    c.report.Problem(item, "cannot be written (" + SystemError(r) + ")",
                     "the door writes its lists, work files, locks and OVEND.LOG here: start it "
                     "in a directory the BBS's user may write");
    return;
  }
  for (std::string_view name : {kLogName, std::string_view("LINTEL.ERR")}) {
    const Where w = Locate(c.p, name);
    if (w.exists &&
        !UsableFile(c, std::string(name), w, "remove it or make it a plain file", true)) {
      return;
    }
  }
  c.report.Ok(item, "writable: lists, work files, locks, OVEND.LOG");
}

// --- The how-it-works screen's lines -------------------------------------------------------

void CheckPhoneLines(CheckContext& c) {
  const std::pair<const char*, const std::string&> lines[] = {
      {"$10.00 number", c.config.phone10},
      {"$25.00 number", c.config.phone25},
      {"credit line", c.config.phoneCredit},
  };
  const std::vector<std::string> shown = HowItWorksSettingLines(c.config);
  for (size_t i = 0; i < std::size(lines); ++i) {
    const auto& [item, text] = lines[i];
    if (shown[i].size() > kCallerColumns) {
      c.report.Warning(item, "the how-it-works line is " + std::to_string(shown[i].size()) +
                                 " columns wide and the caller's screen " +
                                 std::to_string(kCallerColumns) + ": its end is cut off (" +
                                 std::to_string(shown[i].size() - kCallerColumns) +
                                 " too many; shorten it)");
    } else if (text.empty()) {
      c.report.Note(item, "not set; the how-it-works screen tells callers to ask the sysop");
    } else {
      c.report.Ok(item, text);
    }
  }
}

void CheckAccessText(CheckContext& c) {
  const std::string item(kAccessName);
  const Where w = Locate(c.p, kAccessName);
  if (!w.exists) {
    c.report.Warning(item, "missing: a caller who chooses (2) WHAT YOU GET sees an empty page. "
                           "Write what a subscription and a key give into it");
    return;
  }
  if (UsableFile(c, item, w, "make it a plain text file", false)) c.report.Ok(item, "the \"what you get\" text");
}

// --- What the door has granted, and the grant command -------------------------------

void CheckLedger(CheckContext& c) {
  const std::string item = std::string(kLedgerName);
  CheckLockFile(c, kLedgerName);
  const Where w = Locate(c.p, kLedgerName);
  if (!w.exists) {
    c.report.Note(item, "no subscriber yet (the door writes it at the first subscription)");
    return;
  }
  if (!UsableFile(c, item, w, "remove it or make it a plain file", true)) return;
  Ledger ledger;
  try {
    ledger = ReadLedger(c.p);
  } catch (const lintel::DoorError& e) {
    c.report.Problem(item, std::string("cannot be read: ") + e.what(),
                     "let the BBS's user read and write it");
    return;
  }
  c.report.Ok(item, Plural(ledger.entries.size(), "subscriber", "subscribers"));
  for (const LedgerEntry& e : ledger.entries) {
    c.report.Note("subscriber", "record " + std::to_string(e.userRecord) + ", " + e.name +
                                    ", level " + std::to_string(e.level) + ", expires " +
                                    IsoDate(e.expiry) + " (changed " + e.lastChange + ")");
  }
  if (ledger.others > 0)
    c.report.Note(item, Plural(ledger.others, "line is", "lines are") +
                            " no subscriber's (kept as they are, never used)");
}

// The grant command asked to look the sysop up in the BBS's user base, as
// the samples answer "check": the one way to know, before a caller pays,
// that grants will reach the BBS.
void AskGrantCommand(CheckContext& c, const std::string& item) {
  lintel::DoorSession sysop;
  sysop.userRecord = 1;
  sysop.userName = c.sysopName;
  if (c.caller && c.caller->userRecord == 1) sysop.alias = c.caller->alias;
  const std::vector<std::string> args = GrantCommandCheckArgs(sysop);
  const lintel::ProgramOutcome out = c.p.RunProgram(
      {.program = c.grantCommand, .args = args, .timeoutSeconds = kGrantCommandSeconds});
  std::string said;
  for (const std::string& line : GrantCommandOutput(out)) said += (said.empty() ? "" : " | ") + line;
  const std::string asked = c.grantCommand + " check " + args[1] + " \"" + args[2] + "\" \"" +
                            args[3] + "\"";
  if (GrantCommandSucceeded(out)) {
    c.report.Ok(item, asked + " reaches the BBS's user base" +
                          (said.empty() ? std::string() : ": " + said));
    return;
  }
  c.report.Problem(item,
                   asked + " " + GrantCommandEnd(out) +
                       (said.empty() ? std::string(", no output") : ": " + said),
                   "make the command find the sysop's user (record 1) in the BBS's user base "
                   "and exit 0 for \"check\" (the samples show how); until then every grant "
                   "ends in an APPLY BY HAND line in OVEND.LOG");
}

void CheckGrantCommand(CheckContext& c) {
  const std::string& program = c.grantCommand;
  const std::string item = std::string(kGrantCommandVariable);
  if (program.empty()) {
    if (lintel::KindWritesNothing(c.dropFileKind)) {
      c.report.Warning(item, "not set, and the BBS never reads " + KindName(c.dropFileKind) +
                                 " back: grants will NOT reach the BBS. Each one is logged in "
                                 "OVEND.LOG as APPLY BY HAND (NO WAY BACK TO THE BBS) for the "
                                 "sysop to apply. To make them reach it, set "
                                 "OVEND_GRANT_COMMAND to a program that applies a grant to the "
                                 "BBS's user base (see the samples), or choose a drop file this "
                                 "BBS reads back");
    } else {
      c.report.Note(item, "not set; grants reach the BBS only through the drop file");
    }
    return;
  }
  if (program.find('/') != std::string::npos) {
    FileStatus st;
    if (c.p.Files().PathStatus(program, st) != 0 || st.type != FileType::kRegular) {
      c.report.Problem(item, program + " is not a file",
                       "name the program that applies a grant to the BBS's user base");
      return;
    }
  }
  AskGrantCommand(c, item);
}

// The wrong codes of the last day: each record that typed some, and those
// held back.
void CheckInvalidCodes(CheckContext& c) {
  const std::string item(kGuessesName);
  const std::string limits = "limits: " + std::to_string(kInvalidCodesPerSession) +
                             " a session, " + std::to_string(kInvalidCodesPerDay) +
                             " a caller record in 24 hours";
  std::vector<HeldBack> records;
  try {
    const int64_t now = CivilSeconds(c.p.Now());
    records = HeldBackRecords(ReadInvalidTries(c.p), now);
    bool anyHeld = false;
    for (const HeldBack& h : records) {
      const std::string who = "user record " + std::to_string(h.userRecord) + ": " +
                              std::to_string(h.count) + " invalid " +
                              (h.count == 1 ? "code" : "codes") + " in the last 24 hours";
      if (h.until > now) {
        anyHeld = true;
        c.report.Warning(item, who + ", may try no code until " + StampText(h.until));
      } else {
        c.report.Note(item, who);
      }
    }
    if (!anyHeld) c.report.Ok(item, "no caller record is held back (" + limits + ")");
  } catch (const lintel::DoorError& e) {
    c.report.Problem(item, std::string("cannot be read: ") + e.what(),
                     "make it a file the door's user can read and write, or remove it");
  }
}

// The steps after the configuration is read, in the order of the report.
using CheckStep = void (*)(CheckContext&);
constexpr CheckStep kSteps[] = {
    CheckNumbers, CheckDropFile,  CheckUserFile, CheckBbsHome,
    CheckCodeLists, CheckKeyLists, CheckWorkDir,  CheckPhoneLines, CheckAccessText,
    CheckLedger,    CheckGrantCommand, CheckInvalidCodes,
};

}  // namespace

int CheckConfiguration(lintel::Platform& platform, const std::string& configPath,
                       CommandOutput& out, const std::string& grantCommand) {
  CheckReport report(out);
  CheckContext c{.p = platform, .report = report, .configPath = configPath};
  c.grantCommand = grantCommand.empty() ? platform.Env(kGrantCommandVariable) : grantCommand;
  out << "Checking " << configPath << " as a session in " << platform.WorkDir()
      << " would read it:\n";
  if (ReadConfiguration(c)) {
    for (CheckStep step : kSteps) step(c);
  }
  if (report.Problems() == 0) {
    out << "The door can run.\n";
    return 0;
  }
  out << "The door cannot run as configured: " << Plural(report.Problems(), "problem", "problems")
      << " above.\n";
  return 1;
}

}  // namespace ovend
