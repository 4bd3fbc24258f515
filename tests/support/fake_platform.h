// The test platform: a virtual clock that moves only while the door waits,
// caller bytes and local keys scripted at moments, every byte sent to the
// caller captured, the in-memory local screen, an injectable DOS version,
// and a temporary directory as the door's working directory.
//
// Moments are seconds of virtual time since the platform was made.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace lintel::testing {

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // --- Set-up -------------------------------------------------------------
  void SetTime(int year, int month, int day, int hour, int minute, int second);
  void SetCommandTail(std::string tail) { tail_ = std::move(tail); }
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void SetDosVersion(int16_t major, int16_t minor) { dosMajor_ = major; dosMinor_ = minor; }
  void SetFossilPresent(bool present) { fossilPresent_ = present; }
  // When not 0, ComOpen fails with this error number, as a serial device
  // that cannot be opened does.
  int16_t comOpenFails = 0;
  // Whether the sysop has a keyboard (a terminal); without one no local key
  // arrives.
  bool localKeyboard = true;
  // What F5 runs instead of a shell; returns false when it "cannot start".
  std::function<bool()> shell = [] { return true; };
  // What RunProgram does instead of starting a process: by default the
  // program "exits" with status 0 and no output.
  std::function<ProgramOutcome(const ProgramRun&)> program = [](const ProgramRun&) {
    ProgramOutcome exited;
    exited.end = ProgramOutcome::End::kExited;
    return exited;
  };

  // --- Scripting ----------------------------------------------------------
  // The caller sends these bytes at moment `at`.
  void CallerTypes(double at, std::string_view bytes);
  // The sysop presses these keys at moment `at`, one key per character.
  void SysopTypes(double at, std::string_view keys);
  // One local key: a character or a zero byte and a scan code (use Key()).
  void SysopKey(double at, std::string key);
  // Carrier drops at a moment, or once this many more bytes have been sent.
  void DropCarrierAt(double at);
  void DropCarrierAfterBytes(size_t count);
  // The caller's end takes no more bytes once this many more have been
  // sent: a send then makes no progress, waits the stall limit out in
  // virtual time and ends as carrier loss. Without a stall limit the door
  // would wait for ever: the send throws.
  void CallerStopsReadingAfterBytes(size_t count);
  // A hang-up signal (SIGHUP, SIGPIPE, SIGTERM): the carrier-loss event is
  // raised at once, with or without a port.
  void RaiseCarrierEvent() { carrierEvent_ = true; }

  // --- Inspection ---------------------------------------------------------
  std::string sent;            // every byte sent to the caller, in order
  std::string TakeSent();      // sent, then cleared
  double Elapsed() const { return static_cast<double>(nowMs_) / 1000.0; }
  int comOpens = 0;
  // The options of the last ComOpen; nullopt when it was never called.
  std::optional<ComOpenOptions> lastComOpen;
  int comCloses = 0;
  // The handle of the last ComOpenHandle; -2 when it was never called.
  int32_t lastHandle = -2;
  // Whether the door asked for a UTF-8 caller (the bytes here stay code
  // page 437; the Linux platform translates them).
  bool utf8 = false;
  // The telnet rules the door asked for.
  SocketRules socketRules = SocketRules::kByConnection;
  // The lines for whoever started the door (standard error).
  std::vector<std::string> notices;
  int stallLimitSeconds = 0;  // as the door set it
  bool portOpen = false;
  int beeps = 0;
  int shellRuns = 0;
  std::vector<ProgramRun> programRuns;  // every RunProgram, in order
  std::string standardError;   // what the door reported on standard error
  std::vector<std::string> systemLog;  // "tag: line" for each system-log line
  // The random source: these numbers first (each as four bytes, most
  // significant first), then bytes from a generator of this seed.
  std::deque<uint32_t> randomNumbers;
  uint64_t randomSeed = 1;
  // Screen rows as text, rows 1..25.
  std::string Row(int row) const { return screen_.RowText(row); }

  // Files in the working directory.
  const std::string& Dir() const { return dir_; }
  std::string PathOf(std::string_view name) const;
  void WriteFile(std::string_view name, std::string_view bytes);
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;

  // --- Platform -----------------------------------------------------------
  std::string CommandTail() override { return tail_; }
  std::string Env(std::string_view name) override;
  DosVersion GetDosVersion() override;
  std::string WorkDir() override { return dir_; }
  // On a system whose paths have drive letters (the scratch folder's has
  // one), an unset letter stays as it is, as on the host platform there.
  std::string DriveRoot(char letter) override {
    std::string root = Platform::DriveRoot(letter);
    if (root.empty() && dir_.size() >= 2 && dir_[1] == ':') root = std::string{letter, ':'};
    return root;
  }
  DateTime Now() override;
  int64_t ElapsedMs() override { return nowMs_; }
  void Wait(int32_t seconds = 1) override;
  void DelayUnits(int n, bool keyEnds = false) override;
  // Virtual time moves on by the pause.
  void Pause(int milliseconds) override;
  int16_t ComOpen(const ComOpenOptions& o) override;
  int16_t ComOpenHandle(int32_t handle) override;
  void ComUseUtf8(bool on) override { utf8 = on; }
  void ComUseSocketRules(SocketRules rules) override { socketRules = rules; }
  void ComClose() override;
  void ComPurgeInput() override;
  int ComReadChar() override;
  void ComSendString(std::string_view bytes) override;
  void ComSetStallLimit(int seconds) override { stallLimitSeconds = seconds; }
  bool ComCarrierLost() override;
  bool CarrierEventRaised() override { return carrierEvent_; }
  void ClearCarrierEvent() override { carrierEvent_ = false; }
  LocalScreen& Screen() override { return screen_; }
  std::string ReadLocalKey() override;
  void FlushKeyboard() override;
  void Beep() override { ++beeps; }
  bool HasLocalKeyboard() override { return localKeyboard; }
  void NoticeToOperator(std::string_view line) override { notices.emplace_back(line); }
  bool RunShell() override;
  ProgramOutcome RunProgram(const ProgramRun& run) override;
  void ReportOnStandardError(std::string_view lines) override { standardError += lines; }
  void SystemLog(std::string_view tag, std::string_view line) override {
    systemLog.push_back(std::string(tag) + ": " + std::string(line));
  }
  bool RandomBytes(unsigned char* bytes, size_t length) override;

  // The longest a test may let virtual time run before it is stopped.
  static constexpr int64_t kMaxVirtualMs = 3LL * 24 * 3600 * 1000;

 private:
  struct Timed {
    int64_t atMs;
    std::string bytes;
  };
  static int64_t Ms(double at) { return static_cast<int64_t>(at * 1000.0 + 0.5); }
  bool InputDue() const;
  int64_t NextEventMs() const;
  void AdvanceTo(int64_t ms);
  bool CarrierDown() const;

  std::string dir_;
  std::string tail_;
  std::map<std::string, std::string, std::less<>> env_;
  int16_t dosMajor_ = 6, dosMinor_ = 22;
  bool fossilPresent_ = true;
  int64_t baseSeconds_ = 0;  // seconds since the epoch of the virtual start, as local time
  int64_t nowMs_ = 0;
  std::deque<Timed> caller_;   // bytes, consumed front first
  std::deque<Timed> keys_;     // one key each
  int64_t carrierDropMs_ = -1;
  int64_t carrierBytesLeft_ = -1;
  int64_t readingBytesLeft_ = -1;
  bool carrierEvent_ = false;
  bool lineDropped_ = false;
  LocalScreen screen_;
};

// An extended local key: a zero byte and the scan code.
std::string Key(uint8_t scanCode);
namespace keys {
inline const std::string kUp = std::string("\0H", 2);
inline const std::string kDown = std::string("\0P", 2);
inline const std::string kLeft = std::string("\0K", 2);
inline const std::string kRight = std::string("\0M", 2);
inline const std::string kHome = std::string("\0G", 2);
inline const std::string kF3 = std::string("\0=", 2);
inline const std::string kF4 = std::string("\0>", 2);
inline const std::string kF5 = std::string("\0?", 2);
inline const std::string kF7 = std::string("\0A", 2);
inline const std::string kF8 = std::string("\0B", 2);
inline const std::string kF9 = std::string("\0C", 2);
inline const std::string kF10 = std::string("\0D", 2);
inline const std::string kAltX = std::string("\0-", 2);
inline const std::string kAltN = std::string("\0" "1", 2);
inline const std::string kEscape = "\x1b";
}  // namespace keys

}  // namespace lintel::testing
