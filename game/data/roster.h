// roster.h - the score roster: up to 79 players in ascending order of score.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/records.h"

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

// Fill the roster from the players in file order and sort it; answers the
// number of entries + 1 (1 for no players). With more players than the room,
// the 79 highest scores are kept (earlier records first among equal scores),
// and the player with alias `keep` (the caller) is always among them, in
// place of the lowest kept score.
int roster_from_players(const std::vector<PlayerRecord>& players, Roster& roster,
                        std::string_view keep = {});
// The same from PLAYER.DAT's bytes (a trailing partial record is ignored).
int roster_from_file(std::string_view player_file, Roster& roster, std::string_view keep = {});
// The classic heapsort of entries 1..count in ascending order of score.
void roster_heapsort(Roster& roster);
