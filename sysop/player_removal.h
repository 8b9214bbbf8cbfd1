// player_removal.h - a player gone for good: the PLAYER.DAT record, the bank
// account and the private messages addressed to them, in one step under the
// exclusive lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/data/records.h"
#include "game/game.h"

// Removes the bank account of `real_name` and the private messages addressed
// to it, then the PLAYER.DAT records of that real name, or, when `match` is
// given, every record whose real name or alias is `match` (ZAP!). Names are
// compared with a-z taken as A-Z. Nothing waits for the caller meanwhile.
void remove_player_everywhere(Game& g, const std::string& real_name, std::string_view match = {});

// ---- the rules, free of files ----

// True when the record's real name or alias is `name` (whole, any case).
bool player_named(const PlayerRecord& r, std::string_view name);
// The last record named `name` (ZAP!'s choice when two match), or nothing.
const PlayerRecord* last_player_named(const std::vector<PlayerRecord>& players, std::string_view name);
// IMESSAGE.DAT's text without the messages addressed to `real_name`: a line
// beginning with "TO:" (any case) starts a message, which runs to the next
// such line.
std::string without_messages_to(std::string_view file, std::string_view real_name);
