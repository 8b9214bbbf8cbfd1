// The protection shop's haggling: sale value, offer base and offers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "activities/protection_shop.h"

namespace {

TEST(ProtectionShop, SaleValueRoundsEachStepToSinglePrecision) {
  struct Case {
    int strength, cost, points;
    float value;
  } cases[] = {
      {50, 100, 100, 50.0f},
      {100, 250, 100, 250.0f},
      {3, 10, 3, 10.0f},  // 3 x 3.3333333f rounds back up to 10
      {1, 10, 3, 3.3333332538604736f},
      {7, 1000, 33, 212.1212158203125f},
      {-5, 100, 10, -50.0f},
      {40, 100, 0, 0.0f},  // a type with no points is worth nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(sale_value(static_cast<int16_t>(c.strength), static_cast<int16_t>(c.cost),
                         static_cast<int16_t>(c.points)),
              c.value)
        << c.strength << " of " << c.points << " at $" << c.cost;
}

TEST(ProtectionShop, RefusalsLowerTheBase) {
  // Two refusals in one visit: 60, then 55, then 45.
  int16_t base = offer_base_start;
  base = lowered_offer_base(base, 0);
  EXPECT_EQ(base, 60);
  base = lowered_offer_base(base, 1);
  EXPECT_EQ(base, 55);
  base = lowered_offer_base(base, 2);
  EXPECT_EQ(base, 45);
  // A new visit after one refusal starts at 55.
  EXPECT_EQ(lowered_offer_base(offer_base_start, 1), 55);
  // Refusals without end wrap like the game's 16-bit numbers.
  EXPECT_EQ(lowered_offer_base(-32768, 1), 32763);
}

TEST(ProtectionShop, OfferRangesFollowTheBase) {
  struct Case {
    int base, lowest, highest;
  } cases[] = {{60, 60, 89}, {55, 55, 84}, {45, 45, 74}};
  for (const Case& c : cases) {
    EXPECT_EQ(offer_dollars(sale_offer(0, static_cast<int16_t>(c.base), 100.0f)), c.lowest);
    EXPECT_EQ(offer_dollars(sale_offer(29, static_cast<int16_t>(c.base), 100.0f)), c.highest);
  }
}

TEST(ProtectionShop, OffersAndWhatTheShopkeeperSays) {
  struct Case {
    int draw, base;
    float value;
    bool made;
    int dollars;
  } cases[] = {
      {7, 60, 10.0f, true, 6},                 // 6.7 in single precision, cut to 6
      {9, 60, 10.0f, true, 6},
      {0, 45, 3.3333332538604736f, true, 1},   // $1.50 offered as $1
      {0, 60, 1.0f, false, 0},                 // 60 cents: "Go away kid"
      {0, 60, 1.6666666269302368f, true, 1},   // 0.99999998 rounds to exactly 1
      {29, 60, 0.0f, false, 0},                // worthless protection
      {29, -40, 100.0f, false, 0},             // a base pushed below zero by refusals
  };
  for (const Case& c : cases) {
    float offer = sale_offer(c.draw, static_cast<int16_t>(c.base), c.value);
    EXPECT_EQ(offer_worth_making(offer), c.made) << c.draw << "+" << c.base << " of " << c.value;
    if (c.made) {
      EXPECT_EQ(offer_dollars(offer), c.dollars);
    }
  }
}

TEST(ProtectionShop, PaymentIsTruncatedWithinRange) {
  EXPECT_EQ(offer_dollars(89.99f), 89);
  EXPECT_EQ(offer_dollars(1.0f), 1);
  EXPECT_EQ(offer_dollars(1e12f), INT_MAX);
  EXPECT_EQ(offer_dollars(-1e12f), INT_MIN);
  EXPECT_EQ(offer_dollars(std::nanf("")), 0);
}

}  // namespace
