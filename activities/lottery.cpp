// lottery.cpp - the lottery screens: the LOTTO banner and its prize table,
// single tickets with the draw shown digit by digit, blocks of tickets with
// a summary, the tax man, and the jackpot announcement.
//
// Classic behaviour kept on purpose:
// - the daily count starts again on the first visit of a new calendar day
//   (the day is kept as month × 1000 + day of month);
// - only single tickets name the last winner and can announce a jackpot; a
//   block's jackpot goes by without either;
// - the block's answer is read like atoi, with the limits compared as
//   unsigned 16-bit numbers, so "-5" exceeds the daily limit.
// Where this differs from the classic door:
// - A ticket is one transaction under the exclusive lock: the caller's record
//   as it is on disk now pays, PUDBRAWL.DAT is read, takes the dollar, pays
//   the prize and is written, and PLAYER.DAT is written, before anything is
//   shown. No node overwrites another's ticket money, the dollar of a losing
//   single ticket reaches the stored jackpot at once (it used to live in
//   memory until some other write), and the tax man's take goes from the
//   money into the jackpot in the same transaction as the block it taxes.
// - The number is picked before the ticket is paid, so a hang-up at any
//   prompt leaves either no ticket or a whole one.
// - Amounts never wrap: see lottery_rules.cpp.
// - A block whose summary would be followed at once by the main menu (the
//   tax man enabled and stayed away, no money or tickets left) waits for a
//   key first, so the summary can be read.
#include "activities/lottery.h"

#include <cstdio>
#include <string>

#include "activities/activities.h"
#include "activities/broadcast_file.h"
#include "game/call_flow.h"
#include "game/data/config.h"
#include "game/data/dates.h"
#include "game/door_state.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/shared_files.h"

namespace {

constexpr const char* state_file = "PUDBRAWL.DAT";

int16_t daily_limit(const Game& g) { return config_number(g.config.lottery_tickets_per_day); }

// The word LOTTO in bright green blocks on a dark green shade.
void lotto_banner(Game& g) {
  static constexpr const char* art[] = {
      "#....  #####  #####  #####  #####", "#....  #...#  ..#..  ..#..  #...#",
      "#....  #...#  ..#..  ..#..  #...#", "#....  #...#  ..#..  ..#..  #...#",
      "#####  #####  ..#..  ..#..  #####",
  };
  const std::string block = "█"_cp437.str();
  const std::string shade = "░"_cp437.str();
  for (const char* line : art) {
    std::string text = "                       ";
    char last = ' ';
    for (const char* p = line; *p; ++p) {
      if (*p != last && *p != ' ') text += *p == '#' ? "\x1b[1;32m" : "\x1b[0;32m";
      if (*p != ' ') last = *p;
      text += *p == '#' ? block : *p == '.' ? shade : std::string(" ");
    }
    text += "\x1b[0m";
    door_print_ansi(g.door, text);
    door_newline(g.door);
  }
}

// (8,26) "The current jackpot is $n" with the jackpot as stored now.
void show_jackpot(Game& g) {
  read_door_state(g);
  door_goto(g.door, 8, 26);
  door_set_color(g.door, 10);
  door_printf(g.door, "The current jackpot is $%d", g.state.jackpot);
}

// Four digit keys at the cursor, each echoed; other keys are ignored.
LottoDigits pick_number(Game& g) {
  LottoDigits picked{};
  for (int& digit : picked) {
    int key = 0;
    for (;;) {
      key = door_get_key(g.door);
      check_abort(g);
      if (key >= '0' && key <= '9') break;
    }
    door_printf(g.door, "%c", static_cast<char>(key));
    digit = key - '0';
  }
  return picked;
}

void enough_tickets_text(DoorSession& d) {
  door_set_color(d, 3);
  door_print(d, "             I'm sorry, but you have bought enough tickets for now");
  door_newline(d);
  door_print(d, "                         Perhaps you can try back later");
}

// robbed: the caller had the money when the sale began, and another node
// took it first.
enum class Sale { sold, no_money, robbed, over_limit, no_state };

void no_money_text(DoorSession& d) {
  door_set_color(d, 2);
  door_print(d, "              I'm sorry, but you do not have enough money to play");
  door_newline(d);
  door_print(d, "                          Tickets cost One Dollar each");
}

// The line before the refusal when another node took the money first.
void thief_text(DoorSession& d, Sale sale) {
  if (sale != Sale::robbed) return;
  door_set_color(d, 12);
  door_print(d, "                 A thief got there first!  Your money was taken.");
  door_newline(d);
}

// PUDBRAWL.DAT is missing or cannot be read: nothing was sold.
void lottery_unreachable(Game& g) {
  door_newline(g.door);
  door_set_color(g.door, 12);
  door_print(g.door, "          The lottery cannot be reached right now; please try again later.");
  press_any_key(g);
}

// The daily-log line of a single ticket's prize.
std::string prize_news(const std::string& alias, const TicketResult& t) {
  char text[120];
  if (t.matches == 4)
    std::snprintf(text, sizeof text, "***** %s won $%d (THE JACKPOT) in the Pudbrawl Lottery *****",
                  alias.c_str(), t.prize);
  else
    std::snprintf(text, sizeof text, "%s won $%d in the Pudbrawl Lottery", alias.c_str(), t.prize);
  return text;
}

// One single ticket on `picked`: paid, drawn, won and stored in one
// transaction under the exclusive lock.
Sale sell_ticket(Game& g, const LottoDigits& picked, LottoDigits& drawn, TicketResult& result) {
  Transaction tx(g, state_file);
  const int had = g.caller.money;
  refresh_caller_record(g);
  if (g.caller.money < 1) return had >= 1 ? Sale::robbed : Sale::no_money;
  Sale sale = Sale::no_state;
  update_door_state(g, [&](DoorState& s) {
    sale = Sale::sold;
    drawn = draw_digits([&g](int n) { return random(g, n); });
    g.caller.lottery_tickets = wrap16(g.caller.lottery_tickets + 1);
    result = play_ticket(g.caller.money, s.jackpot, picked, drawn);
    if (result.matches == 0) return;
    set_text(s.last_lotto_winner, text_of(g.caller.real_name));
    s.lotto_winners = wrap16(s.lotto_winners + 1);
    s.last_lotto_prize = static_cast<int16_t>(result.prize);
    if (result.matches == 4) lottery_jackpot_broadcast(g, result.prize);
    log_event(g, prize_news(text_of(g.caller.alias), result));
  });
  if (sale == Sale::sold) save_caller_record(g);
  return sale;
}

// What a block bought: the tickets' summary and the tax man's visit.
struct BlockSale {
  Sale sale = Sale::no_state;
  BlockResult block;
  bool tax_man = false;
  int tax = 0;
};

// A block of n tickets on `picked`, and the tax man when he comes, in one
// transaction under the exclusive lock.
BlockSale sell_block(Game& g, int n, const LottoDigits& picked) {
  BlockSale out;
  Transaction tx(g, state_file);
  const int had = g.caller.money;
  refresh_caller_record(g);
  if (g.caller.money < n) {
    out.sale = had >= n ? Sale::robbed : Sale::no_money;
    return out;
  }
  if (g.caller.lottery_tickets + n > daily_limit(g)) {
    out.sale = Sale::over_limit;
    return out;
  }
  DrawFn draw = [&g](int k) { return random(g, k); };
  update_door_state(g, [&](DoorState& s) {
    out.sale = Sale::sold;
    g.caller.lottery_tickets = wrap16(g.caller.lottery_tickets + n);
    out.block = play_block(g.caller.money, s.jackpot, n, picked, draw);
    const int won = out.block.winnings;
    char text[120];
    std::snprintf(text, sizeof text, "%s won $%d in the Pudbrawl Lottery (block ticket sale)",
                  text_of(g.caller.alias).c_str(), won);
    log_event(g, text);
    if (won > 100 && g.config.tax_man_enabled && tax_man_comes(won, random(g, 100))) {
      out.tax_man = true;
      out.tax = pay_tax(g.caller.money, s.jackpot, tax_for(won, random(g, 28)));
    }
  });
  if (out.sale == Sale::sold) save_caller_record(g);
  return out;
}

// The tax man's visit, already paid.
void lottery_tax_man(Game& g, int winnings, int tax) {
  DoorSession& d = g.door;
  press_any_key(g);
  clear_rows(g.door, 8, 23);
  door_goto(d, 9, 25);
  door_set_color(d, 11);
  door_print(d, "Greetings, I'm the tax man...");
  door_goto(d, 10, 10);
  door_print(d, "I just want to make sure you don't forget to pay your taxes!");
  door_goto(d, 11, 28);
  door_printf(d, "Looks like you won $%d...", winnings);
  door_goto(d, 12, 28);
  door_printf(d, "So your tax will be $%d...", tax);
  door_goto(d, 14, 28);
  door_set_color(d, 10);
  door_printf(d, "You now have $%d left", g.caller.money);
  press_any_key(g);
}

// Single tickets until the caller stops, runs out of money or reaches the
// daily limit.
void single_tickets(Game& g) {
  DoorSession& d = g.door;
  for (;;) {
    clear_rows(g.door, 9, 23);
    show_jackpot(g);
    door_goto(d, 10, 21);
    door_set_color(d, 11);
    door_print(d, "Please enter a 4 digit number: ");
    door_set_color(d, 15);
    const LottoDigits picked = pick_number(g);

    LottoDigits drawn{};
    TicketResult t;
    const Sale sale = sell_ticket(g, picked, drawn, t);
    switch (sale) {
      case Sale::sold:
        break;
      case Sale::no_state:
        lottery_unreachable(g);
        return;
      default:
        door_newline(d);
        door_newline(d);
        thief_text(d, sale);
        no_money_text(d);
        press_any_key(g);
        return;
    }

    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "               The Randomly generated numbers are: ");
    door_set_color(d, 14);
    for (int digit : drawn) {
      door_printf(d, "%d", digit);
      door_sleep(d, 1000);
      check_abort(g);
    }
    door_newline(d);
    door_newline(d);
    if (t.matches == 0) {
      door_set_color(d, 11);
      door_print(d, "                    I'm sorry, you did not match any numbers");
      door_newline(d);
      door_print(d, "                             Better luck next time");
      door_newline(d);
      door_newline(d);
      door_set_color(d, 2);
      door_printf(d, "                               You have $%d left", g.caller.money);
    } else {
      door_set_color(d, 14);
      door_printf(d, "                           You matched %d numbers!!!", t.matches);
      door_newline(d);
      door_print(d, "                               ");
      if (t.matches == 4 && t.prize < t.jackpot_won)
        door_printf(d, "You have won $%d of THE JACKPOT!!!!", t.prize);  // what the pockets could hold
      else if (t.matches == 4)
        door_print(d, "You have won THE JACKPOT!!!!");
      else
        door_printf(d, "You have won $%d", t.prize);
      door_newline(d);
      door_set_color(d, 10);
      door_print(d, "                               ");
      door_printf(d, "You now have $%d", g.caller.money);
    }

    if (g.caller.money < 1) {
      press_any_key(g);
      return;
    }
    door_goto(d, 23, 1);
    door_set_color(d, 3);
    door_print(d, "                       Do you wish to buy another ticket?");
    if (wait_key_of(g, "YN") == 'N') return;
    if (g.caller.lottery_tickets < daily_limit(g)) continue;

    door_clear_screen(d);
    for (int i = 0; i < 6; ++i) door_newline(d);
    enough_tickets_text(d);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 13);
    door_print(d, "                             Hey...I have an idea!");
    door_newline(d);
    door_print(d, "                      Why not throw some food at someone?");
    press_any_key(g);
    return;
  }
}

}  // namespace

void lottery_jackpot_broadcast(Game& g, int jackpot_won) {
  BroadcastLines lines;
  lines[0] = text_of(g.caller.alias);
  lines[1] = "won";
  lines[2] = "The Pudbrawl Lottery";
  lines[3] = "J A C K P O T";
  lines[4] = "Valued at $" + std::to_string(jackpot_won);
  write_broadcast(g, lines, /*keep_old=*/true);
}

void lottery_visit(Game& g) {
  DoorSession& d = g.door;
  read_door_state(g);
  door_clear_screen(d);
  door_newline(d);
  lotto_banner(g);
  door_goto(d, 9, 1);
  door_set_color(d, 15);
  door_printf(d, "                You may win up to $%d in the Pudbrawl Lottery", g.state.jackpot);
  door_newline(d);
  door_set_color(d, 11);
  for (const char* line : {"                         You will pick a 4 digit number",
                           "                            Match 1 digit and win $1",
                           "                            Match 2 digits and win $15",
                           "                            Match 3 digits and win $50"}) {
    door_print(d, line);
    door_newline(d);
  }
  door_set_color(d, 14);
  door_printf(d, "                     Match all 4 digits and win $%d in cash!!!", g.state.jackpot);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "        The numbers must be in the exact same position to match and win");
  door_newline(d);
  door_newline(d);

  if (g.caller.money <= 0) {
    no_money_text(d);
    press_any_key(g);
    return;
  }
  const GameDate today = local_date(game_now(g));
  const int16_t code = g.caller.lottery_day;
  if (code % 1000 != today.day || code / 1000 != today.month) {
    g.caller.lottery_tickets = 0;
    g.caller.lottery_day = lottery_day_code(today.month, today.day);
  }
  if (g.caller.lottery_tickets >= daily_limit(g)) {
    enough_tickets_text(d);
    press_any_key(g);
    return;
  }
  door_set_color(d, 10);
  door_print(d, "                              Tickets cost $1 each");
  door_newline(d);
  door_print(d, "      You can buy a block of tickets, or you can buy tickets one at a time");
  door_newline(d);
  door_print(d, "                ");
  menu_key(d, 'B', "lock of tickets,  ");
  menu_key(d, 'O', "ne at a time or ");
  menu_key(d, 'Q', "uit?");
  switch (wait_key_of(g, "BOQ")) {
    case 'B':
      lottery_block(g);
      return;
    case 'O':
      single_tickets(g);
      return;
    default:
      return;
  }
}

void lottery_block(Game& g) {
  DoorSession& d = g.door;
  for (;;) {
    clear_rows(g.door, 8, 23);
    show_jackpot(g);
    door_goto(d, 10, 1);
    const int16_t limit = daily_limit(g);
    const int most = block_most(g.caller.money, g.caller.lottery_tickets, limit);
    door_set_color(d, 15);
    door_printf(d, "                       You can afford up to %d tickets", most);
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "                        How many do you want to buy?  ");
    door_set_color(d, 14);
    do {
      door_input_line(d);
      check_abort(g);
    } while (door_input_text(d).empty());
    int n = 0;
    const BlockAnswer answer =
        check_block_answer(door_input_text(d), g.caller.lottery_tickets, limit, most, n);
    if (answer == BlockAnswer::none) return;
    if (answer != BlockAnswer::buy) {
      door_newline(d);
      if (answer == BlockAnswer::too_long) {
        door_set_color(d, 13);
        door_print(d, "                  I'm not really sure you mean that...try again");
      } else if (answer == BlockAnswer::over_daily_limit) {
        door_set_color(d, 13);
        door_print(d, "                Buying that many would exceed your daily limit...");
      } else {
        door_set_color(d, 12);
        door_print(d, "                   Hey, wait a minute, you can't afford that!");
      }
      press_any_key(g);
      continue;
    }

    clear_rows(g.door, 9, 23);
    show_jackpot(g);
    door_goto(d, 10, 21);
    door_set_color(d, 11);
    door_print(d, "Please enter a 4 digit number: ");
    door_set_color(d, 15);
    const LottoDigits picked = pick_number(g);
    door_goto(d, 13, 18);
    door_set_color(d, 10);
    door_print(d, "Please stand by while I check your tickets...");

    const BlockSale bought = sell_block(g, n, picked);
    if (bought.sale == Sale::no_state) {
      lottery_unreachable(g);
      return;
    }
    if (bought.sale != Sale::sold) {
      // The money went elsewhere (a thief on another node) since the question.
      door_newline(d);
      thief_text(d, bought.sale);
      door_set_color(d, 12);
      if (bought.sale == Sale::over_limit)
        door_print(d, "                Buying that many would exceed your daily limit...");
      else
        door_print(d, "                   Hey, wait a minute, you can't afford that!");
      press_any_key(g);
      continue;
    }
    const BlockResult& b = bought.block;
    door_goto(d, 15, 17);
    door_set_color(d, 10);
    door_printf(d, "You spent $%d, and won $%d.  You now have $%d.", b.spent, b.winnings,
                g.caller.money + bought.tax);
    door_goto(d, 16, 27);
    door_printf(d, "You hit 1 number %d times", b.hits[1]);
    door_goto(d, 17, 27);
    door_printf(d, "You hit 2 number %d times", b.hits[2]);
    door_goto(d, 18, 27);
    door_printf(d, "You hit 3 number %d times", b.hits[3]);
    door_goto(d, 19, 27);
    door_printf(d, "You hit the JACKPOT %d times", b.hits[4]);

    const bool done = g.caller.money < 1 || g.caller.lottery_tickets == limit;
    if (b.winnings > 100 && g.config.tax_man_enabled) {
      if (bought.tax_man) lottery_tax_man(g, b.winnings, bought.tax);
      if (done) {
        if (!bought.tax_man) press_any_key(g);
        return;
      }
    }
    if (done) {
      press_any_key(g);
      return;
    }
    door_goto(d, 21, 18);
    door_set_color(d, 11);
    door_print(d, "Do you want to buy another block of tickets? ");
    if (wait_key_of(g, "YN") == 'N') return;
  }
}
