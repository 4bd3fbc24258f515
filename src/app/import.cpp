// Code-list import: the sysop's new codes (GENSID.10, GENSID.25) are added
// to the end of the active list of their price.
#include "app/ovend.h"

namespace ovend {

// --- Codes by number -------------------------------------------------------------

namespace {
constexpr uint32_t kCodeNumbers = 10000000;  // seven digits
}

CodeSet::CodeSet() : seen_(kCodeNumbers, false) {}

std::optional<uint32_t> CodeSet::NumberOf(std::string_view line) {
  const NumberView v = ReadNumberView(line);
  if (!v.hasDigits || v.negative || !v.fraction.empty() || v.whole.size() > 7) return std::nullopt;
  uint32_t n = 0;
  for (char c : v.whole) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

bool CodeSet::Has(uint32_t number) const { return number < kCodeNumbers && seen_[number]; }

bool CodeSet::Add(uint32_t number) {
  if (number >= kCodeNumbers || seen_[number]) return false;
  seen_[number] = true;
  ++size_;
  return true;
}

void CodeSet::AddLine(std::string_view line) {
  if (auto n = NumberOf(line)) Add(*n);
}

void CodeSet::AddFile(lintel::Platform& p, std::string_view file, int16_t location) {
  if (!lintel::FileExists(p, file)) return;
  lintel::TextReader reader(p, file, location);
  for (std::string_view line; reader.NextView(line);) AddLine(line);
}

std::string ImportCounts::Summary() const {
  std::string s = "IMPORTED " + std::to_string(imported) + " CODE" + (imported == 1 ? "" : "S");
  const size_t skipped = notCodes + alreadyActive + alreadyUsed + repeated;
  if (skipped == 0) return s + ".";
  s += ", SKIPPED " + std::to_string(skipped) + " LINE" + (skipped == 1 ? "" : "S") + ":";
  std::string parts;
  auto part = [&](size_t n, std::string_view what) {
    if (n == 0) return;
    parts += (parts.empty() ? " " : ", ") + std::to_string(n) + " " + std::string(what);
  };
  part(alreadyActive, "ALREADY ACTIVE");
  part(alreadyUsed, "ALREADY USED");
  part(repeated, "REPEATED IN THE FILE");
  part(notCodes, "NOT A CODE");
  return s + parts + ".";
}

namespace {

// The active list is rewritten whole, under its lock, with its former lines
// and then the imported codes, every line ended (a last line without a line
// end would otherwise merge with the first new code). The new list and the
// removal of the import file are one journalled step, so an import is made
// once, whenever the door is stopped; a node that waited for the lock finds
// the import file gone and imports nothing twice.
//
// A code that is active already, or used (redeemed once: it must never be
// redeemable again), is left out, and so is a second line of the same code
// in the import file; lines that are not codes are left out too (blank
// lines are nothing). Every line left out is counted by its reason.
ImportCounts ImportKind(Ovend& app, const CodeKind& kind) {
  lintel::Platform& p = app.f.platform;
  ImportCounts counts;
  lintel::ListLock lock(p, kind.activeList, loc::kImport);
  TakeOverLists(app, kind);
  if (!lintel::FileExists(p, kind.importFile)) return counts;  // another node imported it
  counts.found = true;
  lintel::ReplacementFile list(p, kind.activeList, loc::kImport);
  CodeSet active, used, incoming;
  if (lintel::FileExists(p, kind.activeList)) {
    lintel::TextReader old(p, kind.activeList, loc::kImport);
    for (std::string_view line; old.NextView(line);) {
      list.WriteLine(line);
      active.AddLine(line);
    }
  }
  used.AddFile(p, kind.usedList, loc::kImport);
  lintel::TextReader file(p, kind.importFile, loc::kImport);
  size_t lineNumber = 0;
  constexpr size_t kLinesNamed = 10;
  while (auto line = file.Next()) {
    ++lineNumber;
    const auto code = CodeOfLine(*line);
    if (!code) {
      if (!IsBlankLine(*line) && counts.notCodes++ < kLinesNamed)
        counts.notCodeLines.push_back(lineNumber);
      continue;
    }
    const uint32_t number = *CodeSet::NumberOf(*code);
    if (used.Has(number)) {
      ++counts.alreadyUsed;
    } else if (active.Has(number)) {
      ++counts.alreadyActive;
    } else if (!incoming.Add(number)) {
      ++counts.repeated;
    } else {
      list.WriteLine(*code);
      ++counts.imported;
    }
  }
  const std::string importName(kind.importFile);
  ListStep step{.what = "IMPORT OF " + std::to_string(counts.imported) + " CODES FROM " +
                        importName + " INTO " + std::string(kind.activeList),
                .forWhom = app.f.session.userName};
  step.replacements.push_back({.list = std::string(kind.activeList), .work = &list});
  step.removals.push_back(importName);
  lock.CheckHeld();
  RunListStep(app, kind, step);

  LogLine(app, importName + ": " + counts.Summary());
  if (counts.notCodes > 0) {
    std::string lines;
    for (size_t n : counts.notCodeLines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
    if (counts.notCodes > counts.notCodeLines.size()) lines += ", ...";
    LogLine(app, importName + ": " + std::to_string(counts.notCodes) +
                     " LINES THAT ARE NO SEVEN-DIGIT CODES WERE NOT IMPORTED (LINES " + lines +
                     ").");
  }
  return counts;
}

}  // namespace

ImportResult ImportAll(Ovend& app) {
  lintel::Platform& p = app.f.platform;
  ImportResult r;
  r.anyFile = lintel::FileExists(p, kCode10.importFile) || lintel::FileExists(p, kCode25.importFile);
  if (!r.anyFile) return r;
  if (lintel::FileExists(p, kCode10.importFile)) r.of10 = ImportKind(app, kCode10);
  if (lintel::FileExists(p, kCode25.importFile)) r.of25 = ImportKind(app, kCode25);
  return r;
}

void ImportCodes(Ovend& app) {
  const ImportResult r = ImportAll(app);
  if (!r.anyFile) {
    ShowLine(app, "UNABLE TO LOCATE GENSID.10 AND GENSID.25. READ THE DOCS");
  } else {
    for (const auto& [kind, counts] : {std::pair{&kCode10, &r.of10}, std::pair{&kCode25, &r.of25}})
      if (counts->found) ShowLine(app, std::string(kind->importFile) + ": " + counts->Summary());
  }
  // The message stays until the sysop has read it.
  lintel::ContinuePrompt(app.f);
}

}  // namespace ovend
