// game_time.cpp - the calendar time the game's dates are taken from.
#include "game/game_time.h"

#include <ctime>

#include "door/platform/clock.h"
#include "game/game.h"

// A test's ManualClock gives the wall time; the real process reads time(),
// which libfaketime moves in the scripted-caller tests.
int64_t game_now(Game& g) {
  if (g.door.clock == nullptr || g.door.clock == &process_clock())
    return static_cast<int64_t>(std::time(nullptr));
  WallTime w = g.door.clock->local_time();
  std::tm tm{};
  tm.tm_year = w.year - 1900;
  tm.tm_mon = w.month - 1;
  tm.tm_mday = w.day;
  tm.tm_hour = w.hour;
  tm.tm_min = w.minute;
  tm.tm_sec = w.second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}
