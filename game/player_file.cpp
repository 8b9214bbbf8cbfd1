// player_file.cpp - PLAYER.DAT: finding the caller, new players, the
// opponent slot, the roster and the write-back of the two working copies.
//
// Where this differs from the classic door:
// - Reads take the directory's shared lock, read the file into memory and
//   release it before anything waits for the caller ("Do you mean ...?").
// - A write-back holds the exclusive lock from the read to the rename and
//   merges: score, money and food move by what this call changed since it
//   loaded the record, other fields take this call's value only where it
//   changed them. Two nodes working on the same player lose nothing.
// - The whole file is rewritten atomically (temporary file, fsync, rename);
//   there is never a moment without PLAYER.DAT.
// - A file whose length is not a multiple of 112 is read as its whole
//   records; the stray tail is dropped at the next rewrite or append (which
//   would otherwise misalign every later record) and SYSOP.LOG says so.
// - load_opponent looks at every record, not only the first 250: a player
//   find_opponent offers can always be loaded.
// - save_opponent_record writes the opponent even when the caller has just
//   hung up (then ends the call), so the victim's side of a fight is never
//   lost while the thrower's is kept.
#include "game/player_file.h"

#include <cstdio>

#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/data/roster.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/login.h"
#include "game/shared_files.h"

namespace {

constexpr const char* player_file_name = "PLAYER.DAT";

// PLAYER.DAT's bytes read under the shared lock; nothing when it cannot be read.
std::optional<std::string> read_players(Game& g) {
  LockHold hold = share_lock(g, player_file_name, share_read);
  return read_file(game_path(g, player_file_name));
}

// The note for the sysop when a rewrite drops a partial record.
void note_dropped_tail(Game& g, std::size_t tail) {
  char buf[120];
  std::snprintf(buf, sizeof buf,
                "PLAYER.DAT ended in %zu stray bytes (not a whole record); they were dropped\n", tail);
  log_sysop(g, buf);
}

// Old records keep -1 in the words that later versions use as counters.
void clear_old_marks(PlayerRecord& r) {
  if (r.spy == -1) r.spy = 0;
  if (r.plays_today == -1) r.plays_today = 0;
  if (r.plays_day == -1) r.plays_day = 0;
}

// Contains, with the text already in capitals.
bool alias_contains(const PlayerRecord& r, const std::string& upper_needle) {
  return upper_text(text_of(r.alias)).find(upper_needle) != std::string::npos;
}

enum class SaveResult { saved, no_file, write_failed, no_record };

// The merge write-back of one working copy under the exclusive lock.
SaveResult save_record(Game& g, PlayerRecord& working, PlayerRecord& base) {
  LockHold hold = share_lock(g, player_file_name, share_read_write);
  std::string path = game_path(g, player_file_name);
  auto bytes = read_file(path);
  if (!bytes) return SaveResult::no_file;
  std::vector<PlayerRecord> records = decode_players(*bytes);
  std::string key = text_of(working.real_name);
  bool matched = false;
  PlayerRecord first;
  for (PlayerRecord& r : records) {
    if (!same_text_ignoring_case(text_of(r.real_name), key)) continue;
    // Every record of this name gets this call's changes.
    r = merge_player(r, base, working);
    if (!matched) first = r;
    matched = true;
  }
  if (!matched) return SaveResult::no_record;
  std::size_t tail = player_file_tail(*bytes);
  if (!atomic_write(path, encode_players(records))) return SaveResult::write_failed;
  if (tail != 0) note_dropped_tail(g, tail);
  working = first;
  base = first;
  return SaveResult::saved;
}

// The record on disk now under the working copy's changes: base becomes the
// disk's record, so the next write-back applies exactly the same changes.
bool refresh_record(Game& g, PlayerRecord& working, PlayerRecord& base) {
  auto bytes = read_players(g);
  if (!bytes) return false;
  const std::string key = text_of(working.real_name);
  for (const PlayerRecord& r : decode_players(*bytes)) {
    if (!same_text_ignoring_case(text_of(r.real_name), key)) continue;
    PlayerRecord merged = merge_player(r, base, working);
    merged.real_name = working.real_name;  // the slot keeps its own spelling
    base = r;
    base.real_name = working.real_name;
    working = merged;
    return true;
  }
  return false;
}

}  // namespace

int find_caller_record(Game& g, const std::string& name) {
  check_abort(g);
  auto bytes = read_players(g);
  if (!bytes) return 1;
  for (const PlayerRecord& r : decode_players(*bytes)) {
    if (same_text_ignoring_case(text_of(r.real_name), name)) {
      g.scan = r;
      clear_old_marks(g.scan);
      return 0;
    }
  }
  return 1;
}

// A new caller's record: the BBS name in capitals, the date of last play
// (today when first_day_money is NO, else the day before, the classic way),
// the starting money, and the reserved words of this file generation.
void new_player_record(Game& g) {
  new_player_intro(g);
  PlayerRecord r;
  set_text(r.real_name, upper_text(g.door.caller.caller_name));
  GameDate today = local_date(game_now(g));
  std::string first_day = g.config.first_day_money;
  if (same_text_ignoring_case(first_day, "NO")) {
    r.last_day = static_cast<int16_t>(today.day);
    r.last_month = static_cast<int16_t>(today.month);
    r.last_year = static_cast<int16_t>(today.year_since_1900);
  } else {
    // Keeps the classic shortcut: the 1st of a month gives the 1st of the
    // month before, and the 1st of January the 1st of January a year ago.
    r.last_day = static_cast<int16_t>(today.day - 1);
    r.last_month = static_cast<int16_t>(today.month);
    r.last_year = static_cast<int16_t>(today.year_since_1900);
    if (r.last_day == 0) {
      r.last_day = 1;
      r.last_month = static_cast<int16_t>(today.month - 1);
      if (r.last_month == 0) {
        r.last_month = 1;
        r.last_year = static_cast<int16_t>(today.year_since_1900 - 1);
      }
    }
  }
  r.money = config_number(g.config.starting_money);
  g.scan = r;
  press_any_key(g);
}

// Appends g.scan. A partial record at the end of the file would shift the
// new record, so such a file is rewritten whole without it.
bool append_player_record(Game& g) {
  {
    LockHold hold = share_lock(g, player_file_name, share_read_write);
    std::string path = game_path(g, player_file_name);
    std::string record;
    encode_player(g.scan, record);
    auto bytes = read_file(path);
    // The same caller may have become a new player on another node while this
    // one waited for the alias: one record a real name, so that one stands.
    // Another new player may have taken the alias since it was checked: the
    // check and the append are one step under the exclusive lock.
    if (bytes) {
      const std::string name = text_of(g.scan.real_name);
      const std::string alias = text_of(g.scan.alias);
      for (const PlayerRecord& r : decode_players(*bytes)) {
        if (same_text_ignoring_case(text_of(r.real_name), name)) return true;
        if (same_alias(text_of(r.alias), alias)) return false;
      }
    }
    std::size_t tail = bytes ? player_file_tail(*bytes) : 0;
    if (tail == 0) {
      append_file(path, record);
    } else {
      std::string whole = bytes->substr(0, bytes->size() - tail) + record;
      if (atomic_write(path, whole)) note_dropped_tail(g, tail);
    }
  }
  g.caller = g.scan;
  g.caller_base = g.scan;
  return true;
}

void load_caller_record(Game& g) {
  find_caller_record(g, g.door.caller.caller_name);
  g.caller = g.scan;
  g.caller_base = g.scan;
}

void load_opponent(Game& g, const std::string& alias) {
  auto bytes = read_players(g);
  check_abort(g);
  if (bytes) {
    for (const PlayerRecord& r : decode_players(*bytes)) {
      if (!same_text_ignoring_case(text_of(r.alias), alias)) continue;
      g.opponent = r;
      set_text(g.opponent.real_name, upper_text(text_of(r.real_name)));
      g.opponent_base = g.opponent;
      return;
    }
  }
  door_set_color(g.door, 12);
  door_print(g.door, "     Error in the player file...corruption abounds");
  press_any_key(g);
  return_to_bbs(g, 1);
}

int find_opponent(Game& g, const std::string& text) {
  // The candidates are read under the lock; the questions come after it.
  std::vector<std::string> candidates;
  if (auto bytes = read_players(g)) {
    std::string needle = upper_text(text);
    std::string own = text_of(g.caller.alias);
    for (const PlayerRecord& r : decode_players(*bytes)) {
      if (!alias_contains(r, needle)) continue;
      if (same_text_ignoring_case(text_of(r.alias), own)) continue;
      candidates.push_back(text_of(r.alias));
    }
  }
  DoorSession& d = g.door;
  for (const std::string& alias : candidates) {
    check_abort(g);
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "    Do you mean ");
    door_set_color(d, 14);
    door_print(d, alias);
    door_set_color(d, 11);
    door_print(d, "? ");
    for (;;) {
      int key = door_get_key(d);
      check_abort(g);
      if (key == 'N' || key == 'n') break;
      if (key == 'Y' || key == 'y') {
        load_opponent(g, alias);
        return 1;
      }
    }
  }
  check_abort(g);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                                 no such player");
  press_any_key(g);
  return 0;
}

int load_roster(Game& g) {
  auto bytes = read_players(g);
  if (!bytes) {
    g.roster = Roster{};
    return 999;
  }
  return roster_from_file(*bytes, g.roster, text_of(g.caller.alias));
}

void save_caller_record(Game& g) {
  switch (save_record(g, g.caller, g.caller_base)) {
    case SaveResult::no_file:
      door_print(g.door, "Error opening player.dat");
      break;
    case SaveResult::write_failed:
      door_print(g.door, "Error opening temp file");
      break;
    default:
      break;
  }
}

void save_opponent_record(Game& g) {
  save_record(g, g.opponent, g.opponent_base);
  check_abort(g);
}

bool refresh_caller_record(Game& g) { return refresh_record(g, g.caller, g.caller_base); }

bool refresh_opponent_record(Game& g) { return refresh_record(g, g.opponent, g.opponent_base); }
