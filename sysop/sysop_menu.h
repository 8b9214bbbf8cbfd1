// sysop_menu.h - the sysop's menu inside the door.
#pragma once

#include "game/game.h"

// The sysop menu screen (frame and entries).
void sysop_menu_screen(Game& g);
// Reset the door: a new game from nothing.
void sysop_reset_door(Game& g);
