// roster.h - the score roster: up to 79 players in ascending order of score.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct RosterEntry {
  std::string alias;
  int16_t score = 0;
  int16_t last_year = 0;
  int16_t last_day = 0;
  int16_t last_month = 0;
};

struct Roster {
  static constexpr int capacity = 79;
  std::array<RosterEntry, 80> entries{};  // 1..count; place 0 unused
  int count = 0;
};
