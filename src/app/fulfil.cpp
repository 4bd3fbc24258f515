// Fulfilment: what the caller gets for a code found in the active list, a
// subscription (level and expiry date) or, for a $10.00 code, a software
// registration key. The code is claimed after the caller has chosen and
// before anything is granted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/ovend.h"
#include "app/sales.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

// The expiry date in a user-file record, as mm/dd/yy.
constexpr uint64_t kExpiryOffset = 382;
constexpr size_t kExpiryLength = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Two(std::string_view t, size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

// The number of days in a month of a year, leap years counted.
int DaysIn(std::chrono::year_month ym) {
  return static_cast<int>(static_cast<unsigned>((ym / std::chrono::last).day()));
}

std::chrono::year_month YearMonth(int year, int month) {
  return std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)};
}


std::string TwoDigits(int v) {
  v %= 100;
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// The form in which the session's drop-file kind holds expiryDate, or
// nullopt when the kind carries no expiry date (or there is no drop file).
std::optional<DateForm> ExpiryForm(lintel::DropFileKind kind) {
  const lintel::DropFileKindRow* row = lintel::KindRow(kind);
  return row ? row->expiryForm : std::nullopt;
}

// --- The claim ---------------------------------------------------------------

// The claim's record of a code and what it grants, from the session.
ClaimRecord RecordOf(Ovend& app, const CodeKind& kind, const std::string& code,
                     Grant::Kind what, int32_t level, const CivilDate& expiry, int bonus) {
  const lintel::DoorSession& s = app.f.session;
  return ClaimRecord{.price = kind.value,
                     .code = code,
                     .what = what,
                     .userRecord = s.userRecord,
                     .name = s.userName,
                     .alias = s.alias,
                     .node = s.nodeNumber,
                     .level = level,
                     .expiry = expiry,
                     .bonus = bonus,
                     .time = SaleTime(app.f.platform.Now())};
}

// A key-list line that holds a control character is no key: a line of raw
// bytes must not reach the caller as one.
bool HasControlCharacter(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return IsControl(c, false); });
}

// The code is a sale once the caller has chosen what it buys: an entry the
// caller cancels is never logged as one.
void LogValidCode(Ovend& app, const CodeKind& kind, const std::string& code) {
  LogLine(app, "ENTERED A VALID $ " + std::to_string(kind.value) + ".00 CODE." + code);
}

// The subscribe-or-register question. The code field closes by itself after
// its seventh digit, and a caller often presses Enter all the same: an Enter
// that arrives within a second of the field closing ends the code, it is no
// answer.
lintel::FieldAnswer AskChoice(Ovend& app) {
  constexpr int64_t kCodeEnterMs = 1000;
  return lintel::InputField(app.f, {.maxLength = 1,
                                    .timeoutSeconds = 240,
                                    .echoFg = 13,
                                    .echoBg = 0,
                                    .autoAccept = true,
                                    .prompt = "Are you (1) subscribing to this BBS, or (2) "
                                              "registering software? <1 or 2>",
                                    .promptFg = 10,
                                    .promptBg = 0,
                                    .echoOn = true,
                                    .ignoreEnterUntilMs = app.codeClosedMs + kCodeEnterMs});
}

// --- Subscription ------------------------------------------------------------

struct Subscription {
  int32_t level = 0;
  ExtensionStart start;
  CivilDate date;
  uint64_t offset = 0;
};

// The bonus minutes of a code, checked to fit before it is claimed.
int BonusMinutes(Ovend& app, const CodeKind& kind) {
  return static_cast<int>(RoundedInRange(app.config.*kind.bonus, -32768, 32767));
}

// The dates the door knows for the caller's expiry: the drop file's, the
// ledger's and, when the BBS has a user file, the user file's.
std::vector<std::optional<CivilDate>> KnownExpiryDates(Ovend& app) {
  lintel::DoorSession& s = app.f.session;
  std::vector<std::optional<CivilDate>> dates;
  if (auto form = ExpiryForm(s.dropFileKind)) dates.push_back(ParseDate(s.expiryDate, *form));
  if (auto entry = FindLedgerEntry(app.f.platform, s.userRecord, s.userName))
    dates.push_back(entry->expiry);
  return dates;
}

// The user file's date for a key's grant command; a user file that cannot
// be read gives none (a key writes nothing there).
std::optional<CivilDate> UserFileDate(Ovend& app) {
  const lintel::DoorSession& s = app.f.session;
  if (app.userFile.empty() || s.userRecord < 1) return std::nullopt;
  try {
    const uint64_t offset = kUserRecordSize * static_cast<uint64_t>(s.userRecord - 1) + kExpiryOffset;
    return ParseDate(lintel::ReadAt(app.f.platform, app.userFile, offset, kExpiryLength, loc::kUserFile),
                     DateForm::kMmDdYy);
  } catch (const lintel::DoorError&) {
    return std::nullopt;
  }
}

// Everything that can fail on the caller's data is checked before the code
// is claimed, so a failure leaves the code active.
Subscription PrepareSubscription(Ovend& app, const CodeKind& kind) {
  lintel::Frame& f = app.f;
  lintel::DoorSession& s = f.session;
  Subscription sub;
  const std::string& level = app.config.*kind.level;
  sub.level = s.securityLevel;
  if (s.securityLevel < NumericValue(level))
    sub.level = static_cast<int32_t>(RoundedInRange(level, INT32_MIN, INT32_MAX));

  std::vector<std::optional<CivilDate>> dates = KnownExpiryDates(app);
  if (!app.userFile.empty()) {
    if (s.userRecord < 1)
      throw lintel::DoorError(lintel::err::kBadRecordNumber, loc::kUserFile, "no user record",
                              app.userFile);
    sub.offset = kUserRecordSize * static_cast<uint64_t>(s.userRecord - 1) + kExpiryOffset;
    // A record beyond the end of the user file is not the caller's: writing
    // there would grow the BBS's file by a record of zeros.
    if (lintel::FileSize(f.platform, app.userFile, loc::kUserFile) < sub.offset + kExpiryLength)
      throw lintel::DoorError(lintel::err::kBadRecordNumber, loc::kUserFile,
                              "the user file has no record " + std::to_string(s.userRecord),
                              app.userFile);

    // The field is written back as it stands before the code is claimed: a
    // user file the door cannot write stops here, while the code is still
    // the caller's, instead of after it was retired.
    const std::string field =
        lintel::ReadAt(f.platform, app.userFile, sub.offset, kExpiryLength, loc::kUserFile);
    lintel::WriteAt(f.platform, app.userFile, sub.offset, field, loc::kUserFile);
    dates.push_back(ParseDate(field, DateForm::kMmDdYy));
  }

  lintel::DateTime now = f.platform.Now();
  sub.start = LatestStart(dates, CivilDate{now.year, now.month, now.day});
  sub.date = AddMonths(sub.start.date, NumericValue(app.config.*kind.months));
  return sub;
}

void GrantSubscription(Ovend& app, const CodeKind& kind, ClaimTicket& ticket,
                       const Subscription& sub) {
  lintel::DoorSession& s = app.f.session;
  s.securityLevel = sub.level;
  s.expiryDate = FormatDate(sub.date, ExpiryForm(s.dropFileKind).value_or(DateForm::kMmDdYy));
  const std::string shown = FormatDate(sub.date, DateForm::kMmDdYy);
  // Written now and flushed with the rest of the grant, after the answer:
  // until the claim is done its record makes the grant whole after a stop.
  if (!app.userFile.empty())
    lintel::WriteAt(app.f.platform, app.userFile, sub.offset, shown, loc::kUserFile);
  const Grant grant{.kind = Grant::Kind::kSubscription,
                    .code = &kind,
                    .codeText = ticket.record.code,
                    .level = sub.level,
                    .months = static_cast<int>(std::clamp(
                        RoundEven(NumericValue(app.config.*kind.months)), -12.0, 12.0)),
                    .start = sub.start,
                    .expiry = sub.date,
                    .bonusMinutes = BonusMinutes(app, kind)};
  DeliverGrant(app, grant, ticket, !app.userFile.empty(), [&] {
    ShowLine(app, "Thank you! Your subscription will expire on " + shown + "!");
  });
  app.f.platform.DelayUnits(2);
}

FulfilResult Subscribe(Ovend& app, const CodeKind& kind, CodeMatch& match) {
  const Subscription sub = PrepareSubscription(app, kind);
  RefreshScan(app, kind, match);
  // Under the journal's lock alone: a rewrite another node prepares under
  // the list's lock does not hold the claim up.
  ClaimTicket ticket = CommitClaim(app, kind,
                                   RecordOf(app, kind, match.matchedCode, Grant::Kind::kSubscription,
                                            sub.level, sub.date, BonusMinutes(app, kind)),
                                   &match);
  if (!ticket.Committed()) return FulfilResult::kCodeGone;
  GrantSubscription(app, kind, ticket, sub);
  return FulfilResult::kGranted;
}

// --- Software key -------------------------------------------------------------

FulfilResult SoftwareKey(Ovend& app, const CodeKind& kind, CodeMatch& match) {
  const std::string& code = match.matchedCode;
  lintel::Frame& f = app.f;
  lintel::Platform& p = f.platform;
  const auto& titles = app.config.softwareTitles;
  for (size_t i = 0; i < titles.size(); ++i) {
    ShowLiteralLine(app, " " + std::to_string(i + 1) + "   " + titles[i].title);
    ShowLine(app, " ");
  }
  const lintel::FieldAnswer selection = AskOneKey(app, "ENTER SELECTION. <A> TO ABORT!", 13, 13);
  const double choice = NumericValue(selection.typed);
  if (choice < 1 || choice > static_cast<double>(titles.size())) return FulfilResult::kKeepCode;
  const SoftwareTitle& title = titles[static_cast<size_t>(RoundEven(choice)) - 1];
  const std::string keyList = title.listBase + ".LST";

  if (!lintel::FileExists(p, keyList)) {
    // The caller paid and chose: the sysop must see which code found no keys.
    LogValidCode(app, kind, code);
    LogLine(app, "FILE: " + keyList);
    ShowLine(app, "FILE NOT FOUND!! ALERT YOUR SYSOP!!");
    FileAccessExit(app, lintel::DoorError(lintel::err::kFileNotFound, loc::kKeyList,
                                          lintel::ReadFailure(p, keyList)));
  }
  if (lintel::FileSize(p, keyList, loc::kKeyList) == 0) return FulfilResult::kKeepCode;
  LogValidCode(app, kind, code);
  // The date a subscription would start from, for the grant command.
  lintel::DateTime now = p.Now();
  std::vector<std::optional<CivilDate>> dates = KnownExpiryDates(app);
  dates.push_back(UserFileDate(app));
  const ExtensionStart start = LatestStart(dates, CivilDate{now.year, now.month, now.day});

  // The code and the key are taken together, under both lists' locks (the
  // code list's always first), so one code buys one key and one key goes
  // to one caller.
  std::string key;
  ClaimTicket ticket;
  {
    lintel::ListLock codeLock(p, kind.activeList, loc::kClaim);
    TakeOverLists(app, kind);
    if (CodeStillThere(app, kind, code, &match) == 0) return FulfilResult::kCodeGone;
    lintel::ListLock keyLock(p, keyList, loc::kKeyList);
    if (!lintel::FileExists(p, keyList)) return FulfilResult::kKeepCode;
    lintel::TextReader keys(p, keyList, loc::kKeyList);
    lintel::ReplacementFile rest(p, keyList, loc::kKeyList);
    // Blank lines are no keys (an editor often leaves one at the end): the
    // key is the first line with something on it, and the blank lines
    // before it go with it. A line with control characters stays in the
    // list, for the sysop, and is never handed out.
    std::optional<std::string> first;
    size_t lineNumber = 0;
    while ((first = keys.Next())) {
      ++lineNumber;
      if (IsBlankLine(*first)) continue;
      if (!HasControlCharacter(*first)) break;
      LogLine(app, keyList + " LINE " + std::to_string(lineNumber) +
                       " HOLDS CONTROL CHARACTERS AND IS NOT HANDED OUT AS A KEY.");
      rest.WriteLine(*first);
    }
    if (!first) return FulfilResult::kKeepCode;  // no key left, or another node took the last
    key = std::move(*first);
    while (auto line = keys.Next()) rest.WriteLine(*line);

    ClaimRecord record = RecordOf(app, kind, code, Grant::Kind::kKey, f.session.securityLevel,
                                  start.date, BonusMinutes(app, kind));
    record.title = title.title;
    record.key = key;
    // Planned (opened) first: a record of handed-out keys that cannot be
    // written stops the claim before anything is taken.
    record.keyStep.records.push_back(PlanRecord(
        app, title.listBase + ".USD",
        {lintel::textfile::Printable(key + "   " + f.session.homePhone + "   " +
                                     f.session.userName)},
        loc::kKeysUsed));
    record.keyStep.replacements.push_back({.list = keyList, .work = &rest});
    codeLock.CheckHeld();
    keyLock.CheckHeld();
    ticket = CommitClaim(app, kind, std::move(record), &match);
    if (!ticket.Committed()) return FulfilResult::kCodeGone;
  }

  // The key is the caller's now: it is shown before the bulletin is
  // written, so a bulletin that fails cannot keep it from the caller.
  const Grant grant{.kind = Grant::Kind::kKey,
                    .code = &kind,
                    .codeText = code,
                    .level = f.session.securityLevel,
                    .start = start,
                    .expiry = start.date,
                    .bonusMinutes = BonusMinutes(app, kind),
                    .title = title.title,
                    .key = key};
  DeliverGrant(app, grant, ticket, false, [&] {
    ShowLiteralLine(app, "Here is your key code. " + key + " Write this down NOW!!!");
  });
  lintel::AppendLine(p, app.bulletinFile, lintel::textfile::Printable("REGISTERED " + title.title),
                     loc::kBulletin);
  p.DelayUnits(10);
  return FulfilResult::kGranted;
}

}  // namespace

// --- Dates ---------------------------------------------------------------------

std::optional<CivilDate> ParseDate(std::string_view raw, DateForm form) {
  const std::string_view text = lintel::textfile::TrimView(raw);
  CivilDate d;
  if (form == DateForm::kMmDdYy) {
    auto separator = [](char c) { return c == '/' || c == '-' || c == '.'; };
    if (text.size() != 8 || !separator(text[2]) || !separator(text[5])) return std::nullopt;
    for (size_t i : {0, 1, 3, 4, 6, 7})
      if (!IsDigit(text[i])) return std::nullopt;
    d = {lintel::textfile::FullYear(Two(text, 6)), Two(text, 0), Two(text, 3)};
  } else {
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    d = {lintel::textfile::FullYear(Two(text, 0)), Two(text, 2), Two(text, 4)};
  }
  if (!(YearMonth(d.year, d.month) / std::chrono::day{static_cast<unsigned>(d.day)}).ok())
    return std::nullopt;
  return d;
}

std::string FormatDate(const CivilDate& d, DateForm form) {
  if (form == DateForm::kYyMmDd) return TwoDigits(d.year) + TwoDigits(d.month) + TwoDigits(d.day);
  return TwoDigits(d.month) + "/" + TwoDigits(d.day) + "/" + TwoDigits(d.year);
}

CivilDate AddMonths(const CivilDate& start, double months) {
  months = std::clamp(months, -12.0, 12.0);
  // The month is rounded, not the months added: a start in month 3 and 1.5
  // months give month 4 (3 + 1.5 = 4.5, a half going to the even side).
  const auto steps = static_cast<int>(RoundEven(start.month + months)) - start.month;
  const std::chrono::year_month ym = YearMonth(start.year, start.month) + std::chrono::months{steps};
  return {static_cast<int>(ym.year()), static_cast<int>(static_cast<unsigned>(ym.month())),
          std::min(start.day, DaysIn(ym))};
}


// --- Fulfilment ----------------------------------------------------------------

int ClaimCode(Ovend& app, const CodeKind& kind, const std::string& code, CodeMatch* scan) {
  const lintel::DoorSession& s = app.f.session;
  ClaimTicket ticket = CommitClaim(app, kind,
                                   RecordOf(app, kind, code, Grant::Kind::kSubscription,
                                            s.securityLevel, CivilDate{2000, 1, 1}, 0),
                                   scan);
  FinishClaim(app, kind, ticket);
  return ticket.taken;
}

FulfilResult Fulfil(Ovend& app, const CodeKind& kind, CodeMatch& match) {
  if (!kind.offersKeys) {
    LogValidCode(app, kind, match.matchedCode);
    return Subscribe(app, kind, match);
  }

  const lintel::FieldAnswer answer = AskChoice(app);
  if (answer.typed == "1") {
    LogValidCode(app, kind, match.matchedCode);
    return Subscribe(app, kind, match);
  }
  if (answer.typed == "2") return SoftwareKey(app, kind, match);
  return FulfilResult::kKeepCode;
}

}  // namespace ovend
