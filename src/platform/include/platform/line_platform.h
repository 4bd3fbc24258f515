// The caller's-line half of a system's platform, the same on every system:
// the line that is open and the inherited connection parked while the port
// is closed, the output held for one write, UTF-8, the stall limit and the
// carrier-loss event. A system's platform derives from it with its own
// caller line and supplies its hang-up check; how a line opens (a serial
// port, the inherited connection, a handed one, the sysop's terminal given
// up) stays the system's own.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host_common.h"
#include "platform/platform.h"
#include "text/utf8_line.h"

namespace lintel {

// Line is the system's caller line: ReadChar(), Purge(), Send(bytes,
// hungUp, stallSeconds), CarrierLost(), and Owned() (opened by the door, not
// inherited).
template <class Line>
class LinePlatform : public Platform {
 public:
  void ComUseUtf8(bool on) override { utf8_ = on; }
  void ComUseSocketRules(SocketRules rules) override { socketRules_ = rules; }
  void ComSetStallLimit(int seconds) override { stallSeconds_ = seconds; }
  void ClearCarrierEvent() override { carrierEvent_ = false; }

  void ComClose() override {
    ComFlush();
    // The port reset never closes the inherited connection.
    if (line_ && !line_->Owned()) parkedLine_ = std::move(line_);
    line_.reset();
  }

  void ComPurgeInput() override {
    if (line_) line_->Purge();
  }

  int ComReadChar() override {
    if (!line_) return 0;
    if (CheckHangUp()) return 0;
    return ReadCallerChar(*line_, utf8_, utf8Reader_);
  }

  void ComSendString(std::string_view bytes) override {
    if (!line_) return;
    if (holdOutput_) {
      held_.Add(bytes, [this](std::string_view out) { SendNow(out); });
      return;
    }
    SendNow(bytes);
  }

  void ComFlush() override {
    held_.Flush([this](std::string_view out) {
      if (line_) SendNow(out);
    });
  }

  bool ComCarrierLost() override {
    if (!line_) return false;
    return CheckHangUp() || line_->CarrierLost();
  }

  bool CarrierEventRaised() override {
    CheckHangUp();
    return carrierEvent_;
  }

 protected:
  // Takes in the system's hang-up signals or events that came since the
  // last look (raising the carrier-loss event at the first); whether the
  // caller is hung up.
  virtual bool CheckHangUp() = 0;
  void RaiseCarrierEvent() { carrierEvent_ = true; }

  // What the door sends is held and goes out in one write when the door
  // waits, closes the port or flushes; off, every send goes as it comes.
  void HoldOutput(bool on) { holdOutput_ = on; }
  // The rules a socket opened from now on is spoken to by, as the door
  // chose them.
  SocketRules ChosenSocketRules() const { return socketRules_; }

  // ComOpen after ComClose: the connection parked there comes back as it
  // was (what it had received and not yet read, a telnet command half
  // read). False when none is parked.
  bool ReopenParkedLine() {
    if (!parkedLine_) return false;
    line_ = std::move(parkedLine_);
    return true;
  }

  // Sends what is held and closes the line and the parked connection: the
  // system's platform calls it as it ends, at the point its own order of
  // things wants (the hang-up check is still its own then).
  void EndLines() {
    ComFlush();
    line_.reset();
    parkedLine_.reset();
  }

  std::unique_ptr<Line> line_;
  std::unique_ptr<Line> parkedLine_;  // the inherited connection while closed

 private:
  void SendNow(std::string_view bytes) {
    const auto hungUp = [this] { return CheckHangUp(); };
    if (!SendToCaller(*line_, bytes, {.utf8 = utf8_, .stallSeconds = stallSeconds_}, hungUp))
      carrierEvent_ = true;
  }

  HeldOutput held_;  // output held for the next write
  bool holdOutput_ = false;
  bool carrierEvent_ = false;
  bool utf8_ = false;
  SocketRules socketRules_ = SocketRules::kByConnection;
  Utf8Reader utf8Reader_;
  int stallSeconds_ = 0;
};

}  // namespace lintel
