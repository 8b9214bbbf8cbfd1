// money.h - looking for money (main menu key L): once a calendar day, at one
// of six places, with a find of $20 to $69 and a chance of a mishap.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/data/dates.h"
#include "game/game.h"

// One place of the search menu. A chance comes up when random(range) < below.
struct SearchPlace {
  const char* text;         // as drawn in the menu
  const char* mishap_text;  // nullptr where nothing can go wrong
  int mishap_range, mishap_below;
  int bonus_range, bonus_below;
};
// Places 1..6 (7 leaves without a search; it has only a menu text).
const SearchPlace& search_place(int key);

// The once-a-day rule: the caller already searched on this date.
bool searched_today(const PlayerRecord& r, const GameDate& today);
// Money found: $20, plus random(50) (`bonus_draw`) when the bonus came up.
int money_found(bool bonus, int bonus_draw);
// Cash lost to a mishap with no food to lose: `money` times draw/100 taken to
// single precision, the product exact and truncated toward zero. Keeps the
// classic single-precision result: $100 with a draw of 29 loses $28.
int cash_lost(int16_t money, int draw);

// One food type lost to a mishap.
struct FoodLoss {
  int type;
  int16_t count;
};
// The food a mishap takes: the three highest-numbered types held, whole.
std::vector<FoodLoss> food_lost(const std::array<int16_t, 11>& food);

// Draws the box of places.
void place_menu(Game& g);
// Spends the day, adds the find, applies the mishap and shows the result.
void search_result(Game& g, bool bonus, bool mishap, const char* mishap_text);
