// catalogue_loader.h - start-up loading of ITEM.DAT and DEFENSE.DAT into
// g.cat. Runs before the door opens: complaints go to the console and the
// answer tells main to end with exit code 1.
#pragma once

#include "game/game.h"

// 0 loaded; 1 the program must end (message already on the console).
[[nodiscard]] int load_foods(Game& g);
// 0 loaded (or DEFENSE.DAT missing: protection_disabled set); 1 must end.
[[nodiscard]] int load_protections(Game& g);
