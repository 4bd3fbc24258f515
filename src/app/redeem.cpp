// Code redemption: the caller types a code, the door finds it in the active
// list of its price, fulfilment hands over the goods, and the code is
// retired, the bonus minutes credited and the bulletin told.
//
// Several nodes share the lists. The list is only scanned while the caller
// decides; the code is claimed (taken out of the list under the list's lock)
// once the caller has chosen and before anything is granted, so of two
// nodes redeeming the same code exactly one gets it.
#include <algorithm>
#include <cstring>

#include "app/ovend.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

constexpr std::string_view kNoList = "UNABLE TO LOCATE CODE LIST!!!PLEASE ALERT YOUR SYSOP!!!";

// What the scan keeps of the lines that matched, so that the claim can find
// those identical to the last one without reading the list again; beyond
// this the claim reads the list itself.
constexpr size_t kMaxKeptMatchBytes = 65536;

}  // namespace

// A matching line holds the significant digits of the typed number, so the
// list is searched for them in large pieces and the number rule runs only on
// the lines around a hit. A number without significant digits before the
// point (zero, or a fraction alone) is compared line by line.
//
// A line identical to a code a committed claim took is gone, though the
// list still holds it until its rewrite.
CodeMatch FindCode(Ovend& app, const CodeKind& kind, std::string_view enteredCode) {
  CodeMatch match;
  const NumberView wanted = ReadNumberView(enteredCode);
  if (!wanted.hasDigits) return match;
  const std::vector<std::string> claimed = CommittedCodes(app, kind);
  auto gone = [&](std::string_view line) {
    return std::find(claimed.begin(), claimed.end(), line) != claimed.end();
  };
  match.list = std::make_unique<lintel::TextReader>(app.f.platform, kind.activeList,
                                                    loc::kActiveList);
  lintel::TextReader& list = *match.list;
  if (wanted.whole.empty()) {
    for (std::string_view line; list.NextView(line);) {
      if (ReadNumberView(line) == wanted && !gone(line)) {
        match.found = true;
        match.matchedCode = line;
      }
    }
    return match;
  }

  struct Kept {
    uint64_t offset;
    std::string line;
  };
  std::vector<Kept> kept;
  size_t keptBytes = 0;
  bool crLfOnly = true;
  char before = 0;
  const std::string_view digits = wanted.whole;
  for (std::string_view block = list.NextBlock(); !block.empty(); block = list.NextBlock()) {
    crLfOnly = crLfOnly && lintel::OnlyCrLfLineEnds(block, before);
    before = block.back();
    const char* data = block.data();
    size_t from = 0;
    while (from < block.size()) {
      size_t start = block.find(digits, from);
      if (start == std::string_view::npos) break;
      size_t end = start + digits.size();
      while (start > 0 && !IsLineEnd(data[start - 1])) --start;  // a piece starts a line
      while (end < block.size() && !IsLineEnd(data[end])) ++end;
      const std::string_view line(data + start, end - start);
      if (ReadNumberView(line) == wanted && !gone(line)) {
        match.found = true;
        match.matchedCode = line;
        keptBytes += line.size();
        if (keptBytes <= kMaxKeptMatchBytes) kept.push_back({list.BlockOffset() + start, match.matchedCode});
      }
      from = end;
    }
  }
  if (match.found && crLfOnly && keptBytes <= kMaxKeptMatchBytes) {
    match.positionsKnown = true;
    match.endsWithLineEnd = IsLineEnd(before);
    for (const Kept& k : kept)
      if (k.line == match.matchedCode) match.claimAt.push_back(k.offset);
  }
  return match;
}

void RedeemCode(Ovend& app, const CodeKind& kind) {
  lintel::Frame& f = app.f;
  lintel::Platform& p = f.platform;
  lintel::ClearScreen(f);
  if (!MayTryACode(app)) return;
  const lintel::FieldAnswer answer =
      lintel::InputField(f, {.maxLength = 7,
                             .timeoutSeconds = 240,
                             .echoFg = 12,
                             .echoBg = 0,
                             .autoAccept = true,
                             .prompt = std::string(kind.codePrompt),
                             .promptFg = 13,
                             .promptBg = 0,
                             .echoOn = true});
  // A field that timed out is the code "-1", which is logged as typed.
  const std::string enteredCode = answer.Text();
  app.codeClosedMs = p.ElapsedMs();
  lintel::PurgeInput(f, lintel::PendingInput::kBoth);

  if (!lintel::FileExists(p, kind.activeList)) {
    ShowLine(app, kNoList);
    p.DelayUnits(2);
    return;
  }
  if (lintel::FileSize(p, kind.activeList, loc::kActiveList) == 0) NoCodesExit(app);

  CodeMatch match = FindCode(app, kind, enteredCode);
  FulfilResult result = FulfilResult::kCodeGone;
  if (match.found) {
    // The bonus must fit the session's minutes before anything is claimed.
    const int64_t bonus = RoundedInRange(app.config.*kind.bonus, -32768, 32767);
    const int64_t newAdjust = f.session.doorTimeAdjust - bonus;
    if (newAdjust < -32768 || newAdjust > 32767)
      throw lintel::DoorError(lintel::err::kOverflow, loc::kNumber, "bonus minutes out of range");
    result = Fulfil(app, kind, match);
  }
  if (result == FulfilResult::kKeepCode) return;
  if (result == FulfilResult::kCodeGone) {
    LogLine(app, f.session.userName + " ENTERED AN INVALID CODE" + std::string(kind.invalidMarks) +
                     " #" + enteredCode);
    ShowLine(app, "INVALID CODE!!");
    p.DelayUnits(2);
    NoteInvalidCode(app);
    return;
  }

  // The code is retired (the grant has credited the bonus minutes): the
  // bulletin line.
  lintel::DateTime now = p.Now();
  lintel::AppendLine(p, app.bulletinFile,
                     lintel::textfile::Printable(f.session.userName) + " ENTERED A VALID $" + std::to_string(kind.value) +
                         ".00 SID ON " + lintel::DateText(now) + " AT " + lintel::TimeOfDayText(now),
                     loc::kBulletin);
}

}  // namespace ovend
