// The door as today's Linux BBS hosts start it: DOOR32.SYS on standard I/O
// and on a descriptor kept open across exec, WWIV's CALLINFO.BBS, a local
// session nobody can answer, a host that stops the door during a pause,
// and a caller whose terminal speaks UTF-8.
#include <signal.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/door_test.h"

namespace ovend::e2e {
namespace {

std::string Joined(const std::vector<std::string>& lines, std::string_view end) {
  std::string out;
  for (const auto& l : lines) out += l + std::string(end);
  return out;
}

// DOOR32.SYS for the fixture's caller (record 2) with this comm type and handle.
std::vector<std::string> Door32Lines(std::string_view type, std::string_view handle,
                                     std::string_view host = "ENiGMA 0.0.14") {
  return {std::string(type), std::string(handle), "38400", std::string(host), "2",
          "Dana Whitfield", "dana", "10", "60", "1", "1"};
}

class Hosts : public DoorTest {
 protected:
  // The host writes door32.sys in small letters; the configuration names it
  // as DOS did.
  void UseDoor32(const std::string& bytes) {
    ConfigItems items = config;
    items.dropFile = "DOOR32.SYS";
    UseConfig(items);
    bbs.Remove("TRIBBS.SYS");
    bbs.Write("door32.sys", bytes);
  }
  std::vector<std::string> Door32Files() const {
    std::vector<std::string> files = DefaultFiles();
    std::erase(files, "TRIBBS.SYS");
    files.push_back("door32.sys");
    return files;
  }
};

struct StdIoCase {
  const char* name;
  const char* type;
  const char* handle;
  const char* lineEnd;
};
OVEND_E2E_PRINTS_NAME(StdIoCase)

class Door32OnStandardIo : public Hosts, public ::testing::WithParamInterface<StdIoCase> {};

// No /FD in the command line: the drop file's handle names no connection of
// the door's, so the caller is on standard I/O.
TEST_P(Door32OnStandardIo, ASessionAndTheFileLeftAsItWas) {
  const StdIoCase& c = GetParam();
  const std::string bytes = Joined(Door32Lines(c.type, c.handle), c.lineEnd);
  UseDoor32(bytes);
  auto door = Start({"OVEND.CFG"});
  See(*door, kMenuPrompt);
  EXPECT_EQ(door->Text().find("(I)....IMPORT"), std::string::npos);  // record 2 is no sysop
  door->Send("Q");
  ExpectExit(*door);
  EXPECT_EQ(bbs.Read("door32.sys"), bytes);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'QUIT'."),
                                                              NormalExitLine(caller)});
  ExpectFiles(Door32Files());
}

INSTANTIATE_TEST_SUITE_P(Handles, Door32OnStandardIo,
                         ::testing::Values(StdIoCase{"EnigmaHandleMinus1", "2", "-1", "\r\n"},
                                           StdIoCase{"WwivHandle0", "0", "0", "\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Synchronet's socket door: a loopback connection to the host's bridge on
// descriptor 5, standard I/O /dev/null. The bridge speaks telnet to the
// caller itself, so bytes pass raw both ways.
TEST_F(Hosts, Door32OnAHandedSocketPassesRawBytes) {
  UseDoor32(Joined(Door32Lines("2", "5", "Synchronet 3.20a"), "\n"));
  bbs.Write("access.txt", CrLf({"\xda\xc4\xc4\xbf box \xff end"}));
  auto door = StartWith({.args = {"OVEND.CFG"}, .line = Line::kHandedSocket, .handedFd = 5});
  See(*door, kMenuPrompt);
  // Byte 255 is no telnet command here: the choice after it still counts.
  door->Send("\xff" "2");
  See(*door, "box");
  See(*door, kContinue);
  EXPECT_NE(door->Raw().find("\xda\xc4\xc4\xbf box \xff end"), std::string::npos);
  EXPECT_EQ(door->Raw().find("\xff\xff"), std::string::npos);
  door->Send("\r");
  Quit(*door);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'WHAT YOU GET'."),
                                                              Is("SELECTED 'QUIT'."),
                                                              NormalExitLine(caller)});
}

// A TCP socket named in DOOR32.SYS by any host but Synchronet (MagickaBBS
// and WWIV hand over the caller's own) is the caller's connection: telnet
// rules, although the caller comes from this machine's loopback address (a
// web terminal, a gateway), byte 255 doubled both ways. /RAW turns them off.
TEST_F(Hosts, TheCallersOwnSocketSpeaksTelnetWhateverThePeer) {
  for (const char* host : {"Magicka 0.9", "Mystic 1.12"}) {
    for (bool raw : {false, true}) {
      SCOPED_TRACE(std::string(host) + (raw ? " /RAW" : ""));
      UseDoor32(Joined(Door32Lines("2", "5", host), "\r\n"));
      bbs.Write("access.txt", CrLf({"box \xff end"}));
      std::vector<std::string> args = {"OVEND.CFG"};
      if (raw) args.push_back("/RAW");
      auto door = StartWith({.args = args, .line = Line::kHandedSocket, .handedFd = 5});
      See(*door, kMenuPrompt);
      // A telnet caller's byte 255 comes doubled; raw, each is a key of its own.
      door->Send("\xff\xff" "2");
      See(*door, "box");
      See(*door, kContinue);
      EXPECT_EQ(door->Raw().find("box \xff\xff end") != std::string::npos, !raw);
      EXPECT_EQ(door->Raw().find("box \xff end") != std::string::npos, raw);
      door->Send("\r");
      Quit(*door);
    }
  }
}

// WWIV writes the port on line 29 as a bare number: a remote caller. Its
// 31 lines come back as 31, with WWIV's LF line ends, byte for byte but
// the minutes left and used.
TEST_F(Hosts, WwivCallinfoIsARemoteCaller) {
  std::vector<std::string> lines = {
      "Dana Whitfield", "4", "Ombral Point", "10", "60", "COLOR", "X", "2", "0", "00:00",
      "13:05 12/01/26", "", "0", "100", "0", "0", "555-0199", "12/01/26 13:05", "N", "Z",
      "12/01/26", "7", "24", "", "0", "0", "", "TELNET", "1", "04/12/71", "38400"};
  ConfigItems items = config;
  items.dropFile = "CALLINFO.BBS";
  UseConfig(items);
  bbs.Remove("TRIBBS.SYS");
  bbs.Write("CALLINFO.BBS", Joined(lines, "\n"));
  auto door = Start();
  Quit(*door);
  const std::string bytes = bbs.Read("CALLINFO.BBS");
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  std::vector<std::string> back;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has lost its end";
    back.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(back.size(), 31u);
  EXPECT_EQ(back[1], "4");   // the speed code stays: no local session
  EXPECT_EQ(back[28], "1");  // the port as WWIV wrote it
  ExpectMinutesLeft(back[4], 60, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 4 || i == 8) continue;  // minutes left and used
    EXPECT_EQ(back[i], lines[i]) << "line " << i + 1;
  }
}

struct NobodyCase {
  const char* name;
  std::vector<std::string> args;
  Line line;
  const char* cause;
};
OVEND_E2E_PRINTS_NAME(NobodyCase)

class NobodyToAnswer : public Hosts, public ::testing::WithParamInterface<NobodyCase> {};

// A local session without the sysop's keyboard would hold the node until
// the inactivity watch ran out: it ends at once, says why on standard error
// and in LINTEL.ERR, and leaves the drop file alone.
TEST_P(NobodyToAnswer, TheSessionEndsAtOnce) {
  const NobodyCase& c = GetParam();
  ConfigItems items = config;
  items.dropFile = "DOOR.SYS";
  UseConfig(items);
  bbs.Remove("TRIBBS.SYS");
  const std::string doorSys = CrLf({"COM0:", "0", "8", "1", "0", "Y", "N", "N", "N",
                                    "Dana Whitfield", "Ombral Point", "555-0199", "555-0198",
                                    "X", "10", "42", "12-01-26", "3600", "60", "GR"});
  bbs.Write("DOOR.SYS", doorSys);
  const auto start = std::chrono::steady_clock::now();
  auto door = StartWith({.args = c.args, .line = c.line});
  EXPECT_EQ(door->WaitExit(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const std::string log = bbs.Read("LINTEL.ERR");
  EXPECT_NE(log.find(c.cause), std::string::npos) << log;
  EXPECT_NE(log.find("OVEND_CONSOLE"), std::string::npos) << log;
  if (c.line == Line::kPty) {
    // Standard error is the terminal the door was started on.
    EXPECT_NE(door->Text().find(c.cause), std::string::npos) << door->Tail();
  }
  EXPECT_EQ(bbs.Read("DOOR.SYS"), doorSys);
  EXPECT_FALSE(bbs.Exists("OVEND.LOG"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NobodyToAnswer,
    ::testing::Values(NobodyCase{"LocalCallerInFossilMode", {"OVEND.CFG", "/FD"}, Line::kPty,
                                 "describes a local session"},
                      NobodyCase{"LocalSwitchWithoutATerminal", {"LOCAL"}, Line::kHandedSocket,
                                 "a LOCAL session has no sysop's terminal"}),
    [](const auto& info) { return std::string(info.param.name); });

// Hosts stop a door with SIGHUP (Synchronet, ENiGMA) or SIGTERM (Maximus NG,
// which kills it 250 ms later): the drop file is back well within that, even
// in the middle of the ten seconds a key stays on the screen.
class StoppedByTheHost : public Hosts, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedByTheHost, DropFileBackWithin250Milliseconds) {
  auto door = Start();
  TakeKey(*door, "4711003", "1");
  See(*door, "Write this down NOW!!!");
  // The grant is in the drop file already (it is written back right after
  // a grant); the session end writes it once more, a new file put in place.
  auto inode = [&] {
    struct stat st {};
    return ::stat(bbs.PathOf("TRIBBS.SYS").c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t before = inode();
  // Well inside the pause.
  std::this_thread::sleep_for(500ms);
  door->Signal(GetParam());
  const auto sent = std::chrono::steady_clock::now();
  auto waited = 0ms;
  while (inode() == before && waited < 5s) {
    std::this_thread::sleep_for(1ms);
    waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
  }
  EXPECT_LT(waited, 250ms) << waited.count() << " ms";
  ExpectExit(*door);
  // The key was the caller's: the code is retired and the bonus credited.
  ExpectDropFile(caller, caller.level, 15);
  ExpectLines("USED10.TXT", {Is("4711003")});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedByTheHost, ::testing::Values(SIGHUP, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGHUP ? "Sighup" : "Sigterm");
                         });

// WWIV and ViSiON/3 pass bytes raw to a UTF-8 terminal: with /UTF8 the door
// sends code page 437 as UTF-8 and reads the caller's UTF-8.
TEST_F(Hosts, Utf8CallerSeesBoxCharactersAndTypesUtf8) {
  bbs.Write("access.txt", CrLf({"\xda\xc4\xc4\xbf caf\x82"}));
  auto door = Start({"OVEND.CFG", "/FD", "/UTF8"});
  See(*door, kMenuPrompt);
  // A UTF-8 character is one character: it does not disturb the choice.
  door->Send("\u00e9" "2");
  See(*door, "caf\u00e9");
  See(*door, kContinue);
  EXPECT_NE(door->Raw().find("\u250c\u2500\u2500\u2510 caf\u00e9"), std::string::npos);
  EXPECT_EQ(door->Raw().find('\xc4'), std::string::npos);  // no raw code page 437 byte
  door->Send("\u2500\r");
  Quit(*door);
  ExpectLines("OVEND.LOG", Header(caller) + std::vector<Want>{Is("SELECTED 'WHAT YOU GET'."),
                                                              Is("SELECTED 'QUIT'."),
                                                              NormalExitLine(caller)});
}

}  // namespace
}  // namespace ovend::e2e
