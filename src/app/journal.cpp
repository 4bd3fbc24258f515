// The claim journal: a step on a price's lists written down before it is
// made, so that a door stopped halfway (killed, the disk full) leaves a step
// the next holder of the lock finishes, never a code or a key in no list
// and never an import made twice.
//
// The journal is a small text file beside the active list, one item a line:
//
//   OVEND JOURNAL
//   WHAT $25.00 CODE 2500001 TO USED25.TXT
//   FOR Dana Whitfield
//   LIST ACT25.SID            a list and the sealed work file that replaces it
//   WORK .ACT25.SID.k3Jd9a
//   APPEND USED25.TXT         a record, the file's size before it, its bytes
//   AT 1234
//   BYTES 323530303030310d0a
//   REMOVE GENSID.25          a file removed once the rest is done
//   END
//
// It is written whole through a work file and renamed into place, so it is
// there complete or not at all. Every step is safe to make again: a work
// file that is gone was already renamed; a record already in place (found
// at its offset) is not appended twice; a removed file stays removed.
#include <algorithm>

#include "app/ovend.h"

namespace ovend {
namespace {

constexpr std::string_view kHeader = "OVEND JOURNAL";
constexpr std::string_view kEnd = "END";
constexpr std::string_view kCrLf = "\r\n";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A text for one journal line: line ends and other control characters
// would split or garble it.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControl(c, false)) c = '?';
  return out;
}

std::string JournalText(const ListStep& step) {
  std::string t(kHeader);
  t += kCrLf;
  auto item = [&](std::string_view key, std::string_view value) {
    t += key;
    t += ' ';
    t += OneLine(value);
    t += kCrLf;
  };
  item("WHAT", step.what);
  item("FOR", step.forWhom);
  for (const auto& r : step.replacements) {
    item("LIST", r.list);
    item("WORK", r.workName);
  }
  for (const auto& r : step.records) {
    item("APPEND", r.file);
    item("AT", std::to_string(r.at));
    item("BYTES", Hex(r.bytes));
  }
  for (const auto& f : step.removals) item("REMOVE", f);
  t += kEnd;
  t += kCrLf;
  return t;
}

// A failure about the journal file: the file-access exit names it.
[[noreturn]] void Unreadable(const std::string& journal, const std::string& why) {
  throw lintel::DoorError(lintel::err::kBadFileName, loc::kJournal, "cannot be finished: " + why,
                          journal);
}

// The files a price's journal may name: its own lists and, for $10.00,
// the key lists and records of the configured titles. A journal naming
// anything else is not followed.
bool MayName(const Ovend& app, const CodeKind& kind, const std::string& file) {
  if (file == kind.activeList || file == kind.usedList || file == kind.importFile) return true;
  if (!kind.offersKeys) return false;
  return std::any_of(app.config.softwareTitles.begin(), app.config.softwareTitles.end(),
                     [&](const SoftwareTitle& t) {
                       return file == t.listBase + ".LST" || file == t.listBase + ".USD";
                     });
}

ListStep ParseJournal(const Ovend& app, const CodeKind& kind, const std::string& journal,
                      const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(kCrLf, start);
    if (end == std::string::npos) Unreadable(journal, "a line without its end");
    lines.push_back(text.substr(start, end - start));
    start = end + kCrLf.size();
  }
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kEnd)
    Unreadable(journal, "not a whole journal");
  ListStep step;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) Unreadable(journal, "line " + std::to_string(i + 1));
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    auto named = [&] {
      if (!MayName(app, kind, value)) Unreadable(journal, "it names " + value);
      return value;
    };
    if (key == "WHAT") {
      step.what = value;
    } else if (key == "FOR") {
      step.forWhom = value;
    } else if (key == "LIST") {
      step.replacements.push_back({.list = named()});
    } else if (key == "WORK" && !step.replacements.empty() &&
               step.replacements.back().workName.empty()) {
      if (!lintel::IsWorkFileName(step.replacements.back().list, value))
        Unreadable(journal, value + " is no work file of " + step.replacements.back().list);
      step.replacements.back().workName = value;
    } else if (key == "APPEND") {
      step.records.push_back({.file = named()});
    } else if (key == "AT" && !step.records.empty()) {
      // Eighteen digits reach past any file and always fit the offset.
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        Unreadable(journal, "offset " + value);
      step.records.back().at = std::stoull(value);
    } else if (key == "BYTES" && !step.records.empty()) {
      auto bytes = Unhex(value);
      if (!bytes) Unreadable(journal, "record " + value);
      step.records.back().bytes = std::move(*bytes);
    } else if (key == "REMOVE") {
      step.removals.push_back(named());
    } else {
      Unreadable(journal, "line " + std::to_string(i + 1));
    }
  }
  for (const auto& r : step.replacements)
    if (r.workName.empty()) Unreadable(journal, r.list + " without its work file");
  return step;
}

// Appends a record unless it is already there. After the record's offset
// the file holds all of it (done), the start of it (a write cut short: the
// rest is added) or nothing.
enum class RecordState { kWritten, kCompleted, kAlreadyThere };
RecordState ApplyRecord(Ovend& app, const ListStep::Record& r, int16_t location) {
  lintel::Platform& p = app.f.platform;
  lintel::AppendFile file(p, r.file, location);
  const uint64_t size = file.Size();
  std::string_view missing = r.bytes;
  RecordState state = RecordState::kWritten;
  if (size > r.at) {
    const std::string found = lintel::ReadAt(p, r.file, r.at, r.bytes.size(), location);
    if (found == r.bytes) return RecordState::kAlreadyThere;
    if (size - r.at < r.bytes.size() && std::string_view(r.bytes).starts_with(found)) {
      missing.remove_prefix(found.size());
      state = RecordState::kCompleted;
    } else if (size > 0) {
      // Something else follows the offset (the file was changed by hand):
      // the record goes at the end, apart from the last line.
      const std::string last = lintel::ReadAt(p, r.file, size - 1, 1, location);
      if (last != "\n" && last != "\r" && !missing.starts_with(kCrLf)) file.Write(kCrLf);
    }
  }
  file.Write(missing);
  file.Sync();
  return state;
}

std::string StepSummary(const ListStep& step) {
  std::string s = step.what;
  if (!step.forWhom.empty()) s += " FOR " + step.forWhom;
  return s;
}

}  // namespace

std::string JournalOf(const CodeKind& kind) { return std::string(kind.activeList) + ".JNL"; }

ListStep::Record PlanRecord(Ovend& app, std::string_view file,
                            const std::vector<std::string>& lines, int16_t location) {
  lintel::Platform& p = app.f.platform;
  lintel::AppendFile opened(p, file, location);
  ListStep::Record r{.file = std::string(file), .at = opened.Size()};
  if (r.at > 0) {
    const std::string last = lintel::ReadAt(p, file, r.at - 1, 1, location);
    if (last != "\n" && last != "\r") r.bytes += kCrLf;
  }
  for (const auto& line : lines) {
    r.bytes += line;
    r.bytes += kCrLf;
  }
  return r;
}

void RunListStep(Ovend& app, const CodeKind& kind, ListStep& step) {
  lintel::Platform& p = app.f.platform;
  const std::string journal = JournalOf(kind);
  for (auto& r : step.replacements) {
    r.workName = r.work->Seal();
    // Kept from here on: once the journal is on disk it names the work file.
    r.work->Keep();
  }
  try {
    lintel::WriteFileDurably(p, journal, JournalText(step), loc::kJournal, kind.activeList);
  } catch (const lintel::DoorError&) {
    if (!lintel::FileExists(p, journal))
      for (auto& r : step.replacements) r.work->Keep(false);
    throw;
  }
  for (auto& r : step.replacements) r.work->Commit();
  for (const auto& r : step.records) ApplyRecord(app, r, loc::kJournal);
  for (const auto& f : step.removals) lintel::RemoveFileDurably(p, f, loc::kJournal);
  lintel::RemoveFileDurably(p, journal, loc::kJournal);
}

void TakeOverLists(Ovend& app, const CodeKind& kind) {
  lintel::Platform& p = app.f.platform;
  const std::string journal = JournalOf(kind);
  if (lintel::FileExists(p, journal)) {
    const ListStep step =
        ParseJournal(app, kind, journal, lintel::ReadFileBytes(p, journal, loc::kJournal));
    // The key lists a step changes are locked too, after the active list's
    // lock as always.
    std::vector<std::unique_ptr<lintel::ListLock>> keyLocks;
    for (const auto& r : step.replacements)
      if (r.list != kind.activeList)
        keyLocks.push_back(std::make_unique<lintel::ListLock>(p, r.list, loc::kJournal));
    std::vector<std::string> done;
    for (const auto& r : step.replacements)
      if (lintel::CommitWorkFile(p, r.list, r.workName, loc::kJournal))
        done.push_back(r.list + " REPLACED");
    for (const auto& r : step.records) {
      switch (ApplyRecord(app, r, loc::kJournal)) {
        case RecordState::kWritten: done.push_back("RECORD ADDED TO " + r.file); break;
        case RecordState::kCompleted: done.push_back("RECORD COMPLETED IN " + r.file); break;
        case RecordState::kAlreadyThere: break;
      }
    }
    for (const auto& f : step.removals)
      if (lintel::RemoveFileDurably(p, f, loc::kJournal)) done.push_back(f + " REMOVED");
    lintel::RemoveFileDurably(p, journal, loc::kJournal);
    std::string line = "FINISHED AN INTERRUPTED STEP: " + StepSummary(step) + " (";
    if (done.empty()) done.push_back("NOTHING WAS LEFT TO DO");
    for (size_t i = 0; i < done.size(); ++i) line += (i ? ", " : "") + done[i];
    LogLine(app, line + ").");
  }
  // The key lists are only ever rewritten under this lock too, so their
  // work files left behind are as stale as the active list's.
  std::vector<std::string> lists{std::string(kind.activeList), journal,
                                 std::string(lintel::kDirectoryProbe)};
  if (kind.offersKeys)
    for (const auto& t : app.config.softwareTitles) lists.push_back(t.listBase + ".LST");
  const std::vector<int> stale = lintel::RemoveStaleWorkFiles(p, lists, loc::kJournal);
  for (size_t i = 0; i < lists.size(); ++i) {
    if (stale[i] == 0) continue;
    LogLine(app, "REMOVED " + std::to_string(stale[i]) + " WORK FILE" + (stale[i] == 1 ? "" : "S") +
                     " LEFT BEHIND BESIDE " + lists[i] + ".");
  }
}

void CheckLists(Ovend& app, const CodeKind& kind) {
  lintel::ListLock lock(app.f.platform, kind.activeList, loc::kJournal);
  TakeOverLists(app, kind);
}

}  // namespace ovend
