// broadcast_file.h - BM.MSG, the broadcast every caller sees at login: five
// lines written by the sysop menu or by the lottery's jackpot announcement.
#pragma once

#include <array>
#include <string>

#include "game/game.h"

using BroadcastLines = std::array<std::string, 5>;

// The file's text: each line cut to 70 characters and ended by a newline.
std::string broadcast_text(const BroadcastLines& lines);
// Replaces BM.MSG with the five lines in one atomic rewrite under the
// exclusive lock. With keep_old, an existing BM.MSG becomes bm.sav first
// (unless bm.sav is already there, as the classic rename failed then).
void write_broadcast(Game& g, const BroadcastLines& lines, bool keep_old);
