// sysop_reports.h - the sysop menu's read-only screens: door and bank
// statistics, the user list, one player in detail, and their printouts.
#pragma once

#include <string>
#include <vector>

#include "game/data/catalogues.h"
#include "game/data/records.h"
#include "game/game.h"

// D: door usage statistics; B on it shows the bank statistics.
void sysop_door_statistics(Game& g);
void sysop_bank_statistics(Game& g);
// U: a partial alias shows that player, an empty line lists everybody.
void sysop_user_list(Game& g);
// Every player, 20 to a page, with the offer to print.
void sysop_list_all(Game& g);
// The player in the opponent slot (where find_opponent loads the chosen
// player), with the offer to print.
void sysop_display_player(Game& g);

// ---- the reports' arithmetic and texts, free of the screen ----

// Counts from file sizes: whole 112-byte players, whole 97-byte accounts.
int player_count(std::size_t player_file_size);
int account_count(std::size_t bank_file_size);

// The bank statistics: the first account with the highest cash above 0, the
// first with the highest loan above 0, and how many owe anything.
struct BankSummary {
  bool has_depositor = false;
  std::string depositor;
  int deposit = 0;
  int loans = 0;
  std::string borrower;
  int owed = 0;
};
BankSummary summarize_bank(const std::vector<BankAccount>& accounts);

// The list's heading and one player's line (no line end).
extern const char* const player_list_heading;
std::string player_list_line(const PlayerRecord& r);
// The printed list of all players, and the printed detail of one.
std::string player_list_printout(const std::vector<PlayerRecord>& players);
std::string player_display_printout(const PlayerRecord& r, const Catalogues& cat);
