// scores.h - scores and winning: the score list (key V), the win and the
// score-floor reset, and the login screens about the game's state (prize,
// last champion, a won game). Home of LASTWIN.DAT and PUDBRAWL.WIN.
//
// view_scores, last_champion, prize_notice, game_won_notice, floor_reset and
// win_game are declared for every module in activities.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"

// "please notify the sysop ..." and the continue prompt.
void notify_sysop_text(Game& g);

// ---- texts, free of the screen ----

// One line of the WINNER art as sent with door_print_ansi, from its visible
// pattern: "#" is a shade block (sent after ESC[0;36m), "@" a full block
// (each run sent after ESC[1m), "G" the six-column gap (ESC[6C).
std::string winner_art_line(std::string_view pattern);
// The five lines of the WINNER art, each with its 13 leading blanks.
std::vector<std::string> winner_art();
// PUDBRAWL.WIN for a win at `ctime24` (24 characters) by alias / real name;
// lines end in a line feed, as the other text files of the port.
std::string win_notice_text(std::string_view ctime24, std::string_view alias, std::string_view real_name);
// LASTWIN.DAT: the alias, then the ctime text; lines end in a line feed, as the other text files of the port.
std::string last_win_text(std::string_view ctime24, std::string_view alias);
// The two lines of LASTWIN.DAT as the champion screen reads them: each
// without its line end, and whether it had one (an absent second line is
// nothing). The first line is cut at 127 characters.
struct LastWinLines {
  bool has_first = false;
  std::string first;
  bool first_had_end = false;
  bool has_second = false;
  std::string second;
};
LastWinLines parse_last_win(std::string_view bytes);
// Column for centring a text of `length` characters: 40 - length / 2.
int centre_column(int length);
