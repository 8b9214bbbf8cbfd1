// roster.h - the score roster: up to 79 players in ascending order of score.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/files.h"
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

// The roster chosen while the players go by one at a time in file order,
// holding only the entries that can still be kept (never the whole file):
// with more players than the room, the 79 highest scores (earlier records
// first among equal scores), and the player with alias `keep` (the caller)
// always among them, in place of the lowest kept score. finish() fills the
// roster in file order and sorts it, so equal scores come out exactly as
// from a list of every player.
class RosterBuilder {
 public:
  explicit RosterBuilder(std::string_view keep = {}) : keep_(keep) {}
  void add(const PlayerRecord& p);
  // One encoded player record (112 bytes).
  void add_record(std::string_view record);
  // Start again with no players.
  void clear();
  // The roster; answers the number of entries + 1 (1 for no players).
  int finish(Roster& roster) const;

 private:
  struct Pick {
    std::size_t index = 0;  // place in the file
    int16_t score = 0;
    RosterEntry entry;
  };
  // A bounded heap of the best picks, its worst on top.
  static void offer(std::vector<Pick>& heap, std::size_t room, const PlayerRecord& p, std::size_t index);

  std::string keep_;
  std::size_t seen_ = 0;
  std::vector<Pick> best_;     // the highest scores so far
  std::vector<Pick> matches_;  // the best records with the alias `keep`, one more than the room
};

// The roster of these players in file order, as RosterBuilder chooses it;
// answers the number of entries + 1 (1 for no players).
int roster_from_players(const std::vector<PlayerRecord>& players, Roster& roster,
                        std::string_view keep = {});
// The same from PLAYER.DAT's bytes (a trailing partial record is ignored).
int roster_from_file(std::string_view player_file, Roster& roster, std::string_view keep = {});
// The same read from the PLAYER.DAT at `path` in fixed chunks, under the
// directory's lock the caller holds. The roster is filled only when the read
// was whole (empty when the file is absent); the read's outcome.
FileRead read_roster(const std::string& path, Roster& roster, std::string_view keep = {});
// The classic heapsort of entries 1..count in ascending order of score.
void roster_heapsort(Roster& roster);
