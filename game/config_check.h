// config_check.h - `pudbrawl --check CONFIG [DROPFILE [PORTINFO]]`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Reads the configuration and the catalogues of the current directory as a
// call would, writes every setting as the game will use it and every problem
// found to `out`; 1 when an error would stop the game, 0 otherwise. Writes no
// file.
int check_configuration(const std::vector<std::string>& arguments, std::FILE* out);
