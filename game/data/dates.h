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

// A date typed as month/day/year for the news reader. The year is years
// since 1900 as typed; two-digit years below 70 are taken as 20xx (100 +)
// and four-digit years as the calendar year. Nothing when a "/" is missing
// or a part is 0.
std::optional<GameDate> parse_typed_date(std::string_view text);
