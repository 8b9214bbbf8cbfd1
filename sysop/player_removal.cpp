// player_removal.cpp - removing a player with everything that is theirs.
//
// Where this differs from the classic door: the classic rewrote PLAYER.DAT,
// BANK.DAT and IMESSAGE.DAT one after the other, each through its own
// temporary file, so a lost call between them left a player without an
// account or an account without a player. Here all three are rewritten
// (each atomically) under one exclusive lock with no wait for the caller in
// between, behind a note that the next start finishes should the machine
// stop half-way (remove_player_for_good).
#include "sysop/player_removal.h"

#include <optional>

#include "activities/player_removal.h"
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

// ZAP! and suicide share one removal (activities/player_removal.h), which
// also leaves a note that the next start finishes after a crash.
void remove_player_everywhere(Game& g, const std::string& real_name, std::string_view match) {
  PlayerRemoval removal;
  removal.real_name = real_name;
  removal.match = match.empty() ? real_name : std::string(match);
  removal.match_alias = !match.empty();
  remove_player_for_good(g, removal);
}
