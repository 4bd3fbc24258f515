#include "text/screen.h"

#include <algorithm>

namespace lintel {
namespace {

// ANSI colour number (30..37 - 30) to PC colour.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

}  // namespace

int MakeAttribute(int fg, int bg) { return (fg & 16) * 8 + (bg & 15) * 16 + (fg & 15); }

void SplitAttribute(int& fg, int& bg, int attr) {
  fg = (attr & 15) + ((attr & 0x80) ? 16 : 0);
  bg = (attr / 16) & 7;
}

LocalScreen::LocalScreen() { cells_.fill(Cell{}); }

const Cell& LocalScreen::At(int row, int col) const {
  row = Clamp(row, 1, kScreenRows);
  col = Clamp(col, 1, kScreenCols);
  return cells_[(row - 1) * kScreenCols + (col - 1)];
}

void LocalScreen::PutCell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
  cells_[(row - 1) * kScreenCols + (col - 1)] = Cell{ch, attr};
}

void LocalScreen::PutText(int row, int col, std::string_view text, uint8_t attr) {
  for (char c : text) PutCell(row, col++, static_cast<uint8_t>(c), attr);
}

void LocalScreen::GotoXY(int row, int col) {
  row_ = Clamp(row, 1, kScreenRows);
  col_ = Clamp(col, 1, kScreenCols);
}

void LocalScreen::SetWindow(int top, int bottom) {
  top_ = Clamp(top, 1, kScreenRows);
  bottom_ = Clamp(bottom, top_, kScreenRows);
  row_ = Clamp(row_, top_, bottom_);
}

void LocalScreen::ClearWindow() {
  // The window's rows are whole rows, one after another in the cells.
  std::fill(cells_.begin() + (top_ - 1) * kScreenCols, cells_.begin() + bottom_ * kScreenCols,
            Cell{' ', attr_});
  row_ = top_;
  col_ = 1;
}

void LocalScreen::SetColor(int fg, int bg) { attr_ = static_cast<uint8_t>(MakeAttribute(fg, bg)); }

void LocalScreen::CopyVideoPage(uint16_t* dest) const {
  for (size_t i = 0; i < cells_.size(); ++i)
    dest[i] = static_cast<uint16_t>(cells_[i].ch | (cells_[i].attr << 8));
}

std::string LocalScreen::RowText(int row) const {
  std::string out;
  for (int c = 1; c <= kScreenCols; ++c) out += static_cast<char>(At(row, c).ch);
  return out;
}

void LocalScreen::ScrollUp() {
  for (int r = top_; r < bottom_; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      cells_[(r - 1) * kScreenCols + (c - 1)] = cells_[r * kScreenCols + (c - 1)];
  for (int c = 1; c <= kScreenCols; ++c) PutCell(bottom_, c, ' ', attr_);
}

void LocalScreen::LineFeed() {
  if (row_ == bottom_) {
    ScrollUp();
  } else if (row_ < kScreenRows) {
    ++row_;
  }
}

void LocalScreen::NewLine() {
  col_ = 1;
  LineFeed();
}

void LocalScreen::PutChar(uint8_t ch) {
  if (col_ > kScreenCols) {  // a pending wrap from the last column
    col_ = 1;
    LineFeed();
  }
  PutCell(row_, col_, ch, attr_);
  ++col_;
}

void LocalScreen::Write(std::string_view bytes) {
  for (char raw : bytes) {
    const auto ch = static_cast<uint8_t>(raw);
    // Outside a sequence every byte from 0x20 up is a character: the
    // tokenizer would only say so.
    if (ch >= 0x20 && sequences_.state() == SequenceTokenizer::State::kGround) {
      PutChar(ch);
      continue;
    }
    switch (sequences_.Feed(ch)) {
      case SequenceTokenizer::Step::kConsumed:
      case SequenceTokenizer::Step::kCancel:
        continue;
      case SequenceTokenizer::Step::kDispatch:
        RunSequence(sequences_.Sequence());
        continue;
      case SequenceTokenizer::Step::kPrint:
      case SequenceTokenizer::Step::kExecute:
        break;
    }
    switch (ch) {
      case '\r': col_ = 1; break;
      case '\n': if (col_ > kScreenCols) col_ = kScreenCols; LineFeed(); break;
      case 8: if (col_ > 1) --col_; break;
      case 7: ++bells_; break;
      case 9: {
        int next = std::min(kScreenCols, ((std::min(col_, kScreenCols) - 1) / 8 + 1) * 8 + 1);
        while (col_ < next) PutChar(' ');
        break;
      }
      case 12: ClearWindow(); break;
      case 0: break;
      default: PutChar(ch); break;
    }
  }
}

void LocalScreen::RunSequence(const ControlSequence& p) {
  // Modes, private and intermediate forms, escape sequences, strings: ignored.
  if (p.kind != ControlSequence::Kind::kCsi || p.Private() || !p.intermediates.empty()) return;
  switch (p.final) {
    case 'H':
    case 'f':
      GotoXY(p.Param(0, 1), p.Param(1, 1));
      break;
    case 'A': GotoXY(std::max(top_, row_ - p.Param(0, 1)), col_); break;
    case 'B': GotoXY(std::min(bottom_, row_ + p.Param(0, 1)), col_); break;
    case 'C': GotoXY(row_, col_ + p.Param(0, 1)); break;
    case 'D': GotoXY(row_, std::min(col_, kScreenCols) - p.Param(0, 1)); break;
    case 's': savedRow_ = row_; savedCol_ = col_; break;
    case 'u': GotoXY(savedRow_, savedCol_); break;
    case 'J': {
      const int mode = std::max(0, p.Number(0));
      if (mode == 2) {
        ClearWindow();
      } else if (mode == 0) {
        for (int c = col_; c <= kScreenCols; ++c) PutCell(row_, c, ' ', attr_);
        for (int r = row_ + 1; r <= bottom_; ++r)
          for (int c = 1; c <= kScreenCols; ++c) PutCell(r, c, ' ', attr_);
      } else if (mode == 1) {
        for (int r = top_; r < row_; ++r)
          for (int c = 1; c <= kScreenCols; ++c) PutCell(r, c, ' ', attr_);
        for (int c = 1; c <= std::min(col_, kScreenCols); ++c) PutCell(row_, c, ' ', attr_);
      }
      break;
    }
    case 'K':
      for (int c = std::min(col_, kScreenCols); c <= kScreenCols; ++c) PutCell(row_, c, ' ', attr_);
      break;
    case 'm': SelectGraphicRendition(p); break;
    default: break;
  }
}

void LocalScreen::SelectGraphicRendition(const ControlSequence& p) {
  int fg = attr_ & 0x0F, bg = (attr_ >> 4) & 0x07;
  bool blink = attr_ & 0x80;
  for (size_t i = 0; i < p.Count(); ++i) {
    const int v = p.Number(i);
    if (v <= 0) {
      fg = 7; bg = 0; blink = false;
    } else if (v == 1) {
      fg |= 8;
    } else if (v == 5 || v == 6) {
      blink = true;
    } else if (v == 22) {
      fg &= 7;
    } else if (v == 25) {
      blink = false;
    } else if (v >= 30 && v <= 37) {
      fg = (fg & 8) | kAnsiToPc[v - 30];
    } else if (v == 39) {
      fg = (fg & 8) | 7;
    } else if (v >= 40 && v <= 47) {
      bg = kAnsiToPc[v - 40];
    } else if (v == 49) {
      bg = 0;
    }
  }
  attr_ = static_cast<uint8_t>((blink ? 0x80 : 0) | (bg << 4) | fg);
}

}  // namespace lintel
