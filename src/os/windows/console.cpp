#include "os/console.h"

#include <algorithm>
#include <atomic>

#include "text/cp437.h"
#include "text/keys.h"

namespace lintel {
namespace {

// The console's control events: the process has one handler, which
// Windows calls on a thread of its own.
std::atomic<unsigned> g_events{0};
HANDLE g_eventHandle = nullptr;
HANDLE g_sessionEnded = nullptr;

// How long a close, logoff or shutdown waits for the session's end; Windows
// itself gives a handler about five seconds.
constexpr DWORD kEndGraceMs = 4500;

BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT) return TRUE;  // a key of the sysop's
  g_events.fetch_add(1);
  if (g_eventHandle) ::SetEvent(g_eventHandle);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (g_sessionEnded) ::WaitForSingleObject(g_sessionEnded, kEndGraceMs);
  }
  return TRUE;
}

// A PC scan code of a function key with its shift state: F1..F10 from 0x3B,
// Shift from 0x54, Ctrl from 0x5E, Alt from 0x68; F11 and F12 at 0x85.
int FunctionKey(WORD scanCode, bool shift, bool ctrl, bool alt) {
  int n = -1;
  if (scanCode >= 0x3B && scanCode <= 0x44) n = scanCode - 0x3B;
  if (scanCode == 0x57 || scanCode == 0x58) n = 10 + (scanCode - 0x57);
  if (n < 0) return -1;
  if (n < 10) return (alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n;
  return (alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + (n - 10);
}

// The cursor keys and their Ctrl forms on the PC.
int MovementKey(WORD scanCode, bool ctrl) {
  switch (scanCode) {
    case scan::kHome: return ctrl ? 0x77 : scanCode;
    case scan::kEnd: return ctrl ? 0x75 : scanCode;
    case scan::kPageUp: return ctrl ? 0x84 : scanCode;
    case scan::kPageDown: return ctrl ? 0x76 : scanCode;
    case scan::kLeft: return ctrl ? 0x73 : scanCode;
    case scan::kRight: return ctrl ? 0x74 : scanCode;
    case scan::kUp:
    case scan::kDown:
    case scan::kInsert:
    case scan::kDelete: return scanCode;
    default: return -1;
  }
}

// The PC scan code of the Escape key.
constexpr WORD kEscapeScan = 0x01;

// The code-page 437 character of a typed character, -1 for none.
int Cp437Of(WCHAR ch) {
  if (ch < 0x80) return ch;
  return Cp437FromUnicode(ch);
}

}  // namespace

void InstallConsoleEvents() {
  if (g_eventHandle) {
    ::ResetEvent(g_sessionEnded);
    return;
  }
  g_eventHandle = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_sessionEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

unsigned ConsoleEventCount() { return g_events.load(); }
HANDLE ConsoleEventHandle() { return g_eventHandle; }
void ConsoleSessionEnded() {
  if (g_sessionEnded) ::SetEvent(g_sessionEnded);
}

std::string PcKeyOf(WORD scanCode, WCHAR ch, DWORD controlState) {
  const bool shift = controlState & SHIFT_PRESSED;
  const bool ctrl = controlState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  // Right Alt with Ctrl is AltGr: it types a character.
  const bool alt = (controlState & LEFT_ALT_PRESSED) ||
                   ((controlState & RIGHT_ALT_PRESSED) && !ctrl);
  const bool enhanced = controlState & ENHANCED_KEY;
  if (int f = FunctionKey(scanCode, shift, ctrl, alt); f >= 0) return ExtendedKey(uint8_t(f));
  // The cursor block, and the number pad without Num Lock (no character).
  if (enhanced || ch == 0) {
    if (int m = MovementKey(scanCode, ctrl); m >= 0) return ExtendedKey(uint8_t(m));
  }
  // Alt and a letter or digit: the key's own scan code, as on the PC.
  if (alt && ((scanCode >= 0x10 && scanCode <= 0x32) || (scanCode >= 0x02 && scanCode <= 0x0D)))
    return ExtendedKey(static_cast<uint8_t>(scanCode <= 0x0D ? 0x76 + scanCode : scanCode));
  // Escape without its character, as Wine's console gives it.
  if (ch == 0 && scanCode == kEscapeScan && !alt) return "\x1b";
  if (ch == 0) return {};
  const int c = Cp437Of(ch);
  if (c <= 0) return {};
  return std::string(1, static_cast<char>(c));
}

HANDLE OpenConsoleHandle(const char* name, bool inheritable) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       inheritable ? &inherit : nullptr, OPEN_EXISTING, 0, nullptr);
}

bool SysopConsole::Open() {
  if (in_) return true;
  HANDLE in = OpenConsoleHandle("CONIN$", false);
  HANDLE out = OpenConsoleHandle("CONOUT$", false);
  DWORD inMode = 0, outMode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &inMode) ||
      !::GetConsoleMode(out, &outMode)) {
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return false;
  }
  in_ = in;
  out_ = out;
  savedIn_ = inMode;
  savedOut_ = outMode;
  savedOutputCp_ = ::GetConsoleOutputCP();
  savedInputCp_ = ::GetConsoleCP();
  Raw();
  Invalidate();
  return true;
}

void SysopConsole::Raw() {
  // No line editing, no echo, Ctrl-C a key, no mouse selection taking keys.
  ::SetConsoleMode(in_, ENABLE_EXTENDED_FLAGS);
  vt_ = ::SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                   DISABLE_NEWLINE_AUTO_RETURN) != 0 &&
        ActsOnSequences();
  if (vt_) {
    ::SetConsoleOutputCP(CP_UTF8);  // the renderer writes UTF-8
  } else {
    ::SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT);
  }
}

// Whether the console acts on the sequences it is written: some take the
// mode and still put every character of a sequence on the screen (Wine's
// console does). One that moves the cursor a column right is written at
// the start of the cursor's row; where the cursor went says which it was,
// and what it left there is blanked again.
bool SysopConsole::ActsOnSequences() {
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (!::GetConsoleScreenBufferInfo(out_, &before)) return false;
  const COORD start{0, before.dwCursorPosition.Y};
  ::SetConsoleCursorPosition(out_, start);
  constexpr std::string_view kRight = "\x1b[C";
  Write(kRight);
  CONSOLE_SCREEN_BUFFER_INFO after;
  const bool acted = ::GetConsoleScreenBufferInfo(out_, &after) &&
                     after.dwCursorPosition.X == 1 && after.dwCursorPosition.Y == start.Y;
  if (!acted) {
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(kRight.size()), start, &n);
  }
  ::SetConsoleCursorPosition(out_, before.dwCursorPosition);
  return acted;
}

void SysopConsole::Close() {
  if (!in_) return;
  if (vt_) {
    Write(ScreenRenderer::Restore());
  } else {
    CONSOLE_SCREEN_BUFFER_INFO info;
    SHORT last = static_cast<SHORT>(origin_.Y + kScreenRows);
    if (::GetConsoleScreenBufferInfo(out_, &info)) last = std::min<SHORT>(last, info.dwSize.Y - 1);
    ::SetConsoleCursorPosition(out_, COORD{0, last});
    PlainCells();
  }
  ::SetConsoleMode(in_, savedIn_);
  ::SetConsoleMode(out_, savedOut_);
  ::SetConsoleOutputCP(savedOutputCp_);
  ::SetConsoleCP(savedInputCp_);
  ::CloseHandle(in_);
  ::CloseHandle(out_);
  in_ = out_ = nullptr;
}

// For what others write on the console: the cursor shown, light grey on
// black.
void SysopConsole::PlainCells() {
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  ::SetConsoleCursorInfo(out_, &cursor);
  ::SetConsoleTextAttribute(out_, 0x07);
}

bool SysopConsole::IsSameConsole(HANDLE h) const {
  DWORD mode = 0;
  return in_ && h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void SysopConsole::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteConsoleA(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
        n == 0)
      return;
    bytes.remove_prefix(n);
  }
}

void SysopConsole::Present(const LocalScreen& screen) {
  if (!out_) return;
  if (vt_) {
    const std::string frame = renderer_.Frame(screen);
    if (!frame.empty()) Write(frame);
    return;
  }
  DrawCells(screen);
}

// The console API's form: the cells as they are (a PC attribute is a
// console attribute), the rows that changed written whole, in the window
// the console shows (a console's buffer is often taller than its window,
// which then shows its end).
void SysopConsole::DrawCells(const LocalScreen& screen) {
  const auto& cells = screen.Cells();
  if (!valid_) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    origin_ = ::GetConsoleScreenBufferInfo(out_, &info)
                  ? COORD{info.srWindow.Left, info.srWindow.Top}
                  : COORD{0, 0};
  }
  for (int row = 0; row < kScreenRows; ++row) {
    bool changed = !valid_;
    for (int col = 0; col < kScreenCols && !changed; ++col)
      changed = !(cells[row * kScreenCols + col] == last_[row * kScreenCols + col]);
    if (!changed) continue;
    CHAR_INFO line[kScreenCols];
    for (int col = 0; col < kScreenCols; ++col) {
      const Cell& cell = cells[row * kScreenCols + col];
      WCHAR wide[2] = {L' ', 0};
      const char* utf8 = Cp437ToUtf8(cell.ch);
      ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 2);
      line[col].Char.UnicodeChar = wide[0] ? wide[0] : L' ';
      line[col].Attributes = cell.attr;
    }
    const auto top = static_cast<SHORT>(origin_.Y + row);
    SMALL_RECT area{origin_.X, top, static_cast<SHORT>(origin_.X + kScreenCols - 1), top};
    ::WriteConsoleOutputW(out_, line, COORD{kScreenCols, 1}, COORD{0, 0}, &area);
  }
  last_ = cells;
  const bool shown = screen.CursorShown();
  if (!valid_ || shown != lastCursorShown_) {
    CONSOLE_CURSOR_INFO cursor{25, shown ? TRUE : FALSE};
    ::SetConsoleCursorInfo(out_, &cursor);
    lastCursorShown_ = shown;
  }
  if (!valid_ || screen.CursorRow() != lastRow_ || screen.CursorCol() != lastCol_) {
    lastRow_ = screen.CursorRow();
    lastCol_ = screen.CursorCol();
    const int col = std::min(lastCol_, static_cast<int>(kScreenCols));
    ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_.X + col - 1),
                                           static_cast<SHORT>(origin_.Y + lastRow_ - 1)});
  }
  valid_ = true;
}

void SysopConsole::ReadKeys(std::vector<std::string>& keys) {
  if (!in_) return;
  INPUT_RECORD records[64];
  while (true) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return;
    DWORD n = 0;
    if (!::ReadConsoleInputW(in_, records, 64, &n) || n == 0) return;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        Invalidate();
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (!key.bKeyDown) continue;
      const std::string code =
          PcKeyOf(key.wVirtualScanCode, key.uChar.UnicodeChar, key.dwControlKeyState);
      if (code.empty()) continue;
      for (WORD r = 0; r < key.wRepeatCount; ++r) keys.push_back(code);
    }
  }
}

void SysopConsole::FlushKeys() {
  if (in_) ::FlushConsoleInputBuffer(in_);
}

void SysopConsole::Beep() {
  if (vt_) {
    Write("\a");
  } else {
    ::Beep(800, 150);
  }
}

void SysopConsole::Suspend() {
  if (!in_) return;
  if (vt_) {
    Write(std::string(kTerminalReset) + "\x1b[H\x1b[2J");
  } else {
    PlainCells();
  }
  ::SetConsoleMode(in_, savedIn_);
  ::SetConsoleMode(out_, savedOut_);
  ::SetConsoleOutputCP(savedOutputCp_);
}

void SysopConsole::Resume() {
  if (!in_) return;
  Raw();
  Invalidate();
}

}  // namespace lintel
