// door_state.cpp - PUDBRAWL.DAT, the game-wide state, read and written around
// each use, and the login step that counts the call and writes the day marker.
//
// Where this differs from the classic door: every change is a read, change
// and write under one exclusive lock (update_door_state), so two nodes
// logging in at once both count, and only one of them writes the day marker.
#include "game/door_state.h"

#include <algorithm>
#include <tuple>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/game_time.h"
#include "game/shared_files.h"

namespace {

constexpr const char* state_file_name = "PUDBRAWL.DAT";

// Overlay the file onto the state in memory: a file shorter than the
// record (an older generation) leaves the fields beyond its end as they
// were. Caller holds the lock. Absent or failed leaves the state alone (a
// failure is in SYSOP.LOG).
ReadOutcome load_state(Game& g) {
  std::string bytes;
  ReadOutcome read = read_game_file(g, state_file_name, bytes);
  if (read != ReadOutcome::whole) return read;
  overlay_writes(g, game_path(g, state_file_name), bytes);
  std::string image;
  encode_door_state(g.state, image);
  image.replace(0, std::min(bytes.size(), image.size()), bytes.substr(0, image.size()));
  g.state = decode_door_state(image);
  return read;
}

// Caller holds the exclusive lock. A failed write changes nothing on disk.
// The state is one record: written in place through the journal (with the
// open transaction, if any) when the file holds exactly one; made, or
// mended from another length, by a whole-file rewrite.
void store_state(Game& g) {
  std::string image;
  encode_door_state(g.state, image);
  const std::string path = game_path(g, state_file_name);
  if (file_size(path) == std::optional<uint64_t>(image.size())) {
    RecordWriter writer(g);
    writer.put(path, 0, image.size(), image);
    writer.done();
    return;
  }
  rewrite_file(g, path, image);
}

// The values of a new game: created now, nobody has played or won.
void initial_state(DoorState& s, int64_t now) {
  s = DoorState{};
  std::string created = ctime_text(now).substr(0, 24);
  set_text(s.last_used, created);
  set_text(s.last_user, "nobody");
  set_text(s.last_lotto_winner, "NOBODY YET");
  set_text(s.start_date, created);
  set_text(s.won_date, "NEVER");
  set_text(s.winner, "NOBODY YET");
}

}  // namespace

void read_door_state(Game& g) {
  LockHold hold = share_lock(g, state_file_name, share_read);
  load_state(g);
}

void write_door_state(Game& g) {
  LockHold hold = share_lock(g, state_file_name, share_write);
  store_state(g);
}

// A missing or unreadable file is left alone: a state made only of this
// change would pass for a game already set up (open_door_state creates it).
void update_door_state(Game& g, const std::function<void(DoorState&)>& change) {
  Transaction tx(g, state_file_name);
  if (load_state(g) != ReadOutcome::whole) return;
  change(g.state);
  store_state(g);
}

void check_sysop(Game& g) {
  const std::string& name = g.door.caller.caller_name;
  // An empty name is nobody's, the sysop's neither (an empty sysop name on
  // line 3 would otherwise match it).
  g.is_sysop = !name.empty() && (same_text_ignoring_case(name, g.config.sysop_name) ||
                                 same_text_ignoring_case(name, "SYSOP"))
                   ? 1
                   : 0;
}

void open_door_state(Game& g) {
  const int64_t now = game_now(g);
  bool existed = true;
  {
    LockHold hold = share_lock(g, state_file_name, share_read_write);
    const ReadOutcome read = load_state(g);
    if (read == ReadOutcome::absent) {
      // The first login of a new game is not counted.
      existed = false;
      initial_state(g.state, now);
      store_state(g);
    } else if (read == ReadOutcome::failed) {
      // Whether the game is won, and its counters, are unknown: the call
      // ends with nothing written rather than play on a made-up state.
      hold = LockHold();
      try_again_later(g);
      return_to_bbs(g, 1);
    }
  }
  if (existed) {
    // The won-game screen waits for the caller, so no lock is held here; it
    // ends the call unless the sysop resets the game.
    if (g.state.game_won) game_won_notice(g);
    const bool counted = !same_text_ignoring_case(g.door.caller.caller_name, g.config.sysop_name) &&
                         !g.is_sysop;
    const std::string caller_name = g.door.caller.caller_name;
    update_door_state(g, [&](DoorState& s) {
      if (s.jackpot < 100) s.jackpot = 100;  // also mends the -1 of old files
      if (counted) {
        set_text(s.last_used, ctime_text(now));
        set_text(s.last_user, caller_name);
        s.total_uses = wrap16(s.total_uses + 1);
      }
    });
  }

  // The day marker: under one lock, so two nodes on a new day write one. A
  // PUDBRAWL.DAT that exists but cannot be read is never replaced by the
  // state in memory (counters, start date and winner would be lost), so the
  // marker, which needs the state rewritten, waits for a readable file.
  LockHold hold = share_lock(g, "DAILY.LOG", share_read_write);
  if (load_state(g) == ReadOutcome::failed) return;
  // A new day is a later date on the calendar, not 24 hours after the last
  // marker: the days of the clock changes are 23 and 25 hours long.
  const GameDate today = local_date(now);
  const bool new_day = std::tuple(today.year_since_1900, today.month, today.day) >
                       std::tuple<int, int, int>(g.state.log_year, g.state.log_month, g.state.log_day);
  const std::string log_path = game_path(g, "DAILY.LOG");
  if (new_day || !file_exists(log_path)) {
    int64_t mark = day_start(today);
    g.state.log_day = static_cast<int16_t>(today.day);
    g.state.log_month = static_cast<int16_t>(today.month);
    g.state.log_year = static_cast<int16_t>(today.year_since_1900);
    append_text_file(log_path, format_day_marker(static_cast<uint64_t>(mark)) + "\n");
    store_state(g);
  }
}
