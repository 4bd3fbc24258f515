// Module OVEND: the subscription door. Its configuration, the main menu,
// code redemption and fulfilment, code-list import, the information screens,
// the activity log and the door's three exits.
//
// All state of one door lives in an `Ovend` that wraps the door's Frame;
// nothing here keeps hidden statics, so sessions can run side by side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ovend_version.h"
#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "platform/files.h"
#include "platform/location.h"

namespace ovend {

// --- Door identity ---------------------------------------------------------
inline constexpr std::string_view kDoorTitle = "OMBRAL VEND FOR TRIBBS";
inline constexpr int16_t kInactivitySeconds = 240;

// Names of the door's own files (in the working directory).
inline constexpr std::string_view kLogName = "OVEND.LOG";
inline constexpr std::string_view kAccessName = "access.txt";
inline constexpr std::string_view kLocalConfigName = "OVEND.CFG";
// The door's own record of the subscriptions it granted.
inline constexpr std::string_view kLedgerName = "OVEND.SUB";
// The user-file directory item that means the BBS has no USERS.DAT.
inline constexpr std::string_view kNoUserFile = "NONE";
// The program run after every grant, so the grant reaches a BBS that reads
// no drop file back.
inline constexpr std::string_view kGrantCommandVariable = "OVEND_GRANT_COMMAND";
inline constexpr int kGrantCommandSeconds = 10;
// Set to 1 under TriBBS with another drop file than TRIBBS.SYS: the
// USERS.DAT configured is the BBS's own, numbered as the drop file's record.
inline constexpr std::string_view kUsersDatIsTribbsVariable = "OVEND_USERS_DAT_IS_TRIBBS";

// Location numbers of the door's own steps (reported with the error number
// in LINTEL.ERR): its part of the kit's table, platform/location.h, handed
// out by the same rule, by tens inside the kit's range for the door.
namespace loc {
enum Location : int16_t {
  kConfig = 400,
  kUserFileCheck = 410,
  kBulletin = 420,
  kLog = 430,
  kActiveList = 440,
  kClaim = 450,
  kUsedList = 460,
  kUserFile = 470,
  kKeyList = 480,
  kKeysUsed = 490,
  kImport = 500,
  kNumber = 510,
  kJournal = 520,
  kLedger = 530,
  kLockWait = 540,  // a lock another node held too long (FileAccessExit tells it apart)
  kGuesses = 550,
  kSales = 560,
};
inline constexpr std::array<int16_t, 17> kEveryLocation{
    kConfig,  kUserFileCheck, kBulletin, kLog,    kActiveList, kClaim,    kUsedList,
    kUserFile, kKeyList,      kKeysUsed, kImport, kNumber,     kJournal,  kLedger,
    kLockWait, kGuesses,      kSales,
};
static_assert(lintel::loc::StrictlyRising(kEveryLocation));
static_assert(kEveryLocation.front() >= lintel::loc::kDoorFirst &&
              kEveryLocation.back() <= lintel::loc::kDoorLast);
}  // namespace loc

// A wait for a lock another node holds ends the session after this long:
// the caller is told the door is busy (and a hang-up, carrier loss or the
// time limit end it sooner, as in every wait).
inline constexpr int kLockWaitSeconds = 30;

// --- Configuration ---------------------------------------------------------
struct SoftwareTitle {
  std::string title;     // shown to the caller and written to the bulletin
  std::string listBase;  // listBase.LST / .USD in the door's directory
};

// The application's items, in file order, kept as text.
struct SubscriptionConfig {
  std::string bulletinName;
  std::string level10;
  std::string level25;
  std::string months10;
  std::string months25;
  std::string bonusMinutes10;
  std::string bonusMinutes25;
  std::string userFilePath;
  std::string bbsHomeDir;
  std::vector<SoftwareTitle> softwareTitles;
  // Optional items after the title pairs, for the how-it-works screen;
  // empty when the file ends before them.
  std::string phone10;
  std::string phone25;
  std::string phoneCredit;
};

// Items of a configuration file: blanks, line ends and empty lines before an
// item are skipped; a quoted item runs to the next double quote and may hold
// commas; any other item ends at a comma or at the end of its line (trailing
// blanks removed).
class ItemReader {
 public:
  explicit ItemReader(lintel::TextReader& reader) : reader_(reader) {}
  // The next item, or nullopt when the file has ended.
  std::optional<std::string> Next();

 private:
  lintel::TextReader& reader_;
  std::string line_;
  size_t pos_ = 0;
  bool haveLine_ = false;
};

// Reads every item in order. Throws DoorError 62 (input past end) when the
// file ends before the required items; the optional items may be missing.
SubscriptionConfig ReadSubscriptionConfig(lintel::TextReader& reader);

// The numeric-value rule: leading blanks skipped, an optional sign, digits
// and an optional fraction; 0 for text without digits.
double NumericValue(std::string_view text);
// Nearest integer, a half going to the even neighbour.
double RoundEven(double value);
// The rounded value as an integer in [lo, hi]; DoorError 6 (overflow) when it
// does not fit.
int64_t RoundedInRange(std::string_view text, int64_t lo, int64_t hi);
// The number at the start of a text as views into it, leading zeros of the
// whole part and trailing zeros of the fraction left out: two texts have
// equal numeric values exactly when their views are equal. Nothing is
// copied, so a list of a million codes is compared without allocating.
struct NumberView {
  bool hasDigits = false;
  bool negative = false;  // never set for zero
  std::string_view whole;
  std::string_view fraction;
  bool operator==(const NumberView&) const = default;
};
NumberView ReadNumberView(std::string_view text);

// The configuration's numbers and the ranges they must be in: a session
// never starts on a number outside them (nothing could be granted right),
// and --check reports each as a problem.
struct NumberItem {
  std::string_view name;  // as the sysop is told it: "$25.00 months"
  std::string SubscriptionConfig::*text;
  int64_t lo, hi;
};
// A bonus of more minutes than a day's either way is no session's.
inline constexpr int64_t kMaxBonusMinutes = 1440;
extern const NumberItem kNumberItems[6];
// Why the item's text is no whole number in its range, or nullopt.
std::optional<std::string> NumberItemProblem(const NumberItem& n, const SubscriptionConfig& c);

// The two code prices.
struct CodeKind {
  int value;
  std::string_view menuKey;
  std::string_view activeList;
  std::string_view usedList;
  std::string_view importFile;
  std::string SubscriptionConfig::*level;
  std::string SubscriptionConfig::*months;
  std::string SubscriptionConfig::*bonus;
  std::string_view codePrompt;
  std::string_view invalidMarks;  // "!!!" for $10.00, "!!" for $25.00
  bool offersKeys;                // the caller may take a software key instead
};
extern const CodeKind kCode10;
extern const CodeKind kCode25;

// The BBS user file (TriBBS's USERS.DAT) is records of this many bytes,
// numbered from 1.
inline constexpr uint64_t kUserRecordSize = 1024;

// CR or LF.
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// A C0 control character or DEL; a tab is text where `tabIsText`.
inline bool IsControl(char c, bool tabIsText) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && !(tabIsText && c == '\t')) || u == 0x7f;
}

// A line of a code list or an import file is a code when it is seven
// digits, blanks (spaces, tabs) around them aside: the code, else nullopt.
std::optional<std::string> CodeOfLine(std::string_view line);
// True when a line of the door's lists holds nothing but blanks.
bool IsBlankLine(std::string_view line);

// --- The application context -----------------------------------------------
struct Ovend {
  explicit Ovend(lintel::Frame& frame) : f(frame) {}
  // The session-end hook points here: it goes with the context.
  ~Ovend() {
    f.sessionEndHook = nullptr;
    f.platform.lockWait = nullptr;
  }
  Ovend(const Ovend&) = delete;
  Ovend& operator=(const Ovend&) = delete;

  lintel::Frame& f;
  SubscriptionConfig config;
  std::string userFile;      // userFilePath + separator + USERS.DAT; empty for NONE
  std::string bulletinFile;  // bbsHomeDir\DISPLAY\bulletinName.BBS
  std::string currentFileName;
  int16_t textColor = 13;
  std::unique_ptr<lintel::AppendFile> log;  // OVEND.LOG while open
  // Begins every line of this session in OVEND.LOG: "[NODE 2] ".
  std::string logPrefix;
  // When the last code field closed (Platform::ElapsedMs).
  int64_t codeClosedMs = 0;
  // The door's directory has been found to take new files this session.
  bool directoryProbed = false;
  int invalidCodes = 0;                     // typed in this session
};

// The paths built from the configuration items. The user file of the item
// NONE (any case) is empty: the BBS has none.
std::string UserFilePathFrom(std::string_view item);
std::string BulletinPathFrom(std::string_view homeDir, std::string_view bulletinName);

// --- Start-up and the menu --------------------------------------------------
// The door's body: identity, start-up, configuration, menu. Never returns.
void RunOvend(lintel::Frame& f);
// Identity into the session record (before DoorStartup).
void SetDoorIdentity(lintel::DoorSession& s);
// The application's start-up after DoorStartup, up to the menu.
void StartOvend(Ovend& app);
// The menu loop, with the file-access exit armed. Never returns.
[[noreturn]] void MainMenu(Ovend& app);
// One pass of the menu: draw, read one key, run its action.
void MenuCycle(Ovend& app);

// One line in textColor, colour codes interpreted.
void ShowLine(Ovend& app, std::string_view text);
// One line in textColor, shown exactly as written (codes, titles, keys).
void ShowLiteralLine(Ovend& app, std::string_view text);

// A one-key answer (time-out 240 seconds, echoed, ends with its first key);
// with onlyKeys, other keys are ignored.
lintel::FieldAnswer AskOneKey(Ovend& app, std::string_view prompt, int16_t promptFg,
                              int16_t echoFg, std::string_view onlyKeys = {});

// Runs an application operation; a DoorError goes to the file-access exit.
template <class Body>
void AppGuarded(Ovend& app, Body&& body);

// --- Redemption and fulfilment ---------------------------------------------
void RedeemCode(Ovend& app, const CodeKind& kind);

// The scan of an active list: whether a line has the typed code's numeric
// value, and the last such line as it stands in the list.
//
// The scan also keeps what the claim can use again: the list it read (left
// open until the redemption is over, so that the old list's cache is freed
// after the caller has the answer, not before) and, for a list whose line
// ends are all CR LF, where the lines identical to matchedCode start.
struct CodeMatch {
  bool found = false;
  std::string matchedCode;
  std::unique_ptr<lintel::TextReader> list;
  bool positionsKnown = false;     // claimAt and endsWithLineEnd hold for list
  std::vector<uint64_t> claimAt;   // offsets of the lines identical to matchedCode
  bool endsWithLineEnd = true;     // the list's last byte is a line end
  std::unique_ptr<lintel::TextReader> claimedList;  // the list the claim read
};
CodeMatch FindCode(Ovend& app, const CodeKind& kind, std::string_view enteredCode);

// Claims a code and retires it at once, nothing granted (another node's
// claim, as a caller's would be): every line identical to code leaves the
// active list for the used list. Returns how many lines were taken: 0 when
// another node got there first. With the scan that found the code, a list
// that nobody has changed since is not read again.
int ClaimCode(Ovend& app, const CodeKind& kind, const std::string& code,
              CodeMatch* scan = nullptr);

enum class FulfilResult {
  kKeepCode,  // the caller withdrew or nothing was handed out
  kGranted,   // the code was claimed and its goods handed over
  kCodeGone,  // the code left the list before it could be claimed
};
FulfilResult Fulfil(Ovend& app, const CodeKind& kind, CodeMatch& match);

// Dates of the subscription.
struct CivilDate {
  int year = 0, month = 0, day = 0;  // four-digit year
  auto operator<=>(const CivilDate&) const = default;
};
using lintel::DateForm;
std::optional<CivilDate> ParseDate(std::string_view text, DateForm form);
std::string FormatDate(const CivilDate& d, DateForm form);
// Months added (at most 12 take effect); the day kept unless the new month
// is shorter.
CivilDate AddMonths(const CivilDate& start, double months);

// --- What a grant leaves behind (grant.cpp, ledger.cpp) ----------------------
// The date a subscription is extended from: the latest of the dates known
// for the caller (missing, invalid and "never expires" dates do not count);
// today when none is known or the latest has passed.
struct ExtensionStart {
  CivilDate date;
  bool known = false;  // extended from a known date, not from today
};
ExtensionStart LatestStart(const std::vector<std::optional<CivilDate>>& dates,
                           const CivilDate& today);

// What a redeemed code gave the caller.
struct Grant {
  enum class Kind { kSubscription, kKey };
  Kind kind = Kind::kSubscription;
  const CodeKind* code = nullptr;
  std::string codeText = {};  // as it stood in the active list
  int32_t level = 0;          // the caller's level after the grant
  int months = 0;             // months added; 0 for a key
  ExtensionStart start = {};  // a key: the date a subscription would start from
  CivilDate expiry = {};      // the new expiry; a key: the start date
  int bonusMinutes = 0;
  std::string title = {};     // a key's title
  std::string key = {};       // a key: the key handed out
};

struct ClaimTicket;
// Delivers the grant of a committed claim: the bonus minutes credited,
// `show` (the caller's answer) sent at once; then the drop file written
// back, the list rewritten, the user file's expiry flushed (`userFileWritten`), the
// ledger line (a subscription), the grant command, the sale recorded and the
// claim finished. A drop file that cannot be written or a grant command that
// fails logs what to apply by hand, and the caller is asked to contact the
// sysop.
void DeliverGrant(Ovend& app, const Grant& grant, ClaimTicket& ticket, bool userFileWritten,
                  const std::function<void()>& show);
// Whom a grant is for, as the log names them.
struct GrantHolder {
  int64_t userRecord = 0;
  std::string_view name = {};
  std::string_view alias = {};
};
// The line that lets the sysop apply a grant by hand: record, name, alias,
// level, expiry (a key: its title and the key), code.
void LogGrantByHand(Ovend& app, const Grant& g, const GrantHolder& who, std::string_view reason,
                    std::string_view key = {});
// The arguments the grant command receives.
std::vector<std::string> GrantCommandArgs(const Grant& grant, const lintel::DoorSession& s);
// The arguments of the grant command's own check: "check", then the user
// record, name and alias of s (the sysop's, for --check).
std::vector<std::string> GrantCommandCheckArgs(const lintel::DoorSession& s);
// What a grant command printed, one printable line each (a last line
// counts what was left out); how it ended, as the log says it ("EXITED WITH
// STATUS 0", ...); and whether that is success (status 0).
std::vector<std::string> GrantCommandOutput(const lintel::ProgramOutcome& out);
std::string GrantCommandEnd(const lintel::ProgramOutcome& out);
bool GrantCommandSucceeded(const lintel::ProgramOutcome& out);
// yyyy-mm-dd
std::string IsoDate(const CivilDate& d);

// The ledger OVEND.SUB: one line a subscriber, "record,name,yyyy-mm-dd,level,
// yyyy-mm-dd hh:mm:ss" (the expiry, then the last change); the name is
// everything between the first comma and the last three.
struct LedgerEntry {
  int64_t userRecord = 0;
  std::string name;
  CivilDate expiry;
  int32_t level = 0;
  std::string lastChange;
};
std::optional<LedgerEntry> ParseLedgerLine(std::string_view line);
std::string LedgerLine(const LedgerEntry& e);
// Whether an entry is this caller's: the same record and the same name
// (blanks around it and letter case aside).
bool IsCallersEntry(const LedgerEntry& e, int64_t userRecord, std::string_view name);
// The caller's entry; nullopt when there is none (no ledger, an empty one,
// only lines that do not read as entries). Throws when the ledger exists but
// cannot be read.
std::optional<LedgerEntry> FindLedgerEntry(lintel::Platform& p, int64_t userRecord,
                                           std::string_view name);
// The ledger as read: every entry that reads as one, in file order, and
// how many lines are neither blank nor an entry.
struct Ledger {
  std::vector<LedgerEntry> entries;
  uint64_t others = 0;
};
Ledger ReadLedger(lintel::Platform& p);
// Replaces the caller's line (or adds it), under the ledger's lock, the file
// replaced atomically; every other line stays as it was (empty ones go).
void SaveLedgerEntry(lintel::Platform& p, const LedgerEntry& e);

// --- The claim journal ----------------------------------------------------
// Every change of the lists of one price (its active list, its used list, its
// import file and, for $10.00, the key lists and records of handed-out keys)
// is recorded, before it is made, in the journal beside the active list
// (<active list>.JNL, named after the list as it is spelled on disk). The
// journal is appended to, one record at a time, under the active list's
// lock:
//   - a claim: a code taken and what it grants, flushed once; from then on
//     the code is gone for every reader, though the list still holds it
//     until the next rewrite, and the grant is owed until the record is
//     marked done;
//   - a rewrite: the active list without every code claimed since the last
//     rewrite, and the used list's record of them;
//   - a step (an import, a key taken with its code in older journals).
// Whoever takes the lock next finishes what a stopped session left: a step
// or rewrite made again (each part is safe to repeat), a grant whose owner
// is gone logged to apply by hand and recorded as sold, and the journal
// removed once nothing in it is owed.
struct ListStep {
  std::string what = {};     // what is claimed or imported, and where it goes
  std::string forWhom = {};  // the caller's name
  // Work files (sealed) put in place of their lists.
  struct Replacement {
    std::string list = {};
    lintel::ReplacementFile* work = nullptr;
    std::string workName = {};
  };
  // Bytes appended to a file whose size before was `at` (the bytes begin
  // with CR LF when the file's last byte was no line end).
  struct Record {
    std::string file = {};
    uint64_t at = 0;
    std::string bytes = {};
  };
  std::vector<Replacement> replacements = {};
  std::vector<Record> records = {};
  std::vector<std::string> removals = {};  // files removed once the rest is done
};

// What one claim made durable: the code, where it stood, and what it
// grants, enough to finish the grant when its session is gone.
struct ClaimRecord {
  int price = 0;
  std::string code = {};  // as it stood in the active list
  uint64_t place = 0;     // its first line's offset in the list at the claim
  Grant::Kind what = Grant::Kind::kSubscription;
  int64_t userRecord = 0;
  std::string name = {};
  std::string alias = {};
  int node = 0;
  int32_t level = 0;
  CivilDate expiry = {};  // a key: the date a subscription would start from
  std::string title = {};  // a key's title and the key
  std::string key = {};
  int bonus = 0;
  std::string time = {};  // when it was claimed, local time, ISO 8601
  ListStep keyStep = {};  // a key: the key list replaced and the key recorded
};

// A claim committed by this session: the journal is held open and the
// record held (a range lock) until its grant is done, so that another node
// can tell a grant in progress from one whose session is gone.
struct ClaimTicket {
  std::unique_ptr<lintel::RecordFile> journal = {};
  uint64_t at = 0, length = 0;
  int taken = 0;  // lines of the code in the list when it was claimed
  ClaimRecord record = {};
  bool Committed() const { return journal != nullptr; }
};

// The journal of a price's lists as the door names it.
std::string JournalOf(const CodeKind& kind);
// Every code a committed claim has taken and no rewrite has yet taken out
// of the list: for every reader of an active list (the scan, --check, the
// import, the making of new codes), such a code is gone. Read without the
// lock; a journal the door did not write adds nothing.
std::vector<std::string> CommittedCodes(lintel::Platform& p, const SubscriptionConfig& config,
                                        const CodeKind& kind);
std::vector<std::string> CommittedCodes(Ovend& app, const CodeKind& kind);
// Whether a code is committed (claimed and not yet out of the list): the
// question of every program that reads or makes codes.
bool CodeCommitted(lintel::Platform& p, const SubscriptionConfig& config, const CodeKind& kind,
                   std::string_view code);
// A record of these lines (each ended by CR LF) to be appended to `file`;
// the file is opened (made when missing) now, so one that cannot be
// written stops the step before anything has changed.
ListStep::Record PlanRecord(Ovend& app, std::string_view file, const std::vector<std::string>& lines,
                            int16_t location);
// Makes a step under the active list's lock: seals the work files, records
// the step, replaces the lists, appends the records, removes the files.
void RunListStep(Ovend& app, const CodeKind& kind, ListStep& step);
// Under the journal's own lock (taken here; the active list's lock is only
// needed to change the lists): commits the claim of record.code when the
// list still holds it and no claim has taken it (the scan, when the list is
// unchanged since, saves reading it again); the ticket is not committed when
// the code is gone. A key's parts (record.keyStep, work files sealed) are
// made right after the record is on disk.
ClaimTicket CommitClaim(Ovend& app, const CodeKind& kind, ClaimRecord record, CodeMatch* scan);
// Before the lock: a scan of a list that has changed since (another node's
// rewrite) is made again, so that the claim under the lock need not.
void RefreshScan(Ovend& app, const CodeKind& kind, CodeMatch& scan);
// How many lines of the list are the code (under the journal's lock), 0 when the list
// no longer holds it or a claim has taken it.
int CodeStillThere(Ovend& app, const CodeKind& kind, const std::string& code, CodeMatch* scan);
// The grant of a ticket is done: its record is marked so, given up, and
// the lists are settled (rewritten, the journal removed when nothing is owed).
void FinishClaim(Ovend& app, const CodeKind& kind, ClaimTicket& ticket);
// Takes the lock and rewrites the active list without the claimed codes.
void RewriteLists(Ovend& app, const CodeKind& kind);
// What the holder of a price's lock does first: finishes what a journal
// records (with a line in OVEND.LOG for what a stopped session left),
// rewrites the list without claimed codes, finishes grants whose session is
// gone; a journal the door did not write is moved aside and logged, and the
// lists are left as they are. With `sweep`, removes stale work files too.
void TakeOverLists(Ovend& app, const CodeKind& kind, bool sweep = true);
// At start-up: takes a price's lists over when a journal is there (looked
// for with one call), else does nothing.
void CheckLists(Ovend& app, const CodeKind& kind);
// At a session's end: both prices' lists taken over under their locks and
// the work files stopped sessions left beside them removed (a listing of
// the directory, which no start-up makes).
void SweepLists(Ovend& app);

// --- Wrong codes (guesses.cpp) ------------------------------------------------
// The limits: a session ends after kInvalidCodesPerSession invalid codes; a
// caller record with kInvalidCodesPerDay in kInvalidCodeWindowSeconds may try
// no code until the oldest of them is that old. The tries are kept in
// kGuessesName, under its lock.
inline constexpr int kInvalidCodesPerSession = 3;
inline constexpr int kInvalidCodesPerDay = 10;
inline constexpr int64_t kInvalidCodeWindowSeconds = 24 * 3600;
inline constexpr std::string_view kGuessesName = "OVEND.BAD";

struct InvalidTry {
  int64_t userRecord = 0;
  int64_t at = 0;  // CivilSeconds
};
// What the tries of the last day mean for one record: how many, and until
// when it may try no code (0 while under the limit).
struct HeldBack {
  int64_t userRecord = 0;
  int count = 0;
  int64_t until = 0;
};
// Seconds of a local date and time counted from 1970-01-01 00:00:00.
int64_t CivilSeconds(const lintel::DateTime& t);
// "yyyy-mm-dd hh:mm:ss" of CivilSeconds.
std::string StampText(int64_t seconds);
// The lines of OVEND.BAD that read as tries (none when it is missing).
std::vector<InvalidTry> ReadInvalidTries(lintel::Platform& p);
// The records with tries in the day before `now`, in record order.
std::vector<HeldBack> HeldBackRecords(const std::vector<InvalidTry>& tries, int64_t now);
// Before a code is asked for: false, with the caller told and the log
// written, while the caller's record may try no code.
bool MayTryACode(Ovend& app);
// After an invalid code: the try recorded (and logged when the record has
// reached the day's limit); at the session's limit the caller is told and
// the session ends.
void NoteInvalidCode(Ovend& app);

// --- Import and the screens -------------------------------------------------
// Seven-digit codes by their number (the number rule: 0042917 and 42917
// are one code), for lists of any length in a fixed 1.25 MB.
class CodeSet {
 public:
  CodeSet();
  // The number of a line whose numeric value is a whole number of at most
  // seven digits; nullopt for any other line.
  static std::optional<uint32_t> NumberOf(std::string_view line);
  bool Has(uint32_t number) const;
  // False when the number was there already.
  bool Add(uint32_t number);
  void AddLine(std::string_view line);
  // Every line of a file; a missing file adds nothing.
  void AddFile(lintel::Platform& p, std::string_view file, int16_t location);
  size_t Size() const { return size_; }

 private:
  std::vector<bool> seen_;
  size_t size_ = 0;
};

// What the import of one price's GENSID file did.
struct ImportCounts {
  bool found = false;  // the file was there
  size_t imported = 0;
  size_t notCodes = 0;                // lines that are no seven-digit code
  std::vector<size_t> notCodeLines = {};  // the first few of them
  size_t alreadyActive = 0;
  size_t alreadyUsed = 0;
  size_t repeated = 0;  // a code the file held before
  // "IMPORTED 3 CODES, SKIPPED 2 LINES: 1 ALREADY USED, 1 REPEATED IN THE FILE."
  std::string Summary() const;
};
struct ImportResult {
  bool anyFile = false;
  ImportCounts of10 = {}, of25 = {};
};
// Imports each GENSID file there, $10.00 first, each under its price's
// lock; logs each price's counts.
ImportResult ImportAll(Ovend& app);
// The sysop's menu entry I: the import, its counts shown until a key.
void ImportCodes(Ovend& app);
void InfoScreen(Ovend& app);
// The how-it-works lines that carry the sysop's numbers and credit, as shown.
std::vector<std::string> HowItWorksSettingLines(const SubscriptionConfig& c);
// The caller's screen is this many columns wide.
inline constexpr size_t kCallerColumns = 80;
void HowItWorksScreen(Ovend& app);

// --- Log and exits ----------------------------------------------------------
void LogLine(Ovend& app, std::string_view text);
// Several lines in one write, so that another node's lines never come
// between them.
void LogLines(Ovend& app, std::initializer_list<std::string_view> lines);
// Opens OVEND.LOG for appending; a log that is not there is made, after the
// door's directory has been probed (BeforeFirstNewFile).
void OpenLog(Ovend& app);
// OVEND.LOG open for appending when it is there; nullptr when it is not.
// Its name is the door's own, so it is looked for only as written.
std::unique_ptr<lintel::AppendFile> ExistingLog(Ovend& app);
void CloseLog(Ovend& app);
// The log's line for a session that ends other than through the door's own
// exits (carrier lost, time used up, inactivity, the sysop's F8, an error),
// with the time; set as the frame's session-end hook once the log is open.
void LogSessionEnd(Ovend& app, lintel::SessionEndCause cause, int16_t errorNumber);
[[noreturn]] void NormalExit(Ovend& app);
[[noreturn]] void NoCodesExit(Ovend& app);
// An exit with a message to the caller: logged (the exit line, then the
// message), shown, a 2-second pause, and the session ends.
[[noreturn]] void MessageExit(Ovend& app, std::string_view message);
// The door's directory takes no new file: the caller is told the door is
// unavailable, the operator (standard error) and, where it can still be
// appended, OVEND.LOG are told why, and the session ends.
[[noreturn]] void DoorUnavailable(Ovend& app, const std::string& why);
// Before the session makes its first new file in the door's directory (a
// new log, a step on the lists): the directory is probed once, and where no
// file can be made there, the door is unavailable (DoorUnavailable).
void BeforeFirstNewFile(Ovend& app);
// The file-access exit for this failure: its message names the failed file
// The session's wait for a lock: the frame's checks at every step, the
// session ended (error 70 at loc::kLockWait, naming the lock) once it has
// lasted kLockWaitSeconds.
void WaitForLock(Ovend& app, std::string_view lockFile, int64_t waitedMs);
// The file-access exit for this failure: a lock waited for too long tells
// the caller the door is busy instead. Its message names the failed file
// when there is one; its number and location go to LINTEL.ERR, its detail
// line (the file and why) there and to OVEND.LOG.
[[noreturn]] void FileAccessExit(Ovend& app, const lintel::DoorError& e);

template <class Body>
void AppGuarded(Ovend& app, Body&& body) {
  try {
    body();
  } catch (const lintel::DoorError& e) {
    FileAccessExit(app, e);
  }
}

}  // namespace ovend
