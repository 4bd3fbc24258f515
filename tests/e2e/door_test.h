// The fixture of the end-to-end sessions: a sample BBS in a temporary
// directory, the door started in it over a pty, and the checks of every
// file after the door has ended.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"
#include "e2e/door_process.h"

namespace ovend::e2e {

// One expected line of a text file: a regular expression for the whole line.
struct Want {
  std::string pattern;
};
// The line exactly as given.
Want Is(std::string_view text);
// A line matching this regular expression (use kTime and Today()).
Want Like(std::string pattern);
// The log's line for a grant: what was granted for which code (the rest of
// the line, to whom and the level and expiry or title, as it may be).
Want GrantedLine(std::string_view what, std::string_view price, std::string_view code);
// hh:mm:ss
inline const std::string kTime = R"(\d\d:\d\d:\d\d)";

inline const std::string kMenuPrompt = "ENTER NUMBER...(Q) TO QUIT:";
inline const std::string kContinue = "to Continue";

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The caller of TRIBBS.SYS (rewrites it).
  void UseCaller(const Caller& c);
  void UseConfig(const ConfigItems& c);

  // Starts the door in the BBS directory with these arguments after the
  // program name (the configuration and FOSSIL mode by default).
  std::unique_ptr<DoorProcess> Start(std::vector<std::string> args = {"OVEND.CFG", "/FD"});
  // The same with every option of the process (the directory is the BBS's).
  std::unique_ptr<DoorProcess> StartWith(DoorOptions options);
  // Waits for the menu and makes a choice.
  void Choose(DoorProcess& door, std::string_view key);
  // The sysop's import (I or i): its message, then the key it waits for.
  void SysopImports(DoorProcess& door, std::string_view key = "I");
  // Chooses 4 or 5 in the menu and types the code at its prompt.
  void EnterCode(DoorProcess& door, std::string_view menuKey, std::string_view code);
  // Enters a $10.00 code, answers "registering software" and picks the
  // title numbered `title` from the list.
  void TakeKey(DoorProcess& door, std::string_view code, std::string_view title);
  // Waits for `text`; when it does not come, fails the test with the screen
  // and ends it (the session cannot go on).
  void See(DoorProcess& door, std::string_view text, std::chrono::milliseconds timeout = 10s);
  // Quits from the menu and waits for the door to end with exit code 0.
  void Quit(DoorProcess& door);
  void ExpectExit(DoorProcess& door, std::chrono::milliseconds timeout = 10s);

  // --- Checks of the files after the session ------------------------------
  // The whole file, line by line, every line ended by CR LF.
  void ExpectLines(std::string_view file, const std::vector<Want>& want);
  // TRIBBS.SYS written back: the caller's lines with this level and the
  // minutes left at entry plus `bonus`, less the minutes spent in the door.
  void ExpectDropFile(const Caller& c, int level, int bonus, std::string_view file = "TRIBBS.SYS",
                      int node = 1);
  // A drop file's minutes-left line: the minutes at entry plus `bonus`, less
  // the minutes the session has lasted by the clock.
  void ExpectMinutesLeft(const std::string& line, int atEntry, int bonus) const;
  // Exactly these files are in the BBS directory (lock files aside, which
  // must be empty).
  void ExpectFiles(std::vector<std::string> want);
  // The log's session header for this caller.
  std::vector<Want> Header(const Caller& c) const;
  Want NormalExitLine(const Caller& c) const;
  Want ExitWithMessageLine(const Caller& c) const;
  // The line of a session that ended another way ("CARRIER LOST." ...).
  Want EndLine(const Caller& c, std::string_view why) const;
  // The session end's line in LINTEL.ERR for a pending error.
  Want ErrorLine(int number, int location) const;
  // The error's detail line: the file as the door names it, where it is in
  // the scratch BBS, and why.
  Want DetailLine(std::string_view file, std::string_view relative, std::string_view reason) const;
  // Today's date as the log writes it, as a pattern (the date when the
  // session started or now, in case midnight passed).
  std::string Today() const;

  // Rows from..to of the caller's screen equal these lines (each padded with
  // blanks to 80 columns).
  void ExpectScreenRows(const DoorProcess& door, int from, const std::vector<std::string>& rows);
  // The kit's model of the caller's screen shows what an independent
  // terminal (libvterm) shows for the same bytes, row by row.
  void ExpectSameAsReference(const DoorProcess& door);
  // Rows of the caller's screen on the reference terminals of 24 and of 25
  // rows alike, from row `from` on (ASCII text, each row filled with
  // blanks to 80 columns).
  void ExpectRowsOnEveryHeight(const DoorProcess& door, int from,
                               const std::vector<std::string>& rows);

  // The files of the sample BBS as laid out.
  std::vector<std::string> DefaultFiles() const;

  TempDir bbs;
  Caller caller;
  ConfigItems config;
  std::string users;  // USERS.DAT as laid out
  std::string startDate;
  int startMinute = 0;
};

// Thrown when a session cannot go on; the test has already failed.
struct SessionStopped : std::runtime_error {
  SessionStopped() : std::runtime_error("the session cannot go on") {}
};

// Parameter structs print as their name in test output.
#define OVEND_E2E_PRINTS_NAME(Type) \
  inline void PrintTo(const Type& c, std::ostream* os) { *os << c.name; }

// Joins the lines of a pattern list.
std::vector<Want> operator+(std::vector<Want> a, const std::vector<Want>& b);

}  // namespace ovend::e2e
