// make_demo_data.cpp - writes the demo door directory's game files:
// PLAYER.DAT (a handful of players with scores, foods and protections),
// BATTLE.DAT (reports waiting for the demo caller) and DAILY.LOG (two days of
// news). The files in demo/ are this program's output; the tests run it again
// and compare, so the demo always loads with the game's own record layouts.
//
//   pb_demo_data DIR     writes the three files into DIR
//
// Dates are fixed (the game's 12/14/26 and 12/15/26) and the day markers are
// computed in UTC, so the bytes are the same on every machine.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/data/dates.h"
#include "game/data/records.h"

namespace {

struct DemoPlayer {
  const char* real_name;
  const char* alias;
  int score;
  int money;
  std::array<int, 10> food;  // A..J, the foods of demo/ITEM.DAT in order
  int protection_type;       // 1-based line of demo/DEFENSE.DAT, 0 = none
  int protection_strength;
  int last_day;  // December 2026
};

// The demo caller (DEMO CALLER in demo/DOOR.SYS) comes back to a battle
// report and has food to throw at once.
const DemoPlayer players[] = {
    {"DEMO CALLER", "CHEF DEMO", 120, 150, {12, 6, 4, 2, 1, 0, 0, 0, 0, 0}, 0, 0, 14},
    {"ANN LEE", "ANNIE OAKLEAF", 340, 220, {5, 5, 6, 3, 2, 1, 0, 0, 0, 0}, 2, 60, 15},
    {"BOB SMITH", "BIG BOB", 95, 60, {20, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 15},
    {"CAROL KING", "CAKE QUEEN", 510, 310, {0, 2, 8, 0, 0, 0, 1, 0, 0, 1}, 1, 10, 15},
    {"DAN BROWN", "DOUGHNUT DAN", 15, 35, {3, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 13},
    {"EVE ADAMS", "SALAD SNIPER", 230, 180, {8, 4, 2, 2, 1, 1, 0, 0, 0, 0}, 3, 40, 14},
};

PlayerRecord record_of(const DemoPlayer& p) {
  PlayerRecord r;
  set_text(r.real_name, p.real_name);
  set_text(r.alias, p.alias);
  r.last_day = static_cast<int16_t>(p.last_day);
  r.last_month = 12;
  r.last_year = 126;
  r.score = static_cast<int16_t>(p.score);
  for (int i = 0; i < 10; ++i) r.food[i + 1] = static_cast<int16_t>(p.food[i]);
  r.money = static_cast<int16_t>(p.money);
  r.protection_type = static_cast<int16_t>(p.protection_type);
  r.protection_strength = static_cast<int16_t>(p.protection_strength);
  r.plays_day = static_cast<int16_t>(p.last_day);
  r.plays_today = 1;
  return r;
}

BattleRecord report(const char* recipient, const char* text) {
  BattleRecord r;
  set_text(r.recipient, recipient);
  set_text(r.text, text);
  return r;
}

bool write(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pb_demo_data DIR\n");
    return 2;
  }
  setenv("TZ", "UTC", 1);
  const std::string dir = argv[1];

  std::vector<PlayerRecord> roster;
  for (const DemoPlayer& p : players) roster.push_back(record_of(p));

  // As the arena writes them for the victim (lines of at most 79).
  const std::vector<BattleRecord> battles = {
      report("DEMO CALLER", "CAKE QUEEN threw a Cream Pie at you for 5 points"),
      report("DEMO CALLER", "BIG BOB threw a Rotten Tomato at you and missed"),
      report("DEMO CALLER", "ANNIE OAKLEAF threw all their Jello Molds at you for 14 points"),
      report("BOB SMITH", "SALAD SNIPER threw a Soggy Spaghetti at you for 3 points"),
  };

  std::string news;
  news += format_day_marker(static_cast<uint64_t>(day_start(126, 12, 14))) + "\n";
  news += "SALAD SNIPER threw a Soggy Spaghetti at BIG BOB and HIT\n";
  news += "DOUGHNUT DAN threw a Rotten Tomato at CAKE QUEEN and MISSED\n";
  news += "CHEF DEMO threw all their Meat Loafs at DOUGHNUT DAN\n";
  news += format_day_marker(static_cast<uint64_t>(day_start(126, 12, 15))) + "\n";
  news += "CAKE QUEEN threw a Cream Pie at CHEF DEMO and HIT\n";
  news += "BIG BOB threw a Rotten Tomato at CHEF DEMO and MISSED\n";
  news += "ANNIE OAKLEAF threw all their Jello Molds at CHEF DEMO\n";
  news += "ANNIE OAKLEAF threw a Rotten Tomato at BIG BOB and hit a POLICE OFFICER!!!\n";

  bool ok = write(dir + "/PLAYER.DAT", encode_players(roster)) &&
            write(dir + "/BATTLE.DAT", encode_battles(battles)) && write(dir + "/DAILY.LOG", news);
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
