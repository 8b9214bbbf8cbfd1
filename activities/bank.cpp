// bank.cpp - the bank's screens: the banner and the closed days, the account
// opening with its fee, memory test and first deposit, the ATM with its
// account-number check, the seizure, deposits, withdrawals, closing, and the
// interest paid on the way out.
//
// Classic behaviour kept on purpose:
// - quitting at the opening's money amount keeps the $5 fee, while quitting
//   at the choice of deposit, cancelling the food deposit or declining the
//   final confirmation returns it; a failed memory test keeps it too;
// - a cash deposit or withdrawal of $0 is accepted and logged, and so is a
//   food deposit of 0 pieces, while a food withdrawal of 0 is an input error;
// - a withdrawal that would leave less than $25 and less than 20 pieces
//   closes the account and pays out everything, not the amount asked for;
// - the fourth wrong account number seizes the account, unless the caller
//   pays $50 (pocket first) to be told the number;
// - interest is drawn only when leaving after a deposit or withdrawal, at
//   most once a call, and an empty account neither earns it nor counts a
//   check towards it; the classic misspellings ("withdrawl", "siezed",
//   "unpluged") stay on screen.
//
// Where this differs from the classic door, and why:
// - every transaction writes the account and the caller's record together
//   under one exclusive lock (see bank_transaction), so a hang-up or another node
//   can never leave money taken from the pocket but not deposited, or the
//   other way round; the caller's money and food are merged into the record
//   as it is on disk, as every write-back does;
// - nothing of the opening reaches disk before its final "Y": a hang-up at
//   any prompt of the opening gives back every deposit taken (the fee, paid
//   with the first "Y", is kept as a Q at the amount keeps it);
// - 16-bit amounts never wrap: a deposit the account cannot hold, or a
//   withdrawal (or closing) the caller's pockets cannot hold past 32767, is
//   refused with a message; interest is capped at what takes the balance to
//   $32767;
// - a transaction that cannot be written (BANK.DAT unreadable, the disk
//   full) is undone in memory and reported, never shown as done; one
//   refused because a thief on another node took what the pockets showed
//   says "A thief got there first!" as well.
#include "activities/bank.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "activities/activities.h"
#include "activities/food_store.h"
#include "activities/loans.h"
#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/shared_files.h"

namespace {

// The caller's pockets, kept while the opening has taken something from them.
struct Pocket {
  int16_t money = 0;
  std::array<int16_t, 11> food{};
};

Pocket pocket_of(const PlayerRecord& r) { return Pocket{r.money, r.food}; }

void put_back(PlayerRecord& r, const Pocket& p) {
  r.money = p.money;
  r.food = p.food;
}

int upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// One visit: the waits of the bank and the hang-up rule of the opening.
struct Visit {
  Game& g;
  DoorSession& d;
  // Set while the opening holds the fee or deposits that are not yet on disk.
  std::optional<Pocket> pending;

  // door_abort ends the call; an unfinished opening first gives back what it
  // took, so the exit's write-back stores the pockets as they were.
  void check() {
    if (!d.door_abort) return;
    if (pending) put_back(g.caller, *pending);
    return_to_bbs(g, 1);
  }
  int key() {
    int k = door_get_key(d);
    check();
    return upper_key(k);
  }
  // A typed line, asked again until it holds at least one character.
  std::string line() {
    for (;;) {
      door_input_line(d);
      check();
      std::string_view text = door_input_text(d);
      if (!text.empty()) return std::string(text);
    }
  }
  void pause() {
    door_set_color(d, 9);
    door_goto(d, 23, 27);
    door_pause(d);
    check();
  }
};

void at(DoorSession& d, int row, int column, int colour, std::string_view text) {
  door_goto(d, row, column);
  door_set_color(d, colour);
  door_print(d, text);
}

void centred(DoorSession& d, int row, std::string_view text) {
  door_goto(d, row, 40 - static_cast<int>(text.size()) / 2);
  door_print(d, text);
}

std::string alias_of(const Game& g) { return text_of(g.caller.alias); }

const std::string& food_name(const Game& g, int type) {
  return g.cat.foods[static_cast<std::size_t>(type)].name;
}

// A SYSOP.LOG line for the caller, formatted.
__attribute__((format(printf, 2, 3))) void log_line(Game& g, const char* format, ...) {
  char buf[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  log_sysop(g, buf);
}

// ---- the banner and the closed days ----

void banner(DoorSession& d) {
  door_clear_screen(d);
  door_set_color(d, 13);
  door_goto(d, 2, 2);
  door_print(d, "█▀▀ █ █▀▄ ▄▀▀ ▀█▀   █▄ █ ▄▀▄ ▀█▀ █ ▄▀▄ █▄ █ ▄▀▄ █     █▀▄ ▄▀▄ █▄ █ █ ▄▀"_cp437);
  door_goto(d, 3, 2);
  door_print(d, "█▀  █ █▀▄  ▀▄  █    █ ▀█ █▀█  █  █ █ █ █ ▀█ █▀█ █     █▀▄ █▀█ █ ▀█ █▀▄ "_cp437);
  door_goto(d, 4, 2);
  door_print(d, "▀   ▀ ▀ ▀ ▀▀   ▀    ▀  ▀ ▀ ▀  ▀  ▀  ▀  ▀  ▀ ▀ ▀ ▀▀▀   ▀▀  ▀ ▀ ▀  ▀ ▀  ▀"_cp437);
}

// Once closed, the bank stays closed with the same excuse for the whole call.
bool closed_today(Visit& v) {
  BankSession& b = v.g.bank;
  if (!b.bank_closed_today && bank_closes(random(v.g, 100))) b.bank_closed_today = 1;
  if (!b.bank_closed_today) return false;
  if (b.bank_closed_reason == 0) b.bank_closed_reason = static_cast<int16_t>(random(v.g, 10) + 1);
  door_set_color(v.d, 15);
  centred(v.d, 8, closed_excuse(b.bank_closed_reason));
  at(v.d, 10, 34, 14, "We're Closed");
  v.pause();
  return true;
}

// ---- writing a transaction ----

// What a transaction changes, kept to undo it when it cannot be written.
struct Undo {
  Pocket pocket;
  int16_t score;
  BankAccount working;
  BankAccount base;
};

Undo undo_point(const Game& g) {
  return Undo{pocket_of(g.caller), g.caller.score, g.bank.working, g.bank.base};
}

void undo(Game& g, const Undo& u) {
  put_back(g.caller, u.pocket);
  g.caller.score = u.score;
  g.bank.working = u.working;
  g.bank.base = u.base;
}

// Every amount the change touched is still a 16-bit amount of 0..32767.
bool amounts_hold(const Game& g, const Undo& before) {
  auto ok = [](int16_t was, int16_t now) { return now == was || now >= 0; };
  const BankAccount& w = g.bank.working;
  if (!ok(before.pocket.money, g.caller.money) || !ok(before.working.cash, w.cash)) return false;
  for (std::size_t t = 1; t < 11; ++t)
    if (!ok(before.pocket.food[t], g.caller.food[t]) || !ok(before.working.food[t], w.food[t])) return false;
  return true;
}

// True when the pockets hold less of something than they did.
bool shrank(const Pocket& was, const Pocket& now) {
  if (now.money < was.money) return true;
  for (std::size_t t = 1; t < 11; ++t)
    if (now.food[t] < was.food[t]) return true;
  return false;
}

// `robbed` is set when the change was refused because the pockets on disk
// held less than this call showed (a thief on another node took it first).
bool write_transaction(Game& g, const std::function<void()>& change, BankWrite what, bool& robbed) {
  // One journal entry: the caller's record and the account change together.
  Transaction tx(g, "BANK.DAT");
  // The caller's record and the account as they are on disk now, so the
  // change is made to (and checked against) what another node left there.
  // A record that cannot be written first, or an account that is not (or,
  // opening, already is) in what was read, stops it with nothing written.
  const Pocket shown = pocket_of(g.caller);
  if (!save_caller_record(g)) return false;
  const bool taken = shrank(shown, pocket_of(g.caller));
  const BankLookup there = bank_refresh_account(g);
  if (there == BankLookup::unreadable) return false;
  if ((there == BankLookup::found) == (what == BankWrite::open)) {
    const std::string owner = text_of(g.bank.working.owner_name);
    report_to_sysop(g, what == BankWrite::open
                           ? "BANK.DAT already holds an account of " + owner + "; no second one was opened\n"
                           : "BANK.DAT no longer holds the account of " + owner +
                                 "; the transaction was refused and nothing was written\n");
    return false;
  }
  Undo before = undo_point(g);
  change();
  bool written = amounts_hold(g, before);
  robbed = !written && taken;
  if (written) {
    written = what == BankWrite::remove ? bank_remove_account(g, text_of(g.bank.working.owner_name))
                                        : bank_store_account(g, what == BankWrite::open);
  }
  if (!written) {
    undo(g, before);
    return false;
  }
  save_caller_record(g);
  return true;
}

}  // namespace

bool bank_transaction(Game& g, const std::function<void()>& change, BankWrite what) {
  bool robbed = false;
  if (write_transaction(g, change, what, robbed)) return true;
  DoorSession& d = g.door;
  door_clear_line(d, 21);
  door_set_color(d, 12);
  centred(d, 21, robbed ? "A thief got there first!  The bank could not record that transaction"
                        : "The bank could not record that transaction");
  press_any_key(g);
  door_clear_line(d, 21);
  return false;
}

void bank_food_table(Game& g, bool account_view) {
  DoorSession& d = g.door;
  const auto& food = account_view ? g.bank.working.food : g.caller.food;
  for (int type = 1; type <= 10; ++type) {
    door_goto(d, 12 + (type - 1) % 5, type <= 5 ? 10 : 40);
    door_set_color(d, 12);
    door_printf(d, "%c. ", 'A' + type - 1);
    door_set_color(d, account_view ? 10 : 11);
    door_printf(d, "%-15.15s:", food_name(g, type).c_str());
    door_set_color(d, 15);
    door_printf(d, "%d     ", food[static_cast<std::size_t>(type)]);
  }
}

namespace {

// ---- the account opening ----

void opening_box(DoorSession& d) {
  std::string bar;
  for (int i = 0; i < 70; ++i) bar += "═"_cp437;
  at(d, 6, 4, 10, std::string("╔"_cp437) + bar + std::string("╗"_cp437));
  struct Text {
    int colour;
    const char* text;
  };
  const Text texts[] = {
      {11, "The Pudbrawl First National Bank (PBFNB) is here to help you save"},
      {11, "your money and food.  All transactions will be done through our new"},
      {11, "modern ATM terminal.  You may deposit any amount of money or food"},
      {11, "with our ATM.  All money is kept in our vault, and all food is kept"},
      {11, "in a refrigerator in the vault."},
      {14, "To open an account, you need a minimum of $50 or 30 pieces of food."},
      {14, "If your account balance drops below $25 or 20 pieces of food, your"},
      {14, "account will be closed, and you will be given the remaining balances."},
      {14, "There is a $5 processing fee to open the account and get an ATM card."},
      {14, "If you open an account, you will be given a 5 digit account number."},
      {12, nullptr},
      {14, "your account number, all money and food on deposit will be lost."},
  };
  for (int i = 0; i < 12; ++i) {
    int row = 7 + i;
    at(d, row, 4, 10, "║ "_cp437);
    if (texts[i].text == nullptr) {
      const std::string warning = "YOU MUST REMEMBER THIS ACCOUNT NUMBER TO USE THE ATM!  ";
      const std::string rest = "If you forget";
      door_set_color(d, 12);
      door_print(d, warning);
      door_set_color(d, 14);
      door_printf(d, "%-*s", 69 - static_cast<int>(warning.size()), rest.c_str());
    } else {
      door_set_color(d, texts[i].colour);
      door_printf(d, "%-69s", texts[i].text);
    }
    door_set_color(d, 10);
    door_print(d, "║"_cp437);
  }
  at(d, 19, 4, 10, std::string("╚"_cp437) + bar + std::string("╝"_cp437));
}

// The number, shown and typed back; false after the second mismatch.
bool memory_test(Visit& v, const std::string& number) {
  DoorSession& d = v.d;
  for (int attempt = 1;; ++attempt) {
    clear_rows(d, 6, 23);
    door_goto(d, 23, 5);
    show_time_line(v.g);
    door_set_color(d, 15);
    door_goto(d, 7, 15);
    door_print(d, "Your account number is: " + number);
    at(d, 9, 29, 12, "WRITE THIS NUMBER DOWN");
    at(d, 11, 9, 10, "Do not tell this number to anyone.  If someone else knows your");
    at(d, 12, 15, 10, "account number, they can steal your money and food!");
    v.pause();

    clear_rows(d, 7, 15);
    at(d, 7, 14, 15, "OK, now it's test time.  Enter your account number:");
    at(d, 9, 30, 10, "--> ");
    door_set_color(d, 15);
    if (same_text_ignoring_case(v.line(), number)) {
      BankAccount& w = v.g.bank.working;
      w = BankAccount{};
      set_text(w.owner_name, text_of(v.g.caller.real_name));
      set_text(w.account_number, number);
      v.g.bank.base = w;
      return true;
    }
    if (attempt == 2) {
      at(d, 12, 10, 12, "You have failed twice to enter your account number correctly");
      at(d, 13, 18, 11, "Perhaps you can try later to open an account");
      v.pause();
      return false;
    }
    at(d, 12, 16, 12, "That number does not match your account number.");
    at(d, 13, 16, 11, "I will show you the account number one more time");
    at(d, 14, 25, 11, "and ask you to enter it again");
    v.pause();
  }
}

enum class FirstDeposit { made, quit_returning_fee, quit_keeping_fee };

FirstDeposit money_deposit(Visit& v) {
  DoorSession& d = v.d;
  PlayerRecord& c = v.g.caller;
  door_clear_line(d, 7);
  at(d, 7, 15, 11, "To open an account with money, you need to deposit");
  char buf[90];
  std::snprintf(buf, sizeof buf, "at least $50.  You currently have $%d", c.money);
  centred(d, 8, buf);
  if (c.money < opening_cash) {
    at(d, 10, 9, 12, "I'm sorry, but you do not have enough money to open an account");
    at(d, 11, 21, 12, "Try using some food to open an account");
    v.pause();
    return FirstDeposit::quit_keeping_fee;
  }
  at(d, 10, 14, 10, "How much would you like to use to open your account? [Q=Quit]");
  for (;;) {
    door_clear_line(d, 12);
    door_clear_line(d, 14);
    at(d, 12, 30, 14, "---> ");
    door_set_color(d, 15);
    std::string typed = v.line();
    if (typed == "Q") return FirstDeposit::quit_keeping_fee;
    if (typed.size() > 4) continue;
    long amount = text_to_long(typed);
    OpeningCash check = check_opening_cash(amount, c.money);
    if (check == OpeningCash::below_minimum) {
      at(d, 14, 27, 12, "The minimum deposit is $50");
      v.pause();
      continue;
    }
    if (check == OpeningCash::over_money) {
      std::snprintf(buf, sizeof buf, "Nice try, you only have $%d!!", c.money);
      door_set_color(d, 12);
      centred(d, 14, buf);
      v.pause();
      continue;
    }
    v.g.bank.working.cash = static_cast<int16_t>(amount);
    c.money = static_cast<int16_t>(c.money - amount);
    return FirstDeposit::made;
  }
}

// Deposited food goes back to the caller's pockets.
void hand_back_food(Game& g) {
  for (std::size_t t = 1; t < 11; ++t) {
    g.caller.food[t] = static_cast<int16_t>(g.caller.food[t] + g.bank.working.food[t]);
    g.bank.working.food[t] = 0;
  }
}

FirstDeposit food_deposit(Visit& v) {
  DoorSession& d = v.d;
  PlayerRecord& c = v.g.caller;
  door_clear_line(d, 7);
  at(d, 7, 15, 11, "To open an account with food, you need to deposit");
  char buf[90];
  std::snprintf(buf, sizeof buf, "at least 30 pieces.  You currently have %d pieces", food_total(c.food));
  centred(d, 8, buf);
  if (food_total(c.food) < opening_food) {
    at(d, 10, 9, 12, "I'm sorry, but you do not have enough food to open an account");
    at(d, 11, 21, 12, "Try using some money to open an account");
    v.pause();
    return FirstDeposit::quit_keeping_fee;
  }
  clear_rows(d, 21, 23);
  at(d, 10, 16, 10, "You currently have the following pieces of food:");
  int deposited = 0;
  for (;;) {
    clear_rows(d, 21, 23);
    bank_food_table(v.g, false);
    at(d, 19, 16, 13, "To cancel deposit, press ");
    menu_key(d, 'Q', "uit");
    at(d, 20, 16, 14, "Enter the letter of the food you wish to deposit");
    int key = v.key();
    if (key == 'Q') {
      hand_back_food(v.g);
      c.money = static_cast<int16_t>(c.money + bank_fee);
      return FirstDeposit::quit_returning_fee;
    }
    if (key < 'A' || key > 'J') continue;
    std::size_t type = static_cast<std::size_t>(key - 'A' + 1);
    if (c.food[type] <= 0) {
      at(d, 21, 21, 12, "I'm sorry, you don't have any of those");
      v.pause();
      continue;
    }
    door_clear_line(d, 22);
    at(d, 21, 22, 11, "How many would you like to deposit? ");
    door_set_color(d, 15);
    std::string typed = v.line();
    long count = text_to_long(typed);
    if (typed.size() > 3 || count <= 0 || count > c.food[type]) {
      at(d, 22, 36, 12, "Bad Input");
      v.pause();
      continue;
    }
    c.food[type] = static_cast<int16_t>(c.food[type] - count);
    v.g.bank.working.food[type] = static_cast<int16_t>(v.g.bank.working.food[type] + count);
    deposited += static_cast<int>(count);
    if (deposited >= opening_food) return FirstDeposit::made;
  }
}

FirstDeposit choose_first_deposit(Visit& v) {
  DoorSession& d = v.d;
  PlayerRecord& c = v.g.caller;
  clear_rows(d, 6, 23);
  const bool money_offered = c.money >= opening_cash;
  const bool food_offered = food_total(c.food) >= opening_food;
  at(d, 7, 7, 11, "Do you wish to open your account with ");
  if (money_offered) menu_key(d, 'M', "oney, ");
  if (food_offered) menu_key(d, 'F', "ood, ");
  door_set_color(d, 11);
  door_print(d, "or ");
  menu_key(d, 'Q', "uit?");
  for (;;) {
    int key = v.key();
    if (key == 'M' && money_offered) return money_deposit(v);
    if (key == 'F' && food_offered) return food_deposit(v);
    if (key == 'Q') {
      c.money = static_cast<int16_t>(c.money + bank_fee);
      return FirstDeposit::quit_returning_fee;
    }
  }
}

void cannot_open(Visit& v, const char* why) {
  DoorSession& d = v.d;
  door_goto(d, 23, 4);
  door_print(d, why);
  door_set_color(d, 7);
  door_print(d, "...");
  door_set_color(d, 13);
  door_print(d, "Press any key");
  v.key();
}

void open_account(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  PlayerRecord& c = g.caller;
  opening_box(d);
  door_goto(d, 22, 22);
  door_set_color(d, 11);
  door_printf(d, "You have $%d and %d pieces of food.", c.money, food_total(c.food));
  if (c.money < opening_cash + bank_fee && food_total(c.food) < opening_food) {
    cannot_open(v, "You do not have enough money or food to open an account");
    return;
  }
  if (c.money < bank_fee) {
    cannot_open(v, "You do not have the $5 processing fee to open an account");
    return;
  }
  door_goto(d, 23, 5);
  show_time_line(g);
  door_print(d, "Do you wish to open an account?");
  for (;;) {
    int key = v.key();
    if (key == 'N') return;
    if (key == 'Y') break;
  }
  c.money = static_cast<int16_t>(c.money - bank_fee);
  v.pending = pocket_of(c);

  // From here until the account is stored, a hang-up gives back every
  // deposit; the fee is paid, as a Q at the amount or a failed memory test
  // keep it.
  std::string number;
  for (int i = 0; i < 5; ++i) number += static_cast<char>('0' + random(g, 10));
  if (!memory_test(v, number) || choose_first_deposit(v) != FirstDeposit::made) {
    // What the steps kept (the fee, or nothing) stays with this call's
    // record like any other change of the pockets.
    v.pending.reset();
    return;
  }

  BankAccount& w = g.bank.working;
  clear_rows(d, 7, 23);
  door_goto(d, 23, 5);
  show_time_line(g);
  at(d, 7, 26, 10, "I will now open your account");
  at(d, 8, 24, 11, "Your account number will be: ");
  door_set_color(d, 15);
  door_print(d, number);
  at(d, 10, 10, 11, "Your beginning cash balance will be: ");
  door_set_color(d, 15);
  door_printf(d, "$%d", w.cash);
  at(d, 11, 10, 10, "Your beginning food balance:");
  bank_food_table(g, true);
  door_goto(d, 23, 5);
  show_time_line(g);
  door_print(d, "Do you wish to open this account?");
  for (;;) {
    int key = v.key();
    if (key == 'N') {
      hand_back_food(g);
      c.money = static_cast<int16_t>(c.money + w.cash + bank_fee);
      w.cash = 0;
      v.pending.reset();
      return;
    }
    if (key == 'Y') break;
  }
  // The fee and the deposit leave the pockets only now, together with the
  // account's first store (which appends it), so the two cannot part: a
  // store that fails gives the fee back too.
  put_back(c, *v.pending);
  v.pending.reset();
  c.money = static_cast<int16_t>(c.money + bank_fee);
  const bool opened = bank_transaction(
      g,
      [&] {
        c.money = static_cast<int16_t>(c.money - bank_fee - w.cash);
        for (std::size_t t = 1; t < 11; ++t) c.food[t] = static_cast<int16_t>(c.food[t] - w.food[t]);
      },
      BankWrite::open);
  if (opened) log_line(g, "%s opened an account with $%d\n", alias_of(g).c_str(), w.cash);
}

// ---- the ATM ----

void balance_screen(Game& g) {
  DoorSession& d = g.door;
  const BankAccount& w = g.bank.working;
  clear_rows(d, 6, 20);
  door_goto(d, 7, 28);
  door_set_color(d, 11);
  door_printf(d, "Your cash on hand is $%d", g.caller.money);
  at(d, 8, 28, 10, "Your current balance is");
  at(d, 10, 10, 15, "CASH: ");
  door_set_color(d, 14);
  door_printf(d, "$%3d", w.cash);
  at(d, 10, 30, 15, "AMOUNT OWED: ");
  door_set_color(d, 14);
  door_printf(d, "$%d", w.loan_owed);
  if (w.loan_owed > 0) {
    door_set_color(d, 15);
    door_print(d, "     DUE: ");
    door_set_color(d, 14);
    door_print(d, show_date(w.loan_due_month, w.loan_due_day, w.loan_due_year, DateLayout::plain));
  }
  at(d, 11, 10, 15, "FOOD: ");
  bank_food_table(g, true);
  door_clear_line(d, 18);
  door_goto(d, 18, 5);
  show_time_line(g);
  door_goto(d, 18, 25);
  menu_key(d, 'W', "ithdrawl, ");
  menu_key(d, 'D', "eposit, ");
  door_goto(d, 19, 25);
  if (g.config.loans_enabled && w.loan_owed == 0) {
    door_set_color(d, 11);
    door_print(d, "Take out a ");
    menu_key(d, 'L', "oan, ");
  } else if (g.config.loans_enabled) {
    menu_key(d, 'P', "ay back a loan,  ");
  }
  menu_key(d, 'Q', "uit");
}

// "Withdrawl" or "Deposit": C, F or Q.
int transaction_prompt(Visit& v, const char* what) {
  DoorSession& d = v.d;
  door_clear_line(d, 18);
  door_clear_line(d, 19);
  door_goto(d, 18, 2);
  show_time_line(v.g);
  door_set_color(d, 11);
  door_printf(d, "  Would you like to %s ", what);
  menu_key(d, 'C', "ash, ");
  menu_key(d, 'F', "ood or ");
  menu_key(d, 'Q', "uit");
  for (;;) {
    int key = v.key();
    if (key == 'C' || key == 'F' || key == 'Q') return key;
  }
}

// An error under the prompt (row 20 or 21), the pause, the row cleared.
void row_error(Visit& v, int row, int column, const char* text) {
  at(v.d, row, column, 12, text);
  v.pause();
  door_clear_line(v.d, row);
}

void input_error(Visit& v) { row_error(v, 21, 31, "Error on input..."); }

// Refusals of amounts a 16-bit number cannot hold.
void account_full(Visit& v) { row_error(v, 21, 22, "Your account cannot hold that much!"); }
void pockets_full(Visit& v) { row_error(v, 21, 23, "Your pockets cannot hold that much!"); }

// A food letter A..J (1..10), or 0 for Q.
int food_letter(Visit& v) {
  for (;;) {
    int key = v.key();
    if (key == 'Q') return 0;
    if (key >= 'A' && key <= 'J') return key - 'A' + 1;
  }
}

// The withdrawal that empties the account: everything to the caller.
void close_account(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  BankAccount& w = g.bank.working;
  at(d, 21, 8, 10, "This withdrawl will close your account.  Do you wish to proceed?");
  for (;;) {
    int key = v.key();
    if (key == 'N') {
      door_clear_line(d, 21);
      return;
    }
    if (key == 'Y') break;
  }
  if (w.loan_owed > 0) {
    door_clear_line(d, 21);
    door_set_color(d, 12);
    door_goto(d, 21, 8);
    door_print(d, "You cannot close your account while you have an outstanding loan");
    v.pause();
    door_clear_line(d, 21);
    return;
  }
  bool fits_pockets = fits(g.caller.money, w.cash);
  for (std::size_t t = 1; t < 11; ++t) fits_pockets = fits_pockets && fits(g.caller.food[t], w.food[t]);
  if (!fits_pockets) {
    door_clear_line(d, 21);
    pockets_full(v);
    return;
  }
  bool closed = bank_transaction(
      g,
      [&] {
        g.caller.money = static_cast<int16_t>(g.caller.money + w.cash);
        for (std::size_t t = 1; t < 11; ++t)
          g.caller.food[t] = static_cast<int16_t>(g.caller.food[t] + w.food[t]);
        const TextField<26> owner = w.owner_name;
        w = BankAccount{};
        w.owner_name = owner;
      },
      BankWrite::remove);
  if (!closed) return;
  log_line(g, "%s closed their bank account\n", alias_of(g).c_str());
  g.bank.bank_account_closed = 1;
}

void withdraw(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  BankAccount& w = g.bank.working;
  const int account_food = food_total(w.food);
  int key = transaction_prompt(v, "Withdrawl");
  if (key == 'Q') return;
  if (key == 'F') {
    door_clear_line(d, 19);
    door_goto(d, 18, 2);
    show_time_line(g);
    door_set_color(d, 11);
    door_print(d, "  Enter the letter of the food you wish to withdrawl: ");
    int type = food_letter(v);
    if (type == 0) return;
    const std::size_t t = static_cast<std::size_t>(type);
    if (w.food[t] <= 0) {
      row_error(v, 20, 22, "Invalid input...You don't have any!");
      return;
    }
    at(d, 19, 23, 11, "How many do you want to withdrawl?");
    at(d, 20, 35, 13, "--> ");
    door_set_color(d, 15);
    std::string typed = v.line();
    long count = text_to_long(typed);
    if (!amount_ok(count, typed.size(), 3, w.food[t]) || count < 1) {
      input_error(v);
      return;
    }
    if (food_withdrawal_closes(w.cash, account_food, count)) {
      close_account(v);
      return;
    }
    if (!fits(g.caller.food[t], static_cast<int>(count))) {
      pockets_full(v);
      return;
    }
    bool done = bank_transaction(g, [&] {
      w.food[t] = static_cast<int16_t>(w.food[t] - count);
      g.caller.food[t] = static_cast<int16_t>(g.caller.food[t] + count);
    });
    if (!done) return;
    log_line(g, "%s Withdrew %ld %s\n", alias_of(g).c_str(), count, food_name(g, type).c_str());
    g.bank.bank_transaction_made = 1;
    return;
  }
  door_clear_line(d, 19);
  at(d, 19, 22, 10, "How much would you like to withdrawl?");
  at(d, 20, 35, 13, "---> ");
  door_set_color(d, 15);
  std::string typed = v.line();
  long amount = text_to_long(typed);
  if (!amount_ok(amount, typed.size(), 4, w.cash)) {
    input_error(v);
    return;
  }
  if (cash_withdrawal_closes(w.cash, account_food, amount)) {
    close_account(v);
    return;
  }
  if (!fits(g.caller.money, static_cast<int>(amount))) {
    pockets_full(v);
    return;
  }
  bool done = bank_transaction(g, [&] {
    w.cash = static_cast<int16_t>(w.cash - amount);
    g.caller.money = static_cast<int16_t>(g.caller.money + amount);
  });
  if (!done) return;
  log_line(g, "%s Withdrew $%ld\n", alias_of(g).c_str(), amount);
  g.bank.bank_transaction_made = 1;
}

void deposit(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  BankAccount& w = g.bank.working;
  PlayerRecord& c = g.caller;
  int key = transaction_prompt(v, "Deposit");
  if (key == 'Q') return;
  if (key == 'C') {
    door_clear_line(d, 19);
    door_goto(d, 19, 11);
    door_set_color(d, 10);
    door_printf(d, "You have $%d in cash.  How much would you like to deposit?", c.money);
    at(d, 20, 35, 13, "---> ");
    door_set_color(d, 15);
    std::string typed = v.line();
    long amount = text_to_long(typed);
    if (!amount_ok(amount, typed.size(), 4, c.money)) {
      input_error(v);
      return;
    }
    if (!fits(w.cash, static_cast<int>(amount))) {
      account_full(v);
      return;
    }
    bool done = bank_transaction(g, [&] {
      c.money = static_cast<int16_t>(c.money - amount);
      w.cash = static_cast<int16_t>(w.cash + amount);
    });
    if (!done) return;
    log_line(g, "%s Deposited $%ld\n", alias_of(g).c_str(), amount);
    g.bank.bank_transaction_made = 1;
    return;
  }
  clear_rows(d, 6, 11);
  at(d, 8, 20, 10, "You currently have the following foods:");
  bank_food_table(g, false);
  door_clear_line(d, 19);
  door_goto(d, 18, 2);
  show_time_line(g);
  door_set_color(d, 11);
  door_print(d, "  Enter the letter of the food you wish to deposit: ");
  int type = food_letter(v);
  if (type == 0) return;
  const std::size_t t = static_cast<std::size_t>(type);
  if (c.food[t] <= 0) {
    row_error(v, 20, 22, "Invalid input...You don't have any!");
    return;
  }
  door_goto(d, 19, 13);
  door_set_color(d, 11);
  door_printf(d, "You have %d of those, how many do you want to deposit?", c.food[t]);
  at(d, 20, 35, 13, "--> ");
  door_set_color(d, 15);
  std::string typed = v.line();
  long count = text_to_long(typed);
  if (!amount_ok(count, typed.size(), 3, c.food[t])) {
    input_error(v);
    return;
  }
  if (!fits(w.food[t], static_cast<int>(count))) {
    account_full(v);
    return;
  }
  bool done = bank_transaction(g, [&] {
    c.food[t] = static_cast<int16_t>(c.food[t] - count);
    w.food[t] = static_cast<int16_t>(w.food[t] + count);
  });
  if (!done) return;
  log_line(g, "%s Deposited %ld %s\n", alias_of(g).c_str(), count, food_name(g, type).c_str());
  g.bank.bank_transaction_made = 1;
}

// The interest check on the way out of the ATM.
void pay_interest(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  BankSession& b = g.bank;
  BankAccount& w = b.working;
  if (b.bank_interest_checked || w.cash == 0) return;
  w.interest_visits = static_cast<int16_t>(w.interest_visits + 1);
  if (w.interest_visits < 3) return;
  const int draw = random(g, 100);
  const int rate = random(g, 10) + 1;
  b.bank_interest_checked = 1;
  if (!interest_due(w.interest_visits, draw)) return;
  const int interest = interest_amount(rate, w.cash);
  if (interest <= 0) return;  // a full account earns nothing, and keeps its count
  bool paid = bank_transaction(g, [&] {
    w.interest_visits = 0;
    w.cash = static_cast<int16_t>(w.cash + interest);
  });
  if (!paid) return;
  clear_rows(d, 6, 9);
  door_goto(d, 8, 6);
  door_set_color(d, 14);
  door_printf(d, "Our records show that you have accrued %d%% interest on your account", rate);
  door_goto(d, 10, 10);
  door_printf(d, "$%d has been added to your account making your balance $%d", interest, w.cash);
  log_line(g, "%s earned $%d in bank interest\n", alias_of(g).c_str(), interest);
  v.pause();
  clear_rows(d, 8, 10);
}

// The fourth wrong account number.
void seize_account(Visit& v) {
  Game& g = v.g;
  DoorSession& d = v.d;
  BankAccount& w = g.bank.working;
  PlayerRecord& c = g.caller;
  at(d, 12, 31, 12, "SECURITY VIOLATION");
  at(d, 13, 12, 12, "You have attempted to break into an unauthorized account");
  at(d, 14, 6, 12, "For security reasons, all contents of this account have been seized");
  if (static_cast<int>(w.cash) + c.money >= 50) {
    at(d, 16, 5, 11, "However, I'll be willing to take $50, and tell you the account number");
    at(d, 17, 31, 11, "Do we have a deal?");
    for (;;) {
      int key = v.key();
      if (key == 'N') break;
      if (key != 'Y') continue;
      Payment p = pocket_first(c.money, 50);
      bool paid = bank_transaction(g, [&] {
        c.money = static_cast<int16_t>(c.money - p.from_pocket);
        w.cash = static_cast<int16_t>(w.cash - p.from_account);
      });
      if (!paid) return;
      door_goto(d, 19, 22);
      door_set_color(d, 15);
      door_printf(d, "Good, your account number is %s", text_of(w.account_number).c_str());
      v.pause();
      return;
    }
  }
  if (w.loan_owed > 0) {
    bool seized = bank_transaction(g, [&] {
      w.cash = 0;
      w.food.fill(0);
      c.money = 0;
      c.food.fill(0);
    });
    if (!seized) return;
    at(d, 19, 15, 11, "I have siezed all your bank and personal assets...");
    door_goto(d, 20, 15);
    door_printf(d, "but you still owe %d so I can't close your account", w.loan_owed);
  } else {
    bank_transaction(
        g, [] {}, BankWrite::remove);
  }
  v.pause();
}

// The account number at the ATM's door; true when it was typed right.
bool account_number_entry(Visit& v) {
  DoorSession& d = v.d;
  const std::string number = text_of(v.g.bank.working.account_number);
  for (int wrong = 0;; ++wrong) {
    door_goto(d, 7, 24);
    door_set_color(d, 11);
    door_print(d, "Press ");
    menu_key(d, 'Q', "uit to exit bank");
    at(d, 8, 24, 11, "Please enter your account number");
    at(d, 10, 35, 10, "---> ");
    door_set_color(d, 15);
    std::string typed = v.line();
    if (typed[0] == 'Q' || typed[0] == 'q') return false;
    // Typed exactly: a leading zero is part of the number.
    if (same_text_ignoring_case(typed, number)) {
      door_clear_line(d, 8);
      door_clear_line(d, 10);
      return true;
    }
    if (wrong == 3) {
      seize_account(v);
      return false;
    }
    at(d, 12, 31, 12, "SECURITY VIOLATION");
    at(d, 13, 20, 12, "invalid account number...please re-enter");
    v.pause();
    for (int row : {8, 10, 12, 13}) door_clear_line(d, row);
  }
}

void atm(Visit& v) {
  Game& g = v.g;
  if (!account_number_entry(v)) return;
  for (;;) {
    balance_screen(g);
    const BankAccount& w = g.bank.working;
    int key = v.key();
    switch (key) {
      case 'Q':
        if (g.bank.bank_transaction_made) {
          pay_interest(v);
          bank_transaction(g, [] {});  // the interest check counted
        }
        return;
      case 'W':
        withdraw(v);
        if (g.bank.bank_account_closed) return;
        break;
      case 'D':
        deposit(v);
        break;
      case 'L':
        if (g.config.loans_enabled && w.loan_owed == 0) loan_offer(g);
        break;
      case 'P':
        if (g.config.loans_enabled && w.loan_owed > 0) loan_pay_back(g);
        break;
      default:
        break;
    }
  }
}

}  // namespace

void bank_visit(Game& g) {
  Visit v{g, g.door, std::nullopt};
  banner(v.d);
  if (closed_today(v)) return;
  switch (bank_lookup_account(g, text_of(g.caller.real_name))) {
    case BankLookup::found:
      bank_load_account(g);
      atm(v);
      break;
    case BankLookup::none:
      open_account(v);
      break;
    case BankLookup::unreadable:
      // Never the new-account offer: the caller may well have an account.
      try_again_later(g);
      break;
  }
}
