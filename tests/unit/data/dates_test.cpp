// Day markers, day starts and typed dates: the shared rules of the marker
// writer, the news reader and the log trimmer.
#include "game/data/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "game/data/text_lines.h"

namespace {

// Tests of local dates run in a fixed zone with daylight saving.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
};

}  // namespace

TEST_F(Dates, DayStartIsOneSecondPastLocalMidnight) {
  int64_t t = day_start(124, 6, 1);  // 1 June 2024, EDT (UTC-4)
  EXPECT_EQ(t, 1717214400 + 1);
  GameDate d = local_date(t);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.year_since_1900, 124);
  EXPECT_EQ(seconds_of_day(t), 1);
}

TEST_F(Dates, CalendarNormalisation) {
  // 2/30/93 is the 2nd of March 1993; day 0 of March is the last of February.
  GameDate d = local_date(day_start(93, 2, 30));
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 2);
  d = local_date(day_start(124, 3, 0));
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);  // 2024 is a leap year
  // The stored marker date of a new door state: 1 January 1980.
  EXPECT_EQ(local_date(day_start(80, 1, 1)).year_since_1900, 80);
}

TEST_F(Dates, CtimeTextIs24CharactersAndALineFeed) {
  std::string s = ctime_text(day_start(124, 6, 1));
  EXPECT_EQ(s, "Sat Jun  1 00:00:01 2024\n");
}

TEST(DayMarker, FormatAndParse) {
  EXPECT_EQ(format_day_marker(1717214401), "DATE1717214401");
  EXPECT_EQ(parse_day_marker("DATE1717214401"), 1717214401u);
  EXPECT_EQ(parse_day_marker("DATE"), 0u);
  EXPECT_EQ(parse_day_marker("DATE12x"), 12u);
  EXPECT_FALSE(parse_day_marker("date12").has_value());
  EXPECT_FALSE(parse_day_marker("Joe threw a pie").has_value());
  EXPECT_TRUE(is_day_marker("date12", true));
  EXPECT_FALSE(is_day_marker("DAT", true));
}

TEST(TypedDate, MonthDayYear) {
  struct Case {
    const char* text;
    bool ok;
    int month, day, year;
  };
  const Case cases[] = {
      {"2/30/93", true, 2, 30, 193},  // two digits: this century, even in the future
      {"12/1/99", true, 12, 1, 199},    {"12/17/26", true, 12, 17, 126}, {"12/17/2026", true, 12, 17, 126},
      {"12/17/1999", true, 12, 17, 99}, {"6/1/5", true, 6, 1, 105},      {"6/1/ 05", true, 6, 1, 105},
      {"6/1/124", true, 6, 1, 124},  // three digits: years since 1900, as the classic door took them
      {"6/1", false, 0, 0, 0},          {"6-1-24", false, 0, 0, 0},      {"0/1/93", false, 0, 0, 0},
      {"1/0/93", false, 0, 0, 0},       {"1/1/0", false, 0, 0, 0},       {"X/Y/Z", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto d = parse_typed_date(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d->month, c.month) << c.text;
    EXPECT_EQ(d->day, c.day) << c.text;
    EXPECT_EQ(d->year_since_1900, c.year) << c.text;
  }
}

TEST(ShownDate, TwoDigitYearsAndMarksAsStored) {
  struct Case {
    int month, day, year;
    DateLayout layout;
    const char* shown;
  };
  const Case cases[] = {
      {12, 16, 126, DateLayout::plain, "12/16/26"},
      {1, 2, 100, DateLayout::plain, "1/2/0"},
      {1, 2, 100, DateLayout::zero_padded, "01/02/00"},
      {3, 4, 105, DateLayout::zero_padded, "03/04/05"},
      {12, 31, 99, DateLayout::zero_padded, "12/31/99"},
      {3, 4, 105, DateLayout::blank_padded, " 3/ 4/ 5"},
      {12, 16, 9999, DateLayout::zero_padded, "12/16/9999"},  // a reset's mark
      {12, 16, 9998, DateLayout::blank_padded, "12/16/9998"},
      {0, 0, -1, DateLayout::zero_padded, "00/00/-1"},  // a damaged record
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show_date(c.month, c.day, c.year, c.layout), c.shown) << c.year;
  }
}

TEST(TextLines, LimitsLineEndsAndEndOfFile) {
  TextReader r("ab\r\ncdefgh\nlast");
  bool end = false;
  EXPECT_EQ(read_text_line(r, 10, &end), "ab\n");
  EXPECT_FALSE(end);
  EXPECT_EQ(read_text_line(r, 4, &end), "cdef");  // the rest is the next read
  EXPECT_FALSE(end);
  EXPECT_EQ(read_text_line(r, 4, &end), "gh\n");
  EXPECT_EQ(read_text_line(r, 10, &end), "last");
  EXPECT_TRUE(end);
  EXPECT_FALSE(read_text_line(r, 10, &end).has_value());
  TextReader z("one\n\x1agarbage");
  EXPECT_EQ(read_text_line(z, 10), "one\n");
  EXPECT_FALSE(read_text_line(z, 10).has_value());
}
