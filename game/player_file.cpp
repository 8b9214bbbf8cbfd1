// player_file.cpp - PLAYER.DAT: finding the caller, new players, the
// opponent slot, the roster and the write-back of the two working copies.
//
// Where this differs from the classic door:
// - Reads take the directory's shared lock, scan the file in fixed chunks
//   (memory and the cost of a lookup do not grow with the roster beyond the
//   reading itself) and release it before anything waits for the caller
//   ("Do you mean ...?").
// - A write-back holds the exclusive lock from the read to the rename and
//   merges: score, money and food move by what this call changed since it
//   loaded the record, other fields take this call's value only where it
//   changed them. Two nodes working on the same player lose nothing. Money
//   and food another node took meanwhile are never spent again: the amount
//   stops at zero, and SYSOP.LOG says what could not be taken.
// - A write-back writes only the player's own records, through the door
//   directory's journal, so it is whole after any crash; it reads only
//   those records (where the last look-up found them) while PLAYER.DAT is
//   the same file, so it costs the same at any roster size. Inside a
//   transaction (a bank step, a theft) it joins the transaction's one
//   journal entry. A new player is appended; a file with a stray tail is
//   rewritten whole (temporary file, fsync, rename).
// - A file whose length is not a multiple of 112 is read as its whole
//   records; the stray tail is dropped at the next rewrite or append (which
//   would otherwise misalign every later record) and SYSOP.LOG says so.
// - load_opponent looks at every record, not only the first 250: a player
//   find_opponent offers can always be loaded.
// - save_opponent_record writes the opponent even when the caller has just
//   hung up (then ends the call), so the victim's side of a fight is never
//   lost while the thrower's is kept.
#include "game/player_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/data/roster.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/login.h"
#include "game/shared_files.h"

namespace {

constexpr const char* player_file_name = "PLAYER.DAT";

// Records read at a time: about 64 KiB.
constexpr std::size_t scan_chunk = PlayerRecord::size * 585;

// The caller is told to try again later and the call ends; nothing was
// written (no new player, no second record).
[[noreturn]] void unreadable_players(Game& g) {
  try_again_later(g);
  return_to_bbs(g, 1);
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
bool alias_contains(std::string_view alias, const std::string& upper_needle) {
  return upper_text(alias).find(upper_needle) != std::string::npos;
}

enum class SaveResult { saved, no_file, read_failed, write_failed, no_record };

// What this call spent of money and food that the record on disk no longer
// held (another node took it first): the merge keeps the amount at zero
// instead, and the sysop is told how much could not be taken.
struct Overspent {
  int money = 0;
  int food = 0;
};
Overspent overspent(const PlayerRecord& disk, const PlayerRecord& base, const PlayerRecord& working) {
  auto beyond = [](int16_t on_disk, int16_t was, int16_t now) {
    const int wanted = int(on_disk) + (int(now) - int(was));
    const int kept = merge_amount(on_disk, was, now);
    return now < was && kept > wanted ? kept - wanted : 0;
  };
  Overspent o;
  o.money = beyond(disk.money, base.money, working.money);
  for (std::size_t i = 1; i < 11; ++i) o.food += beyond(disk.food[i], base.food[i], working.food[i]);
  return o;
}

void note_overspent(Game& g, const PlayerRecord& who, const Overspent& o) {
  if (o.money == 0 && o.food == 0) return;
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "$%d and %d pieces of food spent on this node had been taken on another node first; "
                "none was taken below zero\n",
                o.money, o.food);
  log_sysop_about(g, text_of(who.real_name), buf);
}

// ---- where a player's records are ----
//
// A look-up that read the whole file keeps where every record of the
// player's name is, with the file it read (RecordPlaces). A write-back, a
// refresh or a claim then reads just those records, under the lock it
// holds, while the name leads to the same file of the same length: records
// move only when the file is rewritten (a new file) and are added only at
// its end (a longer one). Each record read must still hold the name. Any
// doubt (another file, another length, a stray tail, records the open
// transaction added, a place holding another name, a failed read) and the
// file is scanned as before, which keeps the places anew.

struct Match {
  uint64_t offset;
  PlayerRecord record;
};

// A player's records as a look-up found them, with what the file read gave.
struct PlayerRecords {
  ReadOutcome outcome = ReadOutcome::failed;
  uint64_t size = 0;  // the file's length with the open transaction's writes
  std::vector<Match> found;
};

// Keeps the places of every record of the name a scan of the whole file
// found, when the file is whole records and the transaction added none.
void remember_places(RecordPlaces& places, const std::string& name, const PlayerScan& scan,
                     std::vector<uint64_t> offsets) {
  places = RecordPlaces{};
  if (scan.outcome != ReadOutcome::whole || offsets.empty()) return;
  if (scan.file.size % PlayerRecord::size != 0 || scan.size != scan.file.size) return;
  places = RecordPlaces{name, scan.file, std::move(offsets)};
}

// The remembered records (or the first only) read again, with the open
// transaction's writes over them; false when the places cannot be trusted.
bool read_places(Game& g, const RecordPlaces& places, const std::string& key, bool first_only,
                 std::vector<Match>& found) {
  found.clear();
  if (places.offsets.empty() || !same_text_ignoring_case(places.name, key)) return false;
  const std::string path = game_path(g, player_file_name);
  if (written_end(g, path, places.file.size) != places.file.size) return false;
  const std::vector<uint64_t> first{places.offsets.front()};
  const std::vector<uint64_t>& at = first_only ? first : places.offsets;
  std::string bytes;
  if (!read_pieces_if_same(path, places.file, at, PlayerRecord::size, bytes)) return false;
  for (std::size_t i = 0; i < at.size(); ++i) {
    char* rec = bytes.data() + i * PlayerRecord::size;
    overlay_writes_at(g, path, at[i], rec, PlayerRecord::size);
    const std::string_view view(rec, PlayerRecord::size);
    if (!same_text_ignoring_case(player_real_name(view), key)) {
      found.clear();
      return false;
    }
    found.push_back({at[i], decode_player(view)});
  }
  return true;
}

// The records of the player with this real name, every one or the first
// only, under the lock the caller holds: read from their places when those
// hold, else found by a scan of the whole file that keeps them.
PlayerRecords player_records(Game& g, RecordPlaces& places, const std::string& key, bool first_only) {
  PlayerRecords r;
  if (read_places(g, places, key, first_only, r.found)) {
    r.outcome = ReadOutcome::whole;
    r.size = places.file.size;
    return r;
  }
  std::vector<uint64_t> offsets;
  const PlayerScan scan = scan_players(
      g,
      [&](std::string_view rec, uint64_t at) {
        if (!same_text_ignoring_case(player_real_name(rec), key)) return false;
        offsets.push_back(at);
        if (!first_only || r.found.empty()) r.found.push_back({at, decode_player(rec)});
        return false;
      },
      [&] {
        offsets.clear();
        r.found.clear();
      });
  r.outcome = scan.outcome;
  r.size = scan.size;
  if (scan.outcome != ReadOutcome::whole) r.found.clear();
  remember_places(places, key, scan, std::move(offsets));
  return r;
}

// The merge write-back of one working copy under the exclusive lock: the
// player's records are read (player_records), each is merged and only those
// records are written (journaled, or with the open transaction). Nothing
// else is decoded or kept. A file with a stray tail is read whole and
// rewritten without it, as an append would otherwise misalign every later
// record.
SaveResult save_record(Game& g, PlayerRecord& working, PlayerRecord& base, RecordPlaces& places) {
  Transaction tx(g, player_file_name);
  const std::string path = game_path(g, player_file_name);
  const PlayerRecords mine = player_records(g, places, text_of(working.real_name), false);
  const std::vector<Match>& found = mine.found;  // every record of this name gets this call's changes
  switch (mine.outcome) {
    case ReadOutcome::absent:
      return SaveResult::no_file;
    case ReadOutcome::failed:
      return SaveResult::read_failed;
    case ReadOutcome::whole:
      break;
  }
  if (found.empty()) return SaveResult::no_record;
  std::vector<PlayerRecord> merged;
  for (const Match& m : found) merged.push_back(merge_player(m.record, base, working));
  const Overspent over = overspent(found.front().record, base, working);
  const std::size_t tail = static_cast<std::size_t>(mine.size % PlayerRecord::size);
  if (tail != 0) {
    std::string bytes;
    if (read_game_file(g, player_file_name, bytes) == ReadOutcome::failed) return SaveResult::read_failed;
    overlay_writes(g, path, bytes);
    if (bytes.size() != mine.size) return SaveResult::write_failed;  // not the file just scanned
    for (std::size_t i = 0; i < found.size(); ++i) encode_player_at(merged[i], bytes.data() + found[i].offset);
    if (!rewrite_file(g, path, std::string_view(bytes.data(), bytes.size() - tail))) return SaveResult::write_failed;
    note_dropped_tail(g, tail);
  } else {
    RecordWriter writer(g);
    char record[PlayerRecord::size];
    for (std::size_t i = 0; i < found.size(); ++i) {
      encode_player_at(merged[i], record);
      writer.put(path, found[i].offset / PlayerRecord::size, PlayerRecord::size,
                 std::string_view(record, sizeof record));
    }
    if (!writer.done()) return SaveResult::write_failed;
  }
  note_overspent(g, working, over);
  working = merged.front();
  base = merged.front();
  return SaveResult::saved;
}

// The record on disk now under the working copy's changes: base becomes the
// disk's record, so the next write-back applies exactly the same changes.
bool refresh_record(Game& g, PlayerRecord& working, PlayerRecord& base, RecordPlaces& places) {
  std::optional<PlayerRecord> disk;
  {
    LockHold hold = share_lock(g, player_file_name, share_read);
    const PlayerRecords mine = player_records(g, places, text_of(working.real_name), true);
    if (mine.outcome == ReadOutcome::failed) return false;
    if (!mine.found.empty()) disk = mine.found.front().record;
  }
  if (!disk) return false;
  PlayerRecord merged = merge_player(*disk, base, working);
  note_overspent(g, working, overspent(*disk, base, working));
  merged.real_name = working.real_name;  // the slot keeps its own spelling
  base = *disk;
  base.real_name = working.real_name;
  working = merged;
  return true;
}

// The place of the record just appended, when the append made the file
// read (or the file created) exactly one record longer.
void remember_appended(RecordPlaces& places, const std::string& name, const std::string& path,
                       const PlayerScan& scan) {
  places = RecordPlaces{};
  const std::optional<FileStamp> now = file_stamp(path);
  if (!now) return;
  uint64_t at = 0;
  if (scan.outcome == ReadOutcome::whole) {
    if (now->dev != scan.file.dev || now->ino != scan.file.ino || scan.size != scan.file.size) return;
    at = scan.file.size;
  } else if (scan.outcome != ReadOutcome::absent) {
    return;
  }
  if (now->size != at + PlayerRecord::size) return;
  places = RecordPlaces{name, *now, {at}};
}

}  // namespace

int find_caller_record(Game& g, const std::string& name) {
  check_abort(g);
  std::vector<uint64_t> offsets;  // every record of the name, for the write-backs
  PlayerScan scan;
  {
    LockHold hold = share_lock(g, player_file_name, share_read);
    scan = scan_players(g, [&](std::string_view rec, uint64_t at) {
      if (!same_text_ignoring_case(player_real_name(rec), name)) return false;
      if (offsets.empty()) {
        g.scan = decode_player(rec);
        clear_old_marks(g.scan);
      }
      offsets.push_back(at);
      return false;
    }, [&] { offsets.clear(); });
  }
  if (scan.outcome == ReadOutcome::failed) unreadable_players(g);
  const bool found = !offsets.empty();
  remember_places(g.scan_places, name, scan, std::move(offsets));
  return found ? 0 : 1;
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
    // The same caller may have become a new player on another node while this
    // one waited for the alias: one record a real name, so that one stands
    // and becomes the caller's. Another new player may have taken the alias
    // since it was checked: the check and the append are one step under the
    // exclusive lock.
    enum { none, same_caller, taken_alias } found = none;
    const std::string name = text_of(g.scan.real_name);
    const std::string alias = text_of(g.scan.alias);
    PlayerRecord mine;
    const PlayerScan scan = scan_players(g, [&](std::string_view rec, uint64_t) {
      if (same_text_ignoring_case(player_real_name(rec), name)) {
        mine = decode_player(rec);
        found = same_caller;
      } else if (same_alias(player_alias(rec), alias)) {
        found = taken_alias;
      }
      return found != none;
    }, [&] { found = none; });
    if (scan.outcome == ReadOutcome::failed) {
      hold = LockHold();
      unreadable_players(g);
    }
    if (found == taken_alias) return false;
    const std::size_t tail = static_cast<std::size_t>(scan.size % PlayerRecord::size);
    g.scan_places = RecordPlaces{};  // the scan stopped at the caller's first record
    if (found == same_caller) {
      // the record on disk stands
      g.scan = mine;
      clear_old_marks(g.scan);
    } else if (tail == 0) {
      if (append_file(path, record)) remember_appended(g.scan_places, name, path, scan);
    } else {
      std::string bytes;
      if (read_game_file(g, player_file_name, bytes) != ReadOutcome::whole) {
        hold = LockHold();
        unreadable_players(g);
      }
      bytes.resize(bytes.size() - std::min(bytes.size(), tail));
      bytes += record;
      if (rewrite_file(g, path, bytes)) note_dropped_tail(g, tail);
    }
  }
  g.caller = g.scan;
  g.caller_base = g.scan;
  g.caller_places = g.scan_places;
  return true;
}

void load_caller_record(Game& g) {
  find_caller_record(g, g.door.caller.caller_name);
  take_scanned_record(g);
}

void take_scanned_record(Game& g) {
  g.caller = g.scan;
  g.caller_base = g.scan;
  g.caller_places = g.scan_places;
}

namespace {

enum class OpponentLoad { loaded, not_there, unreadable };

// The player with this alias into the opponent slot. Where the opponent's
// records are is left to the first write-back or refresh to find: a look-up
// by alias cannot tell whether an earlier record has the same real name.
// (Places kept for an earlier opponent hold another name and are not used.)
OpponentLoad load_opponent_record(Game& g, const std::string& alias) {
  bool found = false;
  PlayerScan scan;
  {
    LockHold hold = share_lock(g, player_file_name, share_read);
    scan = scan_players(g, [&](std::string_view rec, uint64_t) {
      if (!same_text_ignoring_case(player_alias(rec), alias)) return false;
      g.opponent = decode_player(rec);
      found = true;
      return true;
    }, [&] { found = false; });
  }
  check_abort(g);
  if (scan.outcome == ReadOutcome::failed) return OpponentLoad::unreadable;
  if (!found) return OpponentLoad::not_there;
  set_text(g.opponent.real_name, upper_text(text_of(g.opponent.real_name)));
  g.opponent_base = g.opponent;
  return OpponentLoad::loaded;
}

}  // namespace

void load_opponent(Game& g, const std::string& alias) {
  OpponentLoad loaded = load_opponent_record(g, alias);
  if (loaded == OpponentLoad::loaded) return;
  // The file could not be read: that is no sign of damage, and the caller
  // may come back; the call ends as it does below, with nothing written.
  if (loaded == OpponentLoad::unreadable) unreadable_players(g);
  door_set_color(g.door, 12);
  door_print(g.door, "     Error in the player file...corruption abounds");
  press_any_key(g);
  return_to_bbs(g, 1);
}

int find_opponent(Game& g, const std::string& text) {
  // The candidates are read under the lock; the questions come after it.
  std::vector<std::string> candidates;
  const std::string needle = upper_text(text);
  const std::string_view own = text_view(g.caller.alias);
  PlayerScan scan;
  {
    LockHold hold = share_lock(g, player_file_name, share_read);
    scan = scan_players(g, [&](std::string_view rec, uint64_t) {
      std::string_view alias = player_alias(rec);
      if (alias_contains(alias, needle) && !same_text_ignoring_case(alias, own)) candidates.emplace_back(alias);
      return false;
    }, [&] { candidates.clear(); });
  }
  if (scan.outcome == ReadOutcome::failed) {
    try_again_later(g);
    return 0;
  }
  DoorSession& d = g.door;
  for (const std::string& alias : candidates) {
    check_abort(g);
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "    Do you mean ");
    door_set_color(d, 14);
    door_print(d, player_text(g, alias));
    door_set_color(d, 11);
    door_print(d, "? ");
    int key = 0;
    while (key != 'N' && key != 'Y') {
      key = door_get_key(d);
      check_abort(g);
      if (key == 'n' || key == 'y') key -= 'a' - 'A';
    }
    if (key == 'N') continue;
    // The player may have been deleted (or the file become unreadable)
    // while the caller was asked: then there is no such player now.
    OpponentLoad loaded = load_opponent_record(g, alias);
    if (loaded == OpponentLoad::loaded) return 1;
    if (loaded == OpponentLoad::unreadable) {
      try_again_later(g);
      return 0;
    }
    break;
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
  RosterBuilder builder(text_of(g.caller.alias));
  PlayerScan scan;
  {
    LockHold hold = share_lock(g, player_file_name, share_read);
    scan = scan_players(g, [&](std::string_view rec, uint64_t) {
      builder.add_record(rec);
      return false;
    }, [&] { builder.clear(); });
  }
  if (scan.outcome != ReadOutcome::whole) {
    g.roster = Roster{};
    return 999;
  }
  return builder.finish(g.roster);
}

PlayerScan scan_players(Game& g, const std::function<bool(std::string_view, uint64_t)>& visit,
                        const std::function<void()>& restart) {
  const std::string path = game_path(g, player_file_name);
  uint64_t end = 0;        // bytes read so far
  std::string tail;        // a partial record the last chunk ended in
  bool stopped = false;
  auto chunk = [&](uint64_t offset, char* bytes, std::size_t size) {
    overlay_writes_at(g, path, offset, bytes, size);
    end = offset + size;
    std::size_t at = 0;
    for (; at + PlayerRecord::size <= size; at += PlayerRecord::size)
      if (visit(std::string_view(bytes + at, PlayerRecord::size), offset + at)) return stopped = true;
    tail.assign(bytes + at, size - at);
    return false;
  };
  auto again = [&] {
    end = 0;
    tail.clear();
    stopped = false;
    if (restart) restart();
  };
  const FileRead read = scan_file(path, scan_chunk, chunk, again);
  if (read.failed()) {
    report_to_sysop(g, "Could not read PLAYER.DAT (" + read.error_text() + "); nothing was written\n");
    return PlayerScan{ReadOutcome::failed, 0, FileStamp{}};
  }
  // Records the open transaction has added past the end of the file.
  const uint64_t written = written_end(g, path, end);
  if (!stopped && written > end) {
    const uint64_t from = end - tail.size();
    std::string more = tail;
    more.resize(static_cast<std::size_t>(written - from), '\0');
    overlay_writes_at(g, path, from, more.data(), more.size());
    for (std::size_t at = 0; at + PlayerRecord::size <= more.size(); at += PlayerRecord::size)
      if (visit(std::string_view(more).substr(at, PlayerRecord::size), from + at)) break;
  }
  return PlayerScan{read.outcome, std::max(end, written), read.stamp};
}

namespace {

// What a write-back that wrote nothing tells the sysop.
void report_unsaved(Game& g, SaveResult result, const PlayerRecord& working) {
  const std::string who = text_of(working.real_name);
  if (result == SaveResult::no_record)
    report_to_sysop(g, "PLAYER.DAT no longer holds " + who + "; this call's changes to " + who +
                           " were not written\n");
  else if (result == SaveResult::no_file)
    report_to_sysop(g, "PLAYER.DAT is missing; this call's changes to " + who + " were not written\n");
  else if (result == SaveResult::write_failed)
    report_to_sysop(g, "PLAYER.DAT could not be rewritten; this call's changes to " + who +
                           " were not written\n");
}

}  // namespace

bool save_caller_record(Game& g) {
  SaveResult result = save_record(g, g.caller, g.caller_base, g.caller_places);
  report_unsaved(g, result, g.caller);
  switch (result) {
    case SaveResult::no_file:
    case SaveResult::read_failed:
      door_print(g.door, "Error opening player.dat");
      break;
    case SaveResult::write_failed:
      door_print(g.door, "Error opening temp file");
      break;
    default:
      break;
  }
  return result == SaveResult::saved;
}

bool save_opponent_record(Game& g) {
  const bool saved = write_opponent_record(g);
  check_abort(g);
  return saved;
}

bool write_opponent_record(Game& g) {
  SaveResult result = save_record(g, g.opponent, g.opponent_base, g.opponent_places);
  report_unsaved(g, result, g.opponent);
  return result == SaveResult::saved;
}

bool refresh_caller_record(Game& g) { return refresh_record(g, g.caller, g.caller_base, g.caller_places); }

bool refresh_opponent_record(Game& g) {
  return refresh_record(g, g.opponent, g.opponent_base, g.opponent_places);
}

bool claim_caller_food(Game& g, int first, int last, int wanted) {
  if (first < 1 || last > 10 || first > last) return false;
  Transaction tx(g, player_file_name);
  const PlayerRecords mine = player_records(g, g.caller_places, text_of(g.caller.real_name), true);
  if (mine.outcome == ReadOutcome::failed || mine.found.empty()) return false;
  const PlayerRecord disk = mine.found.front().record;
  PlayerRecord& working = g.caller;
  PlayerRecord& base = g.caller_base;
  // The disk's record less the claim: only the claimed types change.
  PlayerRecord claimed = disk;
  std::array<int16_t, 11> held = working.food;
  for (int t = first; t <= last; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    const int16_t there = merge_amount(disk.food[i], base.food[i], working.food[i]);
    const int16_t have = there < 0 ? int16_t{0} : there;
    held[i] = have;
    claimed.food[i] = static_cast<int16_t>(have - std::min<int>(wanted, have));
  }
  PlayerRecord written_base = disk;
  if (claimed.food != disk.food && save_record(g, claimed, written_base, g.caller_places) != SaveResult::saved)
    return false;
  for (int t = first; t <= last; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    working.food[i] = held[i];
    base.food[i] = claimed.food[i];
  }
  return true;
}
