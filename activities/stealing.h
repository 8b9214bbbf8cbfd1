// stealing.h - stealing (main menu key R): hiring a spy, the spy's report on
// every player, and stealing food or money from another player, with the
// cops for a thief who fails.
//
// The chances and penalties are plain functions, free of the screen, so the
// single-precision rules can be checked case by case; the screens around
// them live in stealing.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "game/game.h"

// ---- screens ----

// The stealing screen (declared for the main menu in activities.h).
// void steal(Game& g);
// The food theft from the player in the opponent slot.
void steal_food(Game& g);
// The money theft from the player in the opponent slot.
void steal_money(Game& g);
// Every player's cash and food (the caller's spy at work).
void spy_report(Game& g);

// ---- rules ----

// A draw of random(n); the game's generator, or a script in tests.
using DrawFn = std::function<int(int)>;

// The chance test: random(101) <= c, with c raised by 10 for a thief with a
// spy. c from 0 to 100 succeeds with probability (c + 1) / 101.
bool steal_event(int c, bool spy, const DrawFn& draw);
// Taking s of the victim's n pieces of one food: 100 - (s / n) × 100 and
// score / 10, each step rounded to single precision, then the sum with 25
// rounded once; truncated toward zero. All n: 25 + score / 10.
int food_chance(int s, int n, int16_t score);
// Taking a of the victim's m dollars: (100 - (a / m) × 100) + score / 10, every
// step rounded to single precision; truncated toward zero. All of it: score / 10.
int money_chance(int a, int m, int16_t score);
// Taking all the food at once: score / 10 (tried only above a score of 100).
int all_food_chance(int16_t score);
// Pieces of one food taken: random(n + 1), drawn again while 0 (1 to n).
// `abort` is asked after each draw; true stops with 0.
int food_amount(int n, const DrawFn& draw, const std::function<bool()>& abort);

// Points lost by a failed single-food theft: half a positive score, else
// random(25) + 1.
int food_failure_loss(int16_t score, const DrawFn& draw);
// Points lost trying to take all the food with a score of 100 or less:
// random(score / 2 + 1) for a positive score, else random(101).
int all_food_failure_loss(int16_t score, const DrawFn& draw);
// Points lost by a failed money theft: twice the amount.
int money_failure_loss(int amount);
// The score after losing points, held at -32768 instead of wrapping round to
// a high score.
int16_t score_after_loss(int16_t score, int loss);

// A typed amount is valid when it is all digits and no longer than the
// victim's money written in decimal (leading zeros count).
bool amount_text_valid(std::string_view text, int16_t victim_money);

// Moves up to `wanted` from the victim's amount to the thief's: never more
// than the victim holds (nothing from a debt), never so much that the thief's
// amount passes 32767 (the rest stays with the victim). What moved.
int take_amount(int16_t& victim, int16_t& thief, int wanted);
