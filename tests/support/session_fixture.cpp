#include "support/session_fixture.h"

namespace lintel::testing {

std::string TribbsSysText(const TribbsSession& s) {
  const std::string lines[] = {
      std::to_string(s.userRecord), s.userName, "SECRET", std::to_string(s.securityLevel), "N",
      s.ansi ? "Y" : "N", std::to_string(s.minutesLeft), "555-1234", "SPRINGFIELD, IL",
      "01/01/70", std::to_string(s.nodeNumber), std::to_string(s.comPort), s.connectSpeed,
      s.connectSpeed, "0", "N", s.dropBbsName, s.sysopName};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void WriteTribbsSession(FakePlatform& p, const TribbsSession& s) {
  std::string config = "TRIBBS.SYS\r\n" + s.bbsName + "\r\n" + s.sysopFirst + "\r\n" +
                       s.sysopLast + "\r\n";
  for (const std::string& line : s.appLines) config += line + "\r\n";
  p.WriteFile(s.configName, config);
  p.WriteFile("TRIBBS.SYS", TribbsSysText(s));
  p.SetCommandTail(s.switches.empty() ? s.configName : s.configName + " " + s.switches);
}

void StartTribbsSession(Frame& f, FakePlatform& p, const TribbsSession& s) {
  WriteTribbsSession(p, s);
  f.session.doorTitle = s.doorTitle;
  f.session.doorVersion = s.doorVersion;
  f.session.inactivitySeconds = s.inactivitySeconds;
  DoorStartup(f);
}

bool EndsDoor(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DoorExit&) {
    return true;
  }
  return false;
}

}  // namespace lintel::testing
