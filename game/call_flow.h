// call_flow.h - start-up, the one way out of a call, and the small services
// every screen uses.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "game/game.h"

// Start-up sequence and main menu; returns the process exit code.
int game_main(Game& g, int argc, char** argv);
// Open the door layer, register the exit guard, apply the time limit.
void start_door(Game& g);
// Removes the temporary files of rewrites whose program died.
void remove_left_temporaries(Game& g);
// Colour 9 at row 23, column 27, door_pause; ends the call if door_abort.
void press_any_key(Game& g);
// "(n used, m left) " in the game's colours at the cursor.
void show_time_line(Game& g);
// The error screen and "Program Terminating"; ends the call.
[[noreturn]] void fatal_error(Game& g, const std::string& message);
// The exit sequence: write the caller back, farewell screens, door_close,
// count the reason, end with exit code `abnormal`. Never returns (throws
// CallEnded to unwind to main).
[[noreturn]] void return_to_bbs(Game& g, int abnormal);
[[noreturn]] void final_exit(Game& g, int abnormal);
// Where start-up messages for the sysop go (before the door is open):
// standard error when the caller is on standard output (port information
// STDIO), where they would reach the caller; standard output otherwise.
std::FILE* startup_stream(const Game& g);
// A start-up message on startup_stream, and into SYSOP.LOG.
void startup_error(Game& g, const std::string& text);
// Clears rows first..last of the caller's screen.
void clear_rows(DoorSession& d, int first, int last);
// A bracketed menu key: "[" in colour 15, the key in 14, "]" in 15, then
// `rest` in 11.
void menu_key(DoorSession& d, char key, std::string_view rest);
// Another player's text (an alias, a message or news line, a report) as this
// caller may see it: clean_text_for the caller's line.
std::string player_text(const Game& g, std::string_view text);
// `text` after 40 - length / 2 blanks (none when that is not above 0).
void print_centred(DoorSession& d, std::string_view text);
// The name prompt "     -----> " (colour 9), then a line typed in colour 15;
// a hang-up ends the call. The line as door_input_line left it.
std::string arrow_prompt_line(Game& g);
// Waits for one of `keys` (upper case; the caller's key is upper-cased),
// ignoring others; a hang-up ends the call.
int wait_key_of(Game& g, std::string_view keys);

// door_abort test after an input: ends the call when set.
inline void check_abort(Game& g) {
  if (g.door.door_abort) return_to_bbs(g, 1);
}

// ---- pure pieces of the call flow ----

// The version shown to callers: the revision string from its first digit to
// its last digit ("$Revision:   4.3  $" gives "4.3").
std::string version_from_revision(std::string_view revision);
// Minutes allowed after the configured time limit: 0 keeps them, a negative
// limit takes that many off, a positive one caps them.
int16_t apply_time_limit(int16_t minutes_allowed, int16_t time_limit);
// Counts one end of a call with this door_exit_reason in the logoff counters
// (1 dropped carrier, 2 keyboard timeout, 3 sysop request, 4 time expired).
void count_exit_reason(DoorState& state, int reason);
