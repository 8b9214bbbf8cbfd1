// dates.cpp - local dates, day starts, ctime texts, day markers, typed dates.
#include "game/data/dates.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

GameDate local_date(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return GameDate{tm.tm_mday, tm.tm_mon + 1, tm.tm_year};
}

// mktime with tm_isdst = -1 so the local rule for daylight saving decides;
// the marker writer and the news reader both use this one function.
int64_t day_start(int year_since_1900, int month, int day) {
  std::tm tm{};
  tm.tm_year = year_since_1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return static_cast<int64_t>(t);
}

int seconds_of_day(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::string ctime_text(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  char buf[64];
  if (ctime_r(&tt, buf) == nullptr) return "??? ??? ?? ??:??:?? ????\n";
  return buf;
}

std::string format_day_marker(uint64_t day_start_time) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "DATE%llu", static_cast<unsigned long long>(day_start_time));
  return buf;
}

bool is_day_marker(std::string_view line, bool any_case) {
  if (line.size() < 4) return false;
  static constexpr char word[] = "DATE";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = line[i];
    if (any_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// strtoul semantics over the rest of the line: leading blanks, digits, and
// whatever follows the digits (the line end) ignored.
std::optional<uint64_t> parse_day_marker(std::string_view line) {
  if (!is_day_marker(line)) return std::nullopt;
  std::size_t i = 4;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  uint64_t v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + static_cast<uint64_t>(line[i] - '0');
    if (v > (uint64_t(1) << 62)) break;  // nonsense; stop before overflow
    ++i;
  }
  return v;
}

// One number as the classic atoi read it: blanks, sign, digits.
static long leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000) v = v * 10 + (s[i++] - '0');
  return neg ? -v : v;
}

std::optional<GameDate> parse_typed_date(std::string_view text) {
  auto first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  long month = leading_number(text.substr(0, first));
  long day = leading_number(text.substr(first + 1, second - first - 1));
  std::string_view year_text = text.substr(second + 1);
  long year = leading_number(year_text);
  if (month == 0 || day == 0 || year == 0) return std::nullopt;
  if (year >= 1900) {
    year -= 1900;
  } else if (year > 0 && year < 100) {
    // Count the digits typed: "05", "5" and "99" are this century; "105"
    // is already years since 1900.
    std::size_t i = 0, digits = 0;
    while (i < year_text.size() && (year_text[i] == ' ' || year_text[i] == '\t')) ++i;
    if (i < year_text.size() && year_text[i] == '+') ++i;
    while (i < year_text.size() && year_text[i] >= '0' && year_text[i] <= '9') ++i, ++digits;
    if (digits <= 2) year += 100;
  }
  return GameDate{static_cast<int>(day), static_cast<int>(month), static_cast<int>(year)};
}

// Years since 1900 from which a stored year is a mark (9998, 9999) or
// nothing a calendar holds; below 0 a damaged record. Both show as stored.
constexpr int first_mark_year = 8100;

int shown_year(int year_since_1900) {
  if (year_since_1900 < 0 || year_since_1900 >= first_mark_year) return year_since_1900;
  return year_since_1900 % 100;
}

std::string show_date(int month, int day, int year_since_1900, DateLayout layout) {
  const int year = shown_year(year_since_1900);
  char buf[48];
  switch (layout) {
    case DateLayout::plain:
      std::snprintf(buf, sizeof buf, "%d/%d/%d", month, day, year);
      break;
    case DateLayout::zero_padded:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month, day, year);
      break;
    case DateLayout::blank_padded:
      std::snprintf(buf, sizeof buf, "%2d/%2d/%2d", month, day, year);
      break;
  }
  return buf;
}
