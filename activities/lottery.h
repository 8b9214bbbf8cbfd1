// lottery.h - the lottery (main menu key T): $1 tickets bought one at a time
// with the draw shown digit by digit, or in blocks with a summary; the tax
// man after a big block win; a single ticket's jackpot announced in BM.MSG.
//
// The money of a ticket is plain functions over the two stored amounts (the
// caller's money and the jackpot), free of the screen, so they can be checked
// case by case; the screens around them live in lottery.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "game/game.h"

// ---- screens ----

// The lottery screen, entered from the main menu.
void lottery_visit(Game& g);
// The block purchase, chosen inside the lottery.
void lottery_block(Game& g);
// BM.MSG for a jackpot won on a single ticket (an earlier one kept as bm.sav).
void lottery_jackpot_broadcast(Game& g, int jackpot_won);

// ---- rules ----

// A draw of random(n); the game's generator, or a script in tests.
using DrawFn = std::function<int(int)>;

// The most a 16-bit amount (money, jackpot) may hold.
constexpr int amount_limit = 32767;
// The jackpot is raised to this after every prize.
constexpr int jackpot_floor = 100;

using LottoDigits = std::array<int, 4>;

// Four digits, random(10) each, positions 1 to 4 in order.
LottoDigits draw_digits(const DrawFn& draw);
// Positions where the picked and the drawn digit are equal (0 to 4).
int count_matches(const LottoDigits& picked, const LottoDigits& drawn);
// The table's prize for a number of matches: 0, $1, $15, $50, the jackpot.
int table_prize(int matches, int jackpot);

// One ticket on the stored amounts. The caller pays $1 (money >= 1 is the
// caller's to check) into the jackpot; the prize comes out of the jackpot into
// the money, never more than brings the money to 32767 (the rest stays in the
// jackpot); after a prize the jackpot is raised to 100. A jackpot already at
// 32767 cannot take the ticket's dollar, which is then kept by the house.
struct TicketResult {
  int matches = 0;
  int prize = 0;        // paid into the money
  int jackpot_won = 0;  // four matches: the jackpot at the moment of winning
};
TicketResult play_ticket(int16_t& money, int16_t& jackpot, const LottoDigits& picked,
                         const LottoDigits& drawn);

// A block of n tickets, all on one number, each drawn and paid as a single
// ticket (money >= n is the caller's to check).
struct BlockResult {
  int spent = 0;
  int winnings = 0;
  std::array<int, 5> hits{};  // tickets by number of matches (index 1..4)
};
BlockResult play_block(int16_t& money, int16_t& jackpot, int n, const LottoDigits& picked,
                       const DrawFn& draw);

// The most tickets a block may hold: the smaller of the money and what is
// left of the daily limit.
int block_most(int16_t money, int16_t tickets_today, int16_t daily_limit);

// The answer to "How many do you want to buy?", checked in the classic order.
enum class BlockAnswer { too_long, over_daily_limit, cannot_afford, none, buy };
// `n` receives the number of a line of three characters or fewer (read like
// atoi). Both limits are compared as unsigned 16-bit values, so a negative n
// fails one of them.
BlockAnswer check_block_answer(std::string_view line, int16_t tickets_today, int16_t daily_limit, int most,
                               int& n);

// The tax man comes when random(100) (`draw`) is below winnings / 7.
bool tax_man_comes(int winnings, int draw);
// The rate for random(28) = k: k / 100 + 0.33, held in single precision
// (0.35 is slightly below 0.35).
float tax_rate(int k);
// winnings × rate, truncated toward zero ($200 at 0.35 is $69).
int tax_for(int winnings, int k);
// The tax on the stored amounts: the money pays it into the jackpot, never
// more than the jackpot can still hold. What was taken.
int pay_tax(int16_t& money, int16_t& jackpot, int tax);

// Today's code of `lottery_day`: month × 1000 + day of month.
int16_t lottery_day_code(int month, int day);
