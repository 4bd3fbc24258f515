// A BBS directory laid out in a temporary folder for the door under test,
// and the checks made on its files after a session.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovend::e2e {

// Lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);
// A text file split into lines at CR LF (a last line without a line end
// counts as a line).
std::vector<std::string> SplitCrLf(std::string_view bytes);
// OVEND.LOG's lines without the "[NODE n] " (or "[SHELL] ") that begins each.
std::vector<std::string> WithoutNode(std::vector<std::string> lines);
// OVEND.LOG of a BBS directory, each line without its node.
class TempDir;
std::vector<std::string> LogLines(const TempDir& bbs);

// A temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view rel) const { return path_ + "/" + std::string(rel); }
  void Write(std::string_view rel, std::string_view bytes) const;  // makes the folders
  std::string Read(std::string_view rel) const;                    // "" when missing
  bool Exists(std::string_view rel) const;
  void Remove(std::string_view rel) const;
  // Every file below the directory (hidden ones too), relative, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

// The door's program where the user nobody can start it. Run as root, the
// tests start the door as nobody (root writes everywhere), and the build may
// lie below a directory nobody can enter (a clone in `mktemp -d`): the
// program is then linked, or copied, into a scratch directory anyone may
// enter, and removed with it. Run as anyone else, it is the build's own.
class DoorForNobody {
 public:
  DoorForNobody();
  const std::string& Path() const { return path_; }

 private:
  std::optional<TempDir> scratch_;
  std::string path_;
};

// The caller as TRIBBS.SYS describes them.
struct Caller {
  int record = 2;  // record 1 is the sysop
  std::string name = "Dana Whitfield";
  int level = 10;
  int minutes = 60;
  std::string phone = "555-0199";
};

// The 18 lines of TRIBBS.SYS for a remote ANSI caller on node `node`.
std::vector<std::string> TribbsLines(const Caller& caller, int node = 1);

// The door's configuration: the frame's four lines, then the application's
// items, then the three how-it-works items.
struct ConfigItems {
  std::string dropFile = "TRIBBS.SYS";
  std::string bulletin = "SUBS";
  std::string level10 = "20", level25 = "30";
  std::string months10 = "3", months25 = "12";
  std::string bonus10 = "15", bonus25 = "30";
  std::string userDir = "BBS";
  std::string homeDir = "BBS";
  std::vector<std::pair<std::string, std::string>> titles = {
      {"Ombral Terminal", "OMTERM"}, {"\"Sysop's Toolbox, Deluxe\"", "TOOLBOX"}};
  std::string phone10 = "1-900-555-0110", phone25 = "1-900-555-0125";
  std::string credit = "Numbers provided by Premium Line Services";
};
std::string ConfigText(const ConfigItems& items);

// USERS.DAT: 1024-byte records filled with a pattern, each holding its
// expiry date (8 characters) at offset 382.
inline constexpr size_t kUserRecordSize = 1024;
inline constexpr size_t kExpiryOffset = 382;
std::string UsersDat(const std::vector<std::string>& expiries);
// The same bytes with record `record`'s expiry date replaced.
std::string WithExpiry(std::string users, int record, std::string_view date);

// Today's local date as mm-dd-yyyy (the log and the bulletin's form).
std::string TodayDashed();
// Today plus `months` months as mm/dd/yy: the day is kept unless the new
// month is shorter, then it is that month's last day.
std::string TodayPlusMonths(int months);

// Minutes since midnight, local time.
int MinuteOfDay();

}  // namespace ovend::e2e
