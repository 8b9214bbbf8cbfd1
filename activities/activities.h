// activities.h - the entry points the main menu and the login sequence call.
// Each activity lives in its own module (activities/<name>.cpp with its header).
#pragma once

#include <string>
#include <string_view>

#include "game/game.h"

// F: combat.
void fight(Game& g);
// G: food store.
void food_store(Game& g);
// L: look for money.
void look_for_money(Game& g);
// B: protection shop.
void protection_shop(Game& g);
// V: the score list.
void view_scores(Game& g);
// T: the lottery.
void lottery_visit(Game& g);
// R: stealing from another player.
void steal(Game& g);
// P: a private message to a player found by part of the alias.
void post_private_message(Game& g);
// K: suicide (ends the call when done).
void suicide(Game& g);
// E: the configuration, two pages.
void show_configuration(Game& g);
// S: the sysop's bulletin.
void sysop_bulletin(Game& g);

// Login screens.
void last_champion(Game& g);
void show_battle_reports(Game& g);
void prize_notice(Game& g);
// Turns away a caller barred by a suicide; lets an expired one start anew.
void dead_check(Game& g);
// Shows BM.MSG when it is new to the caller.
void show_broadcast(Game& g);
// Shows the last caller's message, then deletes it.
void show_global_message(Game& g);
// Shows the caller's private messages, then removes them.
void show_private_messages(Game& g);

// The way out: offers to leave a message for the next caller.
void offer_global_message(Game& g);
// The won-game screen met at login; ends the call unless the sysop resets.
void game_won_notice(Game& g);
// A caller below the score floor: zeroed, marked reset today, call ended.
void floor_reset(Game& g);

// ---- shared by several activities ----
// The thrower's score passed the winning score: the win (ends the call), or
// the unpaid-loan notice, after which it returns and the fight goes on.
void win_game(Game& g);
// Appends one battle-report line (at most 79 characters kept) for the player
// in the opponent slot, shown at their next login.
void report_to_opponent(Game& g, const std::string& text);
// Writes the reports held back while g.hold_reports is set (with the open
// transaction, if any).
void write_held_reports(Game& g);
// Offers to write a private message to the player in the opponent slot.
void offer_private_message(Game& g);
// BANK.DAT: true when `owner` has an account, which becomes g.bank.found.
bool bank_find_account(Game& g, std::string_view owner);
// What a look into BANK.DAT found: the account, no account, or a file that
// could not be read (SYSOP.LOG says why), which is never "no account".
enum class BankLookup { found, none, unreadable };
// bank_find_account, telling no account from an unreadable file.
BankLookup bank_lookup_account(Game& g, std::string_view owner);
// g.bank.found into g.bank.working.
void bank_load_account(Game& g);
// g.bank.working's changes into BANK.DAT, merged into its owner's record;
// when `opening`, appended as a new account instead. False, with nothing
// written, when BANK.DAT could not be read or written, or holds the owner's
// account no longer (or, opening, already).
bool bank_store_account(Game& g, bool opening = false);
// g.bank.working brought up to its owner's record in BANK.DAT, keeping this
// call's changes not yet stored; the copy is left alone unless found.
BankLookup bank_refresh_account(Game& g);
// Deletes every account of `owner` from BANK.DAT; false when it could not.
bool bank_remove_account(Game& g, std::string_view owner);

// A: the bank (returns to the menu).
void bank_visit(Game& g);
// The loan collector met at login (step after the login screens, fast login
// too).
void loan_collect(Game& g);
