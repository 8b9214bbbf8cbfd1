// player_removal.cpp - the names ZAP! matches.
#include "sysop/player_removal.h"

bool player_named(const PlayerRecord& r, std::string_view name) {
  // Either field is enough, so a name that is one player's real name and another's alias matches
  // both records.
  return same_text_ignoring_case(text_of(r.real_name), name) ||
         same_text_ignoring_case(text_of(r.alias), name);
}

const PlayerRecord* last_player_named(const std::vector<PlayerRecord>& players, std::string_view name) {
  const PlayerRecord* found = nullptr;
  // Each later match overwrites found, so the last match wins; no match or an empty list returns
  // null.
  for (const PlayerRecord& r : players)
    if (player_named(r, name)) found = &r;
  return found;
}
