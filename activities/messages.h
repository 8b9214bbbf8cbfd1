// messages.h - the three kinds of message between players: the global
// message for the next caller (GMESSAGE.DAT), private messages
// (IMESSAGE.DAT, see message_file.h) and the sysop's broadcast shown at
// login (BM.MSG; written by broadcast_file.h). The entry points the menu,
// the login and the exit call are declared in activities.h.
#pragma once

#include <string>
#include <string_view>

#include "game/data/dates.h"
#include "game/game.h"

// Edits a private message to `real_name` and appends it to IMESSAGE.DAT
// (unless the caller aborts it with Ctrl-X).
void write_private_message(Game& g, const std::string& real_name);

// ---- the rules, free of files and screens ----

// True when the broadcast written on `file_day` is new to a caller who last
// played on (last_day, last_month, last_year): written on or after that day.
// A last-play date that is no calendar date (the reset mark 9999) counts as
// earlier than any, so the broadcast is shown.
bool broadcast_is_new(const GameDate& file_day, int last_day, int last_month, int last_year);
