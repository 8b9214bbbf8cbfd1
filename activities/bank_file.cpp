// bank_file.cpp - BANK.DAT: finding an account by its owner, storing the
// working account back, and removing an owner's accounts.
//
// Where this differs from the classic door:
// - every change holds the exclusive lock from reading BANK.DAT to writing
//   it, so accounts another node stores at the same time are never lost; a
//   store writes only the account's own records (or the new one at the end)
//   through the journal, with the open transaction when there is one; a
//   removal rewrites the file whole (atomically);
// - a store merges: the cash and food on deposit move by what this call
//   changed since it read the account, other fields take this call's value
//   only where it changed them, as the player write-back does;
// - a file that is there but cannot be read is never replaced (the store
//   reports failure instead of writing one account over all the others);
// - a store whose read of BANK.DAT no longer holds the account (an old view
//   of the file on a shared filesystem, or the sysop's zap meanwhile) is
//   refused and logged, and an account is opened only where there is none.
#include "activities/bank_file.h"

#include <algorithm>

#include "activities/activities.h"
#include "game/shared_files.h"

namespace {

constexpr const char* bank_file = "BANK.DAT";

int16_t held16(int v) { return static_cast<int16_t>(std::clamp(v, 0, 32767)); }

// BANK.DAT's bytes (with the open transaction's writes); nothing when it
// is there but cannot be read. A missing file reads as an empty one.
std::optional<std::string> read_bank_bytes(Game& g) {
  std::string bytes;
  if (read_game_file(g, bank_file, bytes) == ReadOutcome::failed) return std::nullopt;
  overlay_writes(g, game_path(g, bank_file), bytes);
  return bytes;
}

// BANK.DAT's accounts; nothing when it is there but cannot be read. A
// missing file reads as a file without accounts.
std::optional<std::vector<BankAccount>> read_accounts(Game& g) {
  auto bytes = read_bank_bytes(g);
  if (!bytes) return std::nullopt;
  return decode_bank_accounts(*bytes);
}

// The stored accounts written over `bytes` (the file as read): only the
// records that changed, and those added, go through the journal; a file
// with a stray tail is rewritten whole, as before.
bool write_accounts(Game& g, const std::string& bytes, const std::vector<BankAccount>& stored) {
  const std::string path = game_path(g, bank_file);
  if (bytes.size() % BankAccount::size != 0) return rewrite_file(g, path, encode_bank_accounts(stored));
  RecordWriter writer(g);
  std::string record;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    record.clear();
    encode_bank_account(stored[i], record);
    const std::size_t at = i * BankAccount::size;
    if (at + BankAccount::size <= bytes.size() && bytes.compare(at, BankAccount::size, record) == 0) continue;
    writer.put(path, i, BankAccount::size, record);
  }
  return writer.done();
}

}  // namespace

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

BankAccount merge_account(const BankAccount& disk, const BankAccount& base, const BankAccount& working) {
  auto delta = [](int16_t on_disk, int16_t was, int16_t now) {
    if (now == was) return on_disk;
    return held16(int(on_disk) + (int(now) - int(was)));
  };
  auto pick = [](const auto& on_disk, const auto& was, const auto& now) {
    return now != was ? now : on_disk;
  };
  BankAccount m = disk;
  m.owner_name = pick(disk.owner_name, base.owner_name, working.owner_name);
  m.cash = delta(disk.cash, base.cash, working.cash);
  m.food[0] = pick(disk.food[0], base.food[0], working.food[0]);
  for (std::size_t i = 1; i < 11; ++i) m.food[i] = delta(disk.food[i], base.food[i], working.food[i]);
  m.account_number = pick(disk.account_number, base.account_number, working.account_number);
  m.interest_visits = pick(disk.interest_visits, base.interest_visits, working.interest_visits);
  m.loan_owed = pick(disk.loan_owed, base.loan_owed, working.loan_owed);
  m.loan_due_day = pick(disk.loan_due_day, base.loan_due_day, working.loan_due_day);
  m.loan_due_month = pick(disk.loan_due_month, base.loan_due_month, working.loan_due_month);
  m.loan_due_year = pick(disk.loan_due_year, base.loan_due_year, working.loan_due_year);
  m.loan_interest = pick(disk.loan_interest, base.loan_interest, working.loan_interest);
  m.reserved = pick(disk.reserved, base.reserved, working.reserved);
  return m;
}

std::vector<BankAccount> store_account(std::vector<BankAccount> accounts, const BankAccount& base,
                                       const BankAccount& working) {
  bool matched = false;
  std::string owner = text_of(working.owner_name);
  for (BankAccount& a : accounts) {
    if (same_text_ignoring_case(text_of(a.owner_name), owner)) {
      a = merge_account(a, base, working);
      matched = true;
    }
  }
  if (!matched) accounts.push_back(working);
  return accounts;
}

std::vector<BankAccount> remove_account(std::vector<BankAccount> accounts, std::string_view owner) {
  std::erase_if(accounts,
                [&](const BankAccount& a) { return same_text_ignoring_case(text_of(a.owner_name), owner); });
  return accounts;
}

BankLookup bank_lookup_account(Game& g, std::string_view name) {
  std::optional<std::vector<BankAccount>> accounts;
  {
    LockHold hold = share_lock(g, bank_file, share_read);
    accounts = read_accounts(g);
  }
  if (!accounts) return BankLookup::unreadable;
  int i = find_account(*accounts, name);
  if (i < 0) return BankLookup::none;
  g.bank.found = (*accounts)[static_cast<std::size_t>(i)];
  if (g.bank.found.interest_visits > 24) g.bank.found.interest_visits = 0;
  return BankLookup::found;
}

bool bank_find_account(Game& g, std::string_view name) { return bank_lookup_account(g, name) == BankLookup::found; }

void bank_load_account(Game& g) {
  g.bank.working = g.bank.found;
  g.bank.base = g.bank.found;
}

bool bank_store_account(Game& g, bool opening) {
  Transaction tx(g, bank_file);
  auto bytes = read_bank_bytes(g);
  if (!bytes) return false;
  std::vector<BankAccount> accounts = decode_bank_accounts(*bytes);
  const std::string owner = text_of(g.bank.working.owner_name);
  const bool there = find_account(accounts, owner) >= 0;
  if (there == opening) {
    // A file that no longer holds the account is an old or damaged view of
    // it, never one to write back with this account alone in it; and an
    // account is opened once.
    report_to_sysop(g, opening ? "BANK.DAT already holds an account of " + owner + "; no second one was opened\n"
                               : "BANK.DAT no longer holds the account of " + owner +
                                     "; the transaction was refused and nothing was written\n");
    return false;
  }
  std::vector<BankAccount> stored = store_account(std::move(accounts), g.bank.base, g.bank.working);
  if (!write_accounts(g, *bytes, stored) || !tx.commit()) return false;
  int i = find_account(stored, text_of(g.bank.working.owner_name));
  if (i >= 0) g.bank.working = stored[static_cast<std::size_t>(i)];
  g.bank.base = g.bank.working;
  return true;
}

BankLookup bank_refresh_account(Game& g) {
  LockHold hold = share_lock(g, bank_file, share_read);
  auto accounts = read_accounts(g);
  if (!accounts) return BankLookup::unreadable;
  int i = find_account(*accounts, text_of(g.bank.working.owner_name));
  if (i < 0) return BankLookup::none;
  g.bank.working = merge_account((*accounts)[static_cast<std::size_t>(i)], g.bank.base, g.bank.working);
  g.bank.base = (*accounts)[static_cast<std::size_t>(i)];
  return BankLookup::found;
}

bool bank_remove_account(Game& g, std::string_view owner) {
  LockHold hold = share_lock(g, bank_file, share_write);
  auto accounts = read_accounts(g);
  if (!accounts) return false;
  return rewrite_file(g, game_path(g, bank_file),
                      encode_bank_accounts(remove_account(std::move(*accounts), owner)));
}
