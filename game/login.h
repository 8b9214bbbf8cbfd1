// login.h - the screens and gates between opening the door and the main menu:
// title with fast login, ANSI warning, banned names, new-player introduction
// and alias, the score-floor lockout and the plays-per-day limit.
#pragma once

#include <string>
#include <string_view>

#include "game/game.h"

// Title screen; sets g.fast_login when the caller presses F.
void title_screen(Game& g);
// Warns a caller without ANSI or colour; N ends the call.
void ansi_check(Game& g);
// Ends the call of a caller listed in BADNAMES.LST.
void bad_name_check(Game& g);
// Turns away a caller whose BBS gave no user name (exit code 1): nobody
// nameless is taken for the sysop or gets a record.
void nameless_check(Game& g);
// Claims the caller's player for this node for the rest of the process; a
// player already in the game on another node is turned away (exit code 0),
// after waiting for a node that is on its way out.
void claim_player(Game& g);
// The introduction screen a caller with no record sees first.
void new_player_intro(Game& g);
// Asks the new player for an alias until one is free, then appends the new
// record in g.scan to PLAYER.DAT.
void choose_alias(Game& g);
// 1 when a player in PLAYER.DAT already has this alias (case-blind), else 0.
int alias_taken(Game& g, const std::string& alias);
// Score-floor reset, then the same-day lockout of a reset player.
void floor_lockout(Game& g);
// Counts this call against max_plays; ends the call past the limit.
void plays_limit(Game& g);

// The game's title in three lines of line-drawing letters (CP437) from column
// 22, shared by the new-player introduction and the status screen; the status
// screen ends the third line too, the introduction leaves the cursor after it.
void draw_title_lines(Game& g, bool end_last_line = true);

// ---- the rules behind the gates, free of the screen ----

// The alias a typed line gives: the line without control characters and
// blanks at its ends, cut to 26 characters; the real name when nothing is
// left of it.
std::string alias_from_input(std::string_view typed, std::string_view real_name);
// True when two aliases would look the same to callers: equal after
// clean_name, with the letters a-z taken as A-Z and 0xFF (a blank on the
// screen) taken as a blank.
bool same_alias(std::string_view a, std::string_view b);
// True when a line of BADNAMES.LST bans this caller: the line begins with the
// caller's name, compared over the length of the name, case-blind.
bool bad_name_matches(std::string_view line, std::string_view caller_name);
// True when a record reset today (last_year 9999) must be turned away.
// Only day and month are compared, as the classic game did.
bool reset_today(const PlayerRecord& r, int today_day, int today_month);
// The plays-per-day rule. Resets the count on a new day of the month, then
// answers true when the caller is over the limit; otherwise counts the call.
bool plays_exceeded(PlayerRecord& r, int max_plays, int today_day);
