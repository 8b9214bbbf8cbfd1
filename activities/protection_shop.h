// protection_shop.h - the protection shop (main menu key B): buying,
// replacing and selling back protection, with the shopkeeper's haggling.
#pragma once

#include <cstdint>

#include "game/game.h"

// The offer base at each entry to the shop, in percent of the sale value.
constexpr int offer_base_start = 60;

// Sale value of a protection with `strength` points left, of a type that
// costs `cost` for `points` when new: strength x (cost / points), each step
// rounded to single precision. A type with 0 points is worth nothing.
float sale_value(int16_t strength, int16_t cost, int16_t points);
// The offer base of the next offer: lowered by 5 for every refusal so far.
int16_t lowered_offer_base(int16_t offer_base, int16_t refusals);
// The shopkeeper's offer: ((draw + base) / 100) x value, rounded to single
// precision, where draw is random(30).
float sale_offer(int draw, int16_t offer_base, float value);
// True when the shopkeeper will make the offer at all (it is at least $1).
bool offer_worth_making(float offer);
// Dollars paid for an offer: truncated toward zero (kept within 32 bits).
int offer_dollars(float offer);

// The help screen on the shop's columns.
void protection_help(Game& g);
