// dates.h - the game's dates: local calendar dates, the calendar time of the
// start of a day (the DAILY.LOG day marker), ctime texts and typed dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A local calendar date as the game stores it.
struct GameDate {
  int day = 1;              // 1..31
  int month = 1;            // 1..12
  int year_since_1900 = 80;
};

// The local date of calendar time t (seconds since 1970).
GameDate local_date(int64_t t);
// Calendar time of 00:00:01 local time on that date, normalised the way the
// standard calendar conversion does (2/30 is the 2nd of March); -1 when the
// date cannot be represented.
int64_t day_start(int year_since_1900, int month, int day);
inline int64_t day_start(const GameDate& d) { return day_start(d.year_since_1900, d.month, d.day); }
// Seconds since local midnight (the seed of the random generator).
int seconds_of_day(int64_t t);
// The standard 24-character ctime text of t in local time, with its line feed.
std::string ctime_text(int64_t t);

// DAILY.LOG day marker: "DATE" and the calendar time of 00:00:01 of the day.
std::string format_day_marker(uint64_t day_start_time);
// True when the line begins with "DATE" (exactly, or in any case when asked).
bool is_day_marker(std::string_view line, bool any_case = false);
// The number after "DATE" (read as an unsigned decimal, 0 when none);
// nothing when the line is not a marker.
std::optional<uint64_t> parse_day_marker(std::string_view line);

// A date typed as month/day/year for the news reader. One or two digits
// are a year of this century (26 is 2026), four digits the calendar year,
// three digits years since 1900 as the classic door took them (126).
// Nothing when a "/" is missing or a part is 0.
std::optional<GameDate> parse_typed_date(std::string_view text);

// The year as screens, lists and printouts show it: two digits for a
// calendar year (126 is "26"); a mark such as 9999 (a reset) as stored.
int shown_year(int year_since_1900);
// How a date's numbers are laid out: "%d/%d/%d", "%02d/%02d/%02d" or
// "%2d/%2d/%2d".
enum class DateLayout { plain, zero_padded, blank_padded };
// A stored date (month, day, years since 1900) as it is shown.
std::string show_date(int month, int day, int year_since_1900, DateLayout layout);
