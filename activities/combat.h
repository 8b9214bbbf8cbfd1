// combat.h - the arena (main menu key F): choosing an opponent from the score
// list and throwing food at them, one piece, a whole type or everything.
//
// The rules of a throw are plain functions over the two records (combat
// rules, free of the screen) so they can be checked case by case; the
// screens around them live in combat.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"

// ---- screens ----

// Picks an opponent into g.opponent; true when chosen, false on quit.
bool choose_opponent(Game& g);
// One round of the fight menu; true to stay in the arena, false to leave.
bool fight_menu_step(Game& g);
// One piece of food type 1..10 at the opponent.
void throw_one(Game& g, int type);
// Every piece of one type (1..10), or of every type (0).
void throw_all(Game& g, int type);
void draw_arena_banner(Game& g);
void draw_player_box(Game& g);
// 0 draws the whole panel, 1..10 redraws that one line.
void draw_arsenal(Game& g, int type);
void draw_opponent_box(Game& g);
void update_opponent_score(Game& g);
void update_player_score(Game& g);
void only_player_notice(Game& g);

// ---- rules of a throw (combat_rules.cpp) ----

// A draw of random(n); the game's generator, or a script in tests.
using DrawFn = std::function<int(int)>;

// What protection does to one hit: T passes through to the victim's score,
// A is taken from the protection's points. Computed in single precision as
// the classic game did, so T + A can exceed the damage by one (P=15, D=100
// gives 85 and 16).
struct ProtectionSplit {
  int pass_through;  // T
  int absorbed;      // A
};
ProtectionSplit protection_split(int damage, int absorb_percent);

// A hit on a protected victim: score - T, points - A, and when the points go
// below zero the shortfall also comes off the score and the protection is
// gone. All in 16-bit arithmetic as stored.
struct ProtectedHit {
  int pass_through = 0;  // T
  int absorbed = 0;      // A
  int shortfall = 0;     // points below zero after A, also lost from the score
  bool used_up = false;
};
ProtectedHit apply_protected_hit(PlayerRecord& victim, int damage, int absorb_percent);

// The outcome of a single throw (food already taken from the thrower).
struct SingleThrow {
  bool hit = false;
  bool protection = false;  // the victim had protection when hit
  ProtectedHit shield;      // when protection
  bool police = false;
  int police_loss = 0;              // 1..25
  bool floor_after_police = false;  // the throw stopped there: floor reset due
  int miss_loss = 0;                // random(damage / 2)
};
// Draws and applies one throw of `food` at `victim`: hit or miss, protection,
// police officer, the miss costs. Stops after the police officer's cost when
// that takes the thrower below `floor_score` (the floor reset ends the call).
// `after_police` runs once the officer's cost is drawn, before it is taken
// and before anything else of the miss is drawn: the screen shows the
// officer, waits there and writes the news line; when it ends the call
// (a hang-up at that pause) the throw stops with nothing of the miss applied.
SingleThrow resolve_single_throw(PlayerRecord& thrower, PlayerRecord& victim, const FoodItem& food,
                                 int absorb_percent, int16_t floor_score, const DrawFn& draw,
                                 const std::function<void(const SingleThrow&)>& after_police = {});

// Running totals of throw-all, shown in its summary.
struct ThrowAllTally {
  int throws = 0;
  int hits = 0;
  int police = 0;
  int damage_total = 0;
  int gained = 0;
};
// Why throw-all stopped early.
enum class ThrowAllStop { done, win, floor, abort };
struct ThrowAllResult {
  ThrowAllTally tally;
  ThrowAllStop stop = ThrowAllStop::done;
};
// Throws every piece of type `type` (1..10), or of every type in order (0).
// Stops at once when the thrower's score passes `win_score` (the caller then
// runs the win) or drops below `floor_score` (the floor reset), or when
// `abort_after_type` answers true after a type.
ThrowAllResult resolve_throw_all(PlayerRecord& thrower, PlayerRecord& victim, const Catalogues& cat, int type,
                                 int16_t win_score, int16_t floor_score, const DrawFn& draw,
                                 const std::function<bool()>& abort_after_type);

// Absorb percentage of a protection type; 0 for none or a type outside the
// catalogue (a damaged record never indexes past the table).
int absorb_percent_of(const Catalogues& cat, int protection_type);
// Name of a protection type ("NONE" outside the catalogue).
std::string protection_name_of(const Catalogues& cat, int protection_type);

// A battle-report line that fits the 79 characters of its field: the texts
// in `parts` are joined in order; when too long, the longest of the parts
// marked shortenable loses characters one at a time (names are cut, the
// numbers and the fixed words stay). Only when that is not enough is the
// whole line cut at 79.
struct ReportPart {
  std::string text;
  bool shortenable = false;
};
std::string fit_report(const std::vector<ReportPart>& parts, std::size_t limit = 79);
