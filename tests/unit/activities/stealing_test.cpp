// Stealing's chances, penalties and the amounts a theft may move.
#include "activities/stealing.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// A draw that checks the n asked for and hands out scripted values in order.
struct Script {
  std::deque<std::pair<int, int>> expected;  // (n, value)
  DrawFn fn() {
    return [this](int n) {
      EXPECT_FALSE(expected.empty()) << "unexpected draw of " << n;
      if (expected.empty()) return 0;
      auto [want_n, value] = expected.front();
      expected.pop_front();
      EXPECT_EQ(n, want_n);
      return value;
    };
  }
};

TEST(Stealing, FoodChanceGoesThroughSinglePrecision) {
  struct Case {
    int s, n, score, chance;
  } cases[] = {
      {7, 7, 0, 25},                        // all of one type: 25 + score / 10
      {5, 5, 300, 55},     {5, 5, -5, 24},  // 24.5 truncated
      {1, 100, 0, 124},                     // one of a hundred
      {1, 100, -240, 100},                  // ... always succeeds down to a score of -240
      {1, 100, -241, 99},  {1, 3, 0, 91},
      {3, 5, -300, 34},  // 0.6 in single precision: 34.99999, where exact arithmetic gives 35
  };
  for (const Case& c : cases)
    EXPECT_EQ(food_chance(c.s, c.n, static_cast<int16_t>(c.score)), c.chance)
        << c.s << " of " << c.n << ", score " << c.score;
}

TEST(Stealing, MoneyChanceGoesThroughSinglePrecision) {
  struct Case {
    int a, m, score, chance;
  } cases[] = {
      {100, 100, 95, 9},                                           // all of it: score / 10, truncated
      {100, 100, 9, 0},    {100, 100, -9, 0},                      // -0.9 truncates to 0: still once in 101
      {100, 100, -10, -1},                                         // never, without a spy
      {29, 100, 0, 71},    {1000, 32767, 0, 96}, {3, 5, -50, 34},  // single precision: 34.99999
      {11, 20, -50, 40},
  };
  for (const Case& c : cases)
    EXPECT_EQ(money_chance(c.a, c.m, static_cast<int16_t>(c.score)), c.chance)
        << "$" << c.a << " of $" << c.m << ", score " << c.score;
  EXPECT_EQ(all_food_chance(101), 10);
  EXPECT_EQ(all_food_chance(359), 35);
}

TEST(Stealing, ChanceTestIsADrawOfHundredAndOneWithTheSpysTen) {
  struct Case {
    int c;
    bool spy;
    int draw;
    bool success;
  } cases[] = {
      {0, false, 0, true},                                                // c = 0 still succeeds once in 101
      {0, false, 1, false}, {-1, false, 0, false}, {-10, true, 0, true},  // the spy's 10 points
      {10, true, 20, true}, {10, true, 21, false}, {100, false, 100, true},
  };
  for (const Case& c : cases) {
    Script s{{{101, c.draw}}};
    EXPECT_EQ(steal_event(c.c, c.spy, s.fn()), c.success)
        << c.c << (c.spy ? " with spy" : "") << " draw " << c.draw;
  }
}

TEST(Stealing, PiecesTakenAreDrawnAgainWhileZero) {
  Script s{{{6, 0}, {6, 0}, {6, 4}}};
  EXPECT_EQ(food_amount(5, s.fn(), [] { return false; }), 4);
  Script hung_up{{{6, 0}}};
  EXPECT_EQ(food_amount(5, hung_up.fn(), [] { return true; }), 0);
}

TEST(Stealing, PenaltiesFollowTheScore) {
  Script none;
  EXPECT_EQ(food_failure_loss(300, none.fn()), 150);  // no draw
  Script low{{{25, 24}}};
  EXPECT_EQ(food_failure_loss(0, low.fn()), 25);
  Script all_high{{{51, 50}}};
  EXPECT_EQ(all_food_failure_loss(100, all_high.fn()), 50);
  Script all_low{{{101, 100}}};
  EXPECT_EQ(all_food_failure_loss(-5, all_low.fn()), 100);
  EXPECT_EQ(money_failure_loss(20000), 40000);
}

TEST(Stealing, ScoreNeverWrapsToAHighScore) {
  struct Case {
    int score, loss, after;
  } cases[] = {
      {300, 150, 150},
      {0, 40000, -32768},  // twice a $20000 theft
      {-30000, 5000, -32768},
      {-5, 0, -5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(score_after_loss(static_cast<int16_t>(c.score), c.loss), c.after) << c.score << " - " << c.loss;
}

TEST(Stealing, AmountMustBeDigitsNoLongerThanTheVictimsMoney) {
  struct Case {
    const char* text;
    int money;
    bool valid;
  } cases[] = {
      {"100", 100, true},                        // all of it
      {"0100", 100, false},                      // leading zeros count
      {"99", 100, true},    {"999", 100, true},  // three digits: valid here, refused as too much later
      {"1A", 100, false},   {"-5", 100, false}, {"5", 5, true}, {"00001", 5, false}, {"32767", 32767, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(amount_text_valid(c.text, static_cast<int16_t>(c.money)), c.valid)
        << c.text << " of " << c.money;
}

TEST(Stealing, TakeIsLimitedByWhatEachSideCanHold) {
  struct Case {
    const char* what;
    int victim, thief, wanted;
    int taken, victim_after, thief_after;
  } cases[] = {
      {"all wanted", 100, 10, 30, 30, 70, 40},
      {"another thief got there first", 20, 10, 80, 20, 0, 30},
      {"nothing from a debt", -5, 10, 3, 0, -5, 10},
      {"the thief's amount stops at 32767", 500, 32760, 30, 7, 493, 32767},
  };
  for (const Case& c : cases) {
    int16_t victim = static_cast<int16_t>(c.victim), thief = static_cast<int16_t>(c.thief);
    EXPECT_EQ(take_amount(victim, thief, c.wanted), c.taken) << c.what;
    EXPECT_EQ(victim, c.victim_after) << c.what;
    EXPECT_EQ(thief, c.thief_after) << c.what;
  }
}

}  // namespace
