// game_time.h - "now" for the game's dates: the door's clock when a test
// set one, otherwise the system's calendar time.
#pragma once

#include <cstdint>

struct Game;

// Calendar time now (seconds since 1970).
int64_t game_now(Game& g);
