// The field-input routine: the one way the door reads an answer, and the
// door's heartbeat while it waits (monitors, carrier, status refresh, the
// sysop's keys).
#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {

using namespace frame_detail;

namespace {

constexpr int kMaxWrappedLines = 20;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kDelete = 127;

// The state of one call; a call made from inside (chat) has its own.
class Field {
 public:
  Field(Frame& f, const InputFieldOptions& o) : f_(f), o_(o) {}

  FieldAnswer Run();

 private:
  enum class Step { kGoOn, kComplete, kReturn };

  Step Pass(bool& hadInput);
  // Whether the field takes this character (no character, 0, is taken).
  bool Wanted(unsigned char c) const;
  void Backspace();
  Step TakeCharacter(char c);
  bool WrapWord();
  void Complete();
  int32_t SecondsToNextWatch();
  size_t Held() const { return text_.size() + wrappedTotal_; }
  int32_t Now() { return SecondsSinceMidnight(f_); }

  Frame& f_;
  const InputFieldOptions& o_;
  std::string text_;                 // the field on its current line
  std::vector<std::string> wrapped_;  // earlier lines, each ending in its blank
  size_t wrappedTotal_ = 0;
  int32_t entryTime_ = 0;
  int16_t entryCol_ = 1;
  bool noLineEnd_ = false;  // noNewlineOnce, taken over on entry
  bool refreshed_ = false;
  FieldAnswer answer_;
};

FieldAnswer Field::Run() {
  LocalScreen& screen = f_.platform.Screen();
  screen.ShowCursor(true);
  f_.lastAnswer.clear();
  // The flag is meant for this field: a field entered from inside it (chat
  // started by a sysop key) must not take it.
  noLineEnd_ = f_.noNewlineOnce;
  if (noLineEnd_) f_.noNewlineOnce = false;
  entryTime_ = f_.lastKeyTime = Now();
  ShowText(f_, o_.prompt,
           {.fg = o_.promptFg, .bg = o_.promptBg, .row = o_.promptRow, .col = o_.promptCol,
            .codes = true});
  // The first line of the answer starts where the prompt ended.
  entryCol_ = f_.curCol;
  // The screen and its prompt reach the caller before the field looks at
  // the line: the caller reads while the door waits.
  f_.platform.ComFlush();

  for (;;) {
    bool hadInput = false;
    switch (Pass(hadInput)) {
      case Step::kGoOn:
        break;
      case Step::kComplete:
        Complete();
        return answer_;
      case Step::kReturn:
        return answer_;
    }
    // Nothing to do until input arrives or the next watch is due.
    if (!hadInput) f_.platform.Wait(SecondsToNextWatch());
  }
}

Field::Step Field::Pass(bool& hadInput) {
  Platform& p = f_.platform;
  DoorSession& s = f_.session;

  SessionMonitor(f_);

  int32_t t = Now();
  if (t % 30 == 0) {
    if (!refreshed_) StatusLine(f_);
    refreshed_ = true;
  } else {
    refreshed_ = false;
  }

  // A hang-up signal raises the event in a local session too.
  if (p.CarrierEventRaised()) CarrierLost(f_);
  if (!s.localMode && p.ComCarrierLost()) CarrierLost(f_);
  // A local session whose sysop's terminal went away has nobody to answer.
  if (s.localMode && !p.HasLocalKeyboard()) SessionEnd(f_, SessionEndMode::kSilent);
  // One key a pass. A local key goes first; the caller's character then
  // waits in the line's buffer for the next pass instead of being lost.
  std::string key = p.ReadLocalKey();
  int remote = 0;
  if (!s.localMode && key.empty()) {
    remote = p.ComReadChar();
    if (f_.fossilMode && remote == '*') remote = 0;
  }
  if (!key.empty() || remote != 0) hadInput = true;

  // An extended key (zero byte first) is no character.
  bool localChar = key.size() == 1;
  auto c = static_cast<unsigned char>(localChar ? key[0] : remote);

  if (!Wanted(c)) {
    // A key the field does not take: nothing shown, nothing kept.
  } else if (c == kBackspace || c == kDelete) {
    Backspace();
  } else if (c == kEnter) {
    if (o_.ignoreEnterUntilMs == 0 || p.ElapsedMs() >= o_.ignoreEnterUntilMs) return Step::kComplete;
  } else if (c >= 32 && c < kDelete) {
    if (TakeCharacter(static_cast<char>(c)) == Step::kComplete) return Step::kComplete;
  }

  if (!key.empty()) {
    f_.lastKeyTime = Now();
    f_.keyCode = KeyCode(key);
    const int32_t keyTime = Now();
    const bool endsField = ApplySysopKey(f_);
    // Time the sysop spends in a chat or the shell is not the caller's: the
    // field's time-out goes on from where it stood when the key was pressed.
    entryTime_ = (entryTime_ + SecondsBetween(keyTime, Now())) % 86400;
    if (endsField) {
      answer_ = {.end = FieldAnswer::End::kChatEnded};
      return Step::kReturn;
    }
  }

  if (o_.timeoutSeconds != 0 &&
      SecondsBetween(entryTime_, Now()) > std::llabs(static_cast<long long>(o_.timeoutSeconds))) {
    answer_ = {.end = FieldAnswer::End::kTimedOut};
    return Step::kReturn;
  }
  return Step::kGoOn;
}

bool Field::Wanted(unsigned char c) const {
  if (o_.onlyKeys.empty() || c == 0) return true;
  for (char k : o_.onlyKeys)
    if (std::toupper(static_cast<unsigned char>(k)) == std::toupper(c)) return true;
  return false;
}

// Seconds from now to the next second at which a pass has something to do:
// the status refresh at the half minute (the time accounts, and with them
// the time limit, are renewed there), the inactivity limit, the field's
// time-out and, in a remote session, the port reset's windows. Carrier loss,
// signals and keys wake the wait themselves.
int32_t Field::SecondsToNextWatch() {
  const DoorSession& s = f_.session;
  const int32_t now = Now();
  int32_t next = 30 - now % 30;
  auto until = [&next](int32_t seconds) { next = std::min(next, std::max<int32_t>(seconds, 1)); };
  const int32_t idle = SecondsBetween(f_.lastKeyTime, now);
  until(s.inactivitySeconds + 1 - idle);
  if (o_.timeoutSeconds != 0) {
    const auto limit = static_cast<int32_t>(std::min<long long>(
        std::llabs(static_cast<long long>(o_.timeoutSeconds)), 86400));
    until(limit + 1 - SecondsBetween(entryTime_, now));
  }
  if (!s.localMode) {
    for (int32_t window : kResetWindowStarts)
      if (idle <= window + kResetWindowLength) until(window - idle);
  }
  return next;
}

void Field::Backspace() {
  DoorSession& s = f_.session;
  LocalScreen& screen = f_.platform.Screen();
  if (!text_.empty()) {
    // Only an echoed field is erased on the screens; the tracked cursor
    // moves back with the echo even when the local display is off.
    if (o_.echoOn) {
      if (s.localDisplayOn) {
        const CellPosition before = LocalBackspace(screen, {f_.curRow, f_.curCol});
        f_.curRow = before.row;
        f_.curCol = before.col;
      } else if (f_.curCol > 1) {
        --f_.curCol;
      } else if (f_.curRow > 1) {
        --f_.curRow;
        f_.curCol = kScreenCols;
      }
      if (!s.localMode) SendToCaller(f_, "\b \b");
    }
    text_.pop_back();
    screen.GotoXY(f_.curRow, f_.curCol);
    screen.ShowCursor(true);
  }
  if (text_.empty() && !wrapped_.empty()) {
    text_ = std::move(wrapped_.back());
    wrapped_.pop_back();
    f_.curCol = static_cast<int16_t>(text_.size() + (wrapped_.empty() ? entryCol_ : 1));
    --f_.curRow;
    ShowText(f_, "", {.fg = 15, .bg = 0, .row = f_.curRow, .col = f_.curCol});
    wrappedTotal_ = 0;
    for (const std::string& line : wrapped_) wrappedTotal_ += line.size();
  }
}

Field::Step Field::TakeCharacter(char c) {
  f_.lastKeyTime = Now();
  f_.noCodesOnce = true;
  auto max = static_cast<size_t>(o_.maxLength > 0 ? o_.maxLength : 0);
  if (o_.maxLength > 0 && Held() >= max && !o_.autoAccept) {
    ShowText(f_, "", {.fg = 15, .bg = 0, .bell = true});
    f_.noCodesOnce = false;
    return Step::kGoOn;
  }
  if (o_.echoOn) ShowText(f_, std::string(1, c), {.fg = o_.echoFg, .bg = o_.echoBg});
  f_.noCodesOnce = false;
  text_.push_back(c);

  if (o_.echoOn && f_.curCol >= kScreenCols && !WrapWord()) return Step::kComplete;
  if (o_.maxLength > 0 && Held() >= max && o_.autoAccept) return Step::kComplete;
  return Step::kGoOn;
}

// Moves the last word to the next line. False when the field has already
// wrapped as often as it may: it then ends as if Enter had been pressed.
bool Field::WrapWord() {
  size_t blank = text_.rfind(' ');
  if (blank == std::string::npos) return true;  // one long word is not wrapped
  if (wrapped_.size() >= kMaxWrappedLines) return false;
  size_t p = blank + 1, n = text_.size();
  wrapped_.push_back(text_.substr(0, p));
  wrappedTotal_ += p;
  std::string rest = text_.substr(p);
  f_.curCol = static_cast<int16_t>(f_.curCol - static_cast<int>(n - p));
  f_.noCodesOnce = true;
  ShowText(f_, std::string(n - p, ' '),
           {.fg = o_.echoFg, .bg = o_.echoBg, .row = f_.curRow, .col = f_.curCol, .lineEnd = true});
  f_.noCodesOnce = true;
  ShowText(f_, rest, {.fg = o_.echoFg, .bg = o_.echoBg, .row = f_.curRow, .col = f_.curCol});
  text_ = std::move(rest);
  return true;
}

void Field::Complete() {
  std::string all;
  for (const std::string& line : wrapped_) all += line;
  all += text_;
  if (!noLineEnd_) NewLines(f_, 1);
  answer_ = {.end = FieldAnswer::End::kEntered, .typed = std::move(all)};
}

}  // namespace

int16_t KeyCode(std::string_view keyText) {
  std::string bytes(keyText);
  bytes.append(2, '\0');
  auto lo = static_cast<uint8_t>(bytes[0]), hi = static_cast<uint8_t>(bytes[1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}

std::string FieldAnswer::Text() const {
  switch (end) {
    case End::kTimedOut:
      return "-1";
    case End::kChatEnded:
      return ESC;
    case End::kEntered:
      break;
  }
  return typed;
}

FieldAnswer InputField(Frame& f, const InputFieldOptions& o) {
  return FrameGuarded(f, [&] {
    Field field(f, o);
    FieldAnswer answer = field.Run();
    f.lastAnswer = answer.Text();
    // The answer's echo and line end reach the caller before whatever the
    // door does with it.
    f.platform.ComFlush();
    return answer;
  });
}

}  // namespace lintel
