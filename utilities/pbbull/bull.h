// bull.h - PBBULL, the bulletin utility: a top-ten score bulletin for the BBS
// in ANSI colour or in @-colour codes, and as plain text. It reads the door's
// configuration, PLAYER.DAT and PUDBRAWL.DAT with the game's own readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/roster.h"
#include "utilities/console.h"

// The bulletin settings: configuration lines 5 to 7, each without its last
// character (the line end, or a real character when the line has none).
struct BulletinSettings {
  std::string format;      // line 5: WILDCAT3 selects the @-code form
  std::string color_file;  // line 6: path of the colour bulletin
  std::string mono_file;   // line 7: path of the plain bulletin; empty = none
};
BulletinSettings bulletin_settings(std::string_view config_bytes);

// The colour bulletin uses @-codes when the format begins with WILDCAT3.
bool wildcat_form(std::string_view format);
// The plain bulletin is written unless the format is the beginning of
// WILDCAT3 (an empty format counts as its beginning).
bool plain_wanted(std::string_view format);

struct TopEntry {
  std::string alias;
  int score = 0;
  bool winner = false;
};
// The roster from the highest score down, ten at most; `winner` is the
// alias of the game's winner (nothing when PUDBRAWL.DAT is missing).
std::vector<TopEntry> top_ten(const Roster& roster, const std::optional<std::string>& winner);

// The three bulletins, as their files hold them (CP437, "\n" line ends;
// the files get CR LF, see dos_text).
std::string ansi_bulletin(const std::vector<TopEntry>& top);
std::string wildcat_bulletin(const std::vector<TopEntry>& top);
std::string plain_bulletin(const std::vector<TopEntry>& top);
// A text with each "\n" written as CR LF, as the DOS text files held it.
std::string dos_text(std::string_view text);

// The "Writing: FILE  ( FORM )" progress line of every file written.
void show_writing(UtilityConsole& con, const std::string& file, const std::string& form);

struct BullEnv {
  std::string dir = ".";  // the door directory (PLAYER.DAT, PUDBRAWL.DAT)
  int lock_wait_seconds = 60;
};

// One run with the command-line arguments (without the program name).
// Returns the exit code.
int run_pbbull(const std::vector<std::string>& args, const BullEnv& env, UtilityConsole& con);

// The version shown by --version, from the classic revision keyword.
std::string pbbull_version();
