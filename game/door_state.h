// door_state.h - PUDBRAWL.DAT, the game-wide state, around each use.
#pragma once

#include <functional>

#include "game/game.h"

void read_door_state(Game& g);
void write_door_state(Game& g);
// Read, change and write PUDBRAWL.DAT under one exclusive lock (nothing when
// the file does not exist or cannot be read).
void update_door_state(Game& g, const std::function<void(DoorState&)>& change);
// Login step: create or count, won game, day marker.
void open_door_state(Game& g);
void check_sysop(Game& g);
