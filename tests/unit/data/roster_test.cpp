// The roster: the classic heapsort, its sizes, and more players than room.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "game/data/roster.h"

namespace {

PlayerRecord player(const std::string& alias, int score) {
  PlayerRecord p;
  set_text(p.alias, alias);
  set_text(p.real_name, "R " + alias);
  p.score = static_cast<int16_t>(score);
  p.last_day = 2;
  p.last_month = 3;
  p.last_year = 124;
  return p;
}

std::vector<std::string> aliases(const Roster& r) {
  std::vector<std::string> out;
  for (int i = 1; i <= r.count; ++i) out.push_back(r.entries[static_cast<std::size_t>(i)].alias);
  return out;
}

}  // namespace

TEST(Roster, EmptyOneAndTwoPlayers) {
  Roster r;
  EXPECT_EQ(roster_from_file("", r), 1);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(roster_from_players({player("A", 5)}, r), 2);
  EXPECT_EQ(aliases(r), std::vector<std::string>{"A"});
  EXPECT_EQ(r.entries[1].last_year, 124);
  EXPECT_EQ(roster_from_players({player("A", 5), player("B", -3)}, r), 3);
  EXPECT_EQ(aliases(r), (std::vector<std::string>{"B", "A"}));
}

TEST(Roster, AscendingByScoreWithAllColumnsMoving) {
  std::vector<PlayerRecord> ps;
  const int scores[] = {40, -10, 300, 0, 12, 12, 7, 1000, -500};
  for (int i = 0; i < 9; ++i) {
    ps.push_back(player("P" + std::to_string(i), scores[i]));
    ps.back().last_day = static_cast<int16_t>(i + 1);
  }
  std::string file = encode_players(ps);
  Roster r;
  EXPECT_EQ(roster_from_file(file, r), 10);
  for (int i = 1; i < r.count; ++i)
    EXPECT_LE(r.entries[static_cast<std::size_t>(i)].score, r.entries[static_cast<std::size_t>(i + 1)].score);
  for (int i = 1; i <= r.count; ++i) {
    const RosterEntry& e = r.entries[static_cast<std::size_t>(i)];
    int k = std::stoi(e.alias.substr(1));
    EXPECT_EQ(e.score, scores[k]);
    EXPECT_EQ(e.last_day, k + 1);  // the columns stay together
  }
  EXPECT_EQ(r.entries[9].alias, "P7");
  EXPECT_EQ(r.entries[1].alias, "P8");
}

// The exact order the classic sort leaves equal scores in: this pins the
// algorithm (build from m/2+1 down, strict comparisons), not just sortedness.
TEST(Roster, EqualScoresKeepTheClassicHeapsortOrder) {
  std::vector<PlayerRecord> ps = {player("A", 5), player("B", 5), player("C", 5), player("D", 1)};
  Roster r;
  roster_from_players(ps, r);
  EXPECT_EQ(aliases(r), (std::vector<std::string>{"D", "C", "B", "A"}));
}

TEST(Roster, MoreThan79PlayersKeepsTheHighestScores) {
  std::vector<PlayerRecord> ps;
  for (int i = 0; i < 100; ++i) ps.push_back(player("P" + std::to_string(i), (i * 37) % 100));
  Roster r;
  EXPECT_EQ(roster_from_players(ps, r), 80);
  EXPECT_EQ(r.count, 79);
  EXPECT_EQ(r.entries[79].score, 99);
  EXPECT_EQ(r.entries[1].score, 21);  // scores 0..20 did not fit
  EXPECT_EQ(r.entries[0].alias, "");  // place 0 is never an entry
}

// With more players than the room, the caller (whose entry the arena's list
// takes out) is kept in place of the lowest kept score, so nobody else drops.
TEST(Roster, MoreThan79PlayersAlwaysKeepsTheCaller) {
  std::vector<PlayerRecord> ps;
  for (int i = 0; i < 100; ++i) ps.push_back(player("P" + std::to_string(i), 100 + i));
  ps.push_back(player("Low Caller", -50));
  Roster r;
  EXPECT_EQ(roster_from_players(ps, r, "low caller"), 80);
  EXPECT_EQ(r.entries[1].alias, "Low Caller");
  EXPECT_EQ(r.entries[2].score, 122);  // 121 made room for the caller
  EXPECT_EQ(r.entries[79].score, 199);
  Roster without;
  roster_from_players(ps, without);
  EXPECT_EQ(without.entries[1].score, 121);
}

namespace {

// The roster as it was chosen from a list of every player: a stable sort of
// all of them by score, the first 79 kept (the caller swapped in for the
// 79th), put back in file order. The one-pass choice must match it exactly.
Roster roster_by_sorting_everyone(const std::vector<PlayerRecord>& players, std::string_view keep) {
  std::vector<std::size_t> chosen(players.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  const std::size_t room = static_cast<std::size_t>(Roster::capacity);
  if (players.size() > room) {
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&players](std::size_t a, std::size_t b) { return players[a].score > players[b].score; });
    if (!keep.empty())
      for (std::size_t pos = room; pos < chosen.size(); ++pos)
        if (same_text_ignoring_case(text_of(players[chosen[pos]].alias), keep)) {
          std::swap(chosen[room - 1], chosen[pos]);
          break;
        }
    chosen.resize(room);
    std::sort(chosen.begin(), chosen.end());
  }
  Roster r;
  for (std::size_t k : chosen) {
    RosterEntry& e = r.entries[static_cast<std::size_t>(++r.count)];
    e.alias = text_of(players[k].alias);
    e.score = players[k].score;
    e.last_day = players[k].last_day;
  }
  roster_heapsort(r);
  return r;
}

}  // namespace

// Rosters with many equal scores, more and fewer players than the room, and
// the caller's alias nowhere, once, or twice, high or low: each entry and
// its place as a sort of every player gives them.
TEST(Roster, OnePassChoiceOrdersTiesAsASortOfEveryPlayer) {
  std::mt19937 rng(18);
  for (int round = 0; round < 300; ++round) {
    const int count = static_cast<int>(rng() % 260);
    const int spread = 1 + static_cast<int>(rng() % 6);  // few distinct scores: ties everywhere
    std::vector<PlayerRecord> ps;
    for (int i = 0; i < count; ++i) {
      ps.push_back(player("P" + std::to_string(i), static_cast<int>(rng() % spread) * 10 - 20));
      ps.back().last_day = static_cast<int16_t>(i);  // tells records apart
    }
    const int copies = count == 0 ? 0 : static_cast<int>(rng() % 3);
    for (int c = 0; c < copies; ++c) {
      PlayerRecord& me = ps[rng() % ps.size()];
      set_text(me.alias, c == 0 ? "The Caller" : "THE CALLER");
      if (rng() % 2) me.score = -100;  // below every kept score
    }
    Roster want = roster_by_sorting_everyone(ps, "the caller");
    Roster got;
    ASSERT_EQ(roster_from_file(encode_players(ps), got, "the caller"), want.count + 1) << "round " << round;
    for (int i = 1; i <= want.count; ++i) {
      const RosterEntry& a = got.entries[static_cast<std::size_t>(i)];
      const RosterEntry& b = want.entries[static_cast<std::size_t>(i)];
      ASSERT_EQ(a.alias, b.alias) << "round " << round << " place " << i;
      ASSERT_EQ(a.last_day, b.last_day) << "round " << round << " place " << i;
      ASSERT_EQ(a.score, b.score);
    }
  }
}
