// roster.cpp - the score roster: filled from PLAYER.DAT and sorted with the
// classic heapsort, so equal scores end up in the same (undefined but
// repeatable) order as the original lists.
#include "game/data/roster.h"

#include <algorithm>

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

namespace {

// Higher score first; among equal scores the earlier record.
template <typename P>
bool better(const P& a, const P& b) {
  return a.score > b.score || (a.score == b.score && a.index < b.index);
}

}  // namespace

void RosterBuilder::offer(std::vector<Pick>& heap, std::size_t room, const PlayerRecord& p, std::size_t index) {
  auto worse_on_top = [](const Pick& a, const Pick& b) { return better(a, b); };
  if (heap.size() < room) {
    heap.push_back(Pick{index, p.score, entry_of(p)});
    std::push_heap(heap.begin(), heap.end(), worse_on_top);
    return;
  }
  // Records come in file order, so an equal score never beats a kept one.
  if (room == 0 || p.score <= heap.front().score) return;
  std::pop_heap(heap.begin(), heap.end(), worse_on_top);
  heap.back() = Pick{index, p.score, entry_of(p)};
  std::push_heap(heap.begin(), heap.end(), worse_on_top);
}

void RosterBuilder::add(const PlayerRecord& p) {
  const std::size_t index = seen_++;
  const std::size_t room = static_cast<std::size_t>(Roster::capacity);
  offer(best_, room, p, index);
  if (!keep_.empty() && same_text_ignoring_case(text_view(p.alias), keep_)) offer(matches_, room + 1, p, index);
}

void RosterBuilder::add_record(std::string_view record) { add(decode_player(record)); }

void RosterBuilder::clear() {
  seen_ = 0;
  best_.clear();
  matches_.clear();
}

int RosterBuilder::finish(Roster& roster) const {
  roster = Roster{};
  std::vector<const Pick*> chosen;
  for (const Pick& p : best_) chosen.push_back(&p);
  if (seen_ > static_cast<std::size_t>(Roster::capacity) && !matches_.empty()) {
    // The caller stays in: the arena's list drops the caller's own entry and
    // would otherwise drop the highest score in its place. The kept records
    // with the caller's alias are the best of them, so the best one left out
    // is among the room + 1 best; it takes the place of the lowest kept.
    std::vector<const Pick*> mine;
    for (const Pick& p : matches_) mine.push_back(&p);
    std::sort(mine.begin(), mine.end(), [](const Pick* a, const Pick* b) { return better(*a, *b); });
    for (const Pick* m : mine) {
      bool kept = false;
      for (const Pick* c : chosen) kept = kept || c->index == m->index;
      if (kept) continue;
      auto lowest = std::min_element(chosen.begin(), chosen.end(),
                                     [](const Pick* a, const Pick* b) { return better(*b, *a); });
      *lowest = m;
      break;
    }
  }
  // Back in file order, so the sort sees them as the file has them.
  std::sort(chosen.begin(), chosen.end(), [](const Pick* a, const Pick* b) { return a->index < b->index; });
  for (const Pick* p : chosen) roster.entries[static_cast<std::size_t>(++roster.count)] = p->entry;
  if (roster.count <= 1) return roster.count + 1;
  roster_heapsort(roster);
  return roster.count + 1;
}

int roster_from_players(const std::vector<PlayerRecord>& players, Roster& roster, std::string_view keep) {
  RosterBuilder builder(keep);
  for (const PlayerRecord& p : players) builder.add(p);
  return builder.finish(roster);
}

int roster_from_file(std::string_view player_file, Roster& roster, std::string_view keep) {
  RosterBuilder builder(keep);
  for (std::size_t at = 0; at + PlayerRecord::size <= player_file.size(); at += PlayerRecord::size)
    builder.add_record(player_file.substr(at, PlayerRecord::size));
  return builder.finish(roster);
}

FileRead read_roster(const std::string& path, Roster& roster, std::string_view keep) {
  RosterBuilder builder(keep);
  constexpr std::size_t chunk = PlayerRecord::size * 585;
  FileRead read = scan_file(
      path, chunk,
      [&](uint64_t, char* bytes, std::size_t size) {
        for (std::size_t at = 0; at + PlayerRecord::size <= size; at += PlayerRecord::size)
          builder.add_record(std::string_view(bytes + at, PlayerRecord::size));
        return false;
      },
      [&] { builder.clear(); });
  roster = Roster{};
  if (read.whole()) builder.finish(roster);
  return read;
}
