// The ledger OVEND.SUB: what the door granted, one line a subscriber, so a
// second code extends the first even under a BBS that hands the door the
// same expiry date every time and reads nothing back.
#include <chrono>

#include "app/ovend.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

bool AllDigits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view TrimBlanks(std::string_view t) {
  return lintel::textfile::TrimView(t, lintel::textfile::kBlanksAndTabs);
}

std::optional<CivilDate> ParseIsoDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  if (!AllDigits(t.substr(0, 4)) || !AllDigits(t.substr(5, 2)) || !AllDigits(t.substr(8, 2)))
    return std::nullopt;
  const CivilDate d{static_cast<int>(lintel::textfile::WholeValue(t.substr(0, 4))),
                    static_cast<int>(lintel::textfile::WholeValue(t.substr(5, 2))),
                    static_cast<int>(lintel::textfile::WholeValue(t.substr(8, 2)))};
  const std::chrono::year_month_day ymd{std::chrono::year(d.year),
                                        std::chrono::month(static_cast<unsigned>(d.month)),
                                        std::chrono::day(static_cast<unsigned>(d.day))};
  if (!ymd.ok()) return std::nullopt;
  return d;
}

// yyyy-mm-dd hh:mm:ss
bool IsStamp(std::string_view t) {
  if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':') return false;
  return ParseIsoDate(t.substr(0, 10)) && AllDigits(t.substr(11, 2)) &&
         AllDigits(t.substr(14, 2)) && AllDigits(t.substr(17, 2));
}

bool SameName(std::string_view a, std::string_view b) {
  return lintel::textfile::EqualsNoCase(TrimBlanks(a), TrimBlanks(b));
}

}  // namespace

std::string IsoDate(const CivilDate& d) {
  auto pad = [](int v, size_t width) {
    std::string t = std::to_string(v);
    return std::string(t.size() < width ? width - t.size() : 0, '0') + t;
  };
  return pad(d.year, 4) + "-" + pad(d.month, 2) + "-" + pad(d.day, 2);
}

std::optional<LedgerEntry> ParseLedgerLine(std::string_view line) {
  const size_t first = line.find(',');
  if (first == std::string_view::npos) return std::nullopt;
  size_t cut[3];
  size_t end = line.size();
  for (int i = 2; i >= 0; --i) {
    size_t c = end == 0 ? std::string_view::npos : line.rfind(',', end - 1);
    if (c == std::string_view::npos || c <= first) return std::nullopt;
    cut[i] = c;
    end = c;
  }
  const std::string_view record = TrimBlanks(line.substr(0, first));
  const std::string_view name = TrimBlanks(line.substr(first + 1, cut[0] - first - 1));
  const std::string_view expiry = TrimBlanks(line.substr(cut[0] + 1, cut[1] - cut[0] - 1));
  const std::string_view level = TrimBlanks(line.substr(cut[1] + 1, cut[2] - cut[1] - 1));
  const std::string_view stamp = TrimBlanks(line.substr(cut[2] + 1));
  if (!AllDigits(record) || record.size() > 9 || name.empty()) return std::nullopt;
  std::string_view levelDigits = level.starts_with('-') ? level.substr(1) : level;
  if (!AllDigits(levelDigits) || levelDigits.size() > 9) return std::nullopt;
  auto date = ParseIsoDate(expiry);
  if (!date || !IsStamp(stamp)) return std::nullopt;
  LedgerEntry e;
  e.userRecord = lintel::textfile::WholeValue(record);
  e.name = std::string(name);
  e.expiry = *date;
  e.level = static_cast<int32_t>(lintel::textfile::WholeValue(level));
  e.lastChange = std::string(stamp);
  return e;
}

std::string LedgerLine(const LedgerEntry& e) {
  return std::to_string(e.userRecord) + "," +
         lintel::textfile::Printable(TrimBlanks(e.name)) + "," +
         IsoDate(e.expiry) + "," + std::to_string(e.level) + "," + e.lastChange;
}

bool IsCallersEntry(const LedgerEntry& e, int64_t userRecord, std::string_view name) {
  // The ledger holds the name as it was written there: printable.
  return e.userRecord == userRecord && SameName(e.name, lintel::textfile::Printable(name));
}

Ledger ReadLedger(lintel::Platform& p) {
  Ledger read;
  if (lintel::FileMissing(p, kLedgerName, lintel::Lookup::kAsWritten)) return read;
  lintel::TextReader ledger(p, kLedgerName, loc::kLedger);
  while (auto line = ledger.Next()) {
    if (auto e = ParseLedgerLine(*line))
      read.entries.push_back(std::move(*e));
    else if (!line->empty())
      ++read.others;
  }
  return read;
}

std::optional<LedgerEntry> FindLedgerEntry(lintel::Platform& p, int64_t userRecord,
                                           std::string_view name) {
  std::optional<LedgerEntry> found;
  for (LedgerEntry& e : ReadLedger(p).entries) {
    // Of two lines for one caller (an edit by hand), the later date counts.
    if (IsCallersEntry(e, userRecord, name) && (!found || found->expiry < e.expiry))
      found = std::move(e);
  }
  return found;
}

void SaveLedgerEntry(lintel::Platform& p, const LedgerEntry& entry) {
  lintel::ListLock lock(p, kLedgerName, loc::kLedger);
  // The ledger is only rewritten under this lock: a work file beside it is
  // one a stopped session left.
  lintel::RemoveStaleWorkFiles(p, kLedgerName, loc::kLedger);
  lintel::ReplacementFile rest(p, kLedgerName, loc::kLedger);
  bool written = false;
  if (!lintel::FileMissing(p, kLedgerName, lintel::Lookup::kAsWritten)) {
    lintel::TextReader ledger(p, kLedgerName, loc::kLedger);
    while (auto line = ledger.Next()) {
      auto e = ParseLedgerLine(*line);
      if (e && IsCallersEntry(*e, entry.userRecord, entry.name)) {
        // The caller's line where it stood; a second one is dropped.
        if (!written) rest.WriteLine(LedgerLine(entry));
        written = true;
      } else if (!line->empty()) {
        rest.WriteLine(*line);
      }
    }
  }
  if (!written) rest.WriteLine(LedgerLine(entry));
  // Flushed (the work file, then the directory): the claim is marked done
  // after the ledger, so a line lost with the power would be lost for good.
  rest.Commit();
}

}  // namespace ovend
