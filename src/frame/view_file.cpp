// The text file viewer: 21 screen rows to a page, or an ANSI animation in
// one piece.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {

using namespace frame_detail;

namespace {

constexpr int kPageLines = 21;
// An animation is sent in pieces of this size: the same bytes in the same
// order, without holding a large file in memory at once.
constexpr size_t kAnimationChunk = 64 * 1024;

// Cursor up, down, right, left or save position: the marks of an ANSI
// animation, which must not be paged.
bool HasCursorMovement(std::string_view line) {
  for (size_t at = line.find('\x1b'); at != std::string_view::npos; at = line.find('\x1b', at + 1)) {
    if (at + 2 < line.size() && line[at + 1] == '[') {
      char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[at + 2])));
      if (c == 'A' || c == 'B' || c == 'C' || c == 'D' || c == 'S') return true;
    }
  }
  return false;
}

bool IsAnimation(Frame& f, const std::string& name) {
  TextReader reader(f.platform, name, loc::kViewFile);
  while (std::optional<std::string> line = reader.Next())
    if (HasCursorMovement(*line)) return true;
  return false;
}

void SendAnimation(Frame& f, const std::string& name) {
  DoorSession& s = f.session;
  LocalScreen& screen = f.platform.Screen();
  TextReader reader(f.platform, name, loc::kViewFile);
  std::string piece;
  int lines = 0;
  auto flush = [&] {
    if (s.localDisplayOn) screen.Write(piece);
    if (!s.localMode) SendToCaller(f, piece);
    piece.clear();
  };
  while (std::optional<std::string> line = reader.Next()) {
    ++lines;
    piece += *line;
    if (piece.size() >= kAnimationChunk) flush();
  }
  piece.push_back('\0');
  if (s.localDisplayOn) {
    screen.Write(std::string_view(piece).substr(0, piece.size() - 1));
    screen.NewLine();
  }
  if (!s.localMode) SendToCaller(f, piece);
  f.curRow = static_cast<int16_t>(std::clamp(lines, 1, 23));
}

// The screen rows a line takes on an 80-column terminal: what is longer
// wraps. Escape sequences (colours) take no room.
int RowsOf(std::string_view line) {
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e)) ++i;
      continue;
    }
    if (c >= 32 && c != 127) ++width;
  }
  return std::max<int>(1, static_cast<int>((width + 79) / 80));
}

// Pages of at most kPageLines screen rows, so that a page and its prompt on
// row 23 fit a 24-row terminal and a 25-row one alike: nothing is ever
// scrolled off the top, on any height. A line that would not fit on the
// page goes to the next one.
// printable: every line in its printable form (a log whose lines hold
// texts from outside), so nothing in it reaches the terminal as a control.
void SendPages(Frame& f, const std::string& name, bool printable) {
  DoorSession& s = f.session;
  LocalScreen& screen = f.platform.Screen();
  TextReader reader(f.platform, name, loc::kViewFile);
  int onPage = f.curRow - 1;
  auto nextPage = [&] {
    onPage = 0;
    if (Upper(ContinueOrExitPrompt(f).typed) == "E") return false;
    ClearScreen(f);
    return true;
  };
  while (std::optional<std::string> line = reader.Next()) {
    if (printable) *line = textfile::Printable(*line);
    const int rows = RowsOf(*line);
    if (onPage > 0 && onPage + rows > kPageLines && !nextPage()) break;
    if (s.localDisplayOn) {
      screen.SetColor(15, 0);
      screen.Write(*line);
      screen.NewLine();
    }
    if (!s.localMode) SendToCaller(f, *line + std::string(1, '\0') + CRLF);
    f.curRow = static_cast<int16_t>(std::min(23, f.curRow + rows));
    f.curCol = 1;
    onPage += rows;
    if (onPage >= kPageLines && !nextPage()) break;
  }
}

}  // namespace

namespace {

void View(Frame& f, std::string_view name, const ViewOptions& o, bool printable) {
  FrameGuarded(f, [&] {
    const std::string fileName = Trim(name);
    if (!FileExists(f.platform, fileName)) {
      NewLines(f, 1);
      ShowText(f, "File not found!",
               {.fg = 12, .bg = 0, .bell = true, .lineEnd = true, .centre = true});
      f.platform.DelayUnits(2);
      return;
    }
    if (o.clearFirst) {
      ClearScreen(f);
    }
    if (!printable && IsAnimation(f, fileName)) {
      SendAnimation(f, fileName);
    } else {
      SendPages(f, fileName, printable);
    }
    if (o.pauseAtEnd) ContinuePrompt(f);
  });
}

}  // namespace

void ViewFile(Frame& f, std::string_view fileName, const ViewOptions& o) {
  View(f, fileName, o, false);
}

void ViewPrintableFile(Frame& f, std::string_view fileName, const ViewOptions& o) {
  View(f, fileName, o, true);
}

}  // namespace lintel
