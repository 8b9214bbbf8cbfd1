// printer.h - where the sysop's printed lists go: the command named by the
// environment variable PUDBRAWL_PRINTER (the text on its standard input),
// or, without it, the end of PRN.TXT in the door directory.
#pragma once

#include <string>
#include <string_view>

#include "game/game.h"

// Prints CP437 text (sent as UTF-8). Empty when it went out, otherwise what
// went wrong, fit for the sysop's screen.
std::string print_text(Game& g, std::string_view text);
// print_text, and a failure shown on row 22 with a key to go on; the call
// goes on either way.
void print_listing(Game& g, std::string_view text);
