// Limits on wrong codes: a session ends after a few, and a caller record
// that has typed many in a day may try no code until the day has passed, so
// a code cannot be found by typing numbers until one is taken.
//
// The door's own file OVEND.BAD holds one line an invalid code,
// "record,yyyy-mm-dd hh:mm:ss", rewritten under its lock with every new one;
// lines older than the day go then.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "app/ovend.h"

namespace ovend {
namespace {

constexpr std::string_view kHeldBack =
    "TOO MANY INVALID CODES TODAY. PLEASE TRY AGAIN TOMORROW OR ALERT YOUR SYSOP!!!";

std::string Two(int v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string TryLine(const InvalidTry& t) {
  return std::to_string(t.userRecord) + "," + StampText(t.at);
}

}  // namespace

int64_t CivilSeconds(const lintel::DateTime& t) {
  const std::chrono::sys_days day{std::chrono::year{t.year} /
                                  std::chrono::month{static_cast<unsigned>(t.month)} /
                                  std::chrono::day{static_cast<unsigned>(t.day)}};
  return static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

std::string StampText(int64_t seconds) {
  const auto days = std::chrono::sys_days{std::chrono::days{seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400}};
  const std::chrono::year_month_day ymd{days};
  const int64_t inDay = seconds - static_cast<int64_t>(days.time_since_epoch().count()) * 86400;
  return IsoDate({static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day()))}) +
         " " + Two(static_cast<int>(inDay / 3600)) + ":" + Two(static_cast<int>(inDay / 60 % 60)) +
         ":" + Two(static_cast<int>(inDay % 60));
}

std::vector<InvalidTry> ReadInvalidTries(lintel::Platform& p) {
  std::vector<InvalidTry> tries;
  if (lintel::FileMissing(p, kGuessesName)) return tries;
  lintel::TextReader file(p, kGuessesName, loc::kGuesses);
  while (auto line = file.Next()) {
    long long record = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char rest = 0;
    if (std::sscanf(line->c_str(), "%lld,%4d-%2d-%2d %2d:%2d:%2d%c", &record, &y, &mo, &d, &h, &mi,
                    &s, &rest) != 7)
      continue;  // not the door's line: left out at the next rewrite
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) continue;
    tries.push_back({record, CivilSeconds({y, mo, d, h, mi, s})});
  }
  return tries;
}

std::vector<HeldBack> HeldBackRecords(const std::vector<InvalidTry>& tries, int64_t now) {
  std::map<int64_t, std::vector<int64_t>> inDay;
  for (const InvalidTry& t : tries)
    if (t.at <= now && now - t.at < kInvalidCodeWindowSeconds) inDay[t.userRecord].push_back(t.at);
  std::vector<HeldBack> held;
  for (auto& [record, times] : inDay) {
    std::sort(times.begin(), times.end());
    const auto count = static_cast<int>(times.size());
    // Held until the try that made the count reach the limit is a day old.
    const int64_t until =
        count >= kInvalidCodesPerDay ? times[static_cast<size_t>(count - kInvalidCodesPerDay)] + kInvalidCodeWindowSeconds : 0;
    held.push_back({record, count, until});
  }
  return held;
}

bool MayTryACode(Ovend& app) {
  lintel::Platform& p = app.f.platform;
  const int64_t now = CivilSeconds(p.Now());
  for (const HeldBack& h : HeldBackRecords(ReadInvalidTries(p), now)) {
    if (h.userRecord != app.f.session.userRecord || h.until <= now) continue;
    LogLine(app, app.f.session.userName + " MAY TRY NO CODE UNTIL " + StampText(h.until) + ": " +
                     std::to_string(h.count) + " INVALID CODES IN 24 HOURS FOR USER RECORD " +
                     std::to_string(h.userRecord) + ".");
    ShowLine(app, kHeldBack);
    p.DelayUnits(2);
    return false;
  }
  return true;
}

void NoteInvalidCode(Ovend& app) {
  lintel::Platform& p = app.f.platform;
  const lintel::DoorSession& s = app.f.session;
  const int64_t now = CivilSeconds(p.Now());
  std::vector<InvalidTry> kept;
  {
    lintel::ListLock lock(p, kGuessesName, loc::kGuesses);
    for (const InvalidTry& t : ReadInvalidTries(p))
      if (t.at <= now && now - t.at < kInvalidCodeWindowSeconds) kept.push_back(t);
    kept.push_back({s.userRecord, now});
    lintel::ReplacementFile file(p, kGuessesName, loc::kGuesses);
    for (const InvalidTry& t : kept) file.WriteLine(TryLine(t));
    lock.CheckHeld();
    file.Commit();
  }
  ++app.invalidCodes;
  for (const HeldBack& h : HeldBackRecords(kept, now)) {
    if (h.userRecord != s.userRecord || h.count != kInvalidCodesPerDay) continue;
    LogLine(app, "USER RECORD " + std::to_string(h.userRecord) + " (" + s.userName + ") ENTERED " +
                     std::to_string(h.count) + " INVALID CODES IN 24 HOURS: NO FURTHER TRY UNTIL " +
                     StampText(h.until) + ".");
  }
  if (app.invalidCodes >= kInvalidCodesPerSession) {
    LogLine(app, s.userName + " ENTERED " + std::to_string(app.invalidCodes) +
                     " INVALID CODES IN THIS SESSION AND WAS RETURNED TO THE BBS.");
    MessageExit(app, "TOO MANY INVALID CODES. PLEASE CHECK YOUR CODE AND CALL AGAIN.");
  }
}

}  // namespace ovend
