// Activities not yet built: each returns at once, so its key redraws the
// status screen. A module that builds one removes it from here.
#include "activities/activities.h"

void fight(Game&) {}
void view_scores(Game&) {}
void last_champion(Game&) {}
void show_battle_reports(Game&) {}
void prize_notice(Game&) {}
void game_won_notice(Game&) {}
void floor_reset(Game&) {}
