// The output window's image: what text and the door's ANSI sequences leave in
// it, and the bytes that draw it again.
#include "door/screen_image.h"

#include <gtest/gtest.h>

namespace {

std::string row_text(const ScreenImage& img, int row) {
  std::string out;
  for (int c = 1; c <= 80; ++c) out += img.at(row, c);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

TEST(ScreenImage, PlainTextActsOnLineEndsBackspacesWrapsAndScrolls) {
  ScreenImage img(3);
  img.put_text("ab\bX\r\nline two\a", 14);
  EXPECT_EQ(row_text(img, 1), "aX");
  EXPECT_EQ(img.attr_at(1, 1), 14);
  EXPECT_EQ(row_text(img, 2), "line two");               // BEL shows nothing
  img.put_text("\r\n" + std::string(80, 'w') + "z", 7);  // column 81 wraps, the bottom scrolls
  EXPECT_EQ(row_text(img, 1), "line two");
  EXPECT_EQ(row_text(img, 2), std::string(80, 'w'));
  EXPECT_EQ(row_text(img, 3), "z");
  EXPECT_EQ(img.cursor_row(), 3);
  EXPECT_EQ(img.cursor_col(), 2);
}

TEST(ScreenImage, AnsiMovesClearsAndColoursAsTheDoorSendsThem) {
  ScreenImage img(23);
  img.put_ansi("\x1b[1;33mYellow\x1b[34;40m blue\x1b[0;30;47mrev");
  EXPECT_EQ(img.attr_at(1, 1), 14);
  EXPECT_EQ(img.attr_at(1, 8), 9);  // 34 keeps the bold of the colour before
  EXPECT_EQ(img.attr_at(1, 12), 0x70);
  img.put_ansi("\x1b[0m\x1b[5;10Hhere\x1b[2D\x1b");  // a sequence split across calls
  img.put_ansi("[K\x1b[30;1H!");                     // a row below the window lands on its last line
  EXPECT_EQ(row_text(img, 5), "         he");
  EXPECT_EQ(row_text(img, 23), "!");
  img.put_ansi("\x1b[s\x1b[2;2Hx\x1b[uy\x1b[9;1H\x1b[2J");
  EXPECT_EQ(row_text(img, 23), "");  // the clear empties the image and homes
  EXPECT_EQ(img.cursor_row(), 1);
  EXPECT_EQ(img.cursor_col(), 1);
  img.put_ansi("\x1b[1;31m\x1b[K");  // clear to the end in the current colour
  EXPECT_EQ(img.attr_at(1, 80), 12);
}

TEST(ScreenImage, RenderDrawsEachRowInItsColoursAndPutsTheCursorBack) {
  ScreenImage img(3);
  img.put_ansi("\x1b[1;36mab\x1b[3;5H\x1b[0;37mc");
  auto sgr = [](int a) { return "<" + std::to_string(a) + ">"; };
  auto glyph = [](unsigned char c) { return std::string(1, static_cast<char>(c)); };
  EXPECT_EQ(img.render(sgr, glyph),
            "\x1b[1;1H<7>\x1b[K<11>ab"
            "\x1b[2;1H<7>\x1b[K"
            "\x1b[3;1H<7>\x1b[K    c"
            "\x1b[3;6H<7>");
  // A caller's screen of fewer lines gets only its own.
  EXPECT_EQ(img.render(sgr, glyph, 1), "\x1b[1;1H<7>\x1b[K<11>ab\x1b[1;6H<7>");
}
