// config.h - GameConfig: the 26-line configuration file and its switches.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GameConfig {
  std::string drop_file;           // 1
  std::string bbs_name;            // 2 (at most 64)
  std::string sysop_name;          // 3 (at most 64)
  std::string bulletin_format;     // 5
  std::string bulletin_file;       // 6
  std::string mono_bulletin_file;  // 7
  std::string win_score;           // 8, held as text
  std::string floor_score;         // 9, held as text
  std::array<std::string, 5> prize_lines;  // 10-14 (at most 64 each)
  std::string starting_money;      // 15, held as text
  std::string first_day_money;     // 16
  std::string port_info;           // 17 (at most 24)
  std::string lottery_tickets_per_day;  // 18, held as text
  std::string allow_stealing;      // 19
  int16_t time_limit = 0;          // 20
  int16_t suicide_days = 0;        // 22
  int16_t spy_cost = 0;            // 25
  int16_t max_plays = 0;           // 26

  int16_t prize_game = 0;
  int16_t lottery_enabled = 1;
  int16_t stealing_enabled = 1;
  int16_t bank_enabled = 0;
  int16_t loans_enabled = 0;
  int16_t tax_man_enabled = 0;
  int16_t suicide_enabled = 0;
  int16_t protection_disabled = 0;  // DEFENSE.DAT missing
};

// Number of a text value as the game converts it: signed 16-bit, 0 when not a number.
int16_t config_number(const std::string& text);

// Lines of the configuration file and the most characters taken from each.
constexpr int config_line_count = 26;
// Most characters taken from line `line` (1..26), its line end included: a
// value holds at most one fewer (config_field_length).
int config_line_limit(int line);
int config_field_length(int line);
// What line `line` (1..26) holds, in a few words ("the BBS's name").
const char* config_line_meaning(int line);
// The first `count` lines as taken (line ends kept; missing lines empty).
// A value longer than its field is cut at the field's length and the rest of
// that line skipped, so it is never read as the next line; the numbers of
// such lines go into `long_lines` when given.
std::vector<std::string> config_lines(std::string_view bytes, int count = config_line_count,
                                      std::vector<int>* long_lines = nullptr);

// Warnings the start-up shows (with its pause) when LINE or SET finds nothing.
enum class ConfigWarning { drop_file_argument, port_info_argument, drop_file_environment, port_info_environment };

// What the configuration may refer to outside the file.
struct ConfigSources {
  std::optional<std::string> second_arg;  // drop file when line 1 is LINE
  std::optional<std::string> third_arg;   // port information when line 17 is LINE
  std::function<std::optional<std::string>(const std::string&)> getenv;  // DROPFILE, PORTINFO
  std::function<bool(const std::string&)> file_exists;
};

struct ConfigParse {
  GameConfig config;
  std::vector<ConfigWarning> warnings;  // in the order they are shown
  // Values cut to fit, one sentence each naming the line ("line 2 (the
  // BBS's name) is longer than ..."), in line order.
  std::vector<std::string> cut_lines;
  int lines_in_file = 0;  // lines the file holds (before a Ctrl-Z)
};

// The whole configuration from the file's bytes: limits, line-end removal,
// LINE/SET, clamps and switches. No output; the game shows the warnings.
ConfigParse parse_config(std::string_view bytes, const ConfigSources& sources);
