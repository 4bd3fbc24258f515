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

TestDoor::TestDoor(const TribbsSession& s) : f(p) {
  StartTribbsSession(f, p, s);
  p.TakeSent();
}

bool ScreenHas(const FakePlatform& p, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (p.Row(row).find(text) != std::string::npos) return true;
  return false;
}

size_t CountOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::string FileLine(const FakePlatform& p, std::string_view name, int n) {
  std::string text = p.ReadFile(name);
  size_t at = 0;
  for (int i = 1; i < n && at != std::string::npos; ++i) {
    at = text.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return {};
  return text.substr(at, text.find("\r\n", at) - at);
}

}  // namespace lintel::testing
