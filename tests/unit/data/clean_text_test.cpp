// Text shown to other callers: no control character survives, CP437 stays.
#include "game/data/clean_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(CleanText, DropsEveryControlCharacterAndKeepsTheRest) {
  struct Case {
    std::string in, text, name;
  } cases[] = {
      {"PIE THROWER", "PIE THROWER", "PIE THROWER"},
      {"\x1b[2J\x1b[31mRED", "[2J[31mRED", "[2J[31mRED"},  // an escape sequence loses its ESC
      {"BO\aB\r\n\f\b\t\x7f", "BOB", "BOB"},
      {"\0NUL"s, "NUL", "NUL"},
      {"  SPACED OUT  ", "  SPACED OUT  ", "SPACED OUT"},
      {" \x1b \x01 ", "   ", ""},  // nothing but blanks is no name
      {"CAF\x82 \xdb\xb2\xff", "CAF\x82 \xdb\xb2\xff", "CAF\x82 \xdb\xb2\xff"},  // CP437 glyphs
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_text(c.in), c.text) << c.in;
    EXPECT_EQ(clean_name(c.in), c.name) << c.in;
    EXPECT_TRUE(is_clean_text(clean_text(c.in)));
  }
  EXPECT_FALSE(is_clean_text("A\x1b"));
}

// 0x9B starts an escape sequence on VT-family terminals that take CP437
// bytes as they come; sent as UTF-8 it is the cent sign and harmless.
TEST(CleanText, TheEightBitCsiGoesOnlyWhereItWouldBeOne) {
  EXPECT_EQ(clean_text_for("BAD\2335m\x1b[2J", false), "BAD5m[2J");
  EXPECT_EQ(clean_text_for("BAD\2335m\x1b[2J", true), "BAD\2335m[2J");
  EXPECT_EQ(clean_text_for("CAF\x82 \xff", false), "CAF\x82 \xff");
}

}  // namespace
