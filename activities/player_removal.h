// player_removal.h - deleting a player for good (suicide, the sysop's ZAP!):
// the PLAYER.DAT record, the bank account with its loan, the private
// messages addressed to the player and, for a suicide, the DEAD.DAT entry,
// all in one step under the exclusive lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/game.h"

struct PlayerRemoval {
  // The bank account and the private messages of this real name go.
  std::string real_name;
  // PLAYER.DAT records whose real name equals this (and, with match_alias,
  // those whose alias equals it) go; letters a-z compared as A-Z.
  std::string match;
  bool match_alias = false;
  // A suicide's release time: a DEAD.DAT entry for real_name is added.
  std::optional<int64_t> dead_until;
};

struct RemovalResult {
  int players_removed = 0;
  bool bank_removed = false;
  bool messages_removed = false;
  bool dead_written = false;  // false when DEAD.DAT could not be written
};

// Removes the player everywhere under one exclusive lock. A note of the
// removal (REMOVAL.PND) is written first and deleted last, so a removal that
// a crash interrupts is finished by the next start of the game
// (complete_player_removal). A hang-up only sets door_abort and cannot stop
// it half way.
RemovalResult remove_player_for_good(Game& g, const PlayerRemoval& removal);
// Start-up: finishes a removal that was interrupted (nothing when none).
void complete_player_removal(Game& g);

// ---- the note, free of files ----
std::string encode_removal(const PlayerRemoval& removal);
std::optional<PlayerRemoval> parse_removal(std::string_view text);
