// The real door binary run over a pseudo-terminal, the way a Linux BBS runs
// a native door in FOSSIL mode: the pty slave is the child's standard input
// and output, the test holds the master and plays the caller. A connected
// socket can stand in for the pty, as a telnet BBS hands its connection on.
//
// Every wait is poll-based with a real deadline; nothing sleeps blindly.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/reference_terminal.h"
#include "text/control_sequence.h"
#include "text/screen.h"
#include "text/utf8_line.h"

namespace ovend::e2e {

using namespace std::chrono_literals;

// The caller's terminal: 80 columns, 24 rows.
inline constexpr int kCallerRows = 24;

// How the caller's connection is handed to the door.
enum class Line {
  kPty,     // a terminal, as a dial-up or rlogin BBS hands it
  kSocket,  // a connected socket, as a telnet BBS hands it
  // A loopback TCP connection to the host's bridge, kept open across exec
  // as descriptor DoorOptions::handedFd; standard I/O is /dev/null.
  kHandedSocket,
};

struct DoorOptions {
  std::string cwd = {};                                     // the door's working directory
  std::vector<std::string> args = {};                       // after the program name
  std::vector<std::pair<std::string, std::string>> env = {};  // set for the child
  std::string binary = OVEND_BINARY;
  Line line = Line::kPty;
  int handedFd = 5;  // Line::kHandedSocket
  // Gives the door a sysop's terminal: a second pty named by OVEND_CONSOLE.
  bool console = false;
};

// Removes what a terminal would not show: control sequences, escape
// sequences and strings (read by the kit's parser), NUL bytes and other control
// characters except CR, LF and TAB.
// Keeps state between calls so a sequence split across reads is removed too.
class VisibleText {
 public:
  void Feed(std::string_view bytes);
  const std::string& Text() const { return text_; }

 private:
  lintel::SequenceTokenizer sequences_;
  std::string text_;
};

class DoorProcess {
 public:
  explicit DoorProcess(const DoorOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The caller types these bytes.
  void Send(std::string_view bytes);
  // The caller's end takes nothing more: what the door sends stays in the
  // line until it is full.
  void StopReading() { callerReading_ = false; }

  // Waits until `text` shows on the caller's screen after the mark (the end
  // of the last text waited for) and moves the mark past it. False when the
  // deadline passes or the door ends first.
  bool Expect(std::string_view text, std::chrono::milliseconds timeout = 10s);
  // Waits for the first of several texts to show after the mark; its index,
  // or -1 at the deadline or when the door ends first.
  int ExpectOneOf(const std::vector<std::string>& texts,
                  std::chrono::milliseconds timeout = 10s);
  // True when `text` is on the screen after the mark (already received).
  bool Shows(std::string_view text) const;

  // The sysop's terminal, when the door was given one (DoorOptions::console).
  void ConsoleSend(std::string_view bytes);
  bool ConsoleExpect(std::string_view text, std::chrono::milliseconds timeout = 10s);
  const std::string& ConsoleText() const { return console_.visible.Text(); }

  // Waits for the door to end; its exit status, or nullopt when it is still
  // running at the deadline (it is then killed).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s);
  // Drops the line: closes the master side, as a modem hang-up does.
  void HangUp();
  // Sends the door a signal, as a BBS shutting down a node does.
  void Signal(int sig);

  // The caller's screen as an ANSI terminal of 80 by 24 shows what the door
  // sent (the kit's own console model, its window cut to 24 rows, stands in
  // for the terminal).
  const lintel::LocalScreen& CallerScreen() const { return callerScreen_; }
  // The same bytes on an independent terminal model (libvterm), 80 by 24.
  // For a door started with /UTF8 the caller's terminal speaks UTF-8: the
  // kit's model is given the code-page 437 characters of what arrives.
  const ReferenceTerminal& Reference() const { return reference_; }
  // The same bytes on a terminal of 80 by 25 (Synchronet's callers).
  const ReferenceTerminal& Reference25() const { return reference25_; }
  const std::string& Raw() const { return caller_.raw; }
  const std::string& Text() const { return caller_.visible.Text(); }
  // The end of the screen text, for failure messages.
  std::string Tail(size_t chars = 1500) const;
  pid_t Pid() const { return pid_; }

 private:
  // One side of a line to the door: what came from it and how far the test
  // has read.
  struct Channel {
    int fd = -1;
    bool socket = false;
    bool eof = false;
    std::string raw;
    VisibleText visible;
    size_t mark = 0;
  };
  static void Write(Channel& c, std::string_view bytes);
  int ExpectOneOf(Channel& c, const std::vector<std::string>& texts,
                  std::chrono::milliseconds timeout);
  // Reads what the door wrote to either line, waiting at most until the
  // deadline (both are drained, so the door never blocks on one of them).
  void Pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  Channel caller_;
  bool callerReading_ = true;
  Channel console_;
  lintel::LocalScreen callerScreen_;
  ReferenceTerminal reference_{kCallerRows, lintel::kScreenCols};
  ReferenceTerminal reference25_{kCallerRows + 1, lintel::kScreenCols};
  bool utf8Caller_ = false;
  lintel::Utf8Reader callerUtf8_;
  int consoleSlave_ = -1;  // held open so the door can open it by name
  std::optional<int> status_;
};

}  // namespace ovend::e2e
