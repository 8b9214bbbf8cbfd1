// config_display.cpp - the two read-only screens of the main menu: the
// game's configuration (E, two pages) and the sysop's bulletin (S).
//
// Classic behaviour kept on purpose:
// - The winning score, the floor, the tickets a day, stealing and the
//   starting money are shown as the configuration file's text holds them.
// - The number of players is the length of PLAYER.DAT in whole records.
// Where this differs: a PLAYER.DAT that cannot be read ends the page with
// "try again later" instead of a count of 0.
// - The tickets left compare only the count bought, whatever day it was
//   bought on.
// - S shows sbull.scr to a caller with colour on, otherwise (or when it is
//   missing) sbull.bbs.
#include <cstdio>
#include <optional>
#include <string>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/door_state.h"
#include "game/player_file.h"
#include "game/shared_files.h"

namespace {

void title(DoorSession& d) {
  door_set_color(d, 11);
  door_newline(d);
  door_print(d, "                      G A M E   C O N F I G U R A T I O N");
  door_newline(d);
  door_set_color(d, 9);
  door_print(d, "                      ═══════════════════════════════════"_cp437);
}

// A label in one colour and its value in another, then the line end.
void setting(DoorSession& d, int label_colour, const char* label, int value_colour,
             const std::string& value) {
  door_set_color(d, label_colour);
  door_print(d, label);
  door_set_color(d, value_colour);
  door_print(d, value);
}

std::string number(int n) { return std::to_string(n); }

// The number of players; none when there is no PLAYER.DAT, nothing when it
// cannot be read.
std::optional<int> player_count(Game& g) {
  LockHold hold = share_lock(g, "PLAYER.DAT", share_read);
  const PlayerScan scan = scan_players(g, [](std::string_view, uint64_t) { return false; });
  if (scan.outcome == ReadOutcome::failed) return std::nullopt;
  return static_cast<int>(scan.size / PlayerRecord::size);
}

// Page 1: foods, winning score and floor. False when the caller pressed Q.
bool configuration_page_one(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  title(d);
  door_newline(d);
  setting(d, 10, "          Version: ", 15, g.version_text);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "          FOOD                          DAMAGE  COST      HIT");
  door_newline(d);
  door_set_color(d, 15);
  for (std::size_t i = 1; i <= 10; ++i) {
    const FoodItem& f = g.cat.foods[i];
    door_printf(d, "        %-30.30s %4d      $%-4d  %4d%%", f.name.c_str(), static_cast<int>(f.damage),
                static_cast<int>(f.cost), static_cast<int>(f.hit_chance));
    door_newline(d);
  }
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "        You will win if your are the first person to have a score");
  door_newline(d);
  setting(d, 13, "        greater than ", 15, g.config.win_score);
  door_set_color(d, 13);
  door_print(d, ".");
  door_newline(d);
  door_print(d, "        You will be reset, and forced to start over if your score");
  door_newline(d);
  setting(d, 13, "        goes below ", 15, g.config.floor_score);
  door_set_color(d, 13);
  door_print(d, ".");

  door_goto(d, 23, 19);
  setting(d, 11, "Press any key for the next page, ", 15, "[");
  setting(d, 14, "Q", 15, "] ");
  door_set_color(d, 11);
  door_print(d, "to quit");
  int key = door_get_key(d);
  check_abort(g);
  return key != 'Q' && key != 'q';
}

void configuration_page_two(Game& g) {
  DoorSession& d = g.door;
  const GameConfig& c = g.config;
  door_clear_screen(d);
  title(d);
  for (int i = 0; i < 3; ++i) door_newline(d);
  setting(d, 3, "               Number of Lottery Tickets per day: ", 15, c.lottery_tickets_per_day);
  door_newline(d);
  setting(d, 3, "               Allow Stealing: ", 15, c.allow_stealing);
  door_newline(d);
  setting(d, 3, "               Cost to Hire a Spy: ", 15,
          c.spy_cost == 0 ? "Not Allowed" : "$" + number(c.spy_cost));
  door_newline(d);
  setting(d, 3, "               Starting Money: ", 15, "$" + c.starting_money);
  door_newline(d);
  setting(d, 3, "               Is Lottery Tax Man Enabled: ", 15, c.tax_man_enabled ? "YES" : "NO");
  door_newline(d);
  door_newline(d);
  const int per_day = config_number(c.lottery_tickets_per_day);
  const int bought = g.caller.lottery_tickets;
  setting(d, 2, "               Number of Lottery Tickets you have left today: ", 15,
          bought < per_day ? number(per_day - bought) : "NONE");
  door_newline(d);
  setting(d, 2, "               Maximum number of plays per day: ", 11, number(c.max_plays));
  door_newline(d);
  const std::optional<int> players = player_count(g);
  if (!players) {
    try_again_later(g);  // rather than a count of nobody
    return;
  }
  setting(d, 15, "               Total Number of Players: ", 11, number(*players));
  read_door_state(g);
  door_newline(d);
  door_newline(d);
  setting(d, 10, "               Total number of Door Uses: ", 15, number(g.state.total_uses));
  door_newline(d);
  door_newline(d);
  setting(d, 10, "               The Game was Started: ", 15, text_of(g.state.start_date));
  press_any_key(g);
}

}  // namespace

void show_configuration(Game& g) {
  if (configuration_page_one(g)) configuration_page_two(g);
}

void sysop_bulletin(Game& g) {
  DoorSession& d = g.door;
  std::string path = game_path(g, d.color_enabled ? "SBULL.SCR" : "SBULL.BBS");
  if (!file_exists(path)) path = game_path(g, "SBULL.BBS");
  if (!file_exists(path)) {
    door_clear_screen(d);
    for (int i = 0; i < 7; ++i) door_newline(d);
    door_set_color(d, 10);
    door_print(d, "                    There is no Sysop's bulletin at this time");
    press_any_key(g);
    return;
  }
  const uint8_t saved = d.page_length;
  d.page_length = 23;
  door_show_file(d, path);
  d.page_length = saved;
  press_any_key(g);
}
