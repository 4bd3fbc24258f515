// What a grant leaves behind once the code is claimed: the bonus minutes,
// the ledger line, the drop file written back at once, and the grant
// command that carries the grant into a BBS's own user base.
#include <cstring>

#include "app/ovend.h"
#include "app/sales.h"
#include "dropfile/dropfile.h"
#include "dropfile/text_format.h"

namespace ovend {
namespace {

using lintel::textfile::Printable;

std::string KindWord(const Grant& g) {
  return g.kind == Grant::Kind::kSubscription ? "SUBSCRIPTION" : "KEY";
}

void LogByHand(Ovend& app, const Grant& g, std::string_view reason) {
  const lintel::DoorSession& s = app.f.session;
  LogGrantByHand(app, g, {.userRecord = s.userRecord, .name = s.userName, .alias = s.alias},
                 reason);
}

// What the caller got, for the sysop reading the log.
void LogGranted(Ovend& app, const Grant& g) {
  const lintel::DoorSession& s = app.f.session;
  std::string line = "GRANTED " + std::string(g.kind == Grant::Kind::kKey ? "A KEY" : "A SUBSCRIPTION") +
                     " FOR THE $" + std::to_string(g.code->value) + ".00 CODE " + g.codeText +
                     " TO USER RECORD " + std::to_string(s.userRecord) + ", " + s.userName + ": ";
  if (g.kind == Grant::Kind::kKey) {
    line += "TITLE " + g.title;
  } else {
    line += "LEVEL " + std::to_string(g.level) + ", EXPIRES " + IsoDate(g.expiry);
  }
  LogLine(app, line + ".");
}

// The drop file written back now, by the session end's own writer.
struct DropFileSaved {
  bool ok = true;       // written, or nothing to write
  bool carried = false;  // the drop file holds the grant
};
DropFileSaved SaveDropFile(Ovend& app) {
  lintel::Frame& f = app.f;
  // A LOCAL session hands nothing back, now or at its end.
  if (f.localSwitch) return {};
  f.writingDropFile = true;
  DropFileSaved saved;
  try {
    // Renamed into place whole; not flushed: the BBS reads it after the
    // door ends, on the same boot.
    saved.carried = lintel::WriteDropFile(f.platform, f.session);
    saved.ok = saved.carried || lintel::KindWritesNothing(f.session.dropFileKind);
  } catch (const lintel::DoorError&) {
    saved.ok = false;
  }
  f.writingDropFile = false;
  return saved;
}

void SaveLedger(Ovend& app, const Grant& g) {
  const lintel::DoorSession& s = app.f.session;
  lintel::DateTime now = app.f.platform.Now();
  LedgerEntry e;
  e.userRecord = s.userRecord;
  e.name = s.userName;
  e.expiry = g.expiry;
  e.level = g.level;
  e.lastChange = IsoDate({now.year, now.month, now.day}) + " " + lintel::TimeOfDayText(now);
  try {
    SaveLedgerEntry(app.f.platform, e);
  } catch (const lintel::DoorError& err) {
    LogLine(app, "OVEND.SUB COULD NOT BE WRITTEN: " + std::string(err.what()));
    LogByHand(app, g, "LEDGER NOT WRITTEN");
  }
}

// Runs the grant command when one is set; true when it took the grant.
bool RunGrantCommand(Ovend& app, const Grant& g) {
  lintel::Platform& p = app.f.platform;
  const std::string program = p.Env(kGrantCommandVariable);
  if (program.empty()) {
    // A drop file the BBS never reads back, and nothing else to carry the
    // grant: only the sysop can apply it.
    if (lintel::KindWritesNothing(app.f.session.dropFileKind))
      LogByHand(app, g, "NO WAY BACK TO THE BBS");
    return false;
  }
  const lintel::ProgramOutcome out = p.RunProgram(
      {.program = program, .args = GrantCommandArgs(g, app.f.session),
       .timeoutSeconds = kGrantCommandSeconds});
  for (const std::string& line : GrantCommandOutput(out))
    LogLine(app, "GRANT COMMAND OUTPUT: " + line);
  LogLine(app, "GRANT COMMAND " + Printable(program) + " " + GrantCommandEnd(out));
  const bool ok = GrantCommandSucceeded(out);
  if (!ok) LogByHand(app, g, "GRANT COMMAND FAILED");
  return ok;
}

}  // namespace

std::vector<std::string> GrantCommandOutput(const lintel::ProgramOutcome& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.output.size()) {
    size_t end = out.output.find('\n', start);
    if (end == std::string::npos) end = out.output.size();
    std::string_view line(out.output.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(Printable(line));
    start = end + 1;
  }
  if (out.outputLeftOut > 0)
    lines.push_back(std::to_string(out.outputLeftOut) + " MORE BYTES LEFT OUT");
  return lines;
}

bool GrantCommandSucceeded(const lintel::ProgramOutcome& out) {
  return out.end == lintel::ProgramOutcome::End::kExited && out.code == 0;
}

std::string GrantCommandEnd(const lintel::ProgramOutcome& out) {
  using End = lintel::ProgramOutcome::End;
  switch (out.end) {
    case End::kExited:
      return "EXITED WITH STATUS " + std::to_string(out.code);
    case End::kSignalled:
      return "ENDED BY SIGNAL " + std::to_string(out.code);
    case End::kTimedOut:
      return "TOOK LONGER THAN " + std::to_string(kGrantCommandSeconds) +
             " SECONDS AND WAS KILLED";
    case End::kNotStarted:
      break;
  }
  return std::string("COULD NOT BE STARTED: ") + std::strerror(out.code);
}

std::vector<std::string> GrantCommandCheckArgs(const lintel::DoorSession& s) {
  return {"check", std::to_string(s.userRecord), s.userName, s.alias};
}

ExtensionStart LatestStart(const std::vector<std::optional<CivilDate>>& dates,
                           const CivilDate& today) {
  // 12/31/99 is the BBSes' "never expires".
  constexpr CivilDate kNeverExpires{1999, 12, 31};
  std::optional<CivilDate> latest;
  for (const auto& d : dates)
    if (d && *d != kNeverExpires && (!latest || *latest < *d)) latest = d;
  if (!latest || *latest < today) return {today, false};
  return {*latest, true};
}

std::vector<std::string> GrantCommandArgs(const Grant& g, const lintel::DoorSession& s) {
  std::vector<std::string> args = {
      g.kind == Grant::Kind::kSubscription ? "subscription" : "key",
      std::to_string(g.code->value),
      std::to_string(s.userRecord),
      s.userName,
      std::to_string(g.level),
      std::to_string(g.months),
      IsoDate(g.expiry),
      g.start.known ? "known" : "today",
      std::to_string(g.bonusMinutes),
  };
  // The title's place is kept for a subscription, so that the alias is
  // always the 11th argument.
  args.push_back(g.kind == Grant::Kind::kKey ? g.title : std::string());
  args.push_back(s.alias);
  // The name (and a title) come from outside: printable, never a NUL that
  // would cut the name short and name another user.
  for (std::string& arg : args) arg = Printable(arg);
  return args;
}

void LogGrantByHand(Ovend& app, const Grant& g, const GrantHolder& who,
                    std::string_view reason, std::string_view key) {
  std::string line = "APPLY BY HAND (" + std::string(reason) + "): " + KindWord(g) +
                     ", USER RECORD " + std::to_string(who.userRecord) + ", NAME " +
                     std::string(who.name);
  if (!who.alias.empty()) line += ", ALIAS " + std::string(who.alias);
  line += ", LEVEL " + std::to_string(g.level) + ", EXPIRES " + IsoDate(g.expiry) + ", CODE " +
          g.codeText;
  if (g.kind == Grant::Kind::kKey) {
    line += ", TITLE " + g.title;
    const std::string_view handed = key.empty() ? std::string_view(g.key) : key;
    if (!handed.empty()) line += ", KEY " + std::string(handed);
  }
  LogLine(app, line);
}

void DeliverGrant(Ovend& app, const Grant& g, ClaimTicket& ticket, bool userFileWritten,
                  const std::function<void()>& show) {
  lintel::Platform& p = app.f.platform;
  lintel::DoorSession& s = app.f.session;
  // The bonus was checked to fit before the code was claimed.
  s.doorTimeAdjust = static_cast<int16_t>(s.doorTimeAdjust - g.bonusMinutes);
  // The claim's record holds the grant: the answer goes out now, and the
  // drop file and the rest follow it.
  show();
  p.ComFlush();
  const DropFileSaved saved = SaveDropFile(app);
  LogGranted(app, g);
  if (!saved.ok)
    ShowLine(app, "Your BBS record could not be updated. Please contact your sysop!");

  // The caller has the answer; the rest of the grant is made now, and the
  // claim's record finishes it after a stop. A rewrite that cannot be made
  // yet is the next lock holder's: the claim holds the code until then.
  try {
    RewriteLists(app, *g.code);
  } catch (const lintel::DoorError& e) {
    LogLine(app, "THE LISTS OF " + std::string(g.code->activeList) +
                     " ARE REWRITTEN LATER: " + e.what());
  }
  // Flushed: the expiry is the grant; the claim is marked done after it.
  if (userFileWritten) lintel::SyncFile(p, app.userFile, loc::kUserFile);
  if (g.kind == Grant::Kind::kSubscription) SaveLedger(app, g);
  if (!saved.ok) LogByHand(app, g, "DROP FILE NOT WRITTEN");
  const bool commanded = RunGrantCommand(app, g);
  const ClaimRecord& c = ticket.record;
  AppendSale(p, Sale{.time = c.time,
                     .node = c.node,
                     .userRecord = c.userRecord,
                     .name = c.name,
                     .alias = c.alias,
                     .price = g.code->value,
                     .what = g.kind == Grant::Kind::kKey ? Sale::What::kKey : Sale::What::kSubscription,
                     .code = c.code,
                     .level = g.kind == Grant::Kind::kKey ? 0 : g.level,
                     .goods = g.kind == Grant::Kind::kKey ? g.title : IsoDate(g.expiry),
                     .delivery = commanded       ? Sale::Delivery::kGrantCommand
                                 : saved.carried ? Sale::Delivery::kDropFile
                                                 : Sale::Delivery::kByHand});
  FinishClaim(app, *g.code, ticket);
}

}  // namespace ovend
