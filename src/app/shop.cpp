// The sysop's shop at the shell: new codes made from the system's random
// source (--generate), the import of menu entry I (--import), and what was
// sold and what is left (--report). They work on the door in the working
// directory, under the same locks as the sessions on every node.
#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

#include "app/sales.h"
#include "app/sysop_commands.h"
#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

constexpr uint32_t kCodeNumbers = 10000000;
// At most half of all seven-digit numbers are ever codes: beyond that a
// caller's guess would win too often.
constexpr size_t kMostCodesInUse = kCodeNumbers / 2;

const CodeKind* const kKinds[] = {&kCode10, &kCode25};

// The door as a sysop's command sees it: the configuration's items, and a
// context for the steps a session makes on the lists. Its lines in
// OVEND.LOG are marked as the shell's.
class ShellDoor {
 public:
  explicit ShellDoor(lintel::Platform& p) : frame_(p), app_(frame_) {}

  // Reads the configuration (the frame's lines, then the door's items) and
  // opens the log when `withLog`; false, with the reason on err, when it
  // cannot.
  bool Open(const std::string& configPath, bool withLog, CommandOutput& err) {
    lintel::Platform& p = frame_.platform;
    try {
      lintel::TextReader reader(p, configPath, loc::kConfig);
      std::string first;
      for (int i = 0; i < 4; ++i) {
        auto line = reader.Next();
        if (!line)
          throw lintel::DoorError(lintel::err::kInputPastEnd, loc::kConfig,
                                  "ends before the drop-file path, BBS name and sysop's name",
                                  configPath);
        if (i == 0) first = *line;
      }
      if (lintel::PortInConfiguration(
              lintel::SelectDropFileKind(lintel::DropFilePathOfLine(p, first))) &&
          reader.Next())
        reader.Next();
      app_.config = ReadSubscriptionConfig(reader);
      frame_.session.userName = "SYSOP AT THE SHELL";
      app_.logPrefix = "[SHELL] ";
      if (withLog) OpenLog(app_);
    } catch (const lintel::DoorError& e) {
      err << "ovend: " << configPath << ": " << e.what() << "\n";
      if (!lintel::FileExists(p, configPath))
        err << "ovend: `ovend --check " << configPath << "` looks at a configuration file.\n";
      return false;
    }
    return true;
  }

  Ovend& App() { return app_; }
  lintel::Platform& Platform() { return frame_.platform; }

 private:
  lintel::Frame frame_;
  Ovend app_;
};

int Failed(CommandOutput& err, const lintel::DoorError& e) {
  err << "ovend: " << e.what() << "\n";
  return 1;
}

std::string SevenDigits(uint32_t n) {
  std::string s = std::to_string(n);
  return std::string(7 - s.size(), '0') + s;
}

// A uniform number below kCodeNumbers from the random source (numbers of
// the source past the last whole multiple are drawn again).
std::optional<uint32_t> RandomCode(lintel::Platform& p) {
  constexpr uint32_t kLimit = (UINT32_MAX / kCodeNumbers) * kCodeNumbers;
  for (int tries = 0; tries < 64; ++tries) {
    unsigned char b[4];
    if (!p.RandomBytes(b, sizeof b)) return std::nullopt;
    const uint32_t r = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    if (r < kLimit) return r % kCodeNumbers;
  }
  return std::nullopt;
}

std::string PriceText(int value) { return "$" + std::to_string(value) + ".00"; }

}  // namespace

int GenerateCodes(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                  CommandOutput& err) {
  ShellDoor door(platform);
  if (!door.Open(command.argument, true, err)) return 1;
  Ovend& app = door.App();
  lintel::Platform& p = door.Platform();
  const CodeKind& kind = command.value == 10 ? kCode10 : kCode25;
  const auto count = static_cast<size_t>(command.count);
  try {
    // Both prices' lists are locked ($10.00 first, as everywhere), their
    // unfinished steps finished, and then every code either price knows is
    // read: active, used and waiting to be imported.
    lintel::ListLock lock10(p, kCode10.activeList, loc::kImport);
    TakeOverLists(app, kCode10);
    lintel::ListLock lock25(p, kCode25.activeList, loc::kImport);
    TakeOverLists(app, kCode25);
    CodeSet taken;
    for (const CodeKind* k : kKinds)
      for (std::string_view file : {k->activeList, k->usedList, k->importFile})
        taken.AddFile(p, file, loc::kImport);
    if (taken.Size() + count > kMostCodesInUse) {
      err << "ovend: " << taken.Size() << " codes are in use already; " << count
          << " more would make more than half of all seven-digit numbers codes, and guesses "
             "would win too often\n";
      return 1;
    }
    std::string lines;
    std::vector<std::string> codes;
    codes.reserve(count);
    while (codes.size() < count) {
      const std::optional<uint32_t> n = RandomCode(p);
      if (!n) {
        err << "ovend: the system's random source gives no numbers\n";
        return 1;
      }
      if (!taken.Add(*n)) continue;  // in use, or made a moment ago
      codes.push_back(SevenDigits(*n));
    }
    const std::string what = std::to_string(count) + " NEW " + PriceText(kind.value) + " CODE" +
                             (count == 1 ? "" : "S");
    if (command.toStdout) {
      for (const std::string& c : codes) out << c << '\n';
      LogLine(app, "GENERATED " + what + ", SHOWN ON STANDARD OUTPUT.");
      return 0;
    }
    for (size_t i = 0; i < codes.size(); ++i) lines += (i ? "\r\n" : "") + codes[i];
    {
      lintel::AppendFile gensid(p, kind.importFile, loc::kImport);
      gensid.WriteLine(lines);
      gensid.Sync();
    }
    LogLine(app, "GENERATED " + what + " INTO " + std::string(kind.importFile) + ".");
    out << kind.importFile << ": " << count << " new " << PriceText(kind.value) << " code"
        << (count == 1 ? "" : "s") << " appended; import them with `ovend --import "
        << command.argument << "` or the sysop's menu entry I.\n";
  } catch (const lintel::DoorError& e) {
    return Failed(err, e);
  }
  return 0;
}

int ImportFromShell(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                    CommandOutput& err) {
  ShellDoor door(platform);
  if (!door.Open(command.argument, true, err)) return 1;
  Ovend& app = door.App();
  try {
    LogLine(app, "CHOSE TO IMPORT NEW SIDS.");
    const ImportResult r = ImportAll(app);
    if (!r.anyFile) {
      out << "UNABLE TO LOCATE GENSID.10 AND GENSID.25: nothing to import.\n";
      LogLine(app, "NO GENSID.10 OR GENSID.25 TO IMPORT.");
      return 0;
    }
    for (const auto& [kind, counts] : {std::pair{&kCode10, &r.of10}, std::pair{&kCode25, &r.of25}}) {
      if (!counts->found) continue;
      out << kind->importFile << ": " << counts->Summary() << "\n";
      if (!counts->notCodeLines.empty()) {
        out << "  lines that are no seven-digit code:";
        for (size_t n : counts->notCodeLines) out << " " << n;
        if (counts->notCodes > counts->notCodeLines.size()) out << " ...";
        out << "\n";
      }
    }
  } catch (const lintel::DoorError& e) {
    return Failed(err, e);
  }
  return 0;
}

// --- The report ----------------------------------------------------------------

namespace {

using Row = std::vector<std::string>;
struct Table {
  std::string title;
  Row head;
  std::vector<Row> rows = {};
};

std::string CsvField(const std::string& f) {
  if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
  std::string q = "\"";
  for (char c : f) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void PrintTable(CommandOutput& out, const Table& t, bool csv) {
  if (csv) {
    out << CsvField(t.title) << "\n";
    for (const Row* r : {&t.head}) {
      for (size_t i = 0; i < r->size(); ++i) out << (i ? "," : "") << CsvField((*r)[i]);
      out << "\n";
    }
    for (const Row& r : t.rows) {
      for (size_t i = 0; i < r.size(); ++i) out << (i ? "," : "") << CsvField(r[i]);
      out << "\n";
    }
    out << "\n";
    return;
  }
  out << t.title << "\n";
  std::vector<size_t> width(t.head.size(), 0);
  auto measure = [&](const Row& r) {
    for (size_t i = 0; i < r.size() && i < width.size(); ++i) width[i] = std::max(width[i], r[i].size());
  };
  measure(t.head);
  for (const Row& r : t.rows) measure(r);
  auto print = [&](const Row& r) {
    std::string line = " ";
    for (size_t i = 0; i < r.size() && i < width.size(); ++i)
      line += " " + r[i] + std::string(width[i] - r[i].size() + (i + 1 < r.size() ? 1 : 0), ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  };
  print(t.head);
  if (t.rows.empty()) out << "  (none)\n";
  for (const Row& r : t.rows) print(r);
  out << "\n";
}

std::string Money(int64_t dollars) { return std::to_string(dollars) + ".00"; }

std::chrono::sys_days Days(const CivilDate& d) {
  return std::chrono::year{d.year} / std::chrono::month{static_cast<unsigned>(d.month)} /
         std::chrono::day{static_cast<unsigned>(d.day)};
}

std::optional<CivilDate> IsoDateOf(std::string_view t) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
    return v;
  };
  const CivilDate d{num(0, 4), num(5, 2), num(8, 2)};
  const std::chrono::year_month_day ymd{std::chrono::year{d.year},
                                        std::chrono::month{static_cast<unsigned>(d.month)},
                                        std::chrono::day{static_cast<unsigned>(d.day)}};
  if (!ymd.ok()) return std::nullopt;
  return d;
}

// A line of a key list that would be handed out as a key.
bool IsKeyLine(std::string_view line) {
  return !IsBlankLine(line) &&
         std::none_of(line.begin(), line.end(), [](char c) { return IsControl(c, false); });
}

size_t CountLines(lintel::Platform& p, std::string_view file, bool (*counts)(std::string_view)) {
  if (!lintel::FileExists(p, file)) return 0;
  lintel::TextReader reader(p, file, loc::kActiveList);
  size_t n = 0;
  for (std::string_view line; reader.NextView(line);)
    if (counts(line)) ++n;
  return n;
}

}  // namespace

int SalesReport(lintel::Platform& platform, const SysopCommand& command, CommandOutput& out,
                CommandOutput& err) {
  ShellDoor door(platform);
  if (!door.Open(command.argument, false, err)) return 1;
  lintel::Platform& p = door.Platform();
  const SubscriptionConfig& config = door.App().config;
  const lintel::DateTime now = p.Now();
  const CivilDate today{now.year, now.month, now.day};
  try {
    // Sales by month and price.
    std::vector<Sale> sales;
    size_t otherLines = 0;
    if (lintel::FileExists(p, kSalesName)) {
      lintel::TextReader reader(p, kSalesName, loc::kLedger);
      while (auto line = reader.Next()) {
        if (IsBlankLine(*line)) continue;
        if (auto s = ParseSaleLine(*line)) {
          sales.push_back(std::move(*s));
        } else {
          ++otherLines;
        }
      }
    }
    std::map<std::pair<std::string, int>, std::pair<int64_t, int64_t>> byMonth;  // sales, keys
    for (const Sale& s : sales) {
      auto& [count, keys] = byMonth[{s.time.substr(0, 7), s.price}];
      ++count;
      if (s.what == Sale::What::kKey) ++keys;
    }
    Table months{.title = "Sales by month and price", .head = {"month", "price", "sales", "of them keys", "revenue"}};
    int64_t totalSales = 0, totalRevenue = 0;
    for (const auto& [key, v] : byMonth) {
      months.rows.push_back({key.first, Money(key.second), std::to_string(v.first),
                             std::to_string(v.second), Money(v.first * key.second)});
      totalSales += v.first;
      totalRevenue += v.first * key.second;
    }
    if (!byMonth.empty())
      months.rows.push_back({"total", "", std::to_string(totalSales), "", Money(totalRevenue)});

    // Subscribers: the latest expiry the ledger or a sale knows for each
    // caller (record and name).
    struct Subscriber {
      int64_t record = 0;
      std::string name;
      int32_t level = 0;
      CivilDate expiry;
    };
    std::map<std::pair<int64_t, std::string>, Subscriber> subscribers;
    auto know = [&](int64_t record, const std::string& name, int32_t level, const CivilDate& expiry) {
      const std::string key = lintel::textfile::Upper(lintel::textfile::Trim(name));
      auto [it, fresh] = subscribers.try_emplace({record, key}, Subscriber{record, name, level, expiry});
      if (!fresh && it->second.expiry < expiry) it->second = Subscriber{record, name, level, expiry};
    };
    for (const LedgerEntry& e : ReadLedger(p).entries) know(e.userRecord, e.name, e.level, e.expiry);
    for (const Sale& s : sales)
      if (s.what == Sale::What::kSubscription)
        if (auto d = IsoDateOf(s.goods)) know(s.userRecord, s.name, s.level, *d);
    Table active{.title = "Subscribers active on " + IsoDate(today), .head = {"record", "name", "level", "expires"}};
    Table ending{.title = "Subscriptions ending within 30 days", .head = {"record", "name", "level", "expires", "days left"}};
    std::vector<Subscriber> current;
    for (const auto& [key, s] : subscribers)
      if (!(s.expiry < today)) current.push_back(s);
    std::sort(current.begin(), current.end(), [](const Subscriber& a, const Subscriber& b) {
      return std::tie(a.expiry, a.record, a.name) < std::tie(b.expiry, b.record, b.name);
    });
    for (const Subscriber& s : current) {
      const Row row{std::to_string(s.record), s.name, std::to_string(s.level), IsoDate(s.expiry)};
      active.rows.push_back(row);
      const auto left = (Days(s.expiry) - Days(today)).count();
      if (left <= 30) {
        Row r = row;
        r.push_back(std::to_string(left));
        ending.rows.push_back(r);
      }
    }

    // What is left to sell.
    Table codes{.title = "Codes left", .head = {"price", "active", "waiting to import"}};
    for (const CodeKind* k : kKinds) {
      auto isCode = [](std::string_view l) { return CodeOfLine(l).has_value(); };
      codes.rows.push_back({Money(k->value), std::to_string(CountLines(p, k->activeList, isCode)),
                            std::to_string(CountLines(p, k->importFile, isCode))});
    }
    Table keys{.title = "Keys left", .head = {"title", "key list", "keys"}};
    for (const SoftwareTitle& t : config.softwareTitles)
      keys.rows.push_back({t.title, t.listBase + ".LST", std::to_string(CountLines(p, t.listBase + ".LST", IsKeyLine))});

    for (const Table* t : {&months, &active, &ending, &codes, &keys}) PrintTable(out, *t, command.csv);
    if (otherLines > 0)
      err << "ovend: " << kSalesName << ": " << otherLines
          << (otherLines == 1 ? " line is" : " lines are") << " no sale and not counted\n";
  } catch (const lintel::DoorError& e) {
    return Failed(err, e);
  }
  return 0;
}

}  // namespace ovend
