// random.h - the game's chances: the run-time library's 15-bit linear
// congruential generator, kept in the session so tests can seed it.
#pragma once

#include <cstdint>

struct Game;

// Seed the generator (read_config seeds it with the seconds of the day).
void seed_random(Game& g, uint32_t seed);
// Next raw value 0..32767.
int next_random(Game& g);
// Uniform 0..n-1 as (r * n) div 32768 in 32-bit arithmetic.
int random(Game& g, int n);
