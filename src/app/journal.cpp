// The claim journal: what is done to a price's lists, written down before
// it is made, so that a door stopped anywhere (killed, the disk full, a
// failing disk) leaves work the next holder of the lock finishes, never a
// code or a key in no list, never a code granted twice, never a paid grant
// without a trace, and never an import made twice.
//
// The journal is a small text file beside the active list, appended to one
// record at a time, one item a line:
//
//   OVEND CLAIM                a code claimed, and what it grants
//   PRICE 25
//   CODE 32353030303033        its line as it stood, in hexadecimal
//   PLACE 18                   where its line stood in the list
//   GOODS subscription         or key (then TITLE, KEY, and the key list's
//   RECORD 3                   LIST / WORK / APPEND / AT / BYTES)
//   NAME Dana Whitfield
//   ALIAS Dana
//   NODE 1
//   LEVEL 30
//   EXPIRES 2041-03-15
//   BONUS 15
//   TIME 2026-12-25T11:34:19+00:00
//   END
//   OVEND REWRITE              the list without every code claimed before
//   LIST ACT25.SID             a list and the sealed work file that replaces it
//   WORK .ACT25.SID.k3Jd9a
//   APPEND USED25.TXT          a record, the file's size before it, its bytes
//   AT 1234
//   BYTES 323530303030330d0a
//   END
//   DONE 0                     the record at that offset is finished
//
// An import is a step of its own ("OVEND JOURNAL", WHAT, FOR, LIST, WORK,
// REMOVE GENSID.25, END). A record is on disk whole or, cut short by a
// stop, is no record: it was never acted on. Every part is safe to make
// again: a work file that is gone was already renamed; a record already in
// place (found at its offset) is not appended twice; a removed file stays
// removed.
//
// The journal is read as what the door itself writes, and nothing else:
// only the door's records and items, lists and records of this price, work
// files of the door's pattern beside their list that are plain files, and
// no more than kMaxJournalBytes. A journal that is not is moved aside and
// logged, and the lists are left as they are.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/ovend.h"
#include "app/sales.h"

namespace ovend {
namespace {

constexpr std::string_view kStepHeader = "OVEND JOURNAL";
constexpr std::string_view kClaimHeader = "OVEND CLAIM";
constexpr std::string_view kRewriteHeader = "OVEND REWRITE";
constexpr std::string_view kEnd = "END";
constexpr std::string_view kDone = "DONE ";
constexpr std::string_view kCrLf = "\r\n";
// Claims are a few hundred bytes and a journal lives until its last grant is
// done: a journal larger than this is not the door's.
constexpr uint64_t kMaxJournalBytes = 1 << 20;
// How often a claim reads a list that changed under it again without the
// journal's lock before it reads it under the lock.
constexpr int kRescansWithoutTheLock = 3;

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

bool AllDigits(std::string_view t, size_t most = 18) {
  return !t.empty() && t.size() <= most &&
         std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> Signed(std::string_view t) {
  const bool negative = t.starts_with('-');
  if (negative) t.remove_prefix(1);
  if (!AllDigits(t, 9)) return std::nullopt;
  const auto v = static_cast<int64_t>(std::stoll(std::string(t)));
  return negative ? -v : v;
}

std::optional<CivilDate> IsoDateOf(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !AllDigits(t.substr(0, 4)) ||
      !AllDigits(t.substr(5, 2)) || !AllDigits(t.substr(8, 2)))
    return std::nullopt;
  return CivilDate{std::stoi(std::string(t.substr(0, 4))), std::stoi(std::string(t.substr(5, 2))),
                   std::stoi(std::string(t.substr(8, 2)))};
}

// --- Writing records -----------------------------------------------------------

struct Text {
  std::string t;
  void Item(std::string_view key, std::string_view value) {
    t += key;
    t += ' ';
    t += OneLine(value);
    t += kCrLf;
  }
  void Line(std::string_view line) {
    t += line;
    t += kCrLf;
  }
};

void StepItems(Text& t, const ListStep& step) {
  for (const auto& r : step.replacements) {
    t.Item("LIST", r.list);
    t.Item("WORK", r.workName);
  }
  for (const auto& r : step.records) {
    t.Item("APPEND", r.file);
    t.Item("AT", std::to_string(r.at));
    t.Item("BYTES", Hex(r.bytes));
  }
  for (const auto& f : step.removals) t.Item("REMOVE", f);
}

std::string StepText(std::string_view header, const ListStep& step) {
  Text t;
  t.Line(header);
  if (header == kStepHeader) {
    t.Item("WHAT", step.what);
    t.Item("FOR", step.forWhom);
  }
  StepItems(t, step);
  t.Line(kEnd);
  return t.t;
}

std::string ClaimText(const ClaimRecord& c) {
  Text t;
  t.Line(kClaimHeader);
  t.Item("PRICE", std::to_string(c.price));
  // As it stood in the list, blanks and all, whatever bytes it holds.
  t.Item("CODE", Hex(c.code));
  t.Item("PLACE", std::to_string(c.place));
  t.Item("GOODS", c.what == Grant::Kind::kKey ? "key" : "subscription");
  t.Item("RECORD", std::to_string(c.userRecord));
  t.Item("NAME", c.name);
  t.Item("ALIAS", c.alias);
  t.Item("NODE", std::to_string(c.node));
  t.Item("LEVEL", std::to_string(c.level));
  t.Item("EXPIRES", IsoDate(c.expiry));
  if (c.what == Grant::Kind::kKey) {
    t.Item("TITLE", c.title);
    t.Item("KEY", c.key);
  }
  t.Item("BONUS", std::to_string(c.bonus));
  t.Item("TIME", c.time);
  StepItems(t, c.keyStep);
  t.Line(kEnd);
  return t.t;
}

// --- Reading records -------------------------------------------------------------

struct Entry {
  enum class Type { kStep, kClaim, kRewrite };
  Type type = Type::kStep;
  uint64_t at = 0, length = 0;
  ListStep step = {};  // a step, a rewrite, a claim's key parts
  ClaimRecord claim = {};
  std::vector<uint64_t> covers = {};  // a rewrite: the claims it took out of the list
  bool done = false;
};

struct Journal {
  std::string host;
  std::unique_ptr<lintel::RecordFile> file;
  std::vector<Entry> entries;
};

// The lock of the journal itself, held for every read that decides and
// every append, and for every change of the active list, but never while
// a list is copied: claims go on while a rewrite is prepared.
lintel::ListLock JournalLock(Ovend& app, const CodeKind& kind) {
  return lintel::ListLock(app.f.platform, JournalOf(kind), loc::kJournal);
}

// Where the journal is: its name is the door's own, looked for as the door
// writes it (one call finds out whether it is there), beside the list.
std::string JournalHost(lintel::Platform& p, const CodeKind& kind) {
  return lintel::ResolvePath(p, JournalOf(kind), loc::kJournal, lintel::Lookup::kAsWritten);
}

struct NotTheDoors {
  std::string why;
};

// What the door may name in a price's journal.
struct Names {
  const SubscriptionConfig& config;
  const CodeKind& kind;
  bool KeyList(const std::string& f) const {
    return kind.offersKeys &&
           std::any_of(config.softwareTitles.begin(), config.softwareTitles.end(),
                       [&](const SoftwareTitle& t) { return f == t.listBase + ".LST"; });
  }
};

[[noreturn]] void Refuse(std::string why) { throw NotTheDoors{std::move(why)}; }

// The items of one record, checked against what the door writes for it.
void ReadItems(lintel::Platform& p, const Names& names, Entry& e,
               const std::vector<std::string>& lines) {
  ListStep& step = e.step;
  ClaimRecord& c = e.claim;
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) Refuse("the line \"" + OneLine(line) + "\"");
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    auto once = [&] {
      if (!seen.insert(key).second) Refuse(key + " twice in one record");
    };
    const bool claim = e.type == Entry::Type::kClaim;
    const bool stepOnly = e.type == Entry::Type::kStep;
    if (key == "LIST") {
      const bool active = value == names.kind.activeList;
      if (!(active && !claim) && !(names.KeyList(value) && e.type != Entry::Type::kRewrite))
        Refuse("it replaces " + value);
      step.replacements.push_back({.list = value});
    } else if (key == "WORK" && !step.replacements.empty() &&
               step.replacements.back().workName.empty()) {
      const std::string& list = step.replacements.back().list;
      // The work file is named after the list as it is spelled on disk (in
      // any case where the file system matches names so).
      const std::string host = lintel::ResolvePath(p, list, loc::kJournal);
      const std::string base = host.substr(host.rfind('/') + 1);
      if (!lintel::IsWorkFileName(p, base, value)) Refuse(value + " is no work file of " + list);
      if (!lintel::RegularOrAbsent(p, host.substr(0, host.rfind('/') + 1) + value))
        Refuse("the work file " + value + " is not a plain file");
      step.replacements.back().workName = value;
    } else if (key == "APPEND") {
      step.records.push_back({.file = value});
    } else if (key == "AT" && !step.records.empty()) {
      if (!AllDigits(value)) Refuse("offset " + value);
      step.records.back().at = std::stoull(value);
    } else if (key == "BYTES" && !step.records.empty()) {
      auto bytes = Unhex(value);
      if (!bytes) Refuse("record " + value);
      // A record is whole lines of text.
      if (!bytes->ends_with(kCrLf) ||
          std::any_of(bytes->begin(), bytes->end(), [](char ch) {
            return IsControl(ch, true) && !IsLineEnd(ch);
          }))
        Refuse("a record that is no lines of text");
      step.records.back().bytes = std::move(*bytes);
    } else if (key == "REMOVE" && stepOnly) {
      const bool importing =
          std::any_of(step.replacements.begin(), step.replacements.end(),
                      [&](const ListStep::Replacement& r) { return r.list == names.kind.activeList; });
      if (value != names.kind.importFile || !importing) Refuse("it removes " + value);
      step.removals.push_back(value);
    } else if (e.type == Entry::Type::kRewrite && key == "COVERS" && AllDigits(value)) {
      e.covers.push_back(std::stoull(value));
    } else if (stepOnly && key == "WHAT") {
      once();
      step.what = value;
    } else if (stepOnly && key == "FOR") {
      once();
      step.forWhom = value;
    } else if (claim) {
      once();
      if (key == "PRICE") {
        if (value != std::to_string(names.kind.value)) Refuse("a claim of price " + value);
        c.price = names.kind.value;
      } else if (key == "CODE") {
        const auto code = Unhex(value);
        if (!code || code->empty() || code->size() > 80 || !ReadNumberView(*code).hasDigits ||
            code->find_first_of("\r\n") != std::string::npos)
          Refuse("the code " + value);
        c.code = *code;
      } else if (key == "PLACE" && AllDigits(value)) {
        c.place = std::stoull(value);
      } else if (key == "GOODS" && (value == "subscription" || value == "key")) {
        if (value == "key" && !names.kind.offersKeys) Refuse("a key for this price");
        c.what = value == "key" ? Grant::Kind::kKey : Grant::Kind::kSubscription;
      } else if (key == "RECORD" && AllDigits(value, 9)) {
        c.userRecord = std::stoll(value);
      } else if (key == "NAME") {
        c.name = value;
      } else if (key == "ALIAS") {
        c.alias = value;
      } else if (key == "NODE" && AllDigits(value, 5)) {
        c.node = std::stoi(value);
      } else if (key == "LEVEL" && Signed(value)) {
        c.level = static_cast<int32_t>(*Signed(value));
      } else if (key == "EXPIRES" && IsoDateOf(value)) {
        c.expiry = *IsoDateOf(value);
      } else if (key == "TITLE") {
        c.title = value;
      } else if (key == "KEY") {
        c.key = value;
      } else if (key == "BONUS" && Signed(value) && std::abs(*Signed(value)) <= 32768) {
        c.bonus = static_cast<int>(*Signed(value));
      } else if (key == "TIME" && !value.empty()) {
        c.time = value;
      } else {
        Refuse("the line \"" + OneLine(line) + "\"");
      }
    } else {
      Refuse("the line \"" + OneLine(line) + "\"");
    }
  }
  for (const auto& r : step.replacements)
    if (r.workName.empty()) Refuse(r.list + " without its work file");
  for (const auto& r : step.records) {
    if (r.bytes.empty()) Refuse("a record of " + r.file + " without its bytes");
    // The used list of the price (never in a claim, whose code goes there
    // with its rewrite) or the record of the key list the same record replaces.
    bool allowed = r.file == names.kind.usedList && e.type != Entry::Type::kClaim;
    for (const auto& l : step.replacements)
      if (l.list != names.kind.activeList && r.file == l.list.substr(0, l.list.size() - 4) + ".USD")
        allowed = true;
    if (!allowed) Refuse("it appends to " + r.file);
  }
  if (e.type == Entry::Type::kClaim) {
    for (const char* need : {"PRICE", "CODE", "GOODS", "RECORD", "NAME", "LEVEL", "EXPIRES", "TIME"})
      if (!seen.count(need)) Refuse(std::string("a claim without ") + need);
    if (c.what == Grant::Kind::kKey && (c.key.empty() || step.replacements.size() != 1))
      Refuse("a key's claim without its key list");
    if (c.what != Grant::Kind::kKey && !step.replacements.empty())
      Refuse("a subscription's claim that replaces a list");
    c.keyStep = step;
  }
  if (e.type == Entry::Type::kRewrite && step.replacements.size() != 1)
    Refuse("a rewrite without its list");
}

std::vector<Entry> ParseJournal(lintel::Platform& p, const Names& names, const std::string& text) {
  std::vector<Entry> entries;
  std::optional<Entry> open;
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find(kCrLf, start);
    if (end == std::string::npos) break;  // a record cut short at the end: none
    const std::string line = text.substr(start, end - start);
    const uint64_t at = start;
    start = end + kCrLf.size();
    const bool header = line == kStepHeader || line == kClaimHeader || line == kRewriteHeader;
    if (header) {
      // A record that was still open was cut short by a stop: it is none.
      open = Entry{.type = line == kClaimHeader    ? Entry::Type::kClaim
                           : line == kRewriteHeader ? Entry::Type::kRewrite
                                                    : Entry::Type::kStep,
                   .at = at};
      lines.clear();
    } else if (open && line == kEnd) {
      open->length = start - open->at;
      ReadItems(p, names, *open, lines);
      entries.push_back(std::move(*open));
      open.reset();
    } else if (open && !(line.starts_with(kDone) && AllDigits(line.substr(kDone.size())))) {
      lines.push_back(line);
    } else if (line.starts_with(kDone) && AllDigits(line.substr(kDone.size()))) {
      open.reset();  // a record still open was cut short: no record (no item is DONE)
      const uint64_t which = std::stoull(line.substr(kDone.size()));
      auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.at == which; });
      if (e == entries.end()) Refuse("DONE for no record");
      e->done = true;
    } else {
      Refuse("the line \"" + OneLine(line) + "\"");
    }
  }
  return entries;
}

std::string StampText(const lintel::DateTime& t) {
  auto two = [](int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; };
  return std::to_string(t.year) + two(t.month) + two(t.day) + "-" + two(t.hour) + two(t.minute) +
         two(t.second);
}

// A journal the door did not write is set aside, under a name that says
// when, for the sysop to look at; the lists stay as they are.
void MoveAside(Ovend& app, const CodeKind& kind, Journal& j, const std::string& why) {
  lintel::Platform& p = app.f.platform;
  j.file.reset();
  const std::string aside = j.host + "." + StampText(p.Now());
  lintel::RenameHostFile(p, j.host, aside, JournalOf(kind), loc::kJournal);
  LogLine(app, "THE JOURNAL " + JournalOf(kind) + " IS NOT ONE THE DOOR WROTE (" + OneLine(why) +
                   "): MOVED ASIDE AS " + aside.substr(aside.rfind('/') + 1) +
                   "; THE LISTS ARE LEFT AS THEY ARE.");
}

// The journal of a price's lists, read; nullopt when there is none (one
// call) or when it is not the door's (`why` says so).
std::optional<Journal> ReadJournal(lintel::Platform& p, const SubscriptionConfig& config,
                                   const CodeKind& kind, Journal& j, std::string& why) {
  j.host = JournalHost(p, kind);
  try {
    j.file = lintel::RecordFile::Open(p, j.host, JournalOf(kind), false, loc::kJournal);
    if (!j.file) return std::nullopt;
    const std::string text = j.file->Read(kMaxJournalBytes + 1);
    if (text.size() > kMaxJournalBytes)
      Refuse("larger than " + std::to_string(kMaxJournalBytes) + " bytes");
    j.entries = ParseJournal(p, Names{config, kind}, text);
    return std::move(j);
  } catch (const NotTheDoors& e) {
    why = e.why;
  } catch (const lintel::DoorError& e) {
    // A name that is no plain file is not the door's journal either.
    if (e.number != lintel::err::kPathFileAccessError) throw;
    why = e.what();
  }
  return std::nullopt;
}

// The journal, read under the lock: one that is not the door's goes aside.
std::optional<Journal> LoadJournal(Ovend& app, const CodeKind& kind) {
  Journal j;
  std::string why;
  std::optional<Journal> found = ReadJournal(app.f.platform, app.config, kind, j, why);
  if (!found && !why.empty()) MoveAside(app, kind, j, why);
  return found;
}

// Appends a record unless it is already there. After the record's offset
// the file holds all of it (done), the start of it (a write cut short: the
// rest is added) or nothing.
enum class RecordState { kWritten, kCompleted, kAlreadyThere };
RecordState ApplyRecord(Ovend& app, const ListStep::Record& r, int16_t location, bool flush) {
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
  // Flushed when the journal may go once the record is written: the record
  // must then be on disk without it.
  if (flush) file.Sync();
  return state;
}

std::string StepSummary(const ListStep& step) {
  std::string s = step.what;
  if (!step.forWhom.empty()) s += " FOR " + step.forWhom;
  return s;
}

std::string ClaimSummary(const CodeKind& kind, const ClaimRecord& c) {
  return "$" + std::to_string(kind.value) + ".00 CODE " + c.code +
         (c.what == Grant::Kind::kKey ? ", A KEY OF " + c.title : std::string(", A SUBSCRIPTION")) +
         " FOR " + c.name;
}

// Makes a step's replacements and records again; what it did.
std::vector<std::string> RedoStep(Ovend& app, const CodeKind& kind, const ListStep& step) {
  lintel::Platform& p = app.f.platform;
  std::vector<std::unique_ptr<lintel::ListLock>> keyLocks;
  for (const auto& r : step.replacements)
    if (r.list != kind.activeList)
      keyLocks.push_back(std::make_unique<lintel::ListLock>(p, r.list, loc::kJournal));
  std::vector<std::string> done;
  // Flushed as when the step was first made: it is marked done after this.
  for (const auto& r : step.replacements)
    if (lintel::CommitWorkFile(p, r.list, r.workName, loc::kJournal)) done.push_back(r.list + " REPLACED");
  for (const auto& r : step.records) {
    switch (ApplyRecord(app, r, loc::kJournal, true)) {
      case RecordState::kWritten: done.push_back("RECORD ADDED TO " + r.file); break;
      case RecordState::kCompleted: done.push_back("RECORD COMPLETED IN " + r.file); break;
      case RecordState::kAlreadyThere: break;
    }
  }
  for (const auto& f : step.removals)
    if (lintel::RemoveFileDurably(p, f, loc::kJournal)) done.push_back(f + " REMOVED");
  return done;
}

void LogFinished(Ovend& app, const std::string& what, std::vector<std::string> done) {
  if (done.empty()) done.push_back("NOTHING WAS LEFT TO DO");
  std::string line = "FINISHED AN INTERRUPTED STEP: " + what + " (";
  for (size_t i = 0; i < done.size(); ++i) line += (i ? ", " : "") + done[i];
  LogLine(app, line + ").");
}

// A record is finished: "DONE <offset>". Not flushed: a mark lost with the
// power only makes the next session check again what was already done.
void MarkDone(Journal& j, Entry& e) {
  j.file->Append(std::string(kDone) + std::to_string(e.at) + std::string(kCrLf));
  e.done = true;
}

// Whether AppendRecord flushes the record itself, or its caller does, later.
enum class Flush { kNow, kByCaller };

// Appends a record and flushes it (kNow). When that fails, the work files
// it names stay if any of it reached the journal (a later reader may take
// it for whole), and go with their owners otherwise.
uint64_t AppendRecord(lintel::RecordFile& file, const std::string& text, ListStep& step,
                      Flush flush = Flush::kNow) {
  uint64_t before = 0;
  try {
    before = file.Size();
    const uint64_t at = file.Append(text);
    if (flush == Flush::kNow) file.Sync();
    return at;
  } catch (const lintel::DoorError&) {
    bool reached = true;
    try {
      reached = file.Size() != before;
    } catch (const lintel::DoorError&) {
    }
    if (!reached)
      for (auto& r : step.replacements) r.work->Keep(false);
    throw;
  }
}

// --- The rewrite ---------------------------------------------------------------

// Where lines identical to one of the codes start in a list (any line
// ends), and whether every line end is CR LF.
struct Cuts {
  std::vector<std::pair<uint64_t, uint64_t>> lines;  // offset, length with its line end
  std::vector<int> taken;                             // per code
  bool crLfOnly = true;
  bool endsWithLineEnd = true;
};

Cuts FindLines(lintel::TextReader& list, const std::vector<std::string>& codes) {
  Cuts cuts;
  cuts.taken.assign(codes.size(), 0);
  char before = 0;
  for (std::string_view block = list.NextBlock(); !block.empty(); block = list.NextBlock()) {
    cuts.crLfOnly = cuts.crLfOnly && lintel::OnlyCrLfLineEnds(block, before);
    const char* data = block.data();
    const size_t n = block.size();
    for (size_t i = 0; i < codes.size(); ++i) {
      const std::string& code = codes[i];
      if (code.empty() || code.find_first_of("\r\n") != std::string::npos) continue;
      for (size_t from = 0; from < n;) {
        const size_t start = block.find(code, from);
        if (start == std::string_view::npos) break;
        size_t end = start + code.size();
        from = start + 1;
        const bool startsLine = start == 0 ? (before == 0 || IsLineEnd(before)) : IsLineEnd(data[start - 1]);
        if (!startsLine || (end < n && !IsLineEnd(data[end]))) continue;
        if (end < n && data[end] == '\r') ++end;
        if (end < n && data[end] == '\n') ++end;
        cuts.lines.push_back({list.BlockOffset() + start, end - start});
        ++cuts.taken[i];
        from = end;
      }
    }
    before = block.back();
  }
  cuts.endsWithLineEnd = before == 0 || IsLineEnd(before);
  std::sort(cuts.lines.begin(), cuts.lines.end());
  return cuts;
}

// The list without the claimed lines, into `rest`: the list's own bytes
// around them while every line end is CR LF, else line by line with CR LF.
void WriteRest(Ovend& app, const CodeKind& kind, lintel::TextReader& list, const Cuts& cuts,
               const std::set<std::string>& codes, lintel::ReplacementFile& rest) {
  if (cuts.crLfOnly) {
    const uint64_t size = list.Stamp().size;
    uint64_t at = 0;
    for (const auto& [start, length] : cuts.lines) {
      rest.CopyFrom(list, at, start - at);
      at = start + length;
    }
    rest.CopyFrom(list, at, size - at);
    if (!cuts.endsWithLineEnd && at < size) rest.Write(kCrLf);
    return;
  }
  lintel::TextReader again(app.f.platform, kind.activeList, loc::kClaim);
  for (std::string_view line; again.NextView(line);)
    if (!codes.count(std::string(line))) rest.WriteLine(line);
}

// A rewrite prepared under the active list's lock while claims go on: the
// list without the codes of the claims it covers, sealed, and the used
// list's record of them.
struct PreparedRewrite {
  ListStep step;
  std::unique_ptr<lintel::ReplacementFile> rest;
  std::vector<uint64_t> covers;  // the claims' offsets in the journal
};

PreparedRewrite PrepareRewrite(Ovend& app, const CodeKind& kind,
                               const std::vector<std::pair<uint64_t, std::string>>& claims) {
  lintel::Platform& p = app.f.platform;
  PreparedRewrite w;
  std::vector<std::string> codes;
  for (const auto& [at, code] : claims) {
    w.covers.push_back(at);
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  const std::set<std::string> codeSet(codes.begin(), codes.end());
  std::vector<std::string> used;
  if (lintel::FileExists(p, kind.activeList)) {
    lintel::TextReader list(p, kind.activeList, loc::kClaim);
    const Cuts cuts = FindLines(list, codes);
    for (size_t i = 0; i < codes.size(); ++i)
      for (int k = 0; k < std::max(1, cuts.taken[i]); ++k) used.push_back(codes[i]);
    if (!cuts.lines.empty()) {
      w.rest = std::make_unique<lintel::ReplacementFile>(p, kind.activeList, loc::kClaim);
      WriteRest(app, kind, list, cuts, codeSet, *w.rest);
      w.step.replacements.push_back({.list = std::string(kind.activeList), .work = w.rest.get()});
    }
  } else {
    used = codes;
  }
  w.step.records.push_back(PlanRecord(app, kind.usedList, used, loc::kUsedList));
  for (auto& r : w.step.replacements) {
    // Flushed: the new list must be on disk before a record names it.
    r.workName = r.work->Seal();
    r.work->Keep();
  }
  return w;
}

// Under the journal's lock: the rewrite recorded and made whole.
void CommitRewrite(Ovend& app, Journal& j, PreparedRewrite& w) {
  lintel::Platform& p = app.f.platform;
  std::string text = StepText(kRewriteHeader, w.step);
  std::string covers;
  for (uint64_t at : w.covers) covers += "COVERS " + std::to_string(at) + std::string(kCrLf);
  text.insert(text.size() - kEnd.size() - kCrLf.size(), covers);
  Entry e{.type = Entry::Type::kRewrite, .step = w.step, .covers = w.covers};
  // Flushed: once the list is renamed the used list's record must follow,
  // and this record is what makes sure of it.
  e.at = AppendRecord(*j.file, text, w.step);
  // CommitWorkFile flushes the directory: the journal may go once the
  // codes' lines are in no list but the used list, and not before.
  for (auto& r : w.step.replacements) lintel::CommitWorkFile(p, r.list, r.workName, loc::kClaim);
  for (const auto& r : w.step.records) ApplyRecord(app, r, loc::kClaim, true);
  j.entries.push_back(e);
  MarkDone(j, j.entries.back());
}

// --- Grants whose session is gone ------------------------------------------------

bool SaleRecorded(Ovend& app, const CodeKind& kind, const ClaimRecord& c) {
  lintel::Platform& p = app.f.platform;
  if (!lintel::FileExists(p, kSalesName)) return false;
  lintel::TextReader sales(p, kSalesName, loc::kJournal);
  for (std::string_view line; sales.NextView(line);) {
    if (line.find(c.code) == std::string_view::npos) continue;
    const auto s = ParseSaleLine(line);
    if (s && s->time == c.time && s->code == c.code && s->price == kind.value &&
        s->userRecord == c.userRecord)
      return true;
  }
  return false;
}

Grant GrantOf(const CodeKind& kind, const ClaimRecord& c) {
  return Grant{.kind = c.what,
               .code = &kind,
               .codeText = c.code,
               .level = c.level,
               .expiry = c.expiry,
               .bonusMinutes = c.bonus,
               .title = c.title};
}

// The grant of a claim whose session stopped before it was done: the
// ledger's line, a line for the sysop to apply it by hand, the sale.
void FinishGrant(Ovend& app, const CodeKind& kind, const ClaimRecord& c) {
  lintel::Platform& p = app.f.platform;
  const Grant g = GrantOf(kind, c);
  if (c.what == Grant::Kind::kSubscription) {
    const lintel::DateTime now = p.Now();
    SaveLedgerEntry(p, LedgerEntry{.userRecord = c.userRecord,
                                   .name = c.name,
                                   .expiry = c.expiry,
                                   .level = c.level,
                                   .lastChange = IsoDate({now.year, now.month, now.day}) + " " +
                                                 lintel::TimeOfDayText(now)});
  }
  LogGrantByHand(app, g, {.userRecord = c.userRecord, .name = c.name, .alias = c.alias},
                 "GRANT INTERRUPTED", c.key);
  AppendSale(p, Sale{.time = c.time,
                     .node = c.node,
                     .userRecord = c.userRecord,
                     .name = c.name,
                     .alias = c.alias,
                     .price = kind.value,
                     .what = c.what == Grant::Kind::kKey ? Sale::What::kKey : Sale::What::kSubscription,
                     .code = c.code,
                     .level = c.what == Grant::Kind::kKey ? 0 : c.level,
                     .goods = c.what == Grant::Kind::kKey ? c.title : IsoDate(c.expiry),
                     .delivery = Sale::Delivery::kByHand});
}

// Lines identical to code in the list; the scan's count when the list is
// the one it read. A list read again becomes the scan's (the one it
// replaces stays open until the caller has the answer).
int CountInList(Ovend& app, const CodeKind& kind, const std::string& code, CodeMatch* scan,
                uint64_t& place) {
  if (scan && scan->list && scan->positionsKnown && scan->matchedCode == code &&
      scan->list->Unchanged()) {
    place = scan->claimAt.empty() ? 0 : scan->claimAt.front();
    return static_cast<int>(scan->claimAt.size());
  }
  lintel::Platform& p = app.f.platform;
  if (!lintel::FileExists(p, kind.activeList)) return 0;
  auto list = std::make_unique<lintel::TextReader>(p, kind.activeList, loc::kClaim);
  const Cuts cuts = FindLines(*list, {code});
  place = cuts.lines.empty() ? 0 : cuts.lines.front().first;
  if (scan) {
    scan->claimedList = std::move(scan->list);
    scan->list = std::move(list);
    scan->matchedCode = code;
    scan->positionsKnown = true;
    scan->claimAt.clear();
    for (const auto& [at, length] : cuts.lines) scan->claimAt.push_back(at);
  }
  return cuts.taken[0];
}

}  // namespace

void RefreshScan(Ovend& app, const CodeKind& kind, CodeMatch& scan) {
  if (!scan.list || scan.list->Unchanged()) return;
  uint64_t place = 0;
  CountInList(app, kind, scan.matchedCode, &scan, place);
}

int CodeStillThere(Ovend& app, const CodeKind& kind, const std::string& code, CodeMatch* scan) {
  auto journalLock = JournalLock(app, kind);
  if (std::optional<Journal> j = LoadJournal(app, kind))
    for (const Entry& e : j->entries)
      if (e.type == Entry::Type::kClaim && e.claim.code == code) return 0;
  uint64_t place = 0;
  return CountInList(app, kind, code, scan, place);
}

std::string JournalOf(const CodeKind& kind) { return std::string(kind.activeList) + ".JNL"; }

std::vector<std::string> CommittedCodes(lintel::Platform& p, const SubscriptionConfig& config,
                                        const CodeKind& kind) {
  std::vector<std::string> codes;
  std::optional<Journal> j;
  try {
    Journal read;
    std::string why;
    j = ReadJournal(p, config, kind, read, why);
  } catch (const lintel::DoorError&) {
    return codes;
  }
  if (!j) return codes;
  // Every claim still in the journal: a rewrite may have taken its code
  // out of the list already, or not yet.
  for (const Entry& e : j->entries)
    if (e.type == Entry::Type::kClaim) codes.push_back(e.claim.code);
  return codes;
}

std::vector<std::string> CommittedCodes(Ovend& app, const CodeKind& kind) {
  return CommittedCodes(app.f.platform, app.config, kind);
}

bool CodeCommitted(lintel::Platform& p, const SubscriptionConfig& config, const CodeKind& kind,
                   std::string_view code) {
  const auto codes = CommittedCodes(p, config, kind);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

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

void Settle(Ovend& app, const CodeKind& kind, bool sweep, bool own);



void RunListStep(Ovend& app, const CodeKind& kind, ListStep& step) {
  lintel::Platform& p = app.f.platform;
  for (auto& r : step.replacements) {
    // Flushed: a work file must be on disk before a record names it.
    r.workName = r.work->Seal();
    // Kept from here on: once the journal is on disk it names the work file.
    r.work->Keep();
  }
  std::optional<Journal> j;
  {
  auto journalLock = JournalLock(app, kind);
  try {
    Journal fresh;
    fresh.host = JournalHost(p, kind);
    fresh.file = lintel::RecordFile::Open(p, fresh.host, JournalOf(kind), true, loc::kJournal,
                                          lintel::ResolvePath(p, kind.activeList, loc::kJournal));
    j = std::move(fresh);
  } catch (const lintel::DoorError&) {
    for (auto& r : step.replacements) r.work->Keep(false);
    throw;
  }
  Entry e{.type = Entry::Type::kStep, .step = step};
  // Flushed: the step must be on disk before any list is replaced.
  e.at = AppendRecord(*j->file, StepText(kStepHeader, step), step);
  j->entries.push_back(e);
  // Each flushed (the list's directory, a record, the import file's
  // directory): the step is marked done after them, and none may come back
  // undone once its record can go; an import file back would import twice.
  for (auto& r : step.replacements) r.work->Commit();
  for (const auto& r : step.records) ApplyRecord(app, r, loc::kJournal, true);
  for (const auto& f : step.removals) lintel::RemoveFileDurably(p, f, loc::kJournal);
  MarkDone(*j, j->entries.back());
  j->file.reset();
  }
  Settle(app, kind, false, true);
}

// TakeOverLists; `own` after this session's own record was finished, when
// a journal with nothing open is this session's to remove, not one left.
void Settle(Ovend& app, const CodeKind& kind, bool sweep, bool own) {
  lintel::Platform& p = app.f.platform;
  bool found = false, nothingOpen = false;
  std::vector<std::pair<uint64_t, std::string>> pending;
  {
    auto journalLock = JournalLock(app, kind);
    if (std::optional<Journal> j = LoadJournal(app, kind)) {
      found = true;
      // Every record finished (or none whole): its last session stopped
      // before it removed the journal.
      nothingOpen = std::all_of(j->entries.begin(), j->entries.end(), [](const Entry& e) { return e.done; });
      std::set<uint64_t> covered;
      for (Entry& e : j->entries) {
        if (e.type == Entry::Type::kRewrite) covered.insert(e.covers.begin(), e.covers.end());
        if (e.done) continue;
        switch (e.type) {
          case Entry::Type::kStep:
            LogFinished(app, StepSummary(e.step), RedoStep(app, kind, e.step));
            MarkDone(*j, e);
            break;
          case Entry::Type::kRewrite: {
            std::vector<std::string> did = RedoStep(app, kind, e.step);
            if (!did.empty()) LogFinished(app, "A REWRITE OF " + std::string(kind.activeList), did);
            MarkDone(*j, e);
            break;
          }
          case Entry::Type::kClaim:
            // A key's parts are made while the claim's lock is held; found
            // unmade, the session stopped between them.
            if (!e.claim.keyStep.replacements.empty()) {
              std::vector<std::string> did = RedoStep(app, kind, e.claim.keyStep);
              if (!did.empty()) LogFinished(app, ClaimSummary(kind, e.claim), did);
            }
            break;
        }
      }
      for (const Entry& e : j->entries)
        if (e.type == Entry::Type::kClaim && !covered.count(e.at)) pending.push_back({e.at, e.claim.code});
    }
  }
  if (found) {
    // The list only changes under its own lock, which is held: the rewrite
    // is prepared while other nodes claim.
    std::optional<PreparedRewrite> rewrite;
    if (!pending.empty()) rewrite = PrepareRewrite(app, kind, pending);
    auto journalLock = JournalLock(app, kind);
    std::optional<Journal> j = LoadJournal(app, kind);
    if (j && rewrite) CommitRewrite(app, *j, *rewrite);
    if (j) {
      bool owed = false;
      bool leftOver = true;  // nothing was owed: a journal its last session did not remove
      for (Entry& e : j->entries) {
        if (e.type != Entry::Type::kClaim || e.done) continue;
        leftOver = false;
        if (j->file->HeldElsewhere(e.at, e.length)) {
          owed = true;  // its session is granting it now
          continue;
        }
        if (!SaleRecorded(app, kind, e.claim)) {
          FinishGrant(app, kind, e.claim);
          LogFinished(app, ClaimSummary(kind, e.claim), {"GRANT LOGGED TO APPLY BY HAND"});
        } else {
          LogFinished(app, ClaimSummary(kind, e.claim), {});  // its sale says it was granted
        }
        MarkDone(*j, e);
      }
      // Claims made since the rewrite was prepared are still in the list.
      std::set<uint64_t> covered;
      for (const Entry& e : j->entries)
        if (e.type == Entry::Type::kRewrite) covered.insert(e.covers.begin(), e.covers.end());
      for (const Entry& e : j->entries)
        if (e.type == Entry::Type::kClaim && !covered.count(e.at)) owed = true;
      if (leftOver && nothingOpen && !own)
        LogFinished(app, "A JOURNAL LEFT BEHIND BESIDE " + std::string(kind.activeList), {});
      if (!owed) {
        // Not flushed: a journal that comes back after a power loss holds
        // only records already finished, and is removed again.
        lintel::RemoveHostFile(p, j->host, JournalOf(kind), loc::kJournal);
      }
    }
  }
  if (!sweep) return;
  // The key lists are only ever rewritten under this lock too, so their
  // work files left behind are as stale as the active list's.
  std::vector<std::string> lists{std::string(kind.activeList), JournalOf(kind),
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

void TakeOverLists(Ovend& app, const CodeKind& kind, bool sweep) { Settle(app, kind, sweep, false); }

ClaimTicket CommitClaim(Ovend& app, const CodeKind& kind, ClaimRecord record, CodeMatch* scan) {
  lintel::Platform& p = app.f.platform;
  ClaimTicket t;
  std::optional<lintel::ListLock> journalLock;
  std::optional<Journal> j;
  for (int rescans = 0;; ++rescans) {
    journalLock.emplace(p, JournalOf(kind), loc::kJournal);
    j = LoadJournal(app, kind);
    if (j) {
      for (const Entry& e : j->entries)
        if (e.type == Entry::Type::kClaim && e.claim.code == record.code) return t;  // claimed
    }
    // A list another node rewrote since the scan is read again with the
    // lock let go, so that the other nodes' claims go on meanwhile; under
    // the lock only when it keeps changing.
    if (rescans == kRescansWithoutTheLock || !scan || !scan->list || scan->list->Unchanged()) break;
    j.reset();
    journalLock.reset();
    RefreshScan(app, kind, *scan);
  }
  t.taken = CountInList(app, kind, record.code, scan, record.place);
  if (t.taken == 0) return t;  // the list no longer holds it
  // A lock file removed or replaced while this node waited keeps nobody
  // out: the claim is not made on it.
  journalLock->CheckHeld();
  // The used list takes the code at the list's next rewrite, under the
  // list's lock: a used list or a lock file that cannot be used stops the
  // claim now, while the code is still active.
  lintel::AppendFile(p, kind.usedList, loc::kUsedList);
  lintel::CreateIfMissing(p, std::string(kind.activeList) + ".LCK", loc::kClaim);
  // The list itself is rewritten after the answer: one that is a link is
  // refused now, while the code is still active.
  lintel::RefuseLinkAt(p, kind.activeList, loc::kActiveList);
  if (!j) {
    Journal fresh;
    fresh.host = JournalHost(p, kind);
    fresh.file = lintel::RecordFile::Open(p, fresh.host, JournalOf(kind), true, loc::kJournal,
                                          lintel::ResolvePath(p, kind.activeList, loc::kJournal));
    j = std::move(fresh);
  }
  for (auto& r : record.keyStep.replacements) {
    // Flushed: the key list's remainder must be on disk before a record names it.
    r.workName = r.work->Seal();
    r.work->Keep();
  }
  const std::string text = ClaimText(record);
  // A subscription's claim is flushed once the journal's lock is let go
  // (below); a key's now, before its key list is replaced.
  const bool key = !record.keyStep.replacements.empty();
  t.at = AppendRecord(*j->file, text, record.keyStep, key ? Flush::kNow : Flush::kByCaller);
  t.length = text.size();
  t.journal = std::move(j->file);
  t.journal->Hold(t.at, t.length);
  // A key is the caller's from here: the key list without it (renamed, the
  // directory flushed) and the record of who has it (flushed). The claim's
  // record makes both again after a stop; they are on disk before the claim
  // is marked done and its record may go, so the key never comes back.
  for (auto& r : record.keyStep.replacements) r.work->Commit();
  for (const auto& r : record.keyStep.records) ApplyRecord(app, r, loc::kKeysUsed, true);
  t.record = std::move(record);
  if (!key) {
    // The claim: from this flush on the code is gone and the grant owed,
    // whatever becomes of this session. It is made with the journal's lock
    // let go, so that the claims other nodes append meanwhile go to disk
    // with the same flush. Until it returns nothing is granted; a reader
    // that sees the record before it is on disk takes the code for gone,
    // and what another node makes durable on the strength of it (a
    // rewrite's record) is flushed in this journal after it, which takes
    // this record to disk too.
    journalLock.reset();
    t.journal->Sync();
  }
  return t;
}

void FinishClaim(Ovend& app, const CodeKind& kind, ClaimTicket& t) {
  if (!t.Committed()) return;
  lintel::ListLock lock(app.f.platform, kind.activeList, loc::kClaim);
  {
    auto journalLock = JournalLock(app, kind);
    t.journal->Append(std::string(kDone) + std::to_string(t.at) + std::string(kCrLf));
    t.journal->Release(t.at, t.length);
    t.journal.reset();
  }
  // The claim is done; what is left of the lists' work is the next lock
  // holder's when it cannot be made now.
  try {
    Settle(app, kind, false, true);
  } catch (const lintel::DoorError& e) {
    LogLine(app, "THE LISTS OF " + std::string(kind.activeList) + " ARE SETTLED LATER: " + e.what());
  }
}

void RewriteLists(Ovend& app, const CodeKind& kind) {
  lintel::ListLock lock(app.f.platform, kind.activeList, loc::kClaim);
  TakeOverLists(app, kind, false);
}

void CheckLists(Ovend& app, const CodeKind& kind) {
  // Without a journal no session left a step or a grant undone: one call,
  // and no lock. A session that stops after this leaves its journal to the
  // next one that looks.
  if (!app.f.platform.Files().Exists(JournalHost(app.f.platform, kind))) return;
  lintel::ListLock lock(app.f.platform, kind.activeList, loc::kJournal);
  TakeOverLists(app, kind);
}

void SweepLists(Ovend& app) {
  for (const CodeKind* kind : {&kCode10, &kCode25}) {
    try {
      lintel::ListLock lock(app.f.platform, kind->activeList, loc::kJournal);
      TakeOverLists(app, *kind);
    } catch (const lintel::DoorError& e) {
      LogLine(app, "THE LISTS OF " + std::string(kind->activeList) + " ARE SETTLED LATER: " + e.what());
    }
  }
}

}  // namespace ovend
