// battle_reports.h - BATTLE.DAT: one line per event for the player it
// happened to, appended by combat and stealing, shown and removed at that
// player's next login (show_battle_reports, in activities.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"

// Appends one report line for the player in the opponent slot (declared for
// every activity in activities.h). Texts longer than 79 characters are cut.
// void report_to_opponent(Game& g, const std::string& text);

// The record report_to_opponent writes: recipient and text, NUL-terminated,
// the text cut to the 79 characters of its field.
BattleRecord battle_record(std::string_view recipient, std::string_view text);

// Colour of a report line: 3 for a follow-up ("-->"), 13 for stealing
// ("  **"), both prefixes compared without regard to case; 15 otherwise.
int report_color(std::string_view text);

// The records of `file` addressed to `name` (compared without regard to case).
std::vector<BattleRecord> reports_for(const std::vector<BattleRecord>& file, std::string_view name);

// `fresh` without the records in `consumed`: each consumed record takes away
// the first not yet removed record with the same recipient and text, so
// lines appended by other nodes since the first read stay.
std::vector<BattleRecord> without_consumed(const std::vector<BattleRecord>& fresh,
                                           const std::vector<BattleRecord>& consumed);
