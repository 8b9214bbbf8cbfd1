// food_store.h - the food store (main menu key G): the price list and the
// buying loop, with the 500-piece shopping cart.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "game/game.h"

// Most pieces of food a caller may carry, and may buy at once.
constexpr int cart_limit = 500;

// Pieces carried: food[1] + ... + food[10], as the game's 16-bit number.
int16_t carried_total(const std::array<int16_t, 11>& food);

// What the store says to a typed quantity.
enum class QuantityCheck {
  ok,
  bad_input,    // below 1, or more than three characters typed
  over_cart,    // more than 500 at once
  over_carry,   // the carried total would pass 500
};
// Judge quantity q (atol of the typed line of `typed_length` characters)
// against the carried total.
QuantityCheck check_quantity(long q, std::size_t typed_length, int total);

// Price of q pieces at `cost` each, as a 32-bit value.
long purchase_cost(long q, int16_t cost);
// The store's price check: the caller can pay `price` out of `money`.
bool can_afford(int16_t money, long price);

// The run-time library's atol: optional blanks, an optional sign, digits up
// to the first non-digit; 0 when there are none. Saturates instead of
// overflowing.
long text_to_long(std::string_view text);

// The price list.
void store_screen(Game& g);
