// Code redemption: the caller types a code, the door finds it in the active
// list of its price, fulfilment hands over the goods, and the code is
// retired, the bonus minutes credited and the bulletin told.
//
// Several nodes share the lists. The list is only scanned while the caller
// decides; the code is claimed (taken out of the list under the list's lock)
// once the caller has chosen and before anything is granted, so of two
// nodes redeeming the same code exactly one gets it.
#include "app/ovend.h"

namespace ovend {
namespace {

constexpr std::string_view kNoList = "UNABLE TO LOCATE CODE LIST!!!PLEASE ALERT YOUR SYSOP!!!";

}  // namespace

CodeMatch FindCode(Ovend& app, const CodeKind& kind, std::string_view enteredCode) {
  CodeMatch match;
  const NumberView wanted = ReadNumberView(enteredCode);
  if (!wanted.hasDigits) return match;
  lintel::TextReader list(app.f.platform, kind.activeList, loc::kActiveList);
  while (auto line = list.Next()) {
    if (ReadNumberView(*line) == wanted) {
      match.found = true;
      match.matchedCode = std::move(*line);
    }
  }
  return match;
}

void RedeemCode(Ovend& app, const CodeKind& kind) {
  lintel::Frame& f = app.f;
  lintel::Platform& p = f.platform;
  int16_t bg = 0;
  lintel::ClearScreen(f, bg);
  lintel::InputField(f, {.maxLength = 7,
                         .timeoutSeconds = 240,
                         .echoFg = 12,
                         .echoBg = 0,
                         .autoAccept = 1,
                         .prompt = std::string(kind.codePrompt),
                         .promptFg = 13,
                         .promptBg = 0,
                         .echoOn = 1});
  const std::string enteredCode = f.fieldResult;
  lintel::PurgeInput(f, 0);

  if (!lintel::FileExists(p, kind.activeList)) {
    ShowLine(app, kNoList);
    p.DelayUnits(2);
    return;
  }
  if (lintel::FileSize(p, kind.activeList, loc::kActiveList) == 0) NoCodesExit(app);

  const CodeMatch match = FindCode(app, kind, enteredCode);
  FulfilResult result = FulfilResult::kCodeGone;
  int64_t newAdjust = 0;
  if (match.found) {
    // The bonus must fit the session's minutes before anything is claimed.
    const int64_t bonus = RoundedInRange(app.config.*kind.bonus, -32768, 32767);
    newAdjust = f.session.doorTimeAdjust - bonus;
    if (newAdjust < -32768 || newAdjust > 32767)
      throw lintel::DoorError(lintel::err::kOverflow, loc::kNumber, "bonus minutes out of range");
    result = Fulfil(app, kind, match.matchedCode);
  }
  if (result == FulfilResult::kKeepCode) return;
  if (result == FulfilResult::kCodeGone) {
    LogLine(app, f.session.userName + " ENTERED AN INVALID CODE" + std::string(kind.invalidMarks) +
                     " #" + enteredCode);
    ShowLine(app, "INVALID CODE!!");
    p.DelayUnits(2);
    return;
  }

  // The code is retired: the bonus minutes and the bulletin line.
  f.session.doorTimeAdjust = static_cast<int16_t>(newAdjust);
  lintel::DateTime now = p.Now();
  lintel::AppendLine(p, app.bulletinFile,
                     f.session.userName + " ENTERED A VALID $" + std::to_string(kind.value) +
                         ".00 SID ON " + lintel::DateText(now) + " AT " + lintel::TimeOfDayText(now),
                     loc::kBulletin);
}

}  // namespace ovend
