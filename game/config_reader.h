// config_reader.h - start-up reading of the configuration file for the game.
#pragma once

#include <optional>
#include <string>

#include "game/game.h"

// Seeds the random generator, reads and parses the configuration file into
// g.config (fatal_error when it is missing or unreadable), shows the LINE/SET
// warnings with their pause on the local console, empties the normal exit
// text, and makes sure PLAYER.DAT and BANK.DAT exist.
void read_config(Game& g, const std::string& path, const std::optional<std::string>& second_arg,
                 const std::optional<std::string>& third_arg);
