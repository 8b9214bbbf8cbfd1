// bank_file.cpp - BANK.DAT: finding an account by its owner, and storing the
// working account back.
//
// Where this differs from the classic door: the store holds the exclusive
// lock from reading BANK.DAT to replacing it (atomically), so accounts
// another node stores at the same time are never lost.
#include "activities/bank_file.h"

#include "activities/activities.h"
#include "game/shared_files.h"

namespace {
constexpr const char* bank_file = "BANK.DAT";
}

int find_account(const std::vector<BankAccount>& accounts, std::string_view name) {
  for (std::size_t i = 0; i < accounts.size(); ++i)
    if (same_text_ignoring_case(text_of(accounts[i].owner_name), name)) return static_cast<int>(i);
  return -1;
}

std::vector<BankAccount> store_account(std::vector<BankAccount> accounts, const BankAccount& working) {
  bool matched = false;
  std::string owner = text_of(working.owner_name);
  for (BankAccount& a : accounts) {
    if (same_text_ignoring_case(text_of(a.owner_name), owner)) {
      a = working;
      matched = true;
    }
  }
  if (!matched) accounts.push_back(working);
  return accounts;
}

bool bank_find_account(Game& g, std::string_view name) {
  std::vector<BankAccount> accounts;
  {
    LockHold hold = share_lock(g, bank_file, share_read);
    // A missing or unreadable BANK.DAT reads as a file without accounts.
    if (auto bytes = read_file(game_path(g, bank_file))) accounts = decode_bank_accounts(*bytes);
  }
  int i = find_account(accounts, name);
  if (i < 0) return false;
  g.bank.found = accounts[static_cast<std::size_t>(i)];
  if (g.bank.found.interest_visits > 24) g.bank.found.interest_visits = 0;
  return true;
}

void bank_load_account(Game& g) { g.bank.working = g.bank.found; }

void bank_store_account(Game& g) {
  LockHold hold = share_lock(g, bank_file, share_write);
  std::string path = game_path(g, bank_file);
  std::vector<BankAccount> accounts;
  auto bytes = read_file(path);
  // A file that is there but cannot be read is left alone rather than
  // replaced by this one account.
  if (!bytes && file_exists(path)) return;
  if (bytes) accounts = decode_bank_accounts(*bytes);
  atomic_write(path, encode_bank_accounts(store_account(std::move(accounts), g.bank.working)));
}
