// roster.cpp - the score roster: filled from PLAYER.DAT and sorted with the
// classic heapsort, so equal scores end up in the same (undefined but
// repeatable) order as the original lists.
#include "game/data/roster.h"

#include <algorithm>
#include <numeric>

namespace {

RosterEntry entry_of(const PlayerRecord& p) {
  RosterEntry e;
  e.alias = text_of(p.alias);
  if (e.alias.size() > 31) e.alias.resize(31);
  e.score = p.score;
  e.last_year = p.last_year;
  e.last_day = p.last_day;
  e.last_month = p.last_month;
  return e;
}

}  // namespace

// Heapsort for arrays indexed from 1: heap built from count/2 + 1 down; the
// right child is taken only when the left one's score is strictly smaller;
// sift down while the held score is strictly smaller than the child's.
void roster_heapsort(Roster& roster) {
  auto& ra = roster.entries;
  int n = roster.count;
  if (n < 2) return;
  int l = (n >> 1) + 1;
  int ir = n;
  for (;;) {
    RosterEntry rra;
    if (l > 1) {
      rra = ra[static_cast<std::size_t>(--l)];
    } else {
      rra = ra[static_cast<std::size_t>(ir)];
      ra[static_cast<std::size_t>(ir)] = ra[1];
      if (--ir == 1) {
        ra[1] = rra;
        break;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && ra[static_cast<std::size_t>(j)].score < ra[static_cast<std::size_t>(j + 1)].score) ++j;
      if (rra.score < ra[static_cast<std::size_t>(j)].score) {
        ra[static_cast<std::size_t>(i)] = ra[static_cast<std::size_t>(j)];
        i = j;
        j <<= 1;
      } else {
        break;
      }
    }
    ra[static_cast<std::size_t>(i)] = rra;
  }
}

int roster_from_players(const std::vector<PlayerRecord>& players, Roster& roster, std::string_view keep) {
  roster = Roster{};
  std::vector<std::size_t> chosen(players.size());
  std::iota(chosen.begin(), chosen.end(), std::size_t{0});
  if (players.size() > static_cast<std::size_t>(Roster::capacity)) {
    // More players than the room: keep the highest scores, then put the kept
    // ones back in file order so the sort sees them as the file has them.
    std::stable_sort(chosen.begin(), chosen.end(), [&players](std::size_t a, std::size_t b) {
      return players[a].score > players[b].score;
    });
    // The caller stays in: the arena's list drops the caller's own entry and
    // would otherwise drop the highest score in its place.
    const std::size_t room = static_cast<std::size_t>(Roster::capacity);
    if (!keep.empty()) {
      for (std::size_t pos = room; pos < chosen.size(); ++pos) {
        if (same_text_ignoring_case(text_of(players[chosen[pos]].alias), keep)) {
          std::swap(chosen[room - 1], chosen[pos]);
          break;
        }
      }
    }
    chosen.resize(room);
    std::sort(chosen.begin(), chosen.end());
  }
  for (std::size_t k : chosen) roster.entries[static_cast<std::size_t>(++roster.count)] = entry_of(players[k]);
  if (roster.count <= 1) return roster.count + 1;
  roster_heapsort(roster);
  return roster.count + 1;
}

int roster_from_file(std::string_view player_file, Roster& roster, std::string_view keep) {
  return roster_from_players(decode_players(player_file), roster, keep);
}
