// The lottery's arithmetic: matches, prizes out of the jackpot, blocks, the
// tax man, and the 16-bit amounts that never wrap.
#include "activities/lottery.h"

#include <gtest/gtest.h>

#include <deque>

#include "game/random.h"

namespace {

// A draw that hands out scripted values in order.
DrawFn script(std::deque<int> values) {
  auto q = std::make_shared<std::deque<int>>(std::move(values));
  return [q](int) {
    int v = q->front();
    q->pop_front();
    return v;
  };
}

TEST(Lottery, MatchesCountOnlyTheSamePosition) {
  struct Case {
    LottoDigits picked, drawn;
    int matches;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 2, 9, 9}, 2},
      {{1, 2, 3, 4}, {4, 3, 2, 1}, 0},  // the same digits in other places win nothing
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 4},
      {{0, 0, 0, 0}, {0, 5, 0, 5}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_matches(c.picked, c.drawn), c.matches);
}

TEST(Lottery, TicketPaysIntoAndOutOfTheJackpot) {
  struct Case {
    const char* what;
    int money, jackpot;
    LottoDigits drawn;  // against a pick of 1234
    int money_after, jackpot_after, prize;
  } cases[] = {
      {"no match: the dollar stays in the jackpot", 10, 100, {9, 9, 9, 9}, 9, 101, 0},
      {"one match", 10, 500, {1, 9, 9, 9}, 10, 500, 1},
      {"two matches", 10, 500, {1, 2, 9, 9}, 24, 486, 15},
      {"three matches at $100: 101, then 51, raised to 100", 10, 100, {1, 2, 3, 9}, 59, 100, 50},
      {"the jackpot, dollar included, then 100", 10, 500, {1, 2, 3, 4}, 510, 100, 501},
      {"a prize never takes the money past 32767", 32760, 1000, {1, 2, 3, 4}, 32767, 993, 8},
      {"a full wallet keeps the rest of the $15 in the jackpot", 32767, 500, {1, 2, 9, 9}, 32767, 500, 1},
      {"a full jackpot takes no more dollars", 10, 32767, {9, 9, 9, 9}, 9, 32767, 0},
      {"a damaged jackpot below the prize pays what it holds", 10, 20, {1, 2, 3, 9}, 30, 100, 21},
  };
  for (const Case& c : cases) {
    int16_t money = static_cast<int16_t>(c.money), jackpot = static_cast<int16_t>(c.jackpot);
    TicketResult t = play_ticket(money, jackpot, {1, 2, 3, 4}, c.drawn);
    EXPECT_EQ(money, c.money_after) << c.what;
    EXPECT_EQ(jackpot, c.jackpot_after) << c.what;
    EXPECT_EQ(t.prize, c.prize) << c.what;
  }
}

TEST(Lottery, NoDollarIsLostOrMadeWhateverTheDraw) {
  // Money and jackpot together change only when the jackpot is raised to its
  // floor after a prize, and no amount ever leaves 16 bits.
  Game g;
  seed_random(g, 12345);
  DrawFn draw = [&g](int n) { return random(g, n); };
  for (int start_money : {200, 32700}) {
    int16_t money = static_cast<int16_t>(start_money), jackpot = 32600;
    for (int i = 0; i < 20000 && money >= 1; ++i) {
      const int before = money + jackpot;
      const bool was_full = jackpot == amount_limit;
      LottoDigits picked = draw_digits(draw);
      TicketResult t = play_ticket(money, jackpot, picked, draw_digits(draw));
      ASSERT_LE(money, amount_limit);
      ASSERT_GE(jackpot, jackpot_floor);
      const int after = money + jackpot;
      if (after != before) {
        // The only change: a full jackpot keeps the dollar, or the floor.
        ASSERT_TRUE((after == before - 1 && was_full) ||
                    (t.matches > 0 && jackpot == jackpot_floor && after > before))
            << "ticket " << i << " matches " << t.matches;
      }
    }
  }
}

TEST(Lottery, BlockDrawsEveryTicketAndCountsTheHits) {
  int16_t money = 10, jackpot = 200;
  BlockResult b =
      play_block(money, jackpot, 3, {1, 2, 3, 4}, script({1, 2, 3, 4, /**/ 0, 0, 0, 0, /**/ 1, 2, 9, 9}));
  EXPECT_EQ(b.spent, 3);
  EXPECT_EQ(b.hits[4], 1);
  EXPECT_EQ(b.hits[2], 1);
  EXPECT_EQ(b.hits[0], 1);
  EXPECT_EQ(b.winnings, 201 + 15);  // the jackpot after its ticket, then $15
  EXPECT_EQ(money, 10 - 3 + 201 + 15);
  EXPECT_EQ(jackpot, 100);  // 102 - 15, raised to the floor
}

TEST(Lottery, BlockAnswerIsCheckedInTheClassicOrder) {
  struct Case {
    const char* line;
    int tickets, limit, most;
    BlockAnswer answer;
  } cases[] = {
      {"3", 0, 5, 5, BlockAnswer::buy},
      {"3", 2, 5, 3, BlockAnswer::buy},  // reaching the limit exactly is allowed
      {"0", 0, 5, 5, BlockAnswer::none},
      {"abc", 0, 5, 5, BlockAnswer::none},  // read like atoi
      {"1000", 0, 5000, 5000, BlockAnswer::too_long},
      {"6", 0, 5, 5, BlockAnswer::over_daily_limit},
      {"4", 0, 5, 3, BlockAnswer::cannot_afford},
      {"-5", 0, 5, 5, BlockAnswer::over_daily_limit},  // negative: a huge unsigned sum
      {"-1", 1, 5, 4, BlockAnswer::cannot_afford},     // the sum passes, n itself does not
  };
  for (const Case& c : cases) {
    int n = -99;
    EXPECT_EQ(
        check_block_answer(c.line, static_cast<int16_t>(c.tickets), static_cast<int16_t>(c.limit), c.most, n),
        c.answer)
        << c.line;
  }
  EXPECT_EQ(block_most(3, 0, 5), 3);
  EXPECT_EQ(block_most(200, 2, 5), 3);
}

TEST(Lottery, TaxManComesWithChanceWinningsOverSeven) {
  EXPECT_TRUE(tax_man_comes(101, 13));  // 14 in 100 at $101
  EXPECT_FALSE(tax_man_comes(101, 14));
  EXPECT_TRUE(tax_man_comes(700, 99));  // always from $700
  EXPECT_FALSE(tax_man_comes(6, 0));
}

TEST(Lottery, TaxRateIsSinglePrecision) {
  EXPECT_EQ(tax_for(200, 2), 69);  // 0.35 in single precision lies below 0.35
  EXPECT_EQ(tax_for(1000, 0), 330);
  EXPECT_EQ(tax_for(101, 27), 60);
  EXPECT_FLOAT_EQ(tax_rate(0), 0.33f);
  EXPECT_FLOAT_EQ(tax_rate(27), 0.60f);
  for (int k = 0; k < 28; ++k) EXPECT_LE(tax_for(32767, k), 32767 * 61 / 100) << k;
}

TEST(Lottery, TaxGoesIntoTheJackpotOnlyAsFarAsItFits) {
  int16_t money = 500, jackpot = 100;
  EXPECT_EQ(pay_tax(money, jackpot, 200), 200);
  EXPECT_EQ(money, 300);
  EXPECT_EQ(jackpot, 300);

  money = 500;
  jackpot = 32700;
  EXPECT_EQ(pay_tax(money, jackpot, 200), 67);
  EXPECT_EQ(money, 433);
  EXPECT_EQ(jackpot, 32767);
}

}  // namespace
