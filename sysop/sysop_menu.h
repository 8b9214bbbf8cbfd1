// sysop_menu.h - the sysop's menu inside the door.
#pragma once

#include <string>
#include <string_view>

#include "game/game.h"

// The menu loop (main menu key "!"); returns to the main menu.
void sysop_menu(Game& g);
// The sysop menu screen (title and box, without the prompt).
void sysop_menu_screen(Game& g);
// Reset the door: a new game from nothing.
void sysop_reset_door(Game& g);
// ZAP!: delete a player, their bank account and messages for good.
void sysop_zap_player(Game& g);
// B: the five-line broadcast every caller sees at login.
void sysop_broadcast(Game& g);
// E: the broadcast ends (BM.MSG deleted).
void sysop_end_broadcast(Game& g);

// The ZAP! banner's five lines as ANSI text (CP437).
std::string zap_banner_line(std::string_view pattern);
