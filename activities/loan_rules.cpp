// loan_rules.cpp - the loan shark's arithmetic, free of the screen and the
// files.
#include <algorithm>

#include "activities/loans.h"

int loan_amount(int key) {
  if (key < 'A' || key > 'J') return 0;
  return 50 * (key - 'A' + 1);
}

bool loan_service_refuses(int r, int offers_shown) { return r < offers_shown; }

int loan_interest(int amount, int rate) { return amount * rate / 100; }

long day_number(const GameDate& date) {
  // Months out of 1..12 carry into the year first.
  long y = 1900L + date.year_since_1900;
  long m = date.month - 1;
  y += m >= 0 ? m / 12 : -((11 - m) / 12);
  m = ((m % 12) + 12) % 12 + 1;
  // Days from the civil calendar (proleptic Gregorian), then the day of the
  // month added on, so day 0 or day 31 of a short month run over.
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (date.day - 1);
}

GameDate date_after(const GameDate& date, int days) {
  long z = day_number(date) + days + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  GameDate out;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year_since_1900 = static_cast<int>(yoe + era * 400 + (out.month <= 2 ? 1 : 0) - 1900);
  return out;
}

int overdue_penalty(long days) {
  return static_cast<int>(std::min(std::clamp(days, 0L, 1000L) * 100, 32767L));
}

int doubled_penalty(int penalty) { return std::min(2 * penalty, 32767); }

int16_t score_after_penalty(int16_t score, int points) {
  return add16(score, -points);
}
