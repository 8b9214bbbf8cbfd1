// bank_rules.cpp - the bank's arithmetic, free of the screen and the files.
#include <algorithm>

#include "activities/bank.h"

// Pure arithmetic for the bank's rules: each function turns balances, typed amounts or random
// draws into a yes or no, a text or an amount, with no screen, file or shared state.
int food_total(const std::array<int16_t, 11>& food) {
  int sum = 0;
  for (std::size_t i = 1; i < food.size(); ++i) sum += food[i];
  return sum;
}

bool bank_closes(int draw) { return draw <= 5; }

const char* closed_excuse(int reason) {
  static const char* const excuses[] = {
      "",
      "Today is the International Pudbrawl Bank Holiday",
      "Sorry, we're all out of money",
      "All of our tellers went home sick",
      "It's Tobbermay's Mother's Birthday!",
      "It's the Bank President's Golf Day",
      "Someone unpluged the ATM",
      "It's national NOSE DROPS DAY",
      "It's after hours",
      "Someone stuck a pumpkin in the ATM",
      "We're all out of food today",
  };
  // Anything outside 1..10, zero and negatives included, gets the empty first entry.
  if (reason < 1 || reason > 10) return excuses[0];
  return excuses[reason];
}

// For example, 32760 plus 7 fits, and plus 8 does not.
bool fits(int held, int add) { return static_cast<long>(held) + add <= amount_limit; }

OpeningCash check_opening_cash(long amount, int money) {
  if (amount < opening_cash) return OpeningCash::below_minimum;
  if (amount > money) return OpeningCash::over_money;
  return OpeningCash::ok;
}

bool amount_ok(long amount, std::size_t typed_length, std::size_t max_length, int held) {
  return typed_length <= max_length && amount >= 0 && amount <= held;
}

bool cash_withdrawal_closes(int cash, int account_food, long amount) {
  // Either 20 food left on deposit or $25 cash left keeps it open; for example, cash 40, food 10,
  // withdrawing 20 closes it.
  return !(account_food >= 20 || cash - amount >= 25);
}

bool food_withdrawal_closes(int cash, int account_food, long count) {
  return !(cash >= 25 || account_food - count >= 20);
}

Payment pocket_first(int money, int amount) {
  Payment p;
  // For example, money 30 and amount 50 gives 30 from the pocket and 20 from the account.
  p.from_pocket = std::clamp(money, 0, amount);
  p.from_account = amount - p.from_pocket;
  return p;
}

bool interest_due(int visits, int draw) { return 5 * (visits - 2) > draw; }

int interest_amount(int rate, int cash) {
  // Rate 3 on $20 truncates to 0, so $1 is paid; the minimum then caps it at the room left below
  // 32767.
  int interest = std::max(1, rate * cash / 100);
  return std::min(interest, std::max(0, amount_limit - cash));
}
