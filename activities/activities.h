// activities.h - the entry points the main menu and the login sequence call.
// Each activity lives in its own module (activities/<name>.cpp with its header).
#pragma once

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

// Login screens.
void last_champion(Game& g);
void show_battle_reports(Game& g);
void prize_notice(Game& g);
// The won-game screen met at login; ends the call unless the sysop resets.
void game_won_notice(Game& g);
// A caller below the score floor: zeroed, marked reset today, call ended.
void floor_reset(Game& g);
