// Code-list import: the sysop's new codes (GENSID.10, GENSID.25) are added
// to the end of the active list of their price.
#include "app/ovend.h"

namespace ovend {
namespace {

// The active list is rewritten whole, under its lock, with its former lines
// and then the imported codes, every line ended (a last line without a line
// end would otherwise merge with the first new code). The new list and the
// removal of the import file are one journalled step, so an import is made
// once, whenever the door is stopped; a node that waited for the lock finds
// the import file gone and imports nothing twice. Lines of the import file
// that are not codes are left out and counted (blank lines are nothing).
struct Skipped {
  size_t count = 0;
  std::vector<size_t> firstLines;  // line numbers, the first few
};

void ImportKind(Ovend& app, const CodeKind& kind) {
  lintel::Platform& p = app.f.platform;
  lintel::ListLock lock(p, kind.activeList, loc::kImport);
  TakeOverLists(app, kind);
  if (!lintel::FileExists(p, kind.importFile)) return;  // another node imported it
  lintel::ReplacementFile list(p, kind.activeList, loc::kImport);
  if (lintel::FileExists(p, kind.activeList)) {
    lintel::TextReader old(p, kind.activeList, loc::kImport);
    while (auto line = old.Next()) list.WriteLine(*line);
  }
  lintel::TextReader incoming(p, kind.importFile, loc::kImport);
  size_t imported = 0, lineNumber = 0;
  Skipped skipped;
  constexpr size_t kLinesNamed = 10;
  while (auto line = incoming.Next()) {
    ++lineNumber;
    if (auto code = CodeOfLine(*line)) {
      list.WriteLine(*code);
      ++imported;
    } else if (!IsBlankLine(*line)) {
      if (skipped.count++ < kLinesNamed) skipped.firstLines.push_back(lineNumber);
    }
  }
  const std::string importName(kind.importFile);
  ListStep step{.what = "IMPORT OF " + std::to_string(imported) + " CODES FROM " + importName +
                        " INTO " + std::string(kind.activeList),
                .forWhom = app.f.session.userName};
  step.replacements.push_back({.list = std::string(kind.activeList), .work = &list});
  step.removals.push_back(importName);
  lock.CheckHeld();
  RunListStep(app, kind, step);

  if (skipped.count > 0) {
    std::string lines;
    for (size_t n : skipped.firstLines) lines += (lines.empty() ? "" : ", ") + std::to_string(n);
    if (skipped.count > skipped.firstLines.size()) lines += ", ...";
    LogLine(app, importName + ": " + std::to_string(skipped.count) +
                     " LINES THAT ARE NO SEVEN-DIGIT CODES WERE NOT IMPORTED (LINES " + lines +
                     ").");
    ShowLine(app, importName + ": IMPORTED " + std::to_string(imported) + " CODES, SKIPPED " +
                      std::to_string(skipped.count) + " LINES THAT ARE NOT CODES.");
    p.DelayUnits(2);
  }
}

}  // namespace

void ImportCodes(Ovend& app) {
  lintel::Platform& p = app.f.platform;
  const bool have10 = lintel::FileExists(p, kCode10.importFile);
  const bool have25 = lintel::FileExists(p, kCode25.importFile);
  if (!have10 && !have25) {
    ShowLine(app, "UNABLE TO LOCATE GENSID.10 AND GENSID.25. READ THE DOCS");
    return;
  }
  if (have10) ImportKind(app, kCode10);
  if (have25) ImportKind(app, kCode25);
}

}  // namespace ovend
