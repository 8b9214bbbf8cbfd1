// stealing.cpp - the stealing screens: the spy offer and report, choosing a
// victim, the food and money thefts, the cops, and the success and BUSTED
// banners.
//
// Classic behaviour kept on purpose:
// - the spy's report lists the caller too, and clears only the sysop's
//   screen between pages, so on the caller's side the list scrolls on;
// - naming a food the victim lacks tells the victim even when the thief is
//   not caught; a failed single-food theft is logged with the text of a
//   failed "take it all";
// - taking everything with a score above 100 that fails shows nothing and
//   tells nobody; with 100 or less it always fails;
// - a hired spy stays for good and adds 10 to every chance, being caught
//   included;
// - stealing writes nothing to DAILY.LOG.
// Where this differs from the classic door:
// - A successful theft is one transaction under the exclusive lock: both
//   records are brought up to what is on disk now (the victim may be playing
//   on another node, or robbed by another thief), the take is moved, and the
//   victim and then the thief are written back with this call's changes
//   merged, the way the arena writes its opponent. The take is limited to
//   what the victim holds at that moment and to what the thief can hold
//   (32767 of a kind; the rest stays with the victim), so two thieves on one
//   victim never take the same dollar twice and nothing wraps. A thief whose
//   pockets can take nothing more is told "Your pockets are too full"
//   rather than that the victim has nothing.
// - A penalty is written back at once (it used to wait for the next write of
//   the caller's record), and it holds the score at -32768 rather than
//   wrapping it to a high score.
// - The spy is paid for out of the money on disk now, in one transaction.
// - The spy's report reads the player file into memory and releases it
//   before the first line is shown; no file stays open while the caller
//   reads the pages.
// - Report texts longer than the 79 characters of a battle record lose
//   characters from the names, never the numbers.
#include "activities/stealing.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "activities/activities.h"
#include "activities/combat.h"
#include "game/call_flow.h"
#include "game/data/config.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/shared_files.h"

namespace {

constexpr const char* player_file = "PLAYER.DAT";

const std::string& food_name(const Game& g, int type) {
  return g.cat.foods[static_cast<std::size_t>(type)].name;
}
std::string caller_alias(const Game& g) { return player_text(g, text_of(g.caller.alias)); }
std::string victim_alias(const Game& g) { return player_text(g, text_of(g.opponent.alias)); }
bool has_spy(const Game& g) { return g.caller.spy != 0; }

DrawFn game_draw(Game& g) {
  return [&g](int n) { return random(g, n); };
}

void success_banner(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 10);
  door_newline(d);
  door_print(d, "                       ▄▄▄▄ ▄  ▄ ▄▄▄▄ ▄▄▄▄ ▄▄▄▄ ▄▄▄▄ ▄▄▄▄"_cp437);
  door_newline(d);
  door_print(d, "                       █▄▄▄ █  █ █    █    █▄   █▄▄▄ █▄▄▄"_cp437);
  door_newline(d);
  door_print(d, "                       ▄▄▄█ █▄▄█ █▄▄▄ █▄▄▄ █▄▄▄ ▄▄▄█ ▄▄▄█"_cp437);
}

void busted_banner(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 12);
  door_newline(d);
  door_print(d, "                        ▄▄▄  ▄  ▄ ▄▄▄▄ ▄▄▄▄▄ ▄▄▄▄ ▄▄▄▄▄"_cp437);
  door_newline(d);
  door_print(d, "                        █▄█▄ █  █ █▄▄▄   █   █▄    █  █"_cp437);
  door_newline(d);
  door_print(d, "                        █▄▄█ █▄▄█ ▄▄▄█   █   █▄▄▄ ▄█▄▄█"_cp437);
}

// The cops' screen (cop.ans, with colour on), or the plain display.
void caught_display(Game& g, const char* first_line, int loss, const std::function<void()>& plain) {
  DoorSession& d = g.door;
  const std::string cop = game_path(g, "COP.ANS");
  if (!d.color_enabled || !file_exists(cop)) {
    plain();
    return;
  }
  door_clear_screen(d);
  const uint8_t page_length = d.page_length;
  d.page_length = 0;
  door_show_file(d, cop);
  d.page_length = page_length;
  door_goto(d, 14, 2);
  door_set_color(d, 14);
  door_print(d, first_line);
  door_goto(d, 15, 2);
  door_print(d, "and take you away");
  door_goto(d, 17, 2);
  door_set_color(d, 15);
  door_printf(d, "You lose %d points", loss);
  door_goto(d, 18, 2);
  door_print(d, "for bad judgement");
}

// A failed theft's penalty, on disk at once.
void lose_points(Game& g, int loss) {
  g.caller.score = score_after_loss(g.caller.score, loss);
  save_caller_record(g);
}

void floor_test(Game& g) {
  if (g.caller.score < config_number(g.config.floor_score)) floor_reset(g);
}

// The successful theft's transaction: both records brought up to what is on
// disk now, `take` moves what it can from the victim to the thief, and both
// are written back, the victim first, under one exclusive lock. What moved
// (nothing when the victim has left the file).
int move_loot(Game& g, const std::function<int(PlayerRecord& victim, PlayerRecord& thief)>& take) {
  Transaction tx(g, player_file);
  const bool victim_there = refresh_opponent_record(g);
  refresh_caller_record(g);
  const int moved = victim_there ? take(g.opponent, g.caller) : 0;
  save_opponent_record(g);
  save_caller_record(g);
  return moved;
}

// Pays for the spy out of the money on disk now; false when it is short.
bool hire_spy(Game& g) {
  Transaction tx(g, player_file);
  refresh_caller_record(g);
  if (g.caller.spy) return true;  // hired meanwhile on another node
  if (g.config.spy_cost > g.caller.money) return false;
  g.caller.money = static_cast<int16_t>(g.caller.money - g.config.spy_cost);
  g.caller.spy = 1;
  save_caller_record(g);
  log_sysop(g, caller_alias(g) + " (" + text_of(g.caller.real_name) + ") just hired a SPY!");
  return true;
}

void spy_offer(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 14);
  door_printf(d, "                You currently do not have a spy.  Spys cost $%d.", g.config.spy_cost);
  door_newline(d);
  if (g.config.spy_cost > g.caller.money) {
    door_set_color(d, 12);
    door_print(d, "                        You currently cannot afford one.");
    door_newline(d);
    return;
  }
  door_set_color(d, 10);
  door_newline(d);
  for (const char* line : {"            If you have a spy, then you can see what each player has",
                           "            in money and food for you to steal.  A Spy also increases",
                           "               your chance of stealing things successfully by 10%.",
                           "              Once you hire a spy, the spy remains in your employ"}) {
    door_print(d, line);
    door_newline(d);
    door_newline(d);
  }
  door_print(d, "            for the duration of the game.  Would you like to hire one?");
  door_newline(d);
  if (wait_key_of(g, "YN") != 'Y') return;
  const int16_t shown = g.caller.money;
  if (!hire_spy(g)) {
    door_set_color(d, 12);
    // Money a thief on another node took since the offer was made.
    door_print(d, g.caller.money < shown ? "            A thief got there first!  You currently cannot afford one."
                                         : "                        You currently cannot afford one.");
    door_newline(d);
  }
}

// "The cops grab you" or the plain caught text, for a failed grab at the cart.
void cart_caught(Game& g, int loss) {
  caught_display(g, "The cops grab you", loss, [&] {
    DoorSession& d = g.door;
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "       You notice that this player has left their grocery cart unattended");
    door_newline(d);
    door_print(d, "         You swiftly run up to the cart, but you're spotted.  You're...");
    door_newline(d);
    busted_banner(g);
    door_set_color(d, 14);
    door_newline(d);
    door_newline(d);
    door_printf(d, "                    You lose %d points for bad judgement", loss);
  });
}

// Nothing could be taken although the victim had some: the thief's own
// pockets (or cart) already hold all they can.
void pockets_too_full(Game& g) {
  door_newline(g.door);
  door_set_color(g.door, 13);
  print_centred(g.door, "Your pockets are too full");
}

// Report lines: the names may be shortened, never the numbers.
std::string report(std::vector<ReportPart> parts) { return fit_report(parts); }

// Taking everything, with the score deciding.
void steal_all_food(Game& g) {
  DoorSession& d = g.door;
  const int16_t score = g.caller.score;
  if (score > 100) {
    if (!steal_event(all_food_chance(score), has_spy(g), game_draw(g))) return;
    int had = 0;
    const int moved = move_loot(g, [&had](PlayerRecord& victim, PlayerRecord& thief) {
      int n = 0;
      for (std::size_t t = 1; t <= 10; ++t) {
        had += std::max<int>(victim.food[t], 0);
        n += take_amount(victim.food[t], thief.food[t], victim.food[t]);
      }
      return n;
    });
    if (moved == 0 && had > 0) {
      pockets_too_full(g);
      return;
    }
    door_newline(d);
    door_set_color(d, 11);
    if (moved == 0) {
      // Somebody else emptied the cart since it was looked at.
      door_print(d, "               You notice that this player does not have any food");
      return;
    }
    door_print(d, "       You notice that this player has left their grocery cart unattended");
    door_newline(d);
    door_print(d, "               You swiftly run up to the cart and wheel it away!");
    report_to_opponent(
        g, report({{"  ** ", false}, {caller_alias(g), true}, {" has stolen all your food!", false}}));
    log_sysop(g, caller_alias(g) + " stole all of " + victim_alias(g) + "'s food\n");
    success_banner(g);
    return;
  }
  const int loss = all_food_failure_loss(score, game_draw(g));
  cart_caught(g, loss);
  report_to_opponent(
      g,
      report({{"  ** ", false}, {caller_alias(g), true}, {" tried to steal your food, but failed", false}}));
  log_sysop(g, caller_alias(g) + " tried to steal all of " + victim_alias(g) + "'s food, but failed\n");
  lose_points(g, loss);
}

// A letter for a food the victim does not have.
void steal_missing_food(Game& g, int type) {
  DoorSession& d = g.door;
  const std::string& name = food_name(g, type);
  door_set_color(d, 14);
  print_centred(d, "Oops, looks like this player does not have any " + name + "s");
  report_to_opponent(g, report({{"  ** ", false},
                                {caller_alias(g), true},
                                {" tried to steal a ", false},
                                {name, true},
                                {", but you don't have any", false}}));
  log_sysop(g, caller_alias(g) + " tried to steal " + victim_alias(g) + "'s food, but there wasn't any!\n");
  press_any_key(g);
  if (steal_event(10, has_spy(g), game_draw(g))) {
    const int loss = random(g, 10) + 1;
    caught_display(g, "The cops see you trying", loss, [&] {
      door_set_color(d, 10);
      door_print(d, "              However, this player catches you trying and you're...");
      busted_banner(g);
      door_newline(d);
      door_newline(d);
      door_printf(d, "                    You lose %d points for bad judgement", loss);
    });
    report_to_opponent(g, "  ** but you caught him trying!!! BUSTED!!!");
    log_sysop(g, caller_alias(g) + " was caught stealling " + victim_alias(g) + "'s food\n");
    lose_points(g, loss);
  }
  press_any_key(g);
  floor_test(g);
}

// Some of the n pieces of one food the victim holds.
void steal_some_food(Game& g, int type, int n) {
  DoorSession& d = g.door;
  const std::string& name = food_name(g, type);
  const int s = food_amount(n, game_draw(g), [&g] { return g.door.door_abort != 0; });
  check_abort(g);
  if (steal_event(food_chance(s, n, g.caller.score), has_spy(g), game_draw(g))) {
    const std::size_t t = static_cast<std::size_t>(type);
    int had = 0;
    const int moved = move_loot(g, [&](PlayerRecord& victim, PlayerRecord& thief) {
      had = victim.food[t];
      return take_amount(victim.food[t], thief.food[t], s);
    });
    if (moved == 0 && had > 0) {
      pockets_too_full(g);
      return;
    }
    if (moved == 0) {
      door_set_color(d, 14);
      print_centred(d, "Oops, looks like this player does not have any " + name + "s");
      return;
    }
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "       You notice that this player has left their grocery cart unattended");
    door_newline(d);
    door_print(d, "               You swiftly run up to the cart and take the food!");
    report_to_opponent(g, report({{"  ** ", false},
                                  {caller_alias(g), true},
                                  {" has stolen " + std::to_string(moved) + " ", false},
                                  {name, true},
                                  {"s", false}}));
    log_sysop(g, caller_alias(g) + " stole " + std::to_string(moved) + " " + name + "s from " +
                     victim_alias(g) + "\n");
    door_newline(d);
    success_banner(g);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 14);
    print_centred(d, "You grab " + std::to_string(moved) + " " + name + "s");
    return;
  }
  const int loss = food_failure_loss(g.caller.score, game_draw(g));
  cart_caught(g, loss);
  report_to_opponent(
      g,
      report({{"  ** ", false}, {caller_alias(g), true}, {" tried to steal your food, but failed", false}}));
  log_sysop(g, caller_alias(g) + " tried to steal all of " + victim_alias(g) + "'s food, but failed\n");
  lose_points(g, loss);
}

// One line of the spy's report.
struct SpyLine {
  std::string alias;
  int money;
  int food;
};

void spy_header(DoorSession& d) {
  door_set_color(d, 12);
  door_print(d, "  Name                            Money        Food");
  door_newline(d);
}

}  // namespace

void steal(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 12);
  door_print(d, "                           STEAL FROM ANOTHER PLAYER");
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                           ═════════════════════════"_cp437);
  door_newline(d);
  door_newline(d);
  door_newline(d);

  if (!has_spy(g) && g.config.spy_cost >= 1) spy_offer(g);
  if (has_spy(g)) {
    door_set_color(d, 10);
    door_newline(d);
    door_newline(d);
    door_newline(d);
    door_print(d, "                          Do you wish to use your spy?");
    if (wait_key_of(g, "YN") == 'Y') spy_report(g);
    door_newline(d);
    door_newline(d);
    door_newline(d);
  }

  door_set_color(d, 10);
  door_print(d, "             Please enter the name, or partial name, of the person");
  door_newline(d);
  door_print(d, "                             you wish to steal from");
  door_newline(d);
  door_newline(d);
  const std::string name = arrow_prompt_line(g);
  if (name.empty()) {
    for (int i = 0; i < 4; ++i) door_newline(d);
    if (!has_spy(g)) {
      door_set_color(d, 11);
      door_print(d, "             You can get a complete list of all the player's names");
      door_newline(d);
      door_print(d, "              by using the ");
      door_set_color(d, 15);
      door_print(d, "[");
      door_set_color(d, 14);
      door_print(d, "V");
      door_set_color(d, 15);
      door_print(d, "]");
      door_set_color(d, 10);
      door_print(d, "iew Player Scores ");
      door_set_color(d, 11);
      door_print(d, "option on the main menu");
      door_newline(d);
    }
    press_any_key(g);
    return;
  }
  if (find_opponent(g, name) == 0) return;

  clear_rows(g.door, 5, 23);
  const std::string victim = victim_alias(g);
  door_goto(d, 7, 40 - static_cast<int>(victim.size() / 2));
  door_set_color(d, 15);
  door_print(d, victim);
  door_goto(d, 10, 1);
  door_set_color(d, 11);
  door_print(d, "                 Do you wish to steal ");
  menu_key(d, 'F', "ood or ");
  menu_key(d, 'M', "oney, or ");
  menu_key(d, 'Q', "uit?");
  switch (wait_key_of(g, "FMQ")) {
    case 'F':
      steal_food(g);
      return;
    case 'M':
      steal_money(g);
      return;
    default:
      return;
  }
}

void steal_food(Game& g) {
  DoorSession& d = g.door;
  door_clear_line(d, 10);
  door_goto(d, 10, 1);
  bool any = false;
  for (int t = 1; t <= 10; ++t) any = any || g.opponent.food[static_cast<std::size_t>(t)] > 0;
  if (!any) {
    door_set_color(d, 10);
    door_newline(d);
    door_newline(d);
    door_newline(d);
    door_print(d, "               You notice that this player does not have any food");
    press_any_key(g);
    return;
  }
  door_newline(d);
  for (int t = 1; t <= 10; ++t) {
    if (g.opponent.food[static_cast<std::size_t>(t)] <= 0) continue;
    door_set_color(d, 12);
    door_printf(d, "                     %c. ", static_cast<char>('A' + t - 1));
    door_set_color(d, 14);
    door_printf(d, "%-15.15s", food_name(g, t).c_str());
    door_newline(d);
  }
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "     Enter the letter of the food you wish to steal, or X to take it all");
  const int key = wait_key_of(g, "ABCDEFGHIJX");
  clear_rows(g.door, 10, 22);
  door_goto(d, 10, 1);

  if (key == 'X') {
    steal_all_food(g);
  } else {
    const int type = key - 'A' + 1;
    const int n = g.opponent.food[static_cast<std::size_t>(type)];
    if (n <= 0) {
      steal_missing_food(g, type);
      return;
    }
    steal_some_food(g, type, n);
  }
  // The common end: the victim, then the thief (already on disk after a
  // success or a penalty; a failed "take it all" above 100 changed nothing).
  save_opponent_record(g);
  save_caller_record(g);
  press_any_key(g);
  floor_test(g);
}

void steal_money(Game& g) {
  DoorSession& d = g.door;
  door_clear_line(d, 10);
  door_goto(d, 10, 1);
  const int16_t has = g.opponent.money;
  if (has <= 0) {
    door_set_color(d, 10);
    door_print(d, "               You see that this player does not have any money!");
    press_any_key(g);
    return;
  }
  door_set_color(d, 11);
  door_print(d, "                         You see that this player has ");
  door_set_color(d, 15);
  door_printf(d, "$%d", has);
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_print(d, "                         How much do you want to steal? ");
  std::string line;
  for (;;) {
    door_input_line(d);
    check_abort(g);
    line = std::string(door_input_text(d));
    if (line.empty()) continue;
    if (amount_text_valid(line, has)) break;
    clear_rows(g.door, 10, 17);
    door_goto(d, 10, 1);
    door_set_color(d, 12);
    door_print(d, "                             Bad input...Try again");
    door_newline(d);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 15);
    door_print(d, "                         How much do you want to steal? ");
  }
  const int a = std::stoi(line);  // at most five digits: no overflow
  if (a == 0) {
    door_newline(d);
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "           Thats not very daring of you to try and steal ZERO dollars");
    door_newline(d);
    door_print(d, "                 Your not going to get any extra cash that way!");
    door_newline(d);
    press_any_key(g);
    return;
  }
  if (a > has) {
    door_newline(d);
    door_newline(d);
    door_set_color(d, 13);
    door_print(d, "               Oops, that player does not have that much money");
    door_newline(d);
    press_any_key(g);
    return;
  }

  if (steal_event(money_chance(a, has, g.caller.score), has_spy(g), game_draw(g))) {
    int had = 0;
    const int moved = move_loot(g, [a, &had](PlayerRecord& victim, PlayerRecord& thief) {
      had = victim.money;
      return take_amount(victim.money, thief.money, a);
    });
    if (moved == 0 && had > 0) {
      pockets_too_full(g);
      press_any_key(g);
      return;
    }
    if (moved == 0) {
      door_newline(d);
      door_newline(d);
      door_set_color(d, 13);
      door_print(d, "               Oops, that player does not have that much money");
      door_newline(d);
      press_any_key(g);
      return;
    }
    door_set_color(d, 11);
    door_newline(d);
    door_print(d, "             As you sneak up behind your victom, you notice a small");
    door_newline(d);
    door_print(d, "           wallet sticking out of his pocket.  You grab it and run...");
    report_to_opponent(g, report({{"  ** ", false},
                                  {caller_alias(g), true},
                                  {" has stolen $" + std::to_string(moved) + " from you", false}}));
    log_sysop(g, caller_alias(g) + " stole $" + std::to_string(moved) + " from " + victim_alias(g) + "\n");
    success_banner(g);
    press_any_key(g);
    return;
  }
  const int loss = money_failure_loss(a);
  caught_display(g, "The cops grab you", loss, [&] {
    door_set_color(d, 11);
    door_newline(d);
    door_print(d, "             As you sneak up behind your victom, you notice a small");
    door_newline(d);
    door_print(d, "        wallet sticking out of his pocket.  Wait, he sees you! You're...");
    busted_banner(g);
    door_newline(d);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 14);
    door_printf(d, "                   You lose %d points for your bad judgement", loss);
  });
  report_to_opponent(
      g,
      report({{"  ** ", false}, {caller_alias(g), true}, {" tried to steal your money, but failed", false}}));
  log_sysop(g, caller_alias(g) + " tried to steal " + victim_alias(g) + "'s money, but failed\n");
  lose_points(g, loss);
  press_any_key(g);
  floor_test(g);
}

void spy_report(Game& g) {
  DoorSession& d = g.door;
  door_clear_local(d);
  std::vector<SpyLine> lines;
  {
    LockHold hold = share_lock(g, player_file, share_read);
    const PlayerScan scan = scan_players(
        g,
        [&](std::string_view rec, uint64_t) {
          const PlayerRecord r = decode_player(rec);
          int food = 0;
          for (std::size_t t = 1; t <= 10; ++t) food += r.food[t];
          lines.push_back({player_text(g, text_of(r.alias)), r.money, food});
          return false;
        },
        [&] { lines.clear(); });
    if (scan.outcome != ReadOutcome::whole) {
      door_print(d, "Error opening player.dat");  // a failed read is in SYSOP.LOG too
      return;
    }
  }  // nothing stays locked while the caller reads the pages
  door_set_color(d, 12);
  door_clear_local(d);
  door_newline(d);
  spy_header(d);
  int shown = 0;
  for (const SpyLine& line : lines) {
    if (d.door_abort) break;
    door_set_color(d, 15);
    door_printf(d, "%-30s      ", line.alias.c_str());
    door_set_color(d, 10);
    door_printf(d, "$%-5d      ", line.money);
    door_set_color(d, 14);
    door_printf(d, "%-4d", line.food);
    door_newline(d);
    if (++shown % 20 == 0) {
      door_set_color(d, 12);
      door_print(d, "                                   -- more --");
      door_get_key(d);
      check_abort(g);
      door_clear_local(d);
      door_newline(d);
      door_clear_local(d);
      spy_header(d);
    }
  }
  check_abort(g);
  press_any_key(g);
  door_clear_local(d);
  door_newline(d);
  door_newline(d);
}
