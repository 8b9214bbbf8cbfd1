// money.cpp - looking for money: the daily check, the menu of places, the
// search with its two draws (mishap first, bonus second) and the result.
//
// Classic behaviour kept on purpose:
// - the alley's bonus is drawn over 30 values, not 100 (two in three);
// - the day is spent (and written to PLAYER.DAT) before the find is shown,
//   so a call that ends during the result screen cannot search again;
// - the cash a mishap takes is computed through a single-precision fraction,
//   which lies just below the decimal value for most draws.
//
// Where this differs: what is found is added up to $32767 and no further,
// and the screen gives the dollars added, instead of wrapping the money to
// a debt.

#include "activities/money.h"

#include <string>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/player_file.h"
#include "game/game_time.h"
#include "game/random.h"

namespace {

const std::array<SearchPlace, 8> places = {{
    {"", nullptr, 0, 0, 0, 0},
    {" On the Sidewalk    ", "You Trip on a crack in the Sidewalk", 100, 3, 100, 15},
    {" In the Street      ", "You are almost hit by a car", 100, 30, 100, 20},
    {" In an Alley        ", "A man comes from nowhere and mugs you", 100, 45, 30, 20},
    {" In the School Yard ", "You are beat up by bullies", 100, 15, 100, 25},
    {" In the Parking Lot ", "You are hit by an shopping cart", 100, 5, 100, 20},
    {" In your pockets    ", nullptr, 0, 0, 0, 0},
    {" Abort your search  ", nullptr, 0, 0, 0, 0},
}};

}  // namespace

const SearchPlace& search_place(int key) {
  if (key < 1 || key > 7) return places[0];
  return places[static_cast<std::size_t>(key)];
}

bool searched_today(const PlayerRecord& r, const GameDate& today) {
  return today.day == r.last_day && today.month == r.last_month &&
         today.year_since_1900 == r.last_year;
}

int money_found(bool bonus, int bonus_draw) { return 20 + (bonus ? bonus_draw : 0); }

int cash_lost(int16_t money, int draw) {
  // The fraction is rounded to single precision; the product of a 16-bit
  // number and a 24-bit mantissa is exact in double precision.
  float fraction = static_cast<float>(draw) / 100.0f;
  double loss = static_cast<double>(money) * static_cast<double>(fraction);
  return static_cast<int>(loss);  // truncates toward zero
}

std::vector<FoodLoss> food_lost(const std::array<int16_t, 11>& food) {
  std::vector<FoodLoss> lost;
  for (int type = 10; type >= 1 && lost.size() < 3; --type)
    if (food[type] > 0) lost.push_back({type, food[type]});
  return lost;
}

// Today's date on the game's clock.
static GameDate today(Game& g) { return local_date(game_now(g)); }

void place_menu(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 14);
  door_print(d, "                           ┌────────────────────────┐"_cp437);
  door_newline(d);
  for (int key = 1; key <= 7; ++key) {
    door_print(d, "                           │ "_cp437);
    door_set_color(d, 11);
    door_print(d, "[");
    door_set_color(d, 15);
    door_printf(d, "%d", key);
    door_set_color(d, 11);
    door_print(d, "]");
    door_set_color(d, 13);
    door_print(d, search_place(key).text);
    door_set_color(d, 14);
    door_print(d, "│"_cp437);
    door_newline(d);
  }
  door_print(d, "                           └────────────────────────┘"_cp437);
  door_newline(d);
}

void search_result(Game& g, bool bonus, bool mishap, const char* mishap_text) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 4; ++i) door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                 ▄  ▄ ▄▄▄▄ ▄  ▄      ▄▄▄▄ ▄▄▄▄ ▄  ▄ ▄▄▄ ▄ ▄▄▄▄▄"_cp437);
  door_newline(d);
  door_print(d, "                 █▄▄█ █  █ █  █      █▄   █  █ █  █ █ █ █  █  █"_cp437);
  door_newline(d);
  door_print(d, "                 ▄▄▄█ █▄▄█ █▄▄█      █    █▄▄█ █▄▄█ █ █▄█ ▄█▄▄█"_cp437);
  door_newline(d);
  door_print(d, "              ▄▄▄▄ ▄▄▄▄ ▄▄▄▄▄ ▄▄▄▄      ▄▄▄▄▄ ▄▄▄▄ ▄▄▄ ▄ ▄▄▄▄ ▄  ▄"_cp437);
  door_newline(d);
  door_print(d, "              █▄▄▄ █  █ █ █ █ █▄        █ █ █ █  █ █ █ █ █▄   █▄▄█"_cp437);
  door_newline(d);
  door_print(d, "              ▄▄▄█ █▄▄█ █ █ █ █▄▄▄      █ █ █ █▄▄█ █ █▄█ █▄▄▄ ▄▄▄█"_cp437);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);

  // The day is spent from here on, whatever follows.
  GameDate now = today(g);
  g.caller.last_day = wrap16(now.day);
  g.caller.last_month = wrap16(now.month);
  g.caller.last_year = wrap16(now.year_since_1900);
  save_caller_record(g);

  door_newline(d);
  // Pockets hold $32767 at most; the screen gives what was added.
  const int16_t before = g.caller.money;
  g.caller.money = add16(before, money_found(bonus, bonus ? random(g, 50) : 0));
  door_printf(d, "                    After much searching, you find $%d!!!", g.caller.money - before);
  door_newline(d);

  if (mishap) {
    door_set_color(d, 15);
    std::string however = std::string("However, ") + (mishap_text ? mishap_text : "");
    door_print(d, std::string(static_cast<std::size_t>(40 - static_cast<int>(however.size()) / 2), ' '));
    door_print(d, however);

    std::vector<FoodLoss> lost = food_lost(g.caller.food);
    for (const FoodLoss& loss : lost) {
      door_newline(d);
      door_printf(d, "                     and you lost %d %s", loss.count,
                  g.cat.foods[static_cast<std::size_t>(loss.type)].name.c_str());
      g.caller.food[static_cast<std::size_t>(loss.type)] = 0;
    }
    if (lost.empty()) {
      int loss = cash_lost(g.caller.money, random(g, 100));
      door_newline(d);
      door_print(d, "                     but you did not lose any items,");
      door_newline(d);
      door_printf(d, "                             YOU LOST $%d!!!!", loss);
      g.caller.money = wrap16(g.caller.money - loss);
    }
  }
  // The find and the loss reach PLAYER.DAT with the next write-back, which
  // return_to_bbs also makes if the carrier drops at this pause.
  press_any_key(g);
}

void look_for_money(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 2);
  door_print(d, "                                  Looking for");
  door_set_color(d, 10);
  door_newline(d);
  door_print(d, "                           ▄▄▄▄▄ ▄▄▄▄ ▄▄▄ ▄ ▄▄▄▄ ▄  ▄"_cp437);
  door_newline(d);
  door_print(d, "                           █ █ █ █  █ █ █ █ █▄   █▄▄█"_cp437);
  door_newline(d);
  door_print(d, "                           █ █ █ █▄▄█ █ █▄█ █▄▄▄ ▄▄▄█"_cp437);
  door_newline(d);
  door_newline(d);

  if (searched_today(g.caller, today(g))) {
    door_set_color(d, 12);
    door_print(d, "            I'm sorry, you have already received your money for today");
    for (int i = 0; i < 8; ++i) door_newline(d);
    press_any_key(g);
    return;
  }

  place_menu(g);
  int key = 0;
  for (;;) {
    key = door_get_key(d);
    check_abort(g);
    if (key >= '1' && key <= '7') break;
  }
  if (key == '7') return;  // leaving does not spend the day

  const SearchPlace& place = search_place(key - '0');
  bool mishap = false;
  bool bonus = false;
  if (place.mishap_text != nullptr) {
    mishap = random(g, place.mishap_range) < place.mishap_below;
    bonus = random(g, place.bonus_range) < place.bonus_below;
  }
  search_result(g, bonus, mishap, place.mishap_text);
}
