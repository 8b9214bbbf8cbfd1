// bank_file.h - BANK.DAT record operations shared by the bank, the loan
// shark, the win, the floor reset, suicide and the sysop's zap (declared for
// every module in activities.h):
//   bank_find_account(g, name)    the first account of that owner -> g.bank.found
//   bank_load_account(g)          g.bank.found -> g.bank.working (and .base)
//   bank_store_account(g)         g.bank.working's changes into its owner's
//                                 records in BANK.DAT, or appended
//   bank_refresh_account(g)       g.bank.working brought up to BANK.DAT
//   bank_remove_account(g, name)  every account of that owner deleted
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "game/game.h"

// ---- the rules, free of files ----

// Index of the first account whose owner is `name` (letters a-z taken as
// A-Z), or -1.
int find_account(const std::vector<BankAccount>& accounts, std::string_view name);
// `accounts` with every record of the working account's owner replaced by
// it, or with it appended when there was none.
std::vector<BankAccount> store_account(std::vector<BankAccount> accounts, const BankAccount& working);
// The record on disk with this call's changes (working against base)
// applied: cash and food move by the difference, held within 0..32767 (a
// 16-bit amount never wraps); every other field takes this call's value
// only where this call changed it.
BankAccount merge_account(const BankAccount& disk, const BankAccount& base, const BankAccount& working);
// Every record of the working account's owner merged with this call's
// changes; the working account appended when there was none.
std::vector<BankAccount> store_account(std::vector<BankAccount> accounts, const BankAccount& base,
                                       const BankAccount& working);
// `accounts` without the records of `owner`.
std::vector<BankAccount> remove_account(std::vector<BankAccount> accounts, std::string_view owner);
