// main_menu.h - the status screen that is also the main menu, and its loop.
#pragma once

#include <cstdint>
#include <string>

#include "game/game.h"

// Draws the status screen and reads keys until the call ends; never returns.
[[noreturn]] void main_menu(Game& g);
// The status screen, the cursor left after the "> " prompt.
void status_screen(Game& g);
// Key C: colour off (cursor positioning kept) or back on.
void toggle_colour(Game& g);

// ---- pure pieces ----

// True for the keys the menu answers (upper-cased); others are ignored.
bool is_menu_key(int key);
// The colour switch: colour on -> off with ANSI kept; off -> on.
void toggle_colour_flags(int16_t& color_enabled, int16_t& ansi_capable);
// The protection as the status screen names it.
std::string protection_text(const Game& g);
