// lottery_rules.cpp - the arithmetic of a ticket, a block and the tax man.
//
// Classic behaviour kept on purpose:
// - the block's limits are compared as unsigned 16-bit numbers;
// - the tax rate is rounded to single precision once, and the product with
//   the winnings is exact before it is truncated (0.35 of $200 is $69).
// Where this differs from the classic door: no amount wraps. A prize is paid
// only up to the 32767 the money can hold (the rest stays in the jackpot), a
// tax only up to what the jackpot can still hold, and a jackpot that stands
// at 32767 takes no more ticket dollars.
#include <algorithm>

#include "activities/lottery.h"

namespace {

// Adds to a stored amount, never past the limit; what was added.
int add_capped(int16_t& amount, int wanted) {
  const int room = amount_limit - amount;
  const int added = std::clamp(wanted, 0, std::max(room, 0));
  amount = static_cast<int16_t>(amount + added);
  return added;
}

// The number at the start of a line, the way atoi reads it.
int leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}

}  // namespace

LottoDigits draw_digits(const DrawFn& draw) {
  LottoDigits d{};
  for (int& digit : d) digit = draw(10);
  return d;
}

int count_matches(const LottoDigits& picked, const LottoDigits& drawn) {
  int n = 0;
  for (std::size_t i = 0; i < picked.size(); ++i)
    if (picked[i] == drawn[i]) ++n;
  return n;
}

int table_prize(int matches, int jackpot) {
  switch (matches) {
    case 1:
      return 1;
    case 2:
      return 15;
    case 3:
      return 50;
    case 4:
      return jackpot;
    default:
      return 0;
  }
}

TicketResult play_ticket(int16_t& money, int16_t& jackpot, const LottoDigits& picked,
                         const LottoDigits& drawn) {
  TicketResult r;
  money = static_cast<int16_t>(money - 1);
  add_capped(jackpot, 1);
  r.matches = count_matches(picked, drawn);
  if (r.matches == 0) return r;
  if (r.matches == 4) r.jackpot_won = jackpot;
  // A prize larger than the jackpot cannot be paid out of it (a jackpot
  // below $50 only exists in a damaged file).
  const int owed = std::min(table_prize(r.matches, jackpot), static_cast<int>(std::max<int16_t>(jackpot, 0)));
  r.prize = add_capped(money, owed);
  jackpot = static_cast<int16_t>(jackpot - r.prize);  // a whole jackpot won leaves 0
  if (jackpot < jackpot_floor) jackpot = jackpot_floor;
  return r;
}

BlockResult play_block(int16_t& money, int16_t& jackpot, int n, const LottoDigits& picked,
                       const DrawFn& draw) {
  BlockResult b;
  for (int i = 0; i < n; ++i) {
    TicketResult t = play_ticket(money, jackpot, picked, draw_digits(draw));
    ++b.spent;
    b.winnings += t.prize;
    ++b.hits[static_cast<std::size_t>(t.matches)];
  }
  return b;
}

int block_most(int16_t money, int16_t tickets_today, int16_t daily_limit) {
  return std::min<int>(money, daily_limit - tickets_today);
}

BlockAnswer check_block_answer(std::string_view line, int16_t tickets_today, int16_t daily_limit, int most,
                               int& n) {
  if (line.size() >= 4) return BlockAnswer::too_long;
  n = leading_number(line);
  auto u16 = [](int v) { return static_cast<uint16_t>(v & 0xFFFF); };
  if (u16(tickets_today + n) > u16(daily_limit)) return BlockAnswer::over_daily_limit;
  if (u16(n) > u16(most)) return BlockAnswer::cannot_afford;
  if (n == 0) return BlockAnswer::none;
  return BlockAnswer::buy;
}

bool tax_man_comes(int winnings, int draw) { return draw < winnings / 7; }

float tax_rate(int k) { return static_cast<float>(static_cast<double>(k) / 100.0 + 0.33); }

int tax_for(int winnings, int k) {
  // A 16-bit number times a 24-bit mantissa is exact in double precision.
  return static_cast<int>(static_cast<double>(winnings) * static_cast<double>(tax_rate(k)));
}

int pay_tax(int16_t& money, int16_t& jackpot, int tax) {
  const int due = std::clamp(tax, 0, std::max<int>(money, 0));
  const int taken = add_capped(jackpot, due);
  money = static_cast<int16_t>(money - taken);
  return taken;
}

int16_t lottery_day_code(int month, int day) { return static_cast<int16_t>(month * 1000 + day); }
