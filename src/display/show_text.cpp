// Module DISPLAY: the output engine. Every text goes to the caller in one
// write to the line and to the local screen through the console writer, with
// the in-text colour codes turned into colour runs.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display.h"

namespace lintel {
namespace {

constexpr int16_t kLastTextRow = 23;
constexpr int16_t kLastCol = 80;
const std::string kReset = ESC + "[0m";

// The colour of a code character, or -1 for an ordinary character.
int CodeColor(char c) {
  switch (c) {
    case '@': return 11;
    case '^': return 12;
    case '|': return 13;
    case '{': return 14;
    case '}': return 15;
    case '~': return 9;
    case '`': return 10;
    default: return -1;
  }
}

bool IsCode(char c) { return CodeColor(c) >= 0; }
bool IsPrefixChar(char c) { return c == '*' || c == '%'; }

// The colour sequence of fg on bg; with blink, the first digit becomes 5 for
// a normal colour, and a bright colour gets a second, blinking copy.
std::string ColorSequence(const DoorSession& s, int fg, int bg, bool blink) {
  auto [prefix, suffix] = AnsiColorPair(s, fg, bg);
  std::string seq = prefix + suffix;
  if (!blink) return seq;
  std::string blinking = seq;
  blinking[2] = '5';
  if (fg <= 7) return blinking;
  return seq + blinking;
}

// Letters a to z only, whatever the process's locale: bytes above 127 are
// code-page characters and stay as they are.
void ConvertCase(std::string& text, CaseMode caseMode) {
  if (caseMode == CaseMode::kUpper) {
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  } else if (caseMode == CaseMode::kLower) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Turns the colour-code runs into colour sequences: colored is the coloured
// copy of text, plain its plain copy (prefixes already stripped), from which
// each run's markers are taken.
//
// The scan goes left to right. A code character whose same character occurs
// again later opens a run that the next occurrence closes; its prefix is
// dropped, the opening character becomes the reset and the run's colour,
// the closing one the reset and the base colour. The scan goes on with the
// run's own text, so a code character inside a run can open the next one.
// The inserted sequences hold no code or prefix characters, which is why
// marking the characters of text gives the same result as rebuilding the
// copy after every run, in one pass.
void ApplyColorRuns(const DoorSession& s, const ShowTextOptions& o, std::string_view text,
                    std::string& colored, std::string& plain) {
  // A run needs a code character that occurs again. Without one nothing is
  // dropped and no colour changes: both copies stay as the caller made them
  // (the base colour and the text; the text without its prefixes).
  std::array<bool, 256> seen{};
  const bool anyRun = std::any_of(text.begin(), text.end(), [&](char ch) {
    if (!IsCode(ch)) return false;
    bool& before = seen[static_cast<unsigned char>(ch)];
    return std::exchange(before, true);
  });
  if (!anyRun) return;

  enum Mark : uint8_t { kKeep, kDrop, kOpen, kClose };
  const size_t n = text.size();
  constexpr size_t kNone = std::string_view::npos;

  // The next occurrence of each code character.
  std::vector<size_t> next(n, kNone);
  std::array<size_t, 256> last;
  last.fill(kNone);
  for (size_t i = n; i-- > 0;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsCode(text[i])) continue;
    next[i] = last[c];
    last[c] = i;
  }
  // Where each code character stands in the plain copy, for removing the
  // first remaining occurrence.
  std::array<std::vector<size_t>, 256> inPlain;
  std::array<size_t, 256> taken{};
  for (size_t i = 0; i < plain.size(); ++i)
    if (IsCode(plain[i])) inPlain[static_cast<unsigned char>(plain[i])].push_back(i);
  std::vector<bool> plainDropped(plain.size(), false);
  auto dropFirstInPlain = [&](unsigned char c) {
    if (taken[c] < inPlain[c].size()) plainDropped[inPlain[c][taken[c]++]] = true;
  };

  std::vector<Mark> mark(n, kKeep);
  std::vector<uint8_t> runFg(n, 0);
  std::vector<bool> runBlink(n, false);
  auto visible = [&](size_t i) { return mark[i] == kKeep ? text[i] : '\0'; };
  for (size_t pos = 0; pos < n; ++pos) {
    if (mark[pos] != kKeep || !IsCode(text[pos]) || next[pos] == kNone) continue;
    const auto c = static_cast<unsigned char>(text[pos]);
    mark[pos] = kOpen;
    mark[next[pos]] = kClose;
    dropFirstInPlain(c);
    dropFirstInPlain(c);
    const char before1 = pos >= 1 ? visible(pos - 1) : '\0';
    const char before2 = pos >= 2 && IsPrefixChar(before1) ? visible(pos - 2) : '\0';
    bool dim = false, blink = false;
    auto take = [&](size_t at, char p) {
      mark[at] = kDrop;
      (p == '*' ? dim : blink) = true;
    };
    if (IsPrefixChar(before1) && IsPrefixChar(before2) && before1 != before2) {
      take(pos - 1, before1);
      take(pos - 2, before2);
    } else if (IsPrefixChar(before1)) {
      take(pos - 1, before1);
    }
    runFg[pos] = static_cast<uint8_t>(CodeColor(text[pos]) - (dim ? 8 : 0));
    runBlink[pos] = blink;
  }

  const std::string base = ColorSequence(s, o.fg, o.bg, o.blink);
  colored = base;
  colored.reserve(n + n / 2);
  for (size_t i = 0; i < n; ++i) {
    switch (mark[i]) {
      case kKeep: colored += text[i]; break;
      case kDrop: break;
      case kOpen: colored += kReset + ColorSequence(s, runFg[i], o.bg, runBlink[i]); break;
      case kClose: colored += kReset + base; break;
    }
  }
  std::string kept;
  kept.reserve(plain.size());
  for (size_t i = 0; i < plain.size(); ++i)
    if (!plainDropped[i]) kept += plain[i];
  plain = std::move(kept);
}

}  // namespace

std::pair<std::string, std::string> AnsiColorPair(const DoorSession& s, int fg, int bg) {
  static constexpr const char* kPrefix[16] = {
      "[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;", "[0;33;", "[0;37;",
      "[1;30;", "[1;34;", "[1;32;", "[1;36;", "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static constexpr const char* kSuffix[8] = {"40m", "44m", "42m", "46m",
                                             "41m", "45m", "43m", "47m"};
  if (!s.colorOn) return {ESC + "[1;37;", "40m"};
  const char* prefix = fg >= 0 && fg <= 15 ? kPrefix[fg] : kPrefix[15];
  const char* suffix = bg >= 0 && bg <= 7 ? kSuffix[bg] : kSuffix[0];
  return {ESC + prefix, suffix};
}

std::string StripColorCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (i + 2 < text.size() && IsPrefixChar(text[i]) && IsPrefixChar(text[i + 1]) &&
        text[i] != text[i + 1] && IsCode(text[i + 2])) {
      i += 2;
    } else if (i + 1 < text.size() && IsPrefixChar(text[i]) && IsCode(text[i + 1])) {
      i += 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void CarrierCheckPoint(Door& door) {
  if (!door.carrierHandlerArmed || !door.platform.CarrierEventRaised()) return;
  door.carrierHandlerArmed = false;
  if (door.carrierHandler) door.carrierHandler();
}

void SendToCaller(Door& door, std::string_view bytes) {
  if (!door.session.localMode) door.platform.ComSendString(bytes);
  CarrierCheckPoint(door);
}

void ShowText(Door& door, std::string_view shown, const ShowTextOptions& o) {
  Guarded(door, [&] {
    DoorSession& s = door.session;
    LocalScreen& screen = door.platform.Screen();
    if (o.row != 0) door.curRow = o.row;
    if (o.col != 0) door.curCol = o.col;
    std::string converted;
    std::string_view text = shown;
    if (o.caseMode != CaseMode::kAsWritten) {
      converted = shown;
      ConvertCase(converted, o.caseMode);
      text = converted;
    }

    std::string colored = ColorSequence(s, o.fg, o.bg, o.blink);
    colored += text;
    std::string plain(text);
    if (o.codes) {
      if (std::any_of(plain.begin(), plain.end(), IsPrefixChar)) plain = StripColorCodes(plain);
      if (!door.noCodesOnce) ApplyColorRuns(s, o, text, colored, plain);
    }

    door.curRow = std::clamp<int16_t>(door.curRow, 1, kLastTextRow);
    door.curCol = std::clamp<int16_t>(door.curCol, 1, kLastCol);
    if (o.centre && plain.size() <= 80) {
      const int16_t room = static_cast<int16_t>(80 - plain.size());
      door.curCol = room > 1 ? static_cast<int16_t>(room / 2) : int16_t{1};
    }

    std::string out;
    if (s.ansiOn) {
      out = ESC + "[" + std::to_string(door.curRow) + ";" + std::to_string(door.curCol) + "f";
      out += s.colorOn ? colored : plain;
      out += kReset;
    } else {
      out = plain;
    }

    if (s.localDisplayOn) {
      screen.GotoXY(door.curRow, door.curCol);
      screen.Write(out);
    }
    if (!s.localMode) {
      if (o.bell) out += '\a';
      SendToCaller(door, out);
    }

    const size_t col = static_cast<size_t>(door.curCol) + plain.size();
    door.curCol = static_cast<int16_t>(std::min<size_t>(col, kLastCol));
    if (o.lineEnd) NewLines(door, 1);
    screen.SetColor(15, 0);
    door.noCodesOnce = false;
  });
}

void NewLines(Door& door, int n) {
  if (n < 1) return;
  Guarded(door, [&] {
    DoorSession& s = door.session;
    for (int i = 0; i < n; ++i) {
      if (!s.localMode) SendToCaller(door, CRLF);
      if (s.localDisplayOn) door.platform.Screen().NewLine();
      ++door.curRow;
      if (door.curRow > kLastTextRow) {
        if (!s.localMode && door.lastAnswer != "\r") SendToCaller(door, CRLF);
        door.curRow = kLastTextRow;
      }
    }
    door.curCol = 1;
  });
}

}  // namespace lintel
