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

namespace ovend::e2e {

using namespace std::chrono_literals;

// How the caller's connection is handed to the door.
enum class Line {
  kPty,     // a terminal, as a dial-up or rlogin BBS hands it
  kSocket,  // a connected socket, as a telnet BBS hands it
};

struct DoorOptions {
  std::string cwd = {};                                     // the door's working directory
  std::vector<std::string> args = {};                       // after the program name
  std::vector<std::pair<std::string, std::string>> env = {};  // set for the child
  std::string binary = OVEND_BINARY;
  Line line = Line::kPty;
};

// Removes what a terminal would not show: escape sequences (CSI and
// two-byte), NUL bytes and other control characters except CR, LF and TAB.
// Keeps state between calls so a sequence split across reads is removed too.
class VisibleText {
 public:
  void Feed(std::string_view bytes);
  const std::string& Text() const { return text_; }

 private:
  enum class State { kText, kEsc, kCsi } state_ = State::kText;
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

  // Waits for the door to end; its exit status, or nullopt when it is still
  // running at the deadline (it is then killed).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s);
  // Drops the line: closes the master side, as a modem hang-up does.
  void HangUp();
  // Sends the door a signal, as a BBS shutting down a node does.
  void Signal(int sig);

  const std::string& Raw() const { return raw_; }
  const std::string& Text() const { return visible_.Text(); }
  // The end of the screen text, for failure messages.
  std::string Tail(size_t chars = 1500) const;
  pid_t Pid() const { return pid_; }

 private:
  // Reads what is there, waiting at most until the deadline. False at the
  // end of the line (the door closed it).
  bool Pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int master_ = -1;  // the caller's end of the line
  bool socket_ = false;
  bool eof_ = false;
  std::optional<int> status_;
  std::string raw_;
  VisibleText visible_;
  size_t mark_ = 0;
};

}  // namespace ovend::e2e
