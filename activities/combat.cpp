// combat.cpp - the arena screens: the numbered list of opponents, the fight
// menu, single throws and throw-all, with their battle reports and news.
//
// Classic behaviour kept on purpose:
// - the list of opponents hides nobody (a player reset below the floor is
//   listed with 9999 as the year and can be attacked);
// - a caller whose alias is missing from the roster removes nobody, and the
//   highest score is then left out of the list;
// - answers M and R where they are not offered, and 0, are "out of range";
// - only the thrower's score is tested against the winning score and the
//   floor; the victim learns of it at their next login.
// Where this differs from the classic door:
// - report texts longer than the 79 characters of a battle record lose
//   characters from the names, never the numbers (fit_report);
// - a player file that cannot be read gives a message instead of a list;
// - a hang-up in the arena, a win and a floor reset write the opponent back
//   before the call ends, so the victim's side of every throw already
//   reported is kept along with the thrower's;
// - the police officer: shown, paused for, put in the news, and only then
//   his cost taken; a hang-up at his pause ends the call there, like at any
//   other wait, so neither the news line nor his cost (nor the rest of that
//   miss) is applied, and no score is taken without its news line;
// - throw-all writes its report and news line before showing its summary;
// - the food of a throw is taken from the caller's record on disk, under the
//   lock, when it is thrown (the scores still wait for the fight's end):
//   pieces a thief on another node took meanwhile are not thrown, and a line
//   above the throw's messages says how many were taken;
// - the last-played year shows as two digits (126 is "26"; 9999 as stored).
#include "activities/combat.h"

#include <algorithm>
#include <array>
#include <string>

#include "activities/activities.h"
#include "game/shared_files.h"
#include "activities/battle_reports.h"
#include "activities/scores.h"
#include "game/call_flow.h"
#include "game/data/config.h"
#include "game/data/dates.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"

namespace {

constexpr int key_esc = 27;

// The food of type 1..10 from the catalogue.
const FoodItem& food_of(const Game& g, int type) { return g.cat.foods[static_cast<std::size_t>(type)]; }

// The caller's alias, the opponent's alias and food names as texts.
std::string caller_alias(const Game& g) { return player_text(g, text_of(g.caller.alias)); }
std::string opponent_alias(const Game& g) { return player_text(g, text_of(g.opponent.alias)); }

// A number read the way atol does: leading blanks, a sign, digits.
long long leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 1000000000LL) v = 1000000000LL;  // far beyond any list; no overflow
  }
  return negative ? -v : v;
}

// The records of the fight so far, in one transaction: the victim's side
// of the throws, their battle reports and (unless only the opponent is
// being left) the thrower's side.
void write_fight(Game& g, bool with_caller) {
  Transaction tx(g, "PLAYER.DAT");
  write_opponent_record(g);
  write_held_reports(g);
  if (with_caller) save_caller_record(g);
}

// The door_abort test of the arena: the fight's records are written before
// the call ends, the victim's side with the thrower's.
void arena_check_abort(Game& g) {
  if (!g.door.door_abort) return;
  write_fight(g, true);
  return_to_bbs(g, 1);
}

// Clear the message area (rows 8 to 19 from column 30), testing door_abort
// after each row.
void clear_message_area(Game& g) {
  for (int row = 8; row <= 19; ++row) {
    door_goto(g.door, row, 30);
    door_clear_eol(g.door);
    arena_check_abort(g);
  }
}

// The HIT banner and its pause.
void hit_banner(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 10);
  door_goto(d, 12, 40);
  door_print(d, "▄  ▄ ▄▄▄ ▄▄▄▄▄"_cp437);
  door_goto(d, 13, 40);
  door_print(d, "█▄▄█  █    █"_cp437);
  door_goto(d, 14, 40);
  door_print(d, "█  █ ▄█▄   █"_cp437);
  door_sleep(d, 2000);
}

// The MISS banner and its pause.
void miss_banner(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 12);
  door_goto(d, 12, 40);
  door_print(d, "▄▄▄▄▄ ▄▄▄ ▄▄▄▄ ▄▄▄▄"_cp437);
  door_goto(d, 13, 40);
  door_print(d, "█ █ █  █  █▄▄▄ █▄▄▄"_cp437);
  door_goto(d, 14, 40);
  door_print(d, "█ █ █ ▄█▄ ▄▄▄█ ▄▄▄█"_cp437);
  door_sleep(d, 2000);
}

// The food of types first..last about to be thrown, claimed on disk under
// the lock (claim_caller_food): pieces a thief on another node took since
// they were shown are not thrown. Answers how many pieces that was.
int claim_food(Game& g, int first, int last, int wanted) {
  std::array<int, 11> shown{};
  int any = 0;
  for (int t = first; t <= last; ++t) {
    shown[static_cast<std::size_t>(t)] = std::max<int>(0, g.caller.food[static_cast<std::size_t>(t)]);
    any += shown[static_cast<std::size_t>(t)];
  }
  // Nothing shown is nothing to throw: an empty arsenal takes no lock.
  if (any == 0 || !claim_caller_food(g, first, last, wanted)) return 0;
  int taken = 0;
  for (int t = first; t <= last; ++t)
    taken += std::max<int>(0, shown[static_cast<std::size_t>(t)] - g.caller.food[static_cast<std::size_t>(t)]);
  return taken;
}

// The line above a throw's messages that tells of food a thief took first.
void thief_notice(Game& g, int stolen) {
  if (stolen <= 0) return;
  door_goto(g.door, 8, 30);
  door_set_color(g.door, 13);
  if (stolen == 1)
    door_print(g.door, "A thief got there first!  1 was taken.");
  else
    door_printf(g.door, "A thief got there first!  %d were taken.", stolen);
}

// The screen for a throw with none of its food left, after any thief's notice.
void tell_out_of(Game& g, int stolen, const std::string& what) {
  DoorSession& d = g.door;
  clear_message_area(g);
  thief_notice(g, stolen);
  door_goto(d, 9, 30);
  door_set_color(d, 12);
  door_printf(d, "I'm sorry, your all out of %.34s", what.c_str());
  door_goto(d, 10, 30);
  door_print(d, "Try throwing something else");
  door_set_color(d, 9);
  door_goto(d, 11, 35);
  door_pause(d);
  arena_check_abort(g);
}

// The thresholds as the game compares them: 16-bit numbers of the texts.
int16_t win_score(const Game& g) { return config_number(g.config.win_score); }
int16_t floor_score(const Game& g) { return config_number(g.config.floor_score); }

// Runs the floor reset when the caller's score is below the floor (which
// writes the opponent back first).
void floor_test(Game& g) {
  if (g.caller.score < floor_score(g)) floor_reset(g);
}

// The prompt under the list of opponents; the answer, read again while it is
// an empty line ended with plain Enter.
std::string list_prompt(Game& g, bool ended, int m) {
  DoorSession& d = g.door;
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, "     Enter player number, ");
  if (!ended) {
    door_set_color(d, 14);
    door_print(d, "M");
    door_set_color(d, 3);
    door_print(d, "ore, ");
  }
  if (m > 20) {
    door_set_color(d, 14);
    door_print(d, "R");
    door_set_color(d, 3);
    door_print(d, "elist, ");
  }
  door_set_color(d, 14);
  door_print(d, "Q");
  door_set_color(d, 3);
  door_print(d, "uit: ");
  door_set_color(d, 11);
  for (;;) {
    door_input_line(d);
    arena_check_abort(g);
    std::string_view text = door_input_text(d);
    if (!text.empty() || d.scan_code != 0) return std::string(text);
  }
}

// A message shown when PLAYER.DAT cannot be read for the list.
void roster_unreadable(Game& g) {
  door_clear_screen(g.door);
  door_newline(g.door);
  door_newline(g.door);
  door_set_color(g.door, 12);
  door_print(g.door, "     The player file cannot be read right now; please try again later.");
  door_newline(g.door);
  press_any_key(g);
}

}  // namespace

void fight(Game& g) {
  if (!choose_opponent(g)) return;
  // The reports of the throws wait for the records of the fight's end.
  struct HoldReports {
    Game& g;
    explicit HoldReports(Game& game) : g(game) { g.hold_reports = 1; }
    ~HoldReports() { g.hold_reports = 0; }
  } hold(g);
  draw_arena_banner(g);
  draw_player_box(g);
  draw_arsenal(g, 0);
  draw_opponent_box(g);
  while (fight_menu_step(g)) {
    arena_check_abort(g);
  }
  arena_check_abort(g);
}

void only_player_notice(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "           I'm sorry, but your the only player in PUDBRAWL right now.");
  door_newline(d);
  door_print(d, "        Since your not allowed to attack yourself, I'm afraid I'm going");
  door_newline(d);
  door_print(d, "                     to have to cancel your combat for now.");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, "       Perhaps you could leave a comment for the sysop to advertise this");
  door_newline(d);
  door_print(d, "                        game so other people will play.");
  press_any_key(g);
}

bool choose_opponent(Game& g) {
  DoorSession& d = g.door;
  int n = load_roster(g);
  if (n == 999) {
    roster_unreadable(g);
    return false;
  }
  // n = 1 (an empty file) has nobody to fight either.
  if (n <= 2) {
    only_player_notice(g);
    return false;
  }
  // Drop the caller: the first entry with the caller's alias, later entries
  // moving up one place.
  Roster& roster = g.roster;
  std::string me = caller_alias(g);
  for (int i = 1; i <= roster.count; ++i) {
    if (same_text_ignoring_case(roster.entries[static_cast<std::size_t>(i)].alias, me)) {
      for (int j = i; j < roster.count; ++j)
        roster.entries[static_cast<std::size_t>(j)] = roster.entries[static_cast<std::size_t>(j + 1)];
      break;
    }
  }
  // m = n - 2 even when nobody matched: the classic list then leaves out the
  // highest score.
  int m = n - 2;
  if (m > Roster::capacity) m = Roster::capacity;

  int chosen = 0;
  bool relist = true;
  int k = 1;
  while (chosen == 0) {
    if (relist) {
      door_clear_screen(d);
      door_newline(d);
      door_set_color(d, 14);
      door_print(d, "         NAME                        SCORE           LAST PLAYED");
      door_newline(d);
      k = 1;
      relist = false;
    }
    bool ended = k == m + 1;
    if (!ended) {
      const RosterEntry& e = roster.entries[static_cast<std::size_t>(m + 1 - k)];
      door_set_color(d, 12);
      door_printf(d, "    %3d. ", k);
      door_set_color(d, 11);
      door_printf(d, "%-26.26s", player_text(g, e.alias).c_str());
      door_set_color(d, 15);
      door_printf(d, "   %6d", e.score);
      door_set_color(d, 10);
      door_print(d,
                 "             " + show_date(e.last_month, e.last_day, e.last_year, DateLayout::zero_padded));
      door_newline(d);
    }
    if (k != 18 && !ended) {
      ++k;
      continue;
    }
    std::string answer = list_prompt(g, ended, m);
    char first = answer.empty() ? '\0' : answer[0];
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    if (first == 'M' && !ended) {
      door_clear_screen(d);
      door_newline(d);
      ++k;
      continue;
    }
    if (first == 'R' && m > 20) {
      door_clear_screen(d);
      door_newline(d);
      relist = true;
      continue;
    }
    if (first == 'Q') return false;
    long long number = leading_number(answer);
    if (number < 1 || number > m) {
      door_newline(d);
      door_set_color(d, 12);
      door_printf(d, "                Number out of range.  Must be between 1 and %d", m);
      door_newline(d);
      press_any_key(g);
      door_clear_screen(d);
      door_newline(d);
      relist = true;
      continue;
    }
    chosen = m + 1 - static_cast<int>(number);
  }
  load_opponent(g, roster.entries[static_cast<std::size_t>(chosen)].alias);
  return true;
}

void draw_arena_banner(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                 ╓─╥─┐ ╥  ┬ ╥──┐      ╓──┐ ╥──┐ ╥──┐ ╓─╖ ┬ ╓──┐"_cp437);
  door_newline(d);
  door_print(d, "                   ║   ╟──┤ ╟─        ╟──┤ ╟─┬┘ ╟─   ║ ║ │ ╟──┤"_cp437);
  door_newline(d);
  door_print(d, "                   ╨   ╨  ┴ ╨──┘      ╨  ┴ ╨ ┴─ ╨──┘ ╨ ╙─┘ ╨  ┴"_cp437);
  door_newline(d);
}

void draw_player_box(Game& g) {
  DoorSession& d = g.door;
  door_goto(d, 5, 1);
  door_set_color(d, 13);
  door_print(d, "                 ┌────────────────────────────────────────────┐"_cp437);
  door_newline(d);
  door_print(d, "                 │"_cp437);
  door_set_color(d, 15);
  door_printf(d, "  %-26.26s", caller_alias(g).c_str());
  door_set_color(d, 11);
  door_print(d, "  Score: ");
  door_set_color(d, 15);
  door_printf(d, "%6d", g.caller.score);
  door_set_color(d, 13);
  door_print(d, " │"_cp437);
  door_newline(d);
  door_print(d, "                 └────────────────────────────────────────────┘"_cp437);
  door_newline(d);
}

void update_player_score(Game& g) {
  door_set_color(g.door, 15);
  door_goto(g.door, 6, 56);
  door_printf(g.door, "%6d", g.caller.score);
}

// One line of the arsenal panel at the cursor.
static void arsenal_line(Game& g, int type) {
  DoorSession& d = g.door;
  door_set_color(d, 10);
  door_print(d, "║ "_cp437);
  door_set_color(d, 12);
  door_printf(d, "%c. ", static_cast<char>(64 + type));
  door_set_color(d, 11);
  door_printf(d, "%-16.16s:", food_of(g, type).name.c_str());
  door_set_color(d, 15);
  door_printf(d, "%-3d", g.caller.food[static_cast<std::size_t>(type)]);
  door_set_color(d, 10);
  door_print(d, "║"_cp437);
  door_newline(d);
}

void draw_arsenal(Game& g, int type) {
  DoorSession& d = g.door;
  if (type >= 1 && type <= 10) {
    door_goto(d, type + 8, 1);
    arsenal_line(g, type);
    return;
  }
  door_goto(d, 8, 1);
  door_set_color(d, 10);
  door_print(d, "╔═════╡"_cp437);
  door_set_color(d, 14);
  door_print(d, "Your Arsenal");
  door_set_color(d, 10);
  door_print(d, "╞═════╗"_cp437);
  door_newline(d);
  for (int t = 1; t <= 10; ++t) arsenal_line(g, t);
  door_set_color(d, 10);
  door_print(d, "╚════════════════════════╝"_cp437);
}

void draw_opponent_box(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 9);
  door_goto(d, 20, 28);
  door_print(d, "┌─────────┤"_cp437);
  door_set_color(d, 15);
  door_print(d, "Your Opponent");
  door_set_color(d, 9);
  door_print(d, "├─────────┐"_cp437);
  door_goto(d, 21, 28);
  door_print(d, "│ "_cp437);
  door_set_color(d, 11);
  door_print(d, "Name: ");
  door_set_color(d, 10);
  door_printf(d, "%-26.26s", opponent_alias(g).c_str());
  door_set_color(d, 9);
  door_print(d, "│"_cp437);
  door_goto(d, 22, 28);
  door_print(d, "│ "_cp437);
  door_set_color(d, 11);
  door_print(d, "Score: ");
  door_set_color(d, 10);
  door_printf(d, "%6d", g.opponent.score);
  door_set_color(d, 9);
  door_print(d, "                   │"_cp437);
  door_goto(d, 23, 28);
  door_print(d, "└─────────────────────────────────┘"_cp437);
}

void update_opponent_score(Game& g) {
  door_set_color(g.door, 10);
  door_goto(g.door, 22, 37);
  door_printf(g.door, "%6d", g.opponent.score);
}

// Redraws the whole arena (after a new opponent or a refused win).
static void draw_arena(Game& g) {
  draw_arena_banner(g);
  draw_player_box(g);
  draw_arsenal(g, 0);
  draw_opponent_box(g);
}

bool fight_menu_step(Game& g) {
  DoorSession& d = g.door;
  clear_message_area(g);
  door_goto(d, 23, 2);
  show_time_line(g);
  door_set_color(d, 10);
  door_goto(d, 9, 30);
  door_print(d, "Awaiting orders boss!");
  door_set_color(d, 15);
  door_goto(d, 10, 30);
  door_print(d, "Your choices are:");
  door_goto(d, 11, 30);
  door_set_color(d, 14);
  door_print(d, "A ");
  door_set_color(d, 3);
  door_print(d, "- ");
  door_set_color(d, 14);
  door_print(d, "J ");
  door_set_color(d, 15);
  door_print(d, "to fire that type of ammunition");
  door_goto(d, 12, 30);
  door_set_color(d, 14);
  door_print(d, "Ctrl-A ");
  door_set_color(d, 3);
  door_print(d, "- ");
  door_set_color(d, 14);
  door_print(d, "Ctrl-J ");
  door_set_color(d, 15);
  door_print(d, "to fire all of that type of food");
  door_goto(d, 13, 30);
  door_set_color(d, 14);
  door_print(d, "Z ");
  door_set_color(d, 3);
  door_print(d, "= ");
  door_set_color(d, 15);
  door_print(d, "Throw all your food!!!");
  door_goto(d, 14, 30);
  door_set_color(d, 14);
  door_print(d, "O ");
  door_set_color(d, 3);
  door_print(d, "= ");
  door_set_color(d, 15);
  door_print(d, "choose another opponent");
  door_goto(d, 15, 30);
  door_set_color(d, 14);
  door_print(d, "X ");
  door_set_color(d, 3);
  door_print(d, "= ");
  door_set_color(d, 13);
  door_print(d, "Quit back to the main menu");
  door_goto(d, 16, 30);
  door_set_color(d, 11);
  door_print(d, "Enter your choice ");
  door_set_color(d, 12);
  door_print(d, "---> ");

  int key = 0;
  for (;;) {
    key = door_get_key(d);
    arena_check_abort(g);
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if ((key >= 'A' && key <= 'J') || key == 'O' || key == 'Q' || key == 'X' || key == 'Z' ||
        (key >= 1 && key <= 10) || key == key_esc)
      break;
  }

  if (key >= 'A' && key <= 'J') {
    throw_one(g, key - 64);
    draw_arsenal(g, key - 64);
    update_opponent_score(g);
    update_player_score(g);
    return true;
  }
  if (key >= 1 && key <= 10) {
    throw_all(g, key);
    draw_arsenal(g, key);
    update_opponent_score(g);
    update_player_score(g);
    return true;
  }
  if (key == 'Z') {
    throw_all(g, 0);
    draw_arsenal(g, 0);
    update_opponent_score(g);
    update_player_score(g);
    return true;
  }
  if (key == 'O') {
    write_fight(g, false);
    check_abort(g);
    offer_private_message(g);
    choose_opponent(g);  // on quit the same opponent stays
    draw_arena(g);
    return true;
  }
  // ESC, Q, X: the opponent, the reports and the caller as one, then the
  // message.
  write_fight(g, true);
  check_abort(g);
  offer_private_message(g);
  return false;
}

void throw_one(Game& g, int type) {
  DoorSession& d = g.door;
  const FoodItem& food = food_of(g, type);
  std::size_t t = static_cast<std::size_t>(type);
  const int stolen = claim_food(g, type, type, 1);
  if (g.caller.food[t] <= 0) {
    tell_out_of(g, stolen, food.name);
    return;
  }
  g.caller.food[t] = wrap16(g.caller.food[t] - 1);
  clear_message_area(g);
  thief_notice(g, stolen);
  door_goto(d, 9, 30);
  door_set_color(d, 10);
  door_printf(d, "The %.34s flies across the arena,", food.name.c_str());
  door_goto(d, 10, 30);
  door_print(d, "and as it gets closer, you see that it's a...");

  std::string me = caller_alias(g);
  std::string foe = opponent_alias(g);
  int16_t protection_type = g.opponent.protection_type;
  int absorb = absorb_percent_of(g.cat, protection_type);
  DrawFn draw = [&g](int n) { return random(g, n); };
  // The police officer: shown, waited for, written to the news; his cost is
  // taken after that (resolve_single_throw). A hang-up at the pause ends the
  // call before the news and the cost, so the two always go together.
  auto police = [&](const SingleThrow& t) {
    miss_banner(g);
    door_goto(d, 16, 30);
    door_set_color(d, 15);
    door_print(d, "OH NO!!!! Your food hits a Police Officer!");
    door_goto(d, 17, 30);
    door_printf(d, "You lose %d points!", t.police_loss);
    door_set_color(d, 9);
    door_goto(d, 19, 35);
    door_pause(d);
    check_abort(g);
    log_event(g, fit_report({{me, true},
                             {" threw a ", false},
                             {food.name, true},
                             {" at ", false},
                             {foe, true},
                             {" and hit a POLICE OFFICER!!!", false}}));
  };
  SingleThrow res = resolve_single_throw(g.caller, g.opponent, food, absorb, floor_score(g), draw, police);

  if (res.hit) {
    hit_banner(g);
    if (res.protection) {
      door_goto(d, 16, 32);
      door_set_color(d, 12);
      door_print(d, "Your opponent has protection!");
      report_to_opponent(
          g, fit_report({{me, true},
                         {" threw a ", false},
                         {food.name, true},
                         {" at you for " + std::to_string(res.shield.pass_through) + " points", false}}));
      report_to_opponent(
          g, fit_report({{"-->Your ", false},
                         {protection_name_of(g.cat, protection_type), true},
                         {" absorbed " + std::to_string(res.shield.absorbed) + " points", false}}));
      if (res.shield.used_up) {
        door_goto(d, 17, 32);
        door_set_color(d, 10);
        door_print(d, "But it is used up with that throw!");
        report_to_opponent(g, "-->Your protection was used up, better get some more!!!");
      }
      door_sleep(d, 3000);
    } else {
      report_to_opponent(g, fit_report({{me, true},
                                        {" threw a ", false},
                                        {food.name, true},
                                        {" at you for " + std::to_string(food.damage) + " points", false}}));
    }
    log_event(g, fit_report({{me, true},
                             {" threw a ", false},
                             {food.name, true},
                             {" at ", false},
                             {foe, true},
                             {" and HIT", false}}));
    if (g.caller.score > win_score(g)) win_game(g);
    return;
  }

  if (!res.police) miss_banner(g);  // with an officer it came before the pause
  if (res.floor_after_police) floor_reset(g);
  log_event(g, fit_report({{me, true},
                           {" threw a ", false},
                           {food.name, true},
                           {" at ", false},
                           {foe, true},
                           {" and MISSED", false}}));
  report_to_opponent(
      g, fit_report({{me, true}, {" threw a ", false}, {food.name, true}, {" at you and missed", false}}));
  floor_test(g);
}

void throw_all(Game& g, int type) {
  DoorSession& d = g.door;
  const int stolen = type == 0 ? claim_food(g, 1, 10, 32767) : claim_food(g, type, type, 32767);
  DrawFn draw = [&g](int n) { return random(g, n); };
  ThrowAllResult res = resolve_throw_all(g.caller, g.opponent, g.cat, type, win_score(g), floor_score(g),
                                         draw, [&g]() { return g.door.door_abort != 0; });
  switch (res.stop) {
    case ThrowAllStop::abort:
      arena_check_abort(g);
      return;
    case ThrowAllStop::floor:
      floor_reset(g);
      return;
    case ThrowAllStop::win:
      // Returns only when the win is refused for an unpaid loan: the
      // sequence then ends with no summary, report or news.
      win_game(g);
      return;
    case ThrowAllStop::done:
      break;
  }
  const ThrowAllTally& n = res.tally;
  if (n.throws == 0) {
    // Nothing was thrown because a thief took it all: the caller is told,
    // as a single throw tells of an empty type.
    if (stolen == 0) return;
    tell_out_of(g, stolen, type == 0 ? std::string("food") : food_of(g, type).name);
    return;
  }
  // The report and the news line are written before the summary is shown,
  // so a hang-up at the summary still leaves them with the changed scores.
  std::string me = caller_alias(g);
  std::string foe = opponent_alias(g);
  if (type != 0) {
    const std::string& name = food_of(g, type).name;
    report_to_opponent(g,
                       fit_report({{me, true},
                                   {" threw all their ", false},
                                   {name, true},
                                   {"s at you for " + std::to_string(n.damage_total) + " points", false}}));
    log_event(
        g,
        fit_report({{me, true}, {" threw all their ", false}, {name, true}, {"s at ", false}, {foe, true}}));
  } else {
    report_to_opponent(
        g, fit_report(
               {{me, true},
                {" threw all their food at you for " + std::to_string(n.damage_total) + " points", false}}));
    log_event(g, fit_report({{me, true}, {" threw all their food at ", false}, {foe, true}}));
  }
  clear_message_area(g);
  thief_notice(g, stolen);
  door_goto(d, 9, 30);
  door_set_color(d, 10);
  door_printf(d, "You hit %d times and missed %d times", n.hits, static_cast<int>(wrap16(n.throws - n.hits)));
  door_goto(d, 10, 30);
  door_printf(d, "You did %d points of damage", n.damage_total);
  door_goto(d, 11, 30);
  door_printf(d, "You gained %d points", n.gained);
  if (n.police > 0) {
    door_goto(d, 12, 30);
    door_printf(d, "You hit a policman %d %s", n.police, n.police > 1 ? "times" : "time");
  }
  arena_check_abort(g);
  door_goto(d, 16, 40);
  door_set_color(d, 9);
  door_print(d, "Press any key");
  door_get_key(d);
  if (g.caller.score > win_score(g)) win_game(g);
  floor_test(g);
  arena_check_abort(g);
}
