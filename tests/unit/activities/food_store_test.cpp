// The food store's arithmetic: the cart, the quantity rules, the price check.
#include <gtest/gtest.h>

#include <string>

#include "activities/food_store.h"

namespace {

TEST(FoodStore, CarriedTotalSumsTheTenTypes) {
  std::array<int16_t, 11> food{};
  EXPECT_EQ(carried_total(food), 0);
  for (int i = 1; i <= 10; ++i) food[i] = static_cast<int16_t>(i * 10);
  EXPECT_EQ(carried_total(food), 550);
  food.fill(0);
  food[1] = 32767;
  food[2] = 1;  // a damaged record: the 16-bit total wraps
  EXPECT_EQ(carried_total(food), -32768);
}

TEST(FoodStore, QuantityRules) {
  struct Case {
    std::string typed;
    int total;
    QuantityCheck expected;
  } cases[] = {
      {"500", 0, QuantityCheck::ok},           // exactly a full cart
      {"0500", 0, QuantityCheck::bad_input},   // four characters
      {"5", 495, QuantityCheck::ok},           // up to exactly 500
      {"6", 495, QuantityCheck::over_carry},
      {"501", 0, QuantityCheck::over_cart},
      {"999", 400, QuantityCheck::over_cart},  // checked before the carried total
      {"0", 0, QuantityCheck::bad_input},
      {"-5", 0, QuantityCheck::bad_input},
      {"ABC", 0, QuantityCheck::bad_input},
      {"12X", 0, QuantityCheck::ok},           // letters after the digits count as nothing
      {"12XY", 0, QuantityCheck::bad_input},   // but the whole entry is limited
      {"", 0, QuantityCheck::bad_input},       // an extended key answers empty
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_quantity(text_to_long(c.typed), c.typed.size(), c.total), c.expected)
        << "'" << c.typed << "' with " << c.total;
}

TEST(FoodStore, PriceCheckIn32Bits) {
  struct Case {
    long q;
    int cost;
    int money;
    long price;
    bool affordable;
  } cases[] = {
      {10, 5, 50, 50, true},          // the last dollar can be spent
      {10, 5, 49, 50, false},
      {500, 32767, 32767, 16383500, false},  // no 16-bit wrap makes it cheap
      {3, 0, 0, 0, true},
      {2, 7, -10, 14, false},
  };
  for (const Case& c : cases) {
    long price = purchase_cost(c.q, static_cast<int16_t>(c.cost));
    EXPECT_EQ(price, c.price);
    EXPECT_EQ(can_afford(static_cast<int16_t>(c.money), price), c.affordable)
        << c.q << " x $" << c.cost << " with $" << c.money;
  }
}

TEST(FoodStore, NumbersAreReadLikeAtol) {
  struct Case {
    std::string text;
    long value;
  } cases[] = {
      {"3", 3},     {"3AB", 3},  {"  12", 12}, {"-4", -4}, {"+7", 7}, {"", 0},
      {"Q", 0},     {"A3", 0},   {"010", 10},
      {"99999999999999999999", 2147483647L},  // saturates instead of overflowing
      {"-99999999999999999999", -2147483647L - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_long(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
