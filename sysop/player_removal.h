// player_removal.h - which players ZAP! removes: the whole real name or
// alias, in any case. The removal itself (record, bank account, messages in
// one noted step) is remove_player_for_good (activities/player_removal.h).
#pragma once

#include <string_view>
#include <vector>

#include "game/data/records.h"

// True when the record's real name or alias is `name` (whole, any case).
bool player_named(const PlayerRecord& r, std::string_view name);
// The last record named `name` (ZAP!'s choice when two match), or nothing.
const PlayerRecord* last_player_named(const std::vector<PlayerRecord>& players, std::string_view name);
