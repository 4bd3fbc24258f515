// A door session for tests: a configuration file and a TRIBBS.SYS drop file
// written into the test platform's directory, and a Frame started on them.
//
//   FakePlatform p;
//   Frame f(p);
//   StartTribbsSession(f, p, {.minutesLeft = 30, .ansi = false});
//
// The drop file describes a remote caller (speed 2400) unless connectSpeed
// is "0"; the command tail is the configuration file's name plus `switches`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/fake_platform.h"

namespace lintel::testing {

struct TribbsSession {
  std::string userName = "JOHN DOE";
  int userRecord = 5;
  int securityLevel = 10;
  int minutesLeft = 60;
  bool ansi = true;
  std::string connectSpeed = "2400";  // "0": a local caller
  int nodeNumber = 1;
  int comPort = 1;
  std::string dropBbsName = "OMBRAL BBS";
  std::string sysopName = "JANE SYSOP";
  // The configuration file: the frame's four lines, then these.
  std::string bbsName = "Ombral BBS";
  std::string sysopFirst = "Jane";
  std::string sysopLast = "Sysop";
  std::vector<std::string> appLines = {};
  std::string configName = "OVEND.CFG";
  std::string switches = {};  // e.g. "/FD", appended to the tail after a blank
  // The door's own parameters, set before start-up as the application does.
  std::string doorTitle = "OMBRAL VEND FOR TRIBBS";
  std::string doorVersion = "v4.5";
  int16_t inactivitySeconds = 240;
};

// The 18 lines of TRIBBS.SYS for these values, each ended by CR LF.
std::string TribbsSysText(const TribbsSession& s);
// Writes the configuration file and TRIBBS.SYS and sets the command tail.
void WriteTribbsSession(FakePlatform& p, const TribbsSession& s);
// Writes the files, sets the door's parameters in f and runs DoorStartup.
void StartTribbsSession(Frame& f, FakePlatform& p, const TribbsSession& s = {});

// Runs fn and tells whether it ended the program (DoorExit).
bool EndsDoor(const std::function<void()>& fn);

// A platform and a door started on a TRIBBS.SYS session; what start-up
// sent to the caller is already taken.
struct TestDoor {
  explicit TestDoor(const TribbsSession& s = {});
  FakePlatform p;
  Frame f;
};

// True when one of the local screen's rows holds text.
bool ScreenHas(const FakePlatform& p, std::string_view text);
// How often `what` occurs in text.
size_t CountOf(std::string_view text, std::string_view what);
// Line n (from 1) of a text file in the test directory, without its CR LF.
std::string FileLine(const FakePlatform& p, std::string_view name, int n);

}  // namespace lintel::testing
