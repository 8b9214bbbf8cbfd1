// screen_image.h - what the door has drawn in the sysop's output window: a
// character and a PC text attribute per cell and the cursor, kept from the
// door's own output (plain text and the ANSI sequences the door sends). The
// classic door saved the PC's screen memory around the sysop's shell and
// chat and wrote it back; a terminal cannot be read back, so this image
// stands in for that memory.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

class ScreenImage {
 public:
  explicit ScreenImage(int rows = 23) { resize(rows); }
  // A new window height (the sysop's terminal): the image starts blank.
  void resize(int rows);
  int rows() const { return rows_; }
  // Plain text in attribute attr: CR, LF and backspace act, BEL shows nothing,
  // every other byte is a character (a control byte shows its PC glyph).
  void put_text(std::string_view text, int attr);
  // Text with ANSI sequences (cursor moves, clears, colours); the attribute
  // carries over from one call to the next as the terminal's colour does.
  void put_ansi(std::string_view text);
  void clear();
  // Screen clears seen so far.
  int clears() const { return clears_; }
  // The attribute the last colour sequence left (for text after it).
  int attribute() const { return attr_; }
  void set_attribute(int attr) { attr_ = attr; }
  char at(int row, int col) const { return static_cast<char>(cells_[index(row, col)].ch); }
  int attr_at(int row, int col) const { return cells_[index(row, col)].attr; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  // The bytes that draw the image again: each row from its first column
  // (lines cleared before), then the cursor and colour as they were.
  // `sgr` makes a colour sequence of an attribute; `glyph` a character.
  // At most `max_rows` rows are drawn (a caller's screen of 25 lines).
  template <typename Sgr, typename Glyph>
  std::string render(Sgr sgr, Glyph glyph, int max_rows = 200) const {
    std::string out;
    int shown = -1;
    const int rows = std::min(rows_, max_rows);
    for (int r = 1; r <= rows; ++r) {
      int last = 80;
      while (last >= 1 && cells_[index(r, last)].ch == ' ' && (cells_[index(r, last)].attr & 0x70) == 0)
        --last;
      out += "\x1b[" + std::to_string(r) + ";1H" + sgr(7) + "\x1b[K";
      shown = 7;
      for (int c = 1; c <= last; ++c) {
        const Cell& cell = cells_[index(r, c)];
        if (cell.attr != shown) out += sgr(shown = cell.attr);
        out += glyph(cell.ch);
      }
    }
    out += "\x1b[" + std::to_string(std::min(row_, rows)) + ";" + std::to_string(std::min(col_, 80)) + "H" +
           sgr(attr_);
    return out;
  }

 private:
  struct Cell {
    unsigned char ch = ' ';
    int attr = 7;
  };
  size_t index(int row, int col) const { return static_cast<size_t>((row - 1) * 80 + (col - 1)); }
  void put_char(unsigned char c, int attr);
  void line_feed();
  void csi(const std::string& params, char final);
  void sgr(const std::string& params);

  int rows_ = 23;
  std::vector<Cell> cells_;
  int row_ = 1, col_ = 1;
  int saved_row_ = 1, saved_col_ = 1;
  int attr_ = 7;
  int clears_ = 0;
  int state_ = 0;  // 0 text, 1 after ESC, 2 in a CSI sequence
  std::string params_;
};
