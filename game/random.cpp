// random.cpp - next = next * 1103515245 + 12345; value (next / 65536) % 32768.
#include "game/random.h"

#include "game/game.h"

void seed_random(Game& g, uint32_t seed) { g.random_state = seed; }

int next_random(Game& g) {
  g.random_state = g.random_state * 1103515245u + 12345u;  // unsigned: wraps by definition
  return static_cast<int>((g.random_state / 65536u) % 32768u);
}

// The product of a 15-bit value and n is formed in 32 bits, as the original
// long arithmetic did; the result wraps the same way for very large n.
int random(Game& g, int n) {
  int32_t r = next_random(g);
  uint32_t product = static_cast<uint32_t>(r) * static_cast<uint32_t>(n);
  return static_cast<int>(static_cast<int32_t>(product) / 32768);
}
