// bank_file.h - BANK.DAT record operations shared by the bank, the loan
// shark, the win and the floor reset (declared for every module in
// activities.h):
//   bank_find_account(g, name)  the first account of that owner -> g.bank.found
//   bank_load_account(g)        g.bank.found -> g.bank.working
//   bank_store_account(g)       g.bank.working replaces its owner's records
//                               in BANK.DAT, or is appended
#pragma once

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
