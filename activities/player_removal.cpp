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
#include "activities/player_removal.h"

#include <cstdio>

#include "activities/dead_list.h"
#include "activities/message_file.h"
#include "game/data/clean_text.h"
#include "game/data/text_lines.h"
#include "game/logs.h"
#include "game/shared_files.h"

namespace {

constexpr const char* removal_note = "REMOVAL.PND";

// Removes the records the removal names; the count removed.
int remove_player_records(Game& g, const PlayerRemoval& r) {
  std::string path = game_path(g, "PLAYER.DAT");
  auto bytes = read_file(path);
  if (!bytes) return 0;
  overlay_writes(g, path, *bytes);
  std::vector<PlayerRecord> players = decode_players(*bytes);
  auto before = players.size();
  std::erase_if(players, [&](const PlayerRecord& p) {
    return same_text_ignoring_case(text_of(p.real_name), r.match) ||
           (r.match_alias && same_text_ignoring_case(text_of(p.alias), r.match));
  });
  int removed = static_cast<int>(before - players.size());
  if (removed > 0 && !rewrite_file(g, path, encode_players(players))) return 0;
  return removed;
}

bool remove_bank_account(Game& g, const std::string& real_name) {
  std::string path = game_path(g, "BANK.DAT");
  auto bytes = read_file(path);
  if (!bytes) return false;
  overlay_writes(g, path, *bytes);
  std::vector<BankAccount> accounts = decode_bank_accounts(*bytes);
  auto before = accounts.size();
  std::erase_if(accounts, [&](const BankAccount& a) {
    return same_text_ignoring_case(text_of(a.owner_name), real_name);
  });
  if (accounts.size() == before) return false;
  return rewrite_file(g, path, encode_bank_accounts(accounts));
}

bool remove_messages(Game& g, const std::string& real_name) {
  std::string path = game_path(g, "IMESSAGE.DAT");
  auto bytes = read_file(path);
  if (!bytes) return false;
  MessageFile file = parse_messages(*bytes);
  if (!remove_messages_to(file, real_name)) return false;
  return atomic_write(path, encode_messages(file));
}

// Adds the entry unless it is there already (a finished note applied again).
bool add_dead_entry(Game& g, const DeadEntry& entry) {
  std::string path = game_path(g, "DEAD.DAT");
  if (auto bytes = read_file(path)) {
    for (const DeadEntry& e : parse_dead_list(*bytes).entries)
      if (e == entry) return true;
  }
  // A last line without its line end would swallow the new name.
  return append_text_file(path, encode_dead_list(DeadList{{entry}, {}}), true);
}

// Every step of a removal; the caller holds the exclusive lock.
RemovalResult apply_removal(Game& g, const PlayerRemoval& r) {
  RemovalResult result;
  result.players_removed = remove_player_records(g, r);
  result.bank_removed = remove_bank_account(g, r.real_name);
  result.messages_removed = remove_messages(g, r.real_name);
  if (r.dead_until) result.dead_written = add_dead_entry(g, dead_entry(r.real_name, *r.dead_until));
  return result;
}

}  // namespace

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
  if (noted) std::remove(note.c_str());
  return result;
}

void complete_player_removal(Game& g) {
  if (!file_exists(game_path(g, removal_note))) return;
  LockHold hold = share_lock(g, removal_note, share_read_write);
  const std::string note = game_path(g, removal_note);
  auto text = read_file(note);
  if (!text) return;  // finished by another node meanwhile
  if (auto removal = parse_removal(*text)) {
    apply_removal(g, *removal);
    // Under the removed player's name: whoever starts the door next only
    // happens to finish it.
    log_sysop_about(g, removal->real_name,
                    "Finished deleting " + removal->real_name + " (the removal had been interrupted)\n");
  } else {
    log_sysop(g, std::string("Ignored a damaged ") + removal_note);
  }
  std::remove(note.c_str());
}
