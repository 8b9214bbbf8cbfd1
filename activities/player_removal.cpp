// player_removal.cpp - one player removed from every file that keys on them.
//
// Where this differs from the classic door: the classic removed the record,
// the bank account and the messages one file at a time, each open on its own
// (the messages and DEAD.DAT without any share test), so a hang-up or a crash
// between them left a player half deleted and two nodes could lose each
// other's changes. Here every file is re-read and rewritten (atomically)
// under the one exclusive lock, behind a note that the next start finishes.
// Applying the note twice changes nothing more: each step removes what is
// still there, and the DEAD.DAT entry is added only when it is missing.
//
// The classic deleted a player under the feet of another node that had the
// player in the game. Here ZAP! of such a player waits in ZAPQUEUE.PND for
// that call to end. A queued removal leaves the queue in the same step that
// starts it (behind the note above), so it is done exactly once; one whose
// players are already gone touches nothing, so a later player of the same
// name is never taken by an old queue entry.
#include "activities/player_removal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "activities/dead_list.h"
#include "activities/message_file.h"
#include "game/data/clean_text.h"
#include "game/data/text_lines.h"
#include "game/logs.h"
#include "game/shared_files.h"

namespace {

constexpr const char* removal_note = "REMOVAL.PND";
constexpr const char* removal_queue = "ZAPQUEUE.PND";

// A file of the removal read whole (with the open transaction's writes);
// false when there is nothing to change. A failed read marks the removal
// unfinished: its note stays for the next start to finish.
bool read_for_removal(Game& g, const char* name, std::string& bytes, RemovalResult& result) {
  const ReadOutcome read = read_game_file(g, name, bytes);
  if (read == ReadOutcome::failed) result.unfinished = true;
  if (read != ReadOutcome::whole) return false;
  overlay_writes(g, game_path(g, name), bytes);
  return true;
}

// Removes the records the removal names; the count removed.
int remove_player_records(Game& g, const PlayerRemoval& r, RemovalResult& result) {
  std::string path = game_path(g, "PLAYER.DAT");
  std::string bytes;
  if (!read_for_removal(g, "PLAYER.DAT", bytes, result)) return 0;
  std::vector<PlayerRecord> players = decode_players(bytes);
  auto before = players.size();
  std::erase_if(players, [&](const PlayerRecord& p) { return removal_covers(r, p); });
  int removed = static_cast<int>(before - players.size());
  if (removed > 0 && !rewrite_file(g, path, encode_players(players))) return 0;
  return removed;
}

bool remove_bank_account(Game& g, const std::string& real_name, RemovalResult& result) {
  std::string path = game_path(g, "BANK.DAT");
  std::string bytes;
  if (!read_for_removal(g, "BANK.DAT", bytes, result)) return false;
  std::vector<BankAccount> accounts = decode_bank_accounts(bytes);
  auto before = accounts.size();
  std::erase_if(accounts, [&](const BankAccount& a) {
    return same_text_ignoring_case(text_of(a.owner_name), real_name);
  });
  if (accounts.size() == before) return false;
  return rewrite_file(g, path, encode_bank_accounts(accounts));
}

bool remove_messages(Game& g, const std::string& real_name, RemovalResult& result) {
  std::string path = game_path(g, "IMESSAGE.DAT");
  std::string bytes;
  if (!read_for_removal(g, "IMESSAGE.DAT", bytes, result)) return false;
  MessageFile file = parse_messages(bytes);
  if (!remove_messages_to(file, real_name)) return false;
  return atomic_write(path, encode_messages(file));
}

// Adds the entry unless it is there already (a finished note applied again).
bool add_dead_entry(Game& g, const DeadEntry& entry, RemovalResult& result) {
  std::string path = game_path(g, "DEAD.DAT");
  std::string bytes;
  const ReadOutcome read = read_game_file(g, "DEAD.DAT", bytes);
  if (read == ReadOutcome::failed) {
    result.unfinished = true;  // added by the next start, never twice
    return false;
  }
  for (const DeadEntry& e : parse_dead_list(bytes).entries)
    if (e == entry) return true;
  // A last line without its line end would swallow the new name.
  return append_text_file(path, encode_dead_list(DeadList{{entry}, {}}), true);
}

// Every step of a removal; the caller holds the exclusive lock.
RemovalResult apply_removal(Game& g, const PlayerRemoval& r) {
  RemovalResult result;
  result.players_removed = remove_player_records(g, r, result);
  result.bank_removed = remove_bank_account(g, r.real_name, result);
  result.messages_removed = remove_messages(g, r.real_name, result);
  if (r.dead_until) result.dead_written = add_dead_entry(g, dead_entry(r.real_name, *r.dead_until), result);
  return result;
}

// The player this node has claimed for its call ("" before the claim, or
// when PLAYERS.LCK could not be used): that player is in the game here, not
// on another node.
std::string own_player(const Game& g) {
  if (!g.claim || !g.claim->held()) return {};
  return upper_text(g.door.caller.caller_name);
}

// PLAYER.DAT as this process sees it (with the open transaction's writes);
// nothing when it could not be read (SYSOP.LOG says why). Absent is empty.
std::optional<std::vector<PlayerRecord>> current_players(Game& g) {
  std::string bytes;
  if (read_game_file(g, "PLAYER.DAT", bytes) == ReadOutcome::failed) return std::nullopt;
  overlay_writes(g, game_path(g, "PLAYER.DAT"), bytes);
  return decode_players(bytes);
}

// The real names of the records the removal takes, each once.
std::vector<std::string> names_taken(const std::vector<PlayerRecord>& players, const PlayerRemoval& r) {
  std::vector<std::string> names;
  for (const PlayerRecord& p : players) {
    if (!removal_covers(r, p)) continue;
    std::string name = text_of(p.real_name);
    auto same = [&](const std::string& n) { return same_text_ignoring_case(n, name); };
    if (std::none_of(names.begin(), names.end(), same)) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> in_game_elsewhere(const std::vector<PlayerRecord>& players, const PlayerRemoval& r,
                                           const std::string& own) {
  std::vector<std::string> names = names_taken(players, r);
  std::erase_if(names, [&](const std::string& name) {
    if (!own.empty() && same_text_ignoring_case(name, own)) return true;
    return player_presence(".", upper_text(name)) == PlayerPresence::absent;
  });
  return names;
}

// The queue on disk (absent is empty); nothing when it could not be read.
std::optional<RemovalQueue> read_queue(Game& g) {
  std::string text;
  switch (read_game_file(g, removal_queue, text)) {
    case ReadOutcome::absent:
      return RemovalQueue{};
    case ReadOutcome::failed:
      return std::nullopt;
    case ReadOutcome::whole:
      break;
  }
  return parse_removal_queue(text);
}

// The queue rewritten whole (atomically), or deleted when empty.
bool write_queue(Game& g, const std::vector<PlayerRemoval>& queue) {
  const std::string path = game_path(g, removal_queue);
  if (!queue.empty()) return atomic_write(path, encode_removal_queue(queue));
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool same_removal(const PlayerRemoval& a, const PlayerRemoval& b) {
  return same_text_ignoring_case(a.real_name, b.real_name) && same_text_ignoring_case(a.match, b.match) &&
         a.match_alias == b.match_alias && a.dead_until == b.dead_until;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

bool removal_covers(const PlayerRemoval& r, const PlayerRecord& p) {
  return same_text_ignoring_case(text_of(p.real_name), r.match) ||
         (r.match_alias && same_text_ignoring_case(text_of(p.alias), r.match));
}

std::string encode_removal_queue(const std::vector<PlayerRemoval>& queue) {
  std::string out;
  for (const PlayerRemoval& r : queue) out += encode_removal(r);
  return out;
}

// Each entry is read up to its empty last line (ZAP! gives no release time),
// so a damaged one costs only itself.
RemovalQueue parse_removal_queue(std::string_view text) {
  RemovalQueue queue;
  std::vector<std::string> lines = whole_text_lines(text);
  std::string entry;
  int count = 0;
  auto take = [&] {
    auto r = parse_removal(entry + "\n");
    if (r)
      queue.removals.push_back(*r);
    else
      ++queue.damaged;
    entry.clear();
    count = 0;
  };
  for (const std::string& line : lines) {
    if (line.empty()) {
      if (count > 0) take();
      continue;
    }
    entry += line + "\n";
    ++count;
  }
  if (count > 0) take();
  return queue;
}

std::string encode_removal(const PlayerRemoval& r) {
  std::string out = r.real_name + "\n" + r.match + "\n" + (r.match_alias ? "ALIAS" : "NAME") + "\n";
  if (r.dead_until) out += dead_entry(r.real_name, *r.dead_until).time_text;
  out += "\n";
  return out;
}

std::optional<PlayerRemoval> parse_removal(std::string_view text) {
  std::vector<std::string> lines = whole_text_lines(text);
  if (lines.size() != 4 || lines[0].empty() || lines[1].empty()) return std::nullopt;
  // Names never hold control characters; a note with one is damaged.
  if (!is_clean_text(lines[0]) || !is_clean_text(lines[1])) return std::nullopt;
  if (lines[2] != "ALIAS" && lines[2] != "NAME") return std::nullopt;
  PlayerRemoval r;
  r.real_name = lines[0];
  r.match = lines[1];
  r.match_alias = lines[2] == "ALIAS";
  if (!lines[3].empty()) r.dead_until = dead_entry_time(DeadEntry{r.real_name, lines[3]});
  return r;
}

RemovalResult remove_player_for_good(Game& g, const PlayerRemoval& removal) {
  LockHold hold = share_lock(g, removal_note, share_read_write);
  const std::string note = game_path(g, removal_note);
  // Without the note (a full disk) the removal still runs; only a crash in
  // the middle of it would then go unfinished.
  const bool noted = atomic_write(note, encode_removal(removal));
  RemovalResult result = apply_removal(g, removal);
  if (noted && !result.unfinished) std::remove(note.c_str());
  return result;
}

void complete_player_removal(Game& g) {
  if (!file_exists(game_path(g, removal_note))) return;
  LockHold hold = share_lock(g, removal_note, share_read_write);
  const std::string note = game_path(g, removal_note);
  std::string text;
  // Absent: finished by another node meanwhile. Failed: in SYSOP.LOG, and
  // the note stays for the next start.
  if (read_game_file(g, removal_note, text) != ReadOutcome::whole) return;
  if (auto removal = parse_removal(text)) {
    if (apply_removal(g, *removal).unfinished) return;
    // Under the removed player's name: whoever starts the door next only
    // happens to finish it.
    log_sysop_about(g, removal->real_name,
                    "Finished deleting " + removal->real_name + " (the removal had been interrupted)\n");
  } else {
    log_sysop(g, std::string("Ignored a damaged ") + removal_note);
  }
  std::remove(note.c_str());
}

std::optional<std::vector<std::string>> players_elsewhere(Game& g, const PlayerRemoval& removal) {
  LockHold hold = share_lock(g, removal_queue, share_read);
  auto players = current_players(g);
  if (!players) return std::nullopt;
  return in_game_elsewhere(*players, removal, own_player(g));
}

bool queue_player_removal(Game& g, const PlayerRemoval& removal) {
  LockHold hold = share_lock(g, removal_queue, share_read_write);
  auto queue = read_queue(g);
  if (!queue) return false;
  auto same = [&](const PlayerRemoval& r) { return same_removal(r, removal); };
  if (std::any_of(queue->removals.begin(), queue->removals.end(), same)) return true;
  queue->removals.push_back(removal);
  return write_queue(g, queue->removals);
}

bool removal_queued_for(Game& g, const PlayerRecord& record) {
  if (!file_exists(game_path(g, removal_queue))) return false;
  LockHold hold = share_lock(g, removal_queue, share_read);
  auto queue = read_queue(g);
  if (!queue) return false;  // the record is written back, as without a queue
  auto covers = [&](const PlayerRemoval& r) { return removal_covers(r, record); };
  return std::any_of(queue->removals.begin(), queue->removals.end(), covers);
}

void complete_queued_removals(Game& g) {
  if (!file_exists(game_path(g, removal_queue))) return;
  LockHold hold = share_lock(g, removal_queue, share_read_write);
  auto queue = read_queue(g);
  if (!queue) return;
  const std::string own = own_player(g);
  std::vector<PlayerRemoval> waiting, due;
  {
    auto players = current_players(g);
    if (!players) return;
    for (const PlayerRemoval& r : queue->removals)
      (in_game_elsewhere(*players, r, own).empty() ? due : waiting).push_back(r);
  }
  if (queue->damaged > 0) {
    log_sysop(g, std::string("Ignored a damaged entry of ") + removal_queue);
    if (due.empty() && !write_queue(g, waiting))
      report_to_sysop(g, std::string(removal_queue) + " could not be rewritten");
  }
  const std::string note = game_path(g, removal_note);
  for (std::size_t i = 0; i < due.size(); ++i) {
    const PlayerRemoval& r = due[i];
    std::vector<PlayerRemoval> rest = waiting;
    rest.insert(rest.end(), due.begin() + static_cast<std::ptrdiff_t>(i) + 1, due.end());
    auto players = current_players(g);  // an earlier removal may have taken some
    if (!players) return;
    const std::vector<std::string> names = names_taken(*players, r);
    if (names.empty()) {
      // Deleted meanwhile (a suicide, pbmaint): nothing of the name is touched.
      if (!write_queue(g, rest)) report_to_sysop(g, std::string(removal_queue) + " could not be rewritten");
      log_sysop_about(g, r.real_name, "The waiting ZAP! of " + r.real_name + " was dropped: already deleted");
      continue;
    }
    // The note, then the queue without this removal, then the removal: a
    // crash anywhere leaves it to the note, never queued a second time.
    const bool noted = atomic_write(note, encode_removal(r));
    if (!write_queue(g, rest)) report_to_sysop(g, std::string(removal_queue) + " could not be rewritten");
    // A file it could not read keeps the note for the next start.
    if (!apply_removal(g, r).unfinished && noted) std::remove(note.c_str());
    log_sysop_about(g, r.real_name, "Deleted " + joined(names) + " (ZAP!) now that the call on another node has ended");
  }
}
