// Module OVEND: the subscription door. Its configuration, the main menu,
// code redemption and fulfilment, code-list import, the information screens,
// the activity log and the door's three exits.
//
// All state of one door lives in an `Ovend` that wraps the door's Frame;
// nothing here keeps hidden statics, so sessions can run side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "platform/files.h"

namespace ovend {

// --- Door identity ---------------------------------------------------------
inline constexpr std::string_view kDoorTitle = "OMBRAL VEND FOR TRIBBS";
inline constexpr std::string_view kDoorVersion = "v4.5";
inline constexpr int16_t kInactivitySeconds = 240;

// Names of the door's own files (in the working directory).
inline constexpr std::string_view kLogName = "OVEND.LOG";
inline constexpr std::string_view kAccessName = "access.txt";
inline constexpr std::string_view kLocalConfigName = "OVEND.CFG";

// Location numbers of the application's file steps (reported with the error
// number in LINTEL.ERR).
namespace loc {
inline constexpr int16_t kConfig = 400;
inline constexpr int16_t kUserFileCheck = 410;
inline constexpr int16_t kBulletin = 420;
inline constexpr int16_t kLog = 430;
inline constexpr int16_t kActiveList = 440;
inline constexpr int16_t kClaim = 450;
inline constexpr int16_t kUsedList = 460;
inline constexpr int16_t kUserFile = 470;
inline constexpr int16_t kKeyList = 480;
inline constexpr int16_t kKeysUsed = 490;
inline constexpr int16_t kImport = 500;
inline constexpr int16_t kNumber = 510;
}  // namespace loc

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

// --- The application context -----------------------------------------------
struct Ovend {
  explicit Ovend(lintel::Frame& frame) : f(frame) {}
  Ovend(const Ovend&) = delete;
  Ovend& operator=(const Ovend&) = delete;

  lintel::Frame& f;
  SubscriptionConfig config;
  std::string userFile;      // userFilePath + separator + USERS.DAT
  std::string bulletinFile;  // bbsHomeDir\DISPLAY\bulletinName.BBS
  std::string currentFileName;
  int16_t textColor = 13;
  std::unique_ptr<lintel::AppendFile> log;  // OVEND.LOG while open
};

// The paths built from the configuration items.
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

// A one-key answer (time-out 240 seconds, echoed, ends with its first key)
// into f.fieldResult.
void AskOneKey(Ovend& app, std::string_view prompt, int16_t promptFg, int16_t echoFg);

// Runs an application operation; a DoorError goes to the file-access exit.
template <class Body>
void AppGuarded(Ovend& app, Body&& body);

// --- Redemption and fulfilment ---------------------------------------------
void RedeemCode(Ovend& app, const CodeKind& kind);

// The scan of an active list: whether a line has the typed code's numeric
// value, and the last such line as it stands in the list.
struct CodeMatch {
  bool found = false;
  std::string matchedCode;
};
CodeMatch FindCode(Ovend& app, const CodeKind& kind, std::string_view enteredCode);

// Takes every line identical to code out of the active list (replaced
// atomically, under the list's lock) and only then appends them to the used
// list. Returns how many lines were taken: 0 when another node got there
// first.
int ClaimCode(Ovend& app, const CodeKind& kind, const std::string& code);

enum class FulfilResult {
  kKeepCode,  // the caller withdrew or nothing was handed out
  kGranted,   // the code was claimed and its goods handed over
  kCodeGone,  // the code left the list before it could be claimed
};
FulfilResult Fulfil(Ovend& app, const CodeKind& kind, const std::string& matchedCode);

// Dates of the subscription.
struct CivilDate {
  int year = 0, month = 0, day = 0;  // four-digit year
  auto operator<=>(const CivilDate&) const = default;
};
enum class DateForm { kMmDdYy, kYyMmDd };
std::optional<CivilDate> ParseDate(std::string_view text, DateForm form);
std::string FormatDate(const CivilDate& d, DateForm form);
// The start date: a missing, invalid, never-expiring (12/31/99) or past
// date gives today.
CivilDate StartDate(std::string_view text, DateForm form, const CivilDate& today);
// Months added (at most 12 take effect); the day kept unless the new month
// is shorter.
CivilDate AddMonths(const CivilDate& start, double months);
// The form in which the session's drop-file kind holds expiryDate, or
// nullopt when the kind carries no expiry date.
std::optional<DateForm> DropFileDateForm(int16_t kind);

// --- Import and the screens -------------------------------------------------
void ImportCodes(Ovend& app);
void InfoScreen(Ovend& app);
void HowItWorksScreen(Ovend& app);

// --- Log and exits ----------------------------------------------------------
void LogLine(Ovend& app, std::string_view text);
void OpenLog(Ovend& app);
void CloseLog(Ovend& app);
[[noreturn]] void NormalExit(Ovend& app);
[[noreturn]] void FileAccessExit(Ovend& app);
[[noreturn]] void NoCodesExit(Ovend& app);
// The file-access exit for a failure with this number and location.
[[noreturn]] void FileAccessExit(Ovend& app, int16_t number, int16_t location);

template <class Body>
void AppGuarded(Ovend& app, Body&& body) {
  try {
    body();
  } catch (const lintel::DoorError& e) {
    FileAccessExit(app, e.number, e.location);
  }
}

}  // namespace ovend
