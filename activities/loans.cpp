// loans.cpp - Guido's loan service at the ATM (the offer with its random
// rate and term, the pay-back) and Guido himself at login when a loan is
// due: a warning on the due day, the penalty after it, and his bargain.
//
// Classic behaviour kept on purpose:
// - the service is always open for the first two showings of its terms in a
//   call, then turns callers away more often with each showing;
// - the classic spellings ("You own $%d, and its past
//   due!", "you loan has been paid off") stay on screen;
// - an overdue loan is never written off by time: every login after the due
//   day costs all food, all money and 100 points a day overdue;
// - turning the bargain down doubles the penalty and adds $100 to the debt;
//   taking it clears the debt but leaves the due date, which nothing reads
//   while nothing is owed.
//
// Where this differs from the classic door, and why:
// - due dates on screen show the year in two digits (12/20/26), as every
//   date the game shows; BANK.DAT and SYSOP.LOG keep years since 1900;
// - the due date and the days overdue are counted in calendar days, so a
//   daylight-saving change cannot make a one-day loan due the same day or
//   shorten the count;
// - every change reaches BANK.DAT and PLAYER.DAT together under one
//   exclusive lock (bank_transaction), and pockets are emptied as they are
//   on disk at that moment, so they end at exactly zero;
// - 16-bit numbers never wrap: a loan the caller's pockets cannot hold is
//   refused, the debt after a refused bargain and Guido's gift are capped
//   at 32767, the penalty at 32767 points and the score at -32768.
#include "activities/loans.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "activities/activities.h"
#include "activities/bank.h"
#include "game/call_flow.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"

namespace {

void at(DoorSession& d, int row, int column, std::string_view text) {
  door_goto(d, row, column);
  door_print(d, text);
}

int upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

int wait_key(Game& g) {
  int key = door_get_key(g.door);
  check_abort(g);
  return upper_key(key);
}

// Y or N, other keys ignored.
bool yes(Game& g) {
  for (;;) {
    int key = wait_key(g);
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

std::string alias_of(const Game& g) { return text_of(g.caller.alias); }

// A SYSOP.LOG line for the caller, formatted.
__attribute__((format(printf, 2, 3))) void log_line(Game& g, const char* format, ...) {
  char buf[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  log_sysop(g, buf);
}

int16_t capped(int value) { return static_cast<int16_t>(std::min(value, 32767)); }

GameDate today(Game& g) { return local_date(game_now(g)); }

// The menu of amounts: letter in 12, "..." in 3, the amount in 10.
void amount_menu(DoorSession& d) {
  for (int i = 0; i < 10; ++i) {
    door_goto(d, 15 + i % 5, i < 5 ? 20 : 40);
    door_set_color(d, 12);
    door_put_char(d, static_cast<char>('A' + i));
    door_set_color(d, 3);
    door_print(d, "...");
    door_set_color(d, 10);
    door_printf(d, "$%d", 50 * (i + 1));
  }
}

}  // namespace

void loan_due_date(Game& g, int days) {
  GameDate due = date_after(today(g), days);
  BankAccount& w = g.bank.working;
  w.loan_due_day = static_cast<int16_t>(due.day);
  w.loan_due_month = static_cast<int16_t>(due.month);
  w.loan_due_year = static_cast<int16_t>(due.year_since_1900);
}

void loan_offer(Game& g) {
  DoorSession& d = g.door;
  BankAccount& w = g.bank.working;
  clear_rows(d, 6, 20);
  door_set_color(d, 10);
  at(d, 10, 24, "Welcome to Guido's loan service");
  const int r = random(g, 10) + 1;
  if (loan_service_refuses(r, g.bank.loan_offers_shown)) {
    door_set_color(d, 11);
    at(d, 11, 25, "You better get outta here now!");
    at(d, 12, 24, "We're closed...try back tomorrow");
    press_any_key(g);
    return;
  }
  at(d, 11, 19, "You can borrow any amount from $50 to $500");
  door_set_color(d, 11);
  at(d, 13, 14, "Please press the letter of the loan amount you want:");
  amount_menu(d);
  int amount = 0;
  while (amount == 0) {
    int key = wait_key(g);
    if (key == 'Q' || key == 'X') return;
    amount = loan_amount(key);
  }

  clear_rows(d, 6, 20);
  const int rate = random(g, 15) + 12;
  const int term = random(g, 10) + 1;
  door_goto(d, 8, 16);
  door_set_color(d, 11);
  door_printf(d, "I will loan you $%d at %d%% interest for %d %s", amount, rate, term,
              term == 1 ? "day" : "days");
  door_goto(d, 9, 19);
  door_set_color(d, 15);
  loan_due_date(g, term);
  const int interest = loan_interest(amount, rate);
  const int owed = amount + interest;
  door_printf(d, "Therefore, you will owe me $%d on %s", owed,
              show_date(w.loan_due_month, w.loan_due_day, w.loan_due_year, DateLayout::plain).c_str());
  at(d, 11, 17, "So, do you want to borrow the money, or what?");
  g.bank.loan_offers_shown = static_cast<int16_t>(g.bank.loan_offers_shown + 1);
  if (!yes(g)) return;

  door_goto(d, 13, 11);
  if (g.caller.money > 32767 - amount) {
    door_set_color(d, 12);
    door_print(d, "Your pockets cannot hold that much money!");
    press_any_key(g);
    clear_rows(d, 6, 20);
    return;
  }
  door_set_color(d, 11);
  door_print(d, "Good, but if you don't pay it back, I'll break your legs!");
  const GameDate due{w.loan_due_day, w.loan_due_month, w.loan_due_year};
  bool lent = bank_transaction(g, [&] {
    w.loan_owed = static_cast<int16_t>(owed);
    w.loan_interest = static_cast<int16_t>(interest);
    w.loan_due_day = static_cast<int16_t>(due.day);
    w.loan_due_month = static_cast<int16_t>(due.month);
    w.loan_due_year = static_cast<int16_t>(due.year_since_1900);
    g.caller.money = static_cast<int16_t>(g.caller.money + amount);
  });
  if (lent) {
    log_line(g, "%s took out a loan for $%d due %d/%d/%d\n", alias_of(g).c_str(), owed, due.month, due.day,
             due.year_since_1900);
  }
  press_any_key(g);
  clear_rows(d, 6, 20);
}

void loan_pay_back(Game& g) {
  DoorSession& d = g.door;
  BankAccount& w = g.bank.working;
  clear_rows(d, 6, 20);
  if (static_cast<int>(w.cash) + g.caller.money < w.loan_owed) {
    door_set_color(d, 12);
    at(d, 8, 16, "Wait a minute buddy, you don't have enough money");
    at(d, 9, 29, "GET OUT OF HERE NOW!!!");
    press_any_key(g);
    door_clear_line(d, 8);
    door_clear_line(d, 9);
    return;
  }
  door_set_color(d, 11);
  at(d, 8, 19, "Please wait while I get your paperwork...");
  bool paid = bank_transaction(g, [&] {
    // The pockets first, the rest from the account.
    Payment p = pocket_first(g.caller.money, w.loan_owed);
    g.caller.money = static_cast<int16_t>(g.caller.money - p.from_pocket);
    w.cash = static_cast<int16_t>(w.cash - p.from_account);
    w.loan_owed = 0;
    w.loan_interest = 0;
    w.loan_due_day = 0;
    w.loan_due_month = 0;
    w.loan_due_year = 0;
  });
  if (!paid) return;
  log_line(g, "%s paid off their loan\n", alias_of(g).c_str());
  door_set_color(d, 11);
  at(d, 10, 10, "Ah yes, here we are...you loan has been paid off, thank you");
  press_any_key(g);
  // A win held back by the loan happens now.
  if (g.caller.score > config_number(g.config.win_score)) win_game(g);
  door_clear_line(d, 8);
  door_clear_line(d, 10);
}

bool loan_sister_bargain(Game& g, int& penalty) {
  DoorSession& d = g.door;
  BankAccount& w = g.bank.working;
  if (random(g, 101) > 10) return false;
  at(d, 10, 20, "But, if you agree to take out my sister,");
  at(d, 11, 26, "I'll forget the whole thing!");
  door_set_color(d, 10);
  at(d, 13, 12, "Do you agree to take out my sister...and treat her right?");
  if (!yes(g)) {
    penalty = doubled_penalty(penalty);
    bank_transaction(g, [&] { w.loan_owed = capped(w.loan_owed + 100); });
    door_clear_line(d, 10);
    door_clear_line(d, 11);
    door_clear_line(d, 13);
    return false;
  }
  door_clear_line(d, 13);
  door_set_color(d, 11);
  at(d, 13, 22, "Good, now remember, treat her right!");
  if (bank_transaction(g, [&] { w.loan_owed = 0; }))
    log_line(g, "Guido canceled %s's loan for a date with his sister\n", alias_of(g).c_str());
  if (random(g, 101) >= 6) return true;
  door_set_color(d, 10);
  at(d, 15, 8, "Oh, I almost forgot, here's some spending money for your date...");
  const int gift = random(g, 100) + 1;
  door_goto(d, 17, 16);
  door_set_color(d, 15);
  door_printf(d, "Guido reaches into his pocket and hands you $%d", gift);
  if (bank_transaction(g, [&] { g.caller.money = capped(g.caller.money + gift); }))
    log_line(g, "Guido gave %s $%d for the date\n", alias_of(g).c_str(), gift);
  return true;
}

void loan_collect(Game& g) {
  DoorSession& d = g.door;
  if (!bank_find_account(g, text_of(g.caller.real_name)) || g.bank.found.loan_owed <= 0) return;
  bank_load_account(g);
  BankAccount& w = g.bank.working;
  const long overdue =
      day_number(today(g)) - day_number(GameDate{w.loan_due_day, w.loan_due_month, w.loan_due_year});
  if (overdue < 0) return;

  door_clear_screen(d);
  door_set_color(d, 11);
  at(d, 4, 10, "As you approach the bank, you see Guido step into the street.");
  at(d, 5, 28, "He looks at you and says,");
  if (overdue == 0) {
    door_set_color(d, 15);
    at(d, 7, 20, "OK, buddy, times up...your loan is due...");
    at(d, 8, 18, "Go to the bank and pay it off today, or else!");
    door_goto(d, 10, 24);
    door_set_color(d, 10);
    door_printf(d, "You owe $%d, and it is due today!", w.loan_owed);
    press_any_key(g);
    return;
  }

  int penalty = overdue_penalty(overdue);
  door_set_color(d, 12);
  at(d, 7, 27, "Hold it right there buddy!");
  door_set_color(d, 15);
  door_goto(d, 8, 25);
  door_printf(d, "Your loan was due %ld %s ago!", overdue, overdue > 1 ? "days" : "day");
  door_set_color(d, 11);
  if (!loan_sister_bargain(g, penalty)) {
    at(d, 10, 10, "I'm going to have to take all your food and money as interest");
    at(d, 11, 11, "But you better get to the bank and pay this loan off TODAY!");
    door_set_color(d, 10);
    door_goto(d, 13, 25);
    door_printf(d, "You own $%d, and its past due!", w.loan_owed);
    door_goto(d, 14, 14);
    door_printf(d, "You lost all your food, all your money and %d points", penalty);
    // Emptied as the pockets are on disk now; the loan stays as it is.
    bank_transaction(g, [&] {
      g.caller.money = 0;
      g.caller.food.fill(0);
      g.caller.score = score_after_penalty(g.caller.score, penalty);
    });
  }
  log_line(g, "%s got caught by Guido for being overdue on their loan\n", alias_of(g).c_str());
  save_caller_record(g);
  press_any_key(g);
}
