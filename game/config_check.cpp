// config_check.cpp - `pudbrawl --check CONFIG`: the configuration and the
// catalogues read exactly as a call reads them, every setting shown as the
// game will use it, and every problem listed, without making a call.
//
// It reads the files without the directory's lock and writes nothing (no
// lock file, no PLAYER.DAT, no SYSOP.LOG): a sysop may run it on a door
// directory that is not set up yet, or while callers play.
#include "game/config_check.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "game/data/catalogues.h"
#include "game/data/config.h"

namespace {

// Collects the report's problem lines in the order they were found. Only errors are counted, and
// that count alone decides the exit code; warnings are listed but leave it 0.
struct Problems {
  std::vector<std::string> lines;
  int errors = 0;
  void warning(const std::string& text) { lines.push_back("warning: " + text); }
  void error(const std::string& text) {
    lines.push_back("error: " + text);
    ++errors;
  }
};

const char* on_off(int16_t flag) { return flag ? "on" : "off"; }

// One setting: its line number(s), what it is, and the value in use.
void show(std::FILE* out, const char* lines, const char* what, const std::string& value) {
  // Pads the line numbers to 6 columns and the description to 26. A longer description pushes its
  // value right instead of being cut; the prize rows pass empty strings so their values line up
  // under the others.
  std::fprintf(out, "  %-6s %-26s %s\n", lines, what, value.c_str());
}

// A text value in quotes, so blanks at its ends show.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A catalogue message without its blank lines ("\nError in reading ...\n").
std::string one_line(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void show_config(std::FILE* out, const GameConfig& c) {
  show(out, "1", "drop file", quoted(c.drop_file));
  show(out, "2", "BBS name", quoted(c.bbs_name));
  show(out, "3", "sysop's name", quoted(c.sysop_name));
  auto no_line_end = [](std::string s) {
    if (!s.empty()) s.pop_back();  // lines 5 to 7 keep their last character
    return s;
  };
  show(out, "5", "bulletin form (pbbull)", quoted(no_line_end(c.bulletin_format)));
  show(out, "6", "colour bulletin (pbbull)", quoted(no_line_end(c.bulletin_file)));
  show(out, "7", "plain bulletin (pbbull)", quoted(no_line_end(c.mono_bulletin_file)));
  // The number is shown after config_number, so the sysop sees what the game will compute from the
  // stored text.
  show(out, "8", "winning score", std::to_string(config_number(c.win_score)));
  show(out, "9", "floor score", std::to_string(config_number(c.floor_score)));
  if (!c.prize_game) {
    show(out, "10-14", "prize game", "off (line 10 begins with NONE)");
  } else {
    show(out, "10-14", "prize game", "on, the prize:");
    for (const std::string& p : c.prize_lines) show(out, "", "", quoted(p));
  }
  show(out, "15", "starting money", std::to_string(config_number(c.starting_money)));
  // Only a value of exactly two characters, N then O in either case, delays the first search: "no"
  // delays it, while "NO " or "NONE" count as the first call.
  const bool first_day_tomorrow = c.first_day_money.size() == 2 &&
                                  (c.first_day_money[0] == 'N' || c.first_day_money[0] == 'n') &&
                                  (c.first_day_money[1] == 'O' || c.first_day_money[1] == 'o');
  show(out, "16", "first search for money",
       first_day_tomorrow ? "the day after the first call" : "on the first call");
  show(out, "17", "port information", quoted(c.port_info));
  show(out, "18", "lottery",
       c.lottery_enabled
           ? "on, " + std::to_string(config_number(c.lottery_tickets_per_day)) + " tickets a day"
           : std::string("off"));
  show(out, "19", "stealing", on_off(c.stealing_enabled));
  // The three cases follow apply_time_limit: 0 keeps the BBS's minutes, 30 shows "at most 30
  // minutes", and -10 shows "10 minutes less than the BBS allows".
  show(out, "20", "time limit",
       c.time_limit == 0  ? std::string("the BBS's time")
       : c.time_limit > 0 ? "at most " + std::to_string(c.time_limit) + " minutes"
                          : std::to_string(-c.time_limit) + " minutes less than the BBS allows");
  show(out, "21", "bank", on_off(c.bank_enabled));
  show(out, "22", "suicide",
       c.suicide_enabled ? "on, kept out " + std::to_string(c.suicide_days) + " days" : std::string("off"));
  show(out, "23", "loans", on_off(c.loans_enabled));
  show(out, "24", "tax man", on_off(c.tax_man_enabled));
  // Zero has a meaning of its own here (no spies, no limit on plays), so it is worded rather than
  // printed as a number.
  show(out, "25", "spy's cost", c.spy_cost == 0 ? std::string("no spies") : std::to_string(c.spy_cost));
  show(out, "26", "plays a day", c.max_plays == 0 ? std::string("no limit") : std::to_string(c.max_plays));
}

std::string warning_text(ConfigWarning w) {
  switch (w) {
    case ConfigWarning::drop_file_argument:
      return "line 1 is LINE, but the second argument names no drop file that exists";
    case ConfigWarning::port_info_argument:
      return "line 17 is LINE, but there is no third argument";
    case ConfigWarning::drop_file_environment:
      return "line 1 is SET, but DROPFILE is not set";
    case ConfigWarning::port_info_environment:
      return "line 17 is SET, but PORTINFO is not set";
  }
  // Reached only for a value outside the four enumerators; the warning line then has empty text.
  return {};
}

// ITEM.DAT and DEFENSE.DAT from the current directory (the door directory),
// as the start-up loads them.
void check_catalogues(std::FILE* out, Problems& problems) {
  // A local Catalogues, so the check touches no game state. parse_protections resets its own count
  // before filling it.
  Catalogues cat;
  std::string items = dir_path(".", "ITEM.DAT");
  if (!file_exists(items)) {
    problems.error("ITEM.DAT does not exist in this directory; the game cannot run without it");
  } else if (std::string bytes; !read_whole_file(items, bytes).whole()) {
    problems.error("ITEM.DAT cannot be read");
  } else if (std::string error = parse_foods(bytes, cat); !error.empty()) {
    problems.error(one_line(error));
  } else {
    std::fprintf(out, "\nFoods (ITEM.DAT):\n");
    // Foods fill slots 1 to 10; slot 0 is not used.
    for (int i = 1; i <= 10; ++i) {
      const FoodItem& f = cat.foods[static_cast<std::size_t>(i)];
      // The hit chance shown is the value after parse_foods caps it at 99.
      std::fprintf(out, "  %2d  %-34s damage %5d  cost %5d  hits %2d%%\n", i, f.name.c_str(), f.damage,
                   f.cost, f.hit_chance);
    }
  }
  std::string defenses = dir_path(".", "DEFENSE.DAT");
  if (!file_exists(defenses)) {
    std::fprintf(out, "\nProtections: none (no DEFENSE.DAT: the protection shop is closed)\n");
  } else if (std::string bytes; !read_whole_file(defenses, bytes).whole()) {
    problems.error("DEFENSE.DAT cannot be read");
  } else if (std::string error = parse_protections(bytes, cat); !error.empty()) {
    problems.error(one_line(error));
  } else {
    std::fprintf(out, "\nProtections (DEFENSE.DAT):\n");
    // protection_count can be 0, as for an empty DEFENSE.DAT; the heading then prints with no
    // rows.
    for (int i = 1; i <= cat.protection_count; ++i) {
      const ProtectionType& p = cat.protections[static_cast<std::size_t>(i)];
      std::fprintf(out, "  %2d  %-34s absorbs %2d%%  points %5d  cost %5d\n", i, p.name.c_str(),
                   p.absorb_percent, p.points, p.cost);
    }
  }
}

}  // namespace

// Expects at least CONFIG in `arguments`; `at` throws when it is empty. The catalogues are checked
// even when CONFIG is missing or unreadable, so one run reports problems in every file.
int check_configuration(const std::vector<std::string>& arguments, std::FILE* out) {
  Problems problems;
  const std::string& path = arguments.at(0);
  std::optional<std::string> bytes;
  if (!file_exists(path)) {
    problems.error(path + " does not exist");
  } else {
    std::string text;
    if (FileRead r = read_whole_file(path, text); !r.whole())
      problems.error(path + " cannot be read (" + r.error_text() + ")");
    else
      bytes = std::move(text);
  }
  if (bytes) {
    ConfigSources sources;
    if (arguments.size() > 1) sources.second_arg = arguments[1];
    if (arguments.size() > 2) sources.third_arg = arguments[2];
    // The same environment and file tests read_config uses, so LINE and SET lines resolve as they
    // would in a call.
    sources.getenv = [](const std::string& name) -> std::optional<std::string> {
      const char* v = std::getenv(name.c_str());
      if (v == nullptr) return std::nullopt;
      return std::string(v);
    };
    sources.file_exists = [](const std::string& p) { return file_exists(p); };
    ConfigParse parsed = parse_config(*bytes, sources);
    std::fprintf(out, "%s, as the game will use it:\n", path.c_str());
    show_config(out, parsed.config);
    // A short file is a warning only: parse_config reads the missing lines as empty.
    if (parsed.lines_in_file < config_line_count)
      problems.warning(path + " has " + std::to_string(parsed.lines_in_file) + " lines of " +
                       std::to_string(config_line_count) + "; the missing ones count as empty");
    for (const std::string& cut : parsed.cut_lines) problems.warning(cut);
    for (ConfigWarning w : parsed.warnings) problems.warning(warning_text(w));
  }
  check_catalogues(out, problems);
  std::fputs("\n", out);
  // Printed only when there are no warnings and no errors; warnings alone are listed yet still
  // exit 0.
  if (problems.lines.empty()) std::fputs("No problems found.\n", out);
  for (const std::string& line : problems.lines) std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  return problems.errors > 0 ? 1 : 0;
}
