// bank.h - the bank (main menu key A): the account opening with its $5 fee
// and memory test, the ATM with deposits and withdrawals of cash and food,
// the closing of an account, the seizure after four wrong account numbers,
// the days the bank is closed, and interest.
//
// The rules are plain functions (free of the screen and the files) so they
// can be checked case by case; the screens live in bank.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "game/game.h"

// ---- the rules ----

// Largest 16-bit amount: cash, food and money never pass it.
constexpr int amount_limit = 32767;
// Fee for opening an account, and the least it can be opened with.
constexpr int bank_fee = 5;
constexpr int opening_cash = 50;
constexpr int opening_food = 30;

// Pieces in food[1] + ... + food[10], counted without wrapping.
int food_total(const std::array<int16_t, 11>& food);
// A visit finds the open bank closed when random(100) gives 5 or less.
bool bank_closes(int draw);
// The excuse for a closed bank, reason 1..10 (empty for any other).
const char* closed_excuse(int reason);
// True when `add` more fits into a 16-bit amount holding `held`.
bool fits(int held, int add);

// The opening's money deposit: what the bank says to a typed amount (after
// "Q" and over-long lines have been dealt with).
enum class OpeningCash { ok, below_minimum, over_money };
OpeningCash check_opening_cash(long amount, int money);

// A typed amount at the ATM: a line of at most `max_length` characters whose
// number is 0..held (0 is accepted as the classic door did).
bool amount_ok(long amount, std::size_t typed_length, std::size_t max_length, int held);
// A withdrawal that leaves less than $25 and less than 20 pieces closes the
// account instead (the balances are taken before the withdrawal).
bool cash_withdrawal_closes(int cash, int account_food, long amount);
bool food_withdrawal_closes(int cash, int account_food, long count);

// A payment of `amount` taken from the caller's pocket first, the rest from
// the account (the seizure's $50 deal and the loan pay-back).
struct Payment {
  int from_pocket = 0;
  int from_account = 0;
};
Payment pocket_first(int money, int amount);

// Interest: paid at the visits-th check when 5 x (visits - 2) > draw
// (random(100)); certain from the 22nd.
bool interest_due(int visits, int draw);
// rate % of cash (the full product divided), at least $1, and never more
// than takes the balance to $32767.
int interest_amount(int rate, int cash);

// ---- writing ----

// store: the caller's existing account; open: a new one; remove: closed.
enum class BankWrite { store, open, remove };
// One transaction: under the exclusive lock, the caller's record and the
// working account are brought up to what is on disk, `change` is applied to
// them, and the account (stored, or removed) and the caller's record are
// written together. A change that would leave a negative or wrapped amount,
// or a file that cannot be written, undoes it in memory and says so on row
// 21; answers whether it was written.
bool bank_transaction(Game& g, const std::function<void()>& change, BankWrite what = BankWrite::store);

// ---- screens ----

// The food table at rows 12-16: the caller's (colour 11 names) or the
// working account's (colour 10 names).
void bank_food_table(Game& g, bool account_view);
