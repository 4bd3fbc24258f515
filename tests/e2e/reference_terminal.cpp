#include "e2e/reference_terminal.h"

#include <iconv.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace ovend::e2e {
namespace {

// ANSI colour number to PC colour number (the same map both ways).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Cp437Table {
  std::array<uint32_t, 256> unicode{};
  std::array<std::string, 256> utf8{};
  Cp437Table() {
    iconv_t cd = ::iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP437");
    for (int b = 0; b < 256; ++b) {
      uint32_t cp = b == 0 ? ' ' : static_cast<uint32_t>(b);
      if (b >= 0x80) {
        char in = static_cast<char>(b);
        char out[4] = {};
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        if (::iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0)
          cp = static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
               static_cast<uint8_t>(out[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(out[3])) << 24;
      }
      unicode[static_cast<size_t>(b)] = cp;
      std::string& u = utf8[static_cast<size_t>(b)];
      if (b < 0x80) {
        u = std::string(1, static_cast<char>(b));
      } else if (cp < 0x800) {
        u = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
      } else {
        u = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<char>(0x80 | (cp & 0x3F))};
      }
    }
    ::iconv_close(cd);
  }
};

const Cp437Table& Table() {
  static const Cp437Table table;
  return table;
}

int PcColour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
    return foreground ? 7 : 0;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return 0x0F | 0x70;  // an RGB colour: never the kit's
  const uint8_t idx = c.indexed.idx;
  if (idx >= 16) return 0x0F | 0x70;
  return kAnsiToPc[idx & 7] | (idx & 8);
}

// A row as text for a message: ASCII as itself, anything else as its code.
std::string Printable(const std::vector<uint32_t>& chars) {
  std::string out;
  for (uint32_t c : chars) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "<U+%04X>", c);
      out += buf;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

uint32_t ReferenceTerminal::FromCp437(uint8_t ch) { return Table().unicode[ch]; }

ReferenceTerminal::ReferenceTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

ReferenceTerminal::~ReferenceTerminal() { vterm_free(vt_); }

void ReferenceTerminal::Write(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (char c : bytes) utf8 += Table().utf8[static_cast<uint8_t>(c)];
  vterm_input_write(vt_, utf8.data(), utf8.size());
}

void ReferenceTerminal::WriteUtf8(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

ReferenceTerminal::Cell ReferenceTerminal::At(int row, int col) const {
  VTermScreenCell c{};
  Cell out;
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c)) return out;
  out.ch = c.chars[0] == 0 ? ' ' : c.chars[0];
  int fg = PcColour(c.fg, true), bg = PcColour(c.bg, false);
  if (c.attrs.bold) fg |= 8;
  out.attr = (c.attrs.blink ? 0x80 : 0) | ((bg & 7) << 4) | (fg & 0x0F) | (bg & 8 ? 0x400 : 0) |
             (c.attrs.underline ? kUnderline : 0) | (c.attrs.reverse ? kReverse : 0);
  return out;
}

int ReferenceTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int ReferenceTerminal::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return std::min(pos.col + 1, cols_);
}

std::string ScreenDifferences(const lintel::LocalScreen& kit, const ReferenceTerminal& reference) {
  std::string out;
  for (int r = 1; r <= reference.Rows(); ++r) {
    std::vector<uint32_t> kitRow, refRow;
    int firstCol = 0, kitAttr = 0, refAttr = 0;
    for (int c = 1; c <= lintel::kScreenCols; ++c) {
      const lintel::Cell& k = kit.At(r, c);
      const ReferenceTerminal::Cell v = reference.At(r, c);
      const uint32_t kch = ReferenceTerminal::FromCp437(k.ch);
      kitRow.push_back(kch);
      refRow.push_back(v.ch);
      const bool blank = kch == ' ' && v.ch == ' ';
      const int kAttr = blank ? k.attr & 0x70 : k.attr;
      const int vAttr = blank ? v.attr & (0x470 | ReferenceTerminal::kReverse) : v.attr;
      if (firstCol == 0 && (kch != v.ch || kAttr != vAttr)) {
        firstCol = c;
        kitAttr = k.attr;
        refAttr = v.attr;
      }
    }
    if (firstCol == 0) continue;
    char where[96];
    std::snprintf(where, sizeof where, "row %d differs from column %d (attribute %02X here, %03X there)\n",
                  r, firstCol, kitAttr, refAttr);
    out += where;
    out += "  kit's screen: |" + Printable(kitRow) + "|\n";
    out += "  libvterm:     |" + Printable(refRow) + "|\n";
  }
  const int kitCol = std::min(kit.CursorCol(), lintel::kScreenCols);
  if (kit.CursorRow() != reference.CursorRow() || kitCol != reference.CursorCol()) {
    char where[96];
    std::snprintf(where, sizeof where, "cursor at %d,%d on the kit's screen, %d,%d in libvterm\n",
                  kit.CursorRow(), kitCol, reference.CursorRow(), reference.CursorCol());
    out += where;
  }
  return out;
}

}  // namespace ovend::e2e
