// The output window's image; see screen_image.h. The parser reads what the
// door and its display files send: cursor position, moves, save and restore,
// clears of the screen and the line, and colours. Anything else is skipped.
#include "door/screen_image.h"

#include <algorithm>
#include <cstdio>

// Clamps the height to 1..200 rows of 80 cells each and homes both the cursor and the saved
// cursor. The colour in attr_ and the parser state are left as they were.
void ScreenImage::resize(int rows) {
  rows_ = std::clamp(rows, 1, 200);
  cells_.assign(static_cast<size_t>(rows_) * 80, Cell{});
  row_ = col_ = saved_row_ = saved_col_ = 1;
}

void ScreenImage::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  row_ = col_ = 1;
  ++clears_;
}

// At the last row, scrolls instead of moving down: rows 2..rows_ move up one row and the bottom
// row is blanked.
void ScreenImage::line_feed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + 80, cells_.end(), cells_.begin());
  std::fill(cells_.end() - 80, cells_.end(), Cell{});
}

void ScreenImage::put_char(unsigned char c, int attr) {
  switch (c) {
    case 7:
    case 0:
      return;
    case 8:
      if (col_ > 1) --col_;
      return;
    case 10:
      line_feed();
      return;
    case 13:
      col_ = 1;
      return;
    default:
      break;
  }
  // After a character in column 80 the cursor rests at column 81. A CR or LF then acts without
  // wrapping first, so no empty line appears.
  if (col_ > 80) {  // the terminal wraps before the next character
    col_ = 1;
    line_feed();
  }
  cells_[index(row_, col_)] = Cell{c, attr};
  ++col_;
}

void ScreenImage::put_text(std::string_view text, int attr) {
  for (unsigned char c : text) put_char(c, attr);
}

void ScreenImage::sgr(const std::string& params) {
  // Maps ANSI colour order to PC attribute bit order. For example, 31 (red) gives ansi_to_pc[1] =
  // 4, the PC red bit.
  static const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  size_t pos = 0;
  do {
    size_t end = params.find(';', pos);
    std::string part = params.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // An empty field counts as 0, so "ESC[m" and "ESC[;1m" both reset to attribute 7 first.
    int n = part.empty() ? 0 : std::atoi(part.c_str());
    if (n == 0)
      attr_ = 7;
    else if (n == 1)
      attr_ |= 0x08;
    else if (n == 5)
      attr_ |= 0x80;
    else if (n >= 30 && n <= 37)
      attr_ = (attr_ & ~0x07) | ansi_to_pc[n - 30];
    else if (n >= 90 && n <= 97)
      attr_ = (attr_ & ~0x0F) | 0x08 | ansi_to_pc[n - 90];
    else if (n >= 40 && n <= 47)
      attr_ = (attr_ & ~0x70) | (ansi_to_pc[n - 40] << 4);
    // Ends after the last field, because find returned npos.
    pos = end == std::string::npos ? end : end + 1;
  } while (pos != std::string::npos);
}

void ScreenImage::csi(const std::string& params, char final) {
  int a = 0, b = 0;
  // sscanf leaves missing numbers at 0. Moves use n of at least 1, and "ESC[H" clamps 0,0 to row
  // 1, column 1.
  std::sscanf(params.c_str(), "%d;%d", &a, &b);
  const int n = std::max(a, 1);
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(a, 1, rows_);  // rows below the window land on its last line
      col_ = std::clamp(b, 1, 80);
      break;
    case 'J':  // a clear homes the cursor, as ANSI.SYS did
      clear();
      break;
    case 'K':
      // Erases from the cursor to column 80. With the cursor at 81 the loop does nothing.
      for (int c = std::min(col_, 81); c <= 80; ++c) cells_[index(row_, c)] = Cell{' ', attr_};
      break;
    case 'A':
      row_ = std::max(1, row_ - n);
      break;
    case 'B':
      row_ = std::min(rows_, row_ + n);
      break;
    case 'C':
      col_ = std::min(80, col_ + n);
      break;
    case 'D':
      // Column 81 counts as 80 first, so D1 from 81 gives 79.
      col_ = std::max(1, std::min(col_, 80) - n);
      break;
    case 's':
      saved_row_ = row_;
      saved_col_ = col_;
      break;
    case 'u':
      row_ = saved_row_;
      col_ = saved_col_;
      break;
    case 'm':
      sgr(params);
      break;
    default:
      break;
  }
}

void ScreenImage::put_ansi(std::string_view text) {
  for (unsigned char c : text) {
    switch (state_) {
      case 0:
        if (c == 0x1B)
          state_ = 1;
        else
          put_char(c, attr_);
        break;
      case 1:
        // An ESC not followed by '[' drops both bytes.
        state_ = c == '[' ? 2 : 0;
        params_.clear();
        break;
      default:
        // State persists across calls, so a sequence split between two calls still completes.
        // Parameters past 32 bytes are dropped, and any other byte abandons the sequence without
        // being shown.
        if (c >= 0x40 && c <= 0x7E) {
          csi(params_, static_cast<char>(c));
          state_ = 0;
        } else if (c >= 0x20 && c < 0x40 && params_.size() < 32) {
          params_ += static_cast<char>(c);
        } else {
          state_ = 0;
        }
        break;
    }
  }
}
