// config.cpp - the 26-line configuration file, parsed without side effects
// so the game and the bulletin utility read it the same way.
#include "game/data/config.h"

#include <algorithm>

#include "game/data/text_lines.h"

namespace {

// "YES", "NO", "NONE": letters a-z compared as A-Z.
bool equals_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool begins_with_word(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && equals_word(text.substr(0, word.size()), word);
}

// Keep at most `width` characters of a value (64 for names and prize lines,
// 24 for the port information): the cut keeps nothing beyond those widths.
void cut(std::string& s, std::size_t width) {
  if (s.size() > width) s.resize(width);
}

}  // namespace

// atoi as the game used it: blanks, sign, digits, the rest ignored, held in
// 16 bits (values beyond are not supported; they are held at the nearest end).
int16_t config_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > 40000) v = 40000;
  }
  if (neg) v = -v;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return static_cast<int16_t>(v);
}

int config_line_limit(int line) {
  switch (line) {
    case 1: case 2: case 3: case 6: case 7:
    case 10: case 11: case 12: case 13: case 14:
      return 127;
    case 17:
      return 24;
    case 4: case 5: case 8: case 9: case 15: case 16: case 18: case 19:
      return 14;
    default:  // 20-26
      return 9;
  }
}

int config_field_length(int line) { return config_line_limit(line) - 1; }

const char* config_line_meaning(int line) {
  static const char* const meanings[config_line_count] = {
      "the drop file",
      "the BBS's name",
      "the sysop's name",
      "not used",
      "the bulletin form",
      "the colour bulletin file",
      "the plain bulletin file",
      "the winning score",
      "the floor score",
      "prize line 1",
      "prize line 2",
      "prize line 3",
      "prize line 4",
      "prize line 5",
      "the starting money",
      "the first day's money",
      "the port information",
      "the lottery tickets a day",
      "stealing allowed",
      "the time limit",
      "the bank",
      "the suicide days",
      "the loans",
      "the tax man",
      "the spy's cost",
      "the plays a day",
  };
  if (line < 1 || line > config_line_count) return "";
  return meanings[line - 1];
}

// Differs from the classic reader on purpose: a line longer than its field
// was read on as the next line, shifting every later setting; here its rest
// is skipped and the line reported.
std::vector<std::string> config_lines(std::string_view bytes, int count, std::vector<int>* long_lines) {
  TextReader reader(bytes);
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) {
    auto line = read_text_line(reader, static_cast<std::size_t>(config_line_limit(n)));
    // A full take without its line end, with more of the file after it: the
    // value is longer than the field (one that simply ends the file is not).
    if (line && !line->empty() && line->back() != '\n' && reader.pos < reader.data.size()) {
      line->resize(static_cast<std::size_t>(config_field_length(n)));
      *line += '\n';
      auto end = reader.data.find('\n', reader.pos);
      reader.pos = end == std::string::npos ? reader.data.size() : end + 1;
      if (long_lines != nullptr) long_lines->push_back(n);
    }
    lines.push_back(line ? *line : std::string());
  }
  return lines;
}

ConfigParse parse_config(std::string_view bytes, const ConfigSources& sources) {
  ConfigParse out;
  GameConfig& c = out.config;
  std::vector<int> long_lines;
  std::vector<std::string> raw = config_lines(bytes, config_line_count, &long_lines);
  out.lines_in_file = static_cast<int>(whole_text_lines(bytes).size());
  // Lines are numbered from 1 below.
  auto line = [&raw](int n) -> std::string& { return raw[static_cast<std::size_t>(n - 1)]; };

  // Step 4: lines 25 and 26 are numbers at once (their line end is harmless).
  c.spy_cost = config_number(line(25));
  c.max_plays = config_number(line(26));
  // Step 5: the line end goes from every line but 5, 6, 7, 25 and 26.
  for (int n = 1; n <= 24; ++n)
    if (n < 5 || n > 7) drop_last_char(line(n));
  trim_trailing_blanks(line(2));
  trim_trailing_blanks(line(3));
  trim_trailing_blanks(line(4));

  c.drop_file = line(1);
  c.bbs_name = line(2);
  c.sysop_name = line(3);
  c.bulletin_format = line(5);
  c.bulletin_file = line(6);
  c.mono_bulletin_file = line(7);
  c.win_score = line(8);
  c.floor_score = line(9);
  for (int i = 0; i < 5; ++i) c.prize_lines[static_cast<std::size_t>(i)] = line(10 + i);
  c.starting_money = line(15);
  c.first_day_money = line(16);
  c.port_info = line(17);
  c.lottery_tickets_per_day = line(18);
  c.allow_stealing = line(19);
  c.time_limit = config_number(line(20));
  std::string bank = line(21);
  c.suicide_days = config_number(line(22));
  std::string loans = line(23);
  std::string tax = line(24);

  // The names and prize lines keep 64 characters of their 126.
  std::vector<int> over_64;
  auto cut_64 = [&over_64](std::string& value, int n) {
    if (value.size() > 64) over_64.push_back(n);
    cut(value, 64);
  };
  cut_64(c.bbs_name, 2);
  cut_64(c.sysop_name, 3);
  for (int i = 0; i < 5; ++i) cut_64(c.prize_lines[static_cast<std::size_t>(i)], 10 + i);
  for (int n = 1; n <= config_line_count; ++n) {
    auto said = [n](const std::vector<int>& v) { return std::find(v.begin(), v.end(), n) != v.end(); };
    if (said(over_64))
      out.cut_lines.push_back("line " + std::to_string(n) + " (" + config_line_meaning(n) +
                              ") is longer than the 64 characters the game keeps; the rest is ignored");
    else if (said(long_lines))
      out.cut_lines.push_back("line " + std::to_string(n) + " (" + config_line_meaning(n) +
                              ") is longer than its " + std::to_string(config_field_length(n)) +
                              " characters; the rest of the line is ignored");
  }

  auto exists = [&sources](const std::string& path) {
    return sources.file_exists ? sources.file_exists(path) : false;
  };
  auto env = [&sources](const std::string& name) -> std::optional<std::string> {
    return sources.getenv ? sources.getenv(name) : std::nullopt;
  };

  // Step 6: the drop file from the second argument ("LINE" in capitals only).
  if (c.drop_file == "LINE") {
    if (!sources.second_arg || !exists(*sources.second_arg))
      out.warnings.push_back(ConfigWarning::drop_file_argument);
    c.drop_file = sources.second_arg.value_or("");
  }
  // Step 7: the port information from the third argument. It is a text such
  // as "COM2" or "STDIO", not a file, so only a missing argument warns.
  if (c.port_info == "LINE") {
    if (!sources.third_arg || sources.third_arg->empty())
      out.warnings.push_back(ConfigWarning::port_info_argument);
    c.port_info = sources.third_arg.value_or("NONE");
  }
  // Steps 8 and 9: the environment.
  if (c.drop_file == "SET") {
    if (auto v = env("DROPFILE")) c.drop_file = *v;
    else out.warnings.push_back(ConfigWarning::drop_file_environment);
  }
  if (c.port_info == "SET") {
    if (auto v = env("PORTINFO")) c.port_info = *v;
    else out.warnings.push_back(ConfigWarning::port_info_environment);
  }
  cut(c.port_info, 24);

  // Step 10: clamps, in the classic order; the clamped text replaces the file's.
  if (config_number(c.win_score) > 32000) c.win_score = "5000";
  if (config_number(c.starting_money) > 32000) c.starting_money = "20";
  if (config_number(c.win_score) < 0) c.win_score = "5000";
  if (config_number(c.starting_money) < 0) c.starting_money = "20";
  if (config_number(c.floor_score) < -32000) c.floor_score = "-5000";
  if (config_number(c.floor_score) > 0) c.floor_score = "-5000";

  // Step 11: switches.
  c.prize_game = begins_with_word(c.prize_lines[0], "NONE") ? 0 : 1;
  c.lottery_enabled = 1;
  int16_t tickets = config_number(c.lottery_tickets_per_day);
  if (tickets <= 0) c.lottery_enabled = 0;
  if (tickets > 32000) c.lottery_tickets_per_day = "32000";
  c.stealing_enabled = begins_with_word(c.allow_stealing, "NO") ? 0 : 1;

  // Step 12: spies and plays.
  if (!c.stealing_enabled) c.spy_cost = 0;
  if (c.spy_cost < 0 || c.spy_cost > 32000) c.spy_cost = 150;
  if (c.max_plays < 0 || c.max_plays > 32000) c.max_plays = 1;

  // Step 14: bank, loans, tax man, suicide.
  c.bank_enabled = equals_word(bank, "YES") ? 1 : 0;
  c.loans_enabled = equals_word(loans, "YES") ? 1 : 0;
  c.tax_man_enabled = equals_word(tax, "YES") ? 1 : 0;
  if (c.suicide_days < 0) c.suicide_days = 0;
  if (c.suicide_days > 365) c.suicide_days = 365;
  c.suicide_enabled = c.suicide_days != 0 ? 1 : 0;
  return out;
}
