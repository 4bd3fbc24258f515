// A door session of the subscription door on the test platform: a small
// TriBBS system in the temporary directory (configuration, TRIBBS.SYS, a
// user file of 1024-byte records, the DISPLAY directory), scripted caller
// answers, and helpers to read back the files the door wrote.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ovend.h"
#include "support/fake_platform.h"

namespace ovend::testing {

// The text with every digit as '#': the shape of a time of day that the
// test does not fix.
inline std::string DigitShape(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '#';
  return text;
}

inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// OVEND.LOG's lines without the "[NODE n] " (or "[SHELL] ") that begins
// each: what the session logged, whichever node it ran on.
inline std::vector<std::string> WithoutNode(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    if (!l.starts_with('[')) continue;
    const size_t close = l.find("] ");
    if (close != std::string::npos) l.erase(0, close + 2);
  }
  return lines;
}

inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

struct BbsSetup {
  std::string userRecord = "2";
  std::string userName = "JOHN DOE";
  std::string securityLevel = "10";
  std::string phone = "555-1234";
  std::string level10 = "20";
  std::string level25 = "30";
  std::string months10 = "3";
  std::string months25 = "6";
  std::string bonus10 = "15";
  std::string bonus25 = "30";
  std::string titles = "2\r\n\"Widget, Pro\"\r\nWIDGET\r\nGadget\r\nGADGET\r\n";
  std::string phoneItems = "1-900-555-0110\r\n1-900-555-0125\r\nNumbers by Premium Co.\r\n";
  std::string userDir = "BBS";  // NONE: the BBS has no user file
  int userRecords = 3;
  std::string expiryOfCaller = "03/15/97";
};

// Writes the BBS: configuration OVEND.CFG, TRIBBS.SYS, BBS/USERS.DAT and the
// directory BBS/DISPLAY, and sets the command tail.
inline void InstallBbs(lintel::testing::FakePlatform& p, const BbsSetup& b) {
  p.WriteFile("OVEND.CFG", "TRIBBS.SYS\r\nTest BBS\r\nSam\r\nSysop\r\nSUBS\r\n" + b.level10 +
                               "\r\n" + b.level25 + "\r\n" + b.months10 + "\r\n" + b.months25 +
                               "\r\n" + b.bonus10 + "\r\n" + b.bonus25 + "\r\n" + b.userDir + "\r\nBBS\r\n" +
                               b.titles + b.phoneItems);
  p.WriteFile("TRIBBS.SYS", CrLf({b.userRecord, b.userName, "secret", b.securityLevel, "N", "Y",
                                  "60", b.phone, "Town", "01/01/70", "1", "1", "2400", "2400", "",
                                  "N", "Test BBS", "Sam Sysop"}));
  std::string users(static_cast<size_t>(b.userRecords) * 1024, '\0');
  for (int r = 0; r < b.userRecords; ++r) users.replace(static_cast<size_t>(r) * 1024 + 382, 8, "12/01/96");
  if (b.userRecords >= 2) users.replace(1024 + 382, 8, b.expiryOfCaller);
  p.WriteFile("BBS/USERS.DAT", users);
  std::filesystem::create_directories(p.PathOf("BBS/DISPLAY"));
  p.SetCommandTail("OVEND.CFG");
}

class DoorTest : public ::testing::Test {
 protected:
  lintel::testing::FakePlatform p;
  std::unique_ptr<lintel::Frame> frame;
  double nextAnswer = 2;

  void SetUp() override {
    p.SetTime(1997, 1, 10, 12, 0, 0);
    Install(BbsSetup{});
  }

  void Install(const BbsSetup& b) { InstallBbs(p, b); }
  // The BBS with the sysop (record 1) as the caller.
  void InstallSysop() {
    BbsSetup b;
    b.userRecord = "1";
    Install(b);
  }

  // Turns the installed caller into a DOOR.SYS caller (record 2, MARY ROE)
  // with this graphics mode (line 20) and expiry date (line 25).
  void UseDoorSys(const std::string& graphics, const std::string& expiry) {
    std::vector<std::string> lines(52, "");
    const std::string head[] = {"COM1:", "2400", "8", "1", "2400", "Y", "N", "N", "N",
                                "MARY ROE", "Town", "555-9876", "555-9876", "pw", "10", "5",
                                "01/01/97", "3600", "60", graphics, "24", "N", "", "", expiry,
                                "2"};
    for (size_t i = 0; i < std::size(head); ++i) lines[i] = head[i];
    p.WriteFile("DOOR.SYS", CrLf(lines));
    std::string config = p.ReadFile("OVEND.CFG");
    p.WriteFile("OVEND.CFG", "DOOR.SYS" + config.substr(config.find("\r\n")));
  }

  // The caller's answers, one every 20 seconds (longer than any pause of
  // the door, so no answer is discarded as typed ahead).
  void Answers(const std::vector<std::string>& answers) {
    for (const auto& a : answers) {
      p.CallerTypes(nextAnswer, a);
      nextAnswer += 20;
    }
  }

  void Run() {
    frame = std::make_unique<lintel::Frame>(p);
    lintel::RunDoor(*frame, [&] { RunOvend(*frame); });
  }

  lintel::DoorSession& Session() { return frame->session; }
  std::vector<std::string> Lines(std::string_view name) const {
    return SplitCrLf(p.ReadFile(name));
  }
  std::vector<std::string> Log() const { return WithoutNode(Lines("OVEND.LOG")); }
  // The log without the three header lines and the exit line(s).
  std::vector<std::string> Actions() const {
    auto log = Log();
    if (log.size() < 3) return {};
    return {log.begin() + 3, log.end()};
  }
  std::string UserExpiry(int record = 2) const {
    return p.ReadFile("BBS/USERS.DAT").substr(static_cast<size_t>(record - 1) * 1024 + 382, 8);
  }
  bool Sent(std::string_view text) const { return p.sent.find(text) != std::string::npos; }
};

}  // namespace ovend::testing
