// Code-list import: the sysop's new codes (GENSID.10, GENSID.25) are added
// to the end of the active list of their price.
#include "app/ovend.h"

namespace ovend {
namespace {

// The active list is rewritten whole, under its lock, with its former lines
// and then the imported ones, every line ended (a last line without a line
// end would otherwise merge with the first new code). The import file goes
// only once the new list is in place, and before the lock is let go: a
// node that waited for the lock finds it gone and imports nothing twice.
void ImportKind(Ovend& app, const CodeKind& kind) {
  lintel::Platform& p = app.f.platform;
  lintel::ListLock lock(p, kind.activeList, loc::kImport);
  if (!lintel::FileExists(p, kind.importFile)) return;  // another node imported it
  lintel::ReplacementFile list(p, kind.activeList, loc::kImport);
  if (lintel::FileExists(p, kind.activeList)) {
    lintel::TextReader old(p, kind.activeList, loc::kImport);
    while (auto line = old.Next()) list.WriteLine(*line);
  }
  lintel::TextReader incoming(p, kind.importFile, loc::kImport);
  while (auto line = incoming.Next()) list.WriteLine(*line);
  list.Commit();
  lintel::RemoveFile(p, kind.importFile, loc::kImport);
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
