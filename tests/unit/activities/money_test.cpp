// Looking for money: the daily rule, the find, and what a mishap takes.
#include <gtest/gtest.h>

#include "activities/money.h"

namespace {

PlayerRecord searched_on(int day, int month, int year) {
  PlayerRecord r;
  r.last_day = static_cast<int16_t>(day);
  r.last_month = static_cast<int16_t>(month);
  r.last_year = static_cast<int16_t>(year);
  return r;
}

TEST(LookForMoney, OnlyOnceACalendarDay) {
  struct Case {
    PlayerRecord record;
    GameDate today;
    bool refused;
  } cases[] = {
      {searched_on(14, 3, 124), {14, 3, 124}, true},
      {searched_on(14, 3, 124), {15, 3, 124}, false},   // after midnight
      {searched_on(14, 3, 124), {14, 4, 124}, false},   // same day, other month
      {searched_on(14, 3, 123), {14, 3, 124}, false},   // same day, other year
      {searched_on(14, 3, 9999), {14, 3, 124}, false},  // a score reset is no search
  };
  for (const Case& c : cases)
    EXPECT_EQ(searched_today(c.record, c.today), c.refused)
        << c.today.day << "/" << c.today.month << "/" << c.today.year_since_1900;
}

TEST(LookForMoney, FindIsTwentyPlusTheBonusDraw) {
  EXPECT_EQ(money_found(false, 49), 20);  // no bonus: the draw does not count
  EXPECT_EQ(money_found(true, 0), 20);
  EXPECT_EQ(money_found(true, 49), 69);
}

TEST(LookForMoney, CashLostGoesThroughSinglePrecision) {
  struct Case {
    int money, draw, lost;
  } cases[] = {
      {100, 29, 28},  // 0.29 in single precision lies just below 0.29
      {100, 1, 0},    // likewise 0.01: nothing lost, still shown as $0
      {100, 50, 50},  // exact
      {100, 0, 0},
      {100, 99, 99},
      {69, 3, 2},
      {32767, 99, 32439},
      {32767, 29, 9502},
      {0, 75, 0},
      {-100, 50, -50},  // a debt shrinks toward zero
      {-100, 29, -28},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cash_lost(static_cast<int16_t>(c.money), c.draw), c.lost)
        << "$" << c.money << " draw " << c.draw;
}

TEST(LookForMoney, MishapTakesTheThreeHighestTypesHeld) {
  std::array<int16_t, 11> food{};
  food[1] = 5;
  food[3] = 7;
  food[4] = 2;
  food[9] = 11;
  food[10] = 1;
  std::vector<FoodLoss> lost = food_lost(food);
  ASSERT_EQ(lost.size(), 3u);
  EXPECT_EQ(lost[0].type, 10);
  EXPECT_EQ(lost[0].count, 1);
  EXPECT_EQ(lost[1].type, 9);
  EXPECT_EQ(lost[1].count, 11);
  EXPECT_EQ(lost[2].type, 4);
  EXPECT_EQ(lost[2].count, 2);

  std::array<int16_t, 11> low{};
  low[1] = 3;
  low[2] = 4;
  lost = food_lost(low);
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].type, 2);
  EXPECT_EQ(lost[1].type, 1);

  std::array<int16_t, 11> none{};
  EXPECT_TRUE(food_lost(none).empty());  // then cash is lost instead
}

TEST(LookForMoney, PlacesTradeSafetyForReward) {
  // Mishap chance, bonus range and bonus chance of each place.
  struct Case {
    int key, mishap_below, bonus_range, bonus_below;
    bool has_mishap;
  } cases[] = {
      {1, 3, 100, 15, true},  {2, 30, 100, 20, true}, {3, 45, 30, 20, true},
      {4, 15, 100, 25, true}, {5, 5, 100, 20, true},  {6, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const SearchPlace& p = search_place(c.key);
    EXPECT_EQ(p.mishap_text != nullptr, c.has_mishap) << c.key;
    if (!c.has_mishap) continue;
    EXPECT_EQ(p.mishap_range, 100) << c.key;
    EXPECT_EQ(p.mishap_below, c.mishap_below) << c.key;
    EXPECT_EQ(p.bonus_range, c.bonus_range) << c.key;
    EXPECT_EQ(p.bonus_below, c.bonus_below) << c.key;
  }
  EXPECT_STREQ(search_place(7).text, " Abort your search  ");
}

}  // namespace
