// Fulfilment: what the caller gets for a code found in the active list, a
// subscription (level and expiry date) or, for a $10.00 code, a software
// registration key. The code is claimed after the caller has chosen and
// before anything is granted.
#include <algorithm>
#include <cmath>

#include "app/ovend.h"

namespace ovend {
namespace {

// The BBS user file: 1024-byte records from 1, the expiry date as mm/dd/yy
// at offset 382 of the record.
constexpr uint64_t kUserRecordSize = 1024;
constexpr uint64_t kExpiryOffset = 382;
constexpr size_t kExpiryLength = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Two(std::string_view t, size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Two-digit years 70 to 99 are 19xx, 00 to 69 are 20xx.
int FullYear(int yy) { return yy >= 70 ? 1900 + yy : 2000 + yy; }

std::string TwoDigits(int v) {
  v %= 100;
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string Trimmed(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text.substr(a, b - a));
}

// --- The claim ---------------------------------------------------------------

// The active list without the claimed code, prepared under the list's lock.
struct CodeRemoval {
  std::unique_ptr<lintel::ReplacementFile> rest;
  int taken = 0;
};

CodeRemoval PrepareCodeRemoval(Ovend& app, const CodeKind& kind, const std::string& code) {
  lintel::Platform& p = app.f.platform;
  CodeRemoval removal;
  if (!lintel::FileExists(p, kind.activeList)) return removal;
  lintel::TextReader list(p, kind.activeList, loc::kClaim);
  removal.rest = std::make_unique<lintel::ReplacementFile>(p, kind.activeList, loc::kClaim);
  while (auto line = list.Next()) {
    if (*line == code) {
      ++removal.taken;
    } else {
      removal.rest->WriteLine(*line);
    }
  }
  return removal;
}

// The list is replaced first and only then the code appended to the used
// list: a crash in between never leaves a retired code active. The used
// list is opened before the list is replaced, so a used list that cannot be
// written stops the claim while the code is still active.
void FinishCodeRemoval(Ovend& app, const CodeKind& kind, const std::string& code,
                       CodeRemoval& removal) {
  lintel::AppendFile used(app.f.platform, kind.usedList, loc::kUsedList);
  removal.rest->Commit();
  for (int i = 0; i < removal.taken; ++i) used.WriteLine(code);
}

// --- Subscription ------------------------------------------------------------

struct Subscription {
  int32_t level = 0;
  CivilDate date;
  uint64_t offset = 0;
};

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

  if (s.userRecord < 1)
    throw lintel::DoorError(lintel::err::kBadRecordNumber, loc::kUserFile, "no user record");
  sub.offset = kUserRecordSize * static_cast<uint64_t>(s.userRecord - 1) + kExpiryOffset;
  // A record beyond the end of the user file is not the caller's: writing
  // there would grow the BBS's file by a record of zeros.
  if (lintel::FileSize(f.platform, app.userFile, loc::kUserFile) < sub.offset + kExpiryLength)
    throw lintel::DoorError(lintel::err::kBadRecordNumber, loc::kUserFile,
                            "the user file has no record " + std::to_string(s.userRecord));

  // The field is written back as it stands before the code is claimed: a
  // user file the door cannot write stops here, while the code is still the
  // caller's, instead of after it was retired.
  const std::string field =
      lintel::ReadAt(f.platform, app.userFile, sub.offset, kExpiryLength, loc::kUserFile);
  lintel::WriteAt(f.platform, app.userFile, sub.offset, field, loc::kUserFile);

  lintel::DateTime now = f.platform.Now();
  const CivilDate today{now.year, now.month, now.day};
  CivilDate start;
  if (auto form = DropFileDateForm(s.dropFileKind)) {
    start = StartDate(s.expiryDate, *form, today);
  } else {
    start = StartDate(field, DateForm::kMmDdYy, today);
  }
  sub.date = AddMonths(start, NumericValue(app.config.*kind.months));
  return sub;
}

void GrantSubscription(Ovend& app, const Subscription& sub) {
  lintel::DoorSession& s = app.f.session;
  s.securityLevel = sub.level;
  s.expiryDate = FormatDate(sub.date, DropFileDateForm(s.dropFileKind).value_or(DateForm::kMmDdYy));
  const std::string shown = FormatDate(sub.date, DateForm::kMmDdYy);
  lintel::WriteAt(app.f.platform, app.userFile, sub.offset, shown, loc::kUserFile);
  ShowLine(app, "Thank you! Your subscription will expire on " + shown + "!");
  app.f.platform.DelayUnits(2);
}

FulfilResult Subscribe(Ovend& app, const CodeKind& kind, const std::string& code) {
  const Subscription sub = PrepareSubscription(app, kind);
  if (ClaimCode(app, kind, code) == 0) return FulfilResult::kCodeGone;
  GrantSubscription(app, sub);
  return FulfilResult::kGranted;
}

// --- Software key -------------------------------------------------------------

FulfilResult SoftwareKey(Ovend& app, const CodeKind& kind, const std::string& code) {
  lintel::Frame& f = app.f;
  lintel::Platform& p = f.platform;
  const auto& titles = app.config.softwareTitles;
  for (size_t i = 0; i < titles.size(); ++i) {
    ShowLiteralLine(app, " " + std::to_string(i + 1) + "   " + titles[i].title);
    ShowLine(app, " ");
  }
  AskOneKey(app, "ENTER SELECTION. <A> TO ABORT!", 13, 13);
  const double choice = NumericValue(f.fieldResult);
  if (choice < 1 || choice > static_cast<double>(titles.size())) return FulfilResult::kKeepCode;
  const SoftwareTitle& title = titles[static_cast<size_t>(RoundEven(choice)) - 1];
  const std::string keyList = title.listBase + ".LST";

  if (!lintel::FileExists(p, keyList)) {
    LogLine(app, "FILE: " + keyList);
    ShowLine(app, "FILE NOT FOUND!! ALERT YOUR SYSOP!!");
    FileAccessExit(app, lintel::err::kFileNotFound, loc::kKeyList);
  }
  if (lintel::FileSize(p, keyList, loc::kKeyList) == 0) return FulfilResult::kKeepCode;

  // The code and the key are taken together, under both lists' locks (the
  // code list's always first), so one code buys one key and one key goes
  // to one caller.
  std::string key;
  {
    lintel::ListLock codeLock(p, kind.activeList, loc::kClaim);
    lintel::ListLock keyLock(p, keyList, loc::kKeyList);
    if (!lintel::FileExists(p, keyList)) return FulfilResult::kKeepCode;
    lintel::TextReader keys(p, keyList, loc::kKeyList);
    // Blank lines are no keys (an editor often leaves one at the end): the
    // key is the first line with something on it, and the blank lines
    // before it go with it.
    std::optional<std::string> first;
    while ((first = keys.Next()) && IsBlankLine(*first)) {
    }
    if (!first) return FulfilResult::kKeepCode;  // no key left, or another node took the last
    key = std::move(*first);
    lintel::ReplacementFile rest(p, keyList, loc::kKeyList);
    while (auto line = keys.Next()) rest.WriteLine(*line);

    CodeRemoval removal = PrepareCodeRemoval(app, kind, code);
    if (removal.taken == 0) return FulfilResult::kCodeGone;
    // Opened first: a record of handed-out keys that cannot be written
    // stops the claim before anything is taken.
    lintel::AppendFile handedOut(p, title.listBase + ".USD", loc::kKeysUsed);
    FinishCodeRemoval(app, kind, code, removal);
    rest.Commit();
    handedOut.WriteLine(key + "   " + f.session.homePhone + "   " + f.session.userName);
  }

  // The key is the caller's now: it is shown before the bulletin is
  // written, so a bulletin that fails cannot keep it from the caller.
  ShowLiteralLine(app, "Here is your key code. " + key + " Write this down NOW!!!");
  lintel::AppendLine(p, app.bulletinFile, "REGISTERED " + title.title, loc::kBulletin);
  p.DelayUnits(10);
  return FulfilResult::kGranted;
}

}  // namespace

// --- Dates ---------------------------------------------------------------------

std::optional<CivilDate> ParseDate(std::string_view raw, DateForm form) {
  const std::string text = Trimmed(raw);
  CivilDate d;
  if (form == DateForm::kMmDdYy) {
    auto separator = [](char c) { return c == '/' || c == '-' || c == '.'; };
    if (text.size() != 8 || !separator(text[2]) || !separator(text[5])) return std::nullopt;
    for (size_t i : {0, 1, 3, 4, 6, 7})
      if (!IsDigit(text[i])) return std::nullopt;
    d = {FullYear(Two(text, 6)), Two(text, 0), Two(text, 3)};
  } else {
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    d = {FullYear(Two(text, 0)), Two(text, 2), Two(text, 4)};
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysIn(d.year, d.month))
    return std::nullopt;
  return d;
}

std::string FormatDate(const CivilDate& d, DateForm form) {
  if (form == DateForm::kYyMmDd) return TwoDigits(d.year) + TwoDigits(d.month) + TwoDigits(d.day);
  return TwoDigits(d.month) + "/" + TwoDigits(d.day) + "/" + TwoDigits(d.year);
}

CivilDate StartDate(std::string_view text, DateForm form, const CivilDate& today) {
  auto date = ParseDate(text, form);
  // 12/31/99 is the BBSes' "never expires": a subscription starts today.
  constexpr CivilDate kNeverExpires{1999, 12, 31};
  if (!date || *date == kNeverExpires || *date < today) return today;
  return *date;
}

CivilDate AddMonths(const CivilDate& start, double months) {
  months = std::clamp(months, -12.0, 12.0);
  const auto month = static_cast<int64_t>(RoundEven(start.month + months));  // 1-based, may leave 1..12
  const int64_t index = start.year * int64_t{12} + (month - 1);
  CivilDate d;
  d.year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
  d.month = static_cast<int>(index - int64_t{d.year} * 12) + 1;
  d.day = std::min(start.day, DaysIn(d.year, d.month));
  return d;
}

std::optional<DateForm> DropFileDateForm(int16_t kind) {
  switch (kind) {
    case lintel::kDoorSys:
    case lintel::kUserinfoDat: return DateForm::kMmDdYy;
    case lintel::kPcboardSys:
    case lintel::kUsersSys: return DateForm::kYyMmDd;
    default: return std::nullopt;
  }
}

// --- Fulfilment ----------------------------------------------------------------

int ClaimCode(Ovend& app, const CodeKind& kind, const std::string& code) {
  lintel::ListLock lock(app.f.platform, kind.activeList, loc::kClaim);
  CodeRemoval removal = PrepareCodeRemoval(app, kind, code);
  if (removal.taken == 0) return 0;  // the work file goes, the list stays as it is
  FinishCodeRemoval(app, kind, code, removal);
  return removal.taken;
}

FulfilResult Fulfil(Ovend& app, const CodeKind& kind, const std::string& matchedCode) {
  LogLine(app, "ENTERED A VALID $ " + std::to_string(kind.value) + ".00 CODE." + matchedCode);
  if (!kind.offersKeys) return Subscribe(app, kind, matchedCode);

  AskOneKey(app, "Are you (1) subscribing to this BBS, or (2) registering software? <1 or 2>",
            10, 13);
  const std::string answer = app.f.fieldResult;
  if (answer == "1") return Subscribe(app, kind, matchedCode);
  if (answer == "2") return SoftwareKey(app, kind, matchedCode);
  return FulfilResult::kKeepCode;
}

}  // namespace ovend
