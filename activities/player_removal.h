// player_removal.h - deleting a player for good (suicide, the sysop's ZAP!):
// the PLAYER.DAT record, the bank account with its loan, the private
// messages addressed to the player and, for a suicide, the DEAD.DAT entry,
// all in one step under the exclusive lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // A file could not be read, so its step waits for the next start (the
  // note stays); SYSOP.LOG names the file.
  bool unfinished = false;
};

// Removes the player everywhere under one exclusive lock. A note of the
// removal (REMOVAL.PND) is written first and deleted last, so a removal that
// a crash interrupts is finished by the next start of the game
// (complete_player_removal). A hang-up only sets door_abort and cannot stop
// it half way.
RemovalResult remove_player_for_good(Game& g, const PlayerRemoval& removal);
// Start-up: finishes a removal that was interrupted (nothing when none).
void complete_player_removal(Game& g);

// ---- removals that wait for a call to end (ZAPQUEUE.PND) ----
//
// A player the sysop deletes while they are in the game on another node is
// not removed under that node's feet: the removal is queued, and the node
// whose call ends writes that player's record no more and completes it
// (return_to_bbs). A node killed before its exit leaves it queued; any start
// of the game, and the end of any call, completes a queued removal once none
// of the players it takes is in the game on another node.

// The real names of the records this removal takes that are in the game on
// another node than this one (as PLAYERS.LCK has them). The caller holds the
// exclusive lock; nothing when PLAYER.DAT cannot be read (SYSOP.LOG says why).
std::optional<std::vector<std::string>> players_elsewhere(Game& g, const PlayerRemoval& removal);
// Adds the removal to the queue (once; the same one again changes nothing).
// False when the queue could not be read or written.
bool queue_player_removal(Game& g, const PlayerRemoval& removal);
// True when a queued removal takes this record.
bool removal_queued_for(Game& g, const PlayerRecord& record);
// Completes each queued removal none of whose players is in the game on
// another node; one whose players are all gone already is only dropped.
void complete_queued_removals(Game& g);

// ---- the note and the queue, free of files ----
std::string encode_removal(const PlayerRemoval& removal);
std::optional<PlayerRemoval> parse_removal(std::string_view text);
// True when the removal takes this record.
bool removal_covers(const PlayerRemoval& removal, const PlayerRecord& record);
// The queue: one note after the other, each ended by its empty last line.
std::string encode_removal_queue(const std::vector<PlayerRemoval>& queue);
struct RemovalQueue {
  std::vector<PlayerRemoval> removals;
  int damaged = 0;  // entries that could not be read (left out)
};
RemovalQueue parse_removal_queue(std::string_view text);
