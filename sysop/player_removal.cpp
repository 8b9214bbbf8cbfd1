// player_removal.cpp - removing a player with everything that is theirs.
//
// Where this differs from the classic door: the classic rewrote PLAYER.DAT,
// BANK.DAT and IMESSAGE.DAT one after the other, each through its own
// temporary file, so a lost call between them left a player without an
// account or an account without a player. Here all three are rewritten
// (each atomically) under one exclusive lock with no wait for the caller in
// between, the account and messages first: should the machine stop half-way,
// the player is still listed and removing them again finishes the job.
#include "sysop/player_removal.h"

#include <optional>

#include "game/shared_files.h"

namespace {

// The name of a "TO:" line (after the first ':', without its line end), or
// nothing when the line does not start a message.
std::optional<std::string_view> message_addressee(std::string_view line) {
  if (line.size() < 3 || !same_text_ignoring_case(line.substr(0, 3), "TO:")) return std::nullopt;
  std::string_view name = line.substr(3);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.remove_suffix(1);
  return name;
}

}  // namespace

bool player_named(const PlayerRecord& r, std::string_view name) {
  return same_text_ignoring_case(text_of(r.real_name), name) ||
         same_text_ignoring_case(text_of(r.alias), name);
}

const PlayerRecord* last_player_named(const std::vector<PlayerRecord>& players, std::string_view name) {
  const PlayerRecord* found = nullptr;
  for (const PlayerRecord& r : players)
    if (player_named(r, name)) found = &r;
  return found;
}

std::string without_messages_to(std::string_view file, std::string_view real_name) {
  std::string out;
  bool dropping = false;
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t end = file.find('\n', pos);
    end = end == std::string_view::npos ? file.size() : end + 1;
    std::string_view line = file.substr(pos, end - pos);
    if (auto to = message_addressee(line)) dropping = same_text_ignoring_case(*to, real_name);
    if (!dropping) out += line;
    pos = end;
  }
  return out;
}

void remove_player_everywhere(Game& g, const std::string& real_name, std::string_view match) {
  LockHold hold = share_lock(g, "PLAYER.DAT", share_read_write);

  const std::string bank_path = game_path(g, "BANK.DAT");
  if (auto bytes = read_file(bank_path)) {
    std::vector<BankAccount> kept;
    for (const BankAccount& a : decode_bank_accounts(*bytes))
      if (!same_text_ignoring_case(text_of(a.owner_name), real_name)) kept.push_back(a);
    if (kept.size() * BankAccount::size != bytes->size()) atomic_write(bank_path, encode_bank_accounts(kept));
  }

  const std::string message_path = game_path(g, "IMESSAGE.DAT");
  if (auto bytes = read_file(message_path)) {
    std::string kept = without_messages_to(*bytes, real_name);
    if (kept != *bytes) atomic_write(message_path, kept);
  }

  const std::string player_path = game_path(g, "PLAYER.DAT");
  if (auto bytes = read_file(player_path)) {
    std::vector<PlayerRecord> kept;
    for (const PlayerRecord& r : decode_players(*bytes)) {
      bool gone =
          match.empty() ? same_text_ignoring_case(text_of(r.real_name), real_name) : player_named(r, match);
      if (!gone) kept.push_back(r);
    }
    atomic_write(player_path, encode_players(kept));
  }
}
