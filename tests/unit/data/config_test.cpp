// The configuration file: line limits, line-end removal, LINE/SET, clamps
// and the switches, over the file's bytes.
#include <gtest/gtest.h>

#include <map>

#include "game/data/config.h"

namespace {

std::vector<std::string> default_lines() {
  return {"C:\\PCB\\PCBOARD.SYS", "The Food Court BBS   ", "Joe Sysop", "unused", "ANSI",
          "bull.ans",            "bull.txt",              "5000",      "-500",   "A new car",
          "p2",                  "p3",                    "p4",        "p5",     "100",
          "YES",                 "NONE",                  "5",         "YES",    "0",
          "YES",                 "30",                    "YES",       "YES",    "150",
          "3"};
}

// A line end is written after every line, the last one too. A last line without its line end loses
// its last character, as a later test shows, so these files never touch that case unless a test
// removes the end itself.
std::string file_of(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// getenv finds nothing and no file exists, so a LINE or SET keyword has nothing to read and no
// result depends on the machine running the tests.
ConfigSources no_sources() {
  ConfigSources s;
  s.getenv = [](const std::string&) { return std::optional<std::string>(); };
  s.file_exists = [](const std::string&) { return false; };
  return s;
}

// Replaces one 1-based line of the defaults: parse_with(8, "40000") changes index 7, the win
// score. It returns only the config, so cut lines and warnings are not checked through it.
GameConfig parse_with(int line, const std::string& value) {
  auto lines = default_lines();
  lines[static_cast<std::size_t>(line - 1)] = value;
  return parse_config(file_of(lines), no_sources()).config;
}

}  // namespace

TEST(Config, ReadsEveryLineOfAPlainFile) {
  ConfigParse p = parse_config(file_of(default_lines()), no_sources());
  const GameConfig& c = p.config;
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(c.drop_file, "C:\\PCB\\PCBOARD.SYS");
  EXPECT_EQ(c.bbs_name, "The Food Court BBS");  // trailing blanks removed
  EXPECT_EQ(c.sysop_name, "Joe Sysop");
  // Lines 5 to 7 keep their line end, as the classic reader did.
  EXPECT_EQ(c.bulletin_format, "ANSI\n");
  EXPECT_EQ(c.bulletin_file, "bull.ans\n");
  EXPECT_EQ(c.win_score, "5000");
  EXPECT_EQ(c.floor_score, "-500");
  EXPECT_EQ(c.prize_lines[0], "A new car");
  EXPECT_EQ(c.prize_lines[4], "p5");
  EXPECT_EQ(c.starting_money, "100");
  EXPECT_EQ(c.port_info, "NONE");
  EXPECT_EQ(c.time_limit, 0);
  EXPECT_EQ(c.suicide_days, 30);
  EXPECT_EQ(c.spy_cost, 150);
  EXPECT_EQ(c.max_plays, 3);
  EXPECT_EQ(c.prize_game, 1);
  EXPECT_EQ(c.lottery_enabled, 1);
  EXPECT_EQ(c.stealing_enabled, 1);
  EXPECT_EQ(c.bank_enabled, 1);
  EXPECT_EQ(c.loans_enabled, 1);
  EXPECT_EQ(c.tax_man_enabled, 1);
  EXPECT_EQ(c.suicide_enabled, 1);
}

// With LF-only line ends the lines split the same way and no CR is left in a value.
TEST(Config, UnixLineEndsReadTheSame) {
  EXPECT_EQ(parse_config(file_of(default_lines(), "\n"), no_sources()).config.bbs_name,
            "The Food Court BBS");
}

TEST(Config, ClampsAndSwitches) {
  struct Case {
    int line;
    std::string value;
    std::string field;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {8, "40000", "win_score", "5000"},
      {8, "32001", "win_score", "5000"},
      {8, "32000", "win_score", "32000"},
      {8, "-1", "win_score", "5000"},
      {9, "10", "floor_score", "-5000"},
      {9, "-32001", "floor_score", "-5000"},
      {9, "0", "floor_score", "0"},
      {15, "32001", "starting_money", "20"},
      {15, "-5", "starting_money", "20"},
      {18, "0", "lottery_enabled", "0"},
      {18, "-2", "lottery_enabled", "0"},
      {18, "32001", "lottery_tickets_per_day", "32000"},
      {18, "32001", "lottery_enabled", "1"},
      {19, "No way", "stealing_enabled", "0"},
      {19, "no", "stealing_enabled", "0"},
      {19, "Yes", "stealing_enabled", "1"},
      {19, "No way", "spy_cost", "0"},
      {21, "Y", "bank_enabled", "0"},
      {21, "yes", "bank_enabled", "1"},
      {21, "YES ", "bank_enabled", "0"},
      {22, "400", "suicide_days", "365"},
      {22, "-3", "suicide_days", "0"},
      {22, "-3", "suicide_enabled", "0"},
      {23, "Yes", "loans_enabled", "1"},
      {24, "NO", "tax_man_enabled", "0"},
      {25, "-1", "spy_cost", "150"},
      {25, "32001", "spy_cost", "150"},
      {26, "-1", "max_plays", "1"},
      {26, "0", "max_plays", "0"},
      {10, "none at all", "prize_game", "0"},
      {10, "Nonesuch", "prize_game", "0"},
      {10, "A NON prize", "prize_game", "1"},
      {20, "-15", "time_limit", "-15"},
      {20, "abc", "time_limit", "0"},
  };
  for (const Case& k : cases) {
    GameConfig c = parse_with(k.line, k.value);
    // Ints go through std::to_string so that one table of strings can name any field. Only the
    // field a case names is compared; the others are built but not checked.
    std::map<std::string, std::string> got = {
        {"win_score", c.win_score},
        {"floor_score", c.floor_score},
        {"starting_money", c.starting_money},
        {"lottery_tickets_per_day", c.lottery_tickets_per_day},
        {"lottery_enabled", std::to_string(c.lottery_enabled)},
        {"stealing_enabled", std::to_string(c.stealing_enabled)},
        {"spy_cost", std::to_string(c.spy_cost)},
        {"bank_enabled", std::to_string(c.bank_enabled)},
        {"suicide_days", std::to_string(c.suicide_days)},
        {"suicide_enabled", std::to_string(c.suicide_enabled)},
        {"loans_enabled", std::to_string(c.loans_enabled)},
        {"tax_man_enabled", std::to_string(c.tax_man_enabled)},
        {"max_plays", std::to_string(c.max_plays)},
        {"prize_game", std::to_string(c.prize_game)},
        {"time_limit", std::to_string(c.time_limit)},
    };
    EXPECT_EQ(got[k.field], k.expected) << "line " << k.line << " = \"" << k.value << "\"";
  }
}

TEST(Config, LineAndSetTakeArgumentsAndEnvironment) {
  auto lines = default_lines();
  lines[0] = "LINE";
  lines[16] = "LINE";
  ConfigSources s = no_sources();
  s.second_arg = "/bbs/node1/DOOR.SYS";
  s.third_arg = "STDIO";
  // Only the given path exists, so the drop file is found and no warning is raised.
  s.file_exists = [](const std::string& p) { return p == "/bbs/node1/DOOR.SYS"; };
  ConfigParse p = parse_config(file_of(lines), s);
  EXPECT_EQ(p.config.drop_file, "/bbs/node1/DOOR.SYS");
  EXPECT_EQ(p.config.port_info, "STDIO");
  EXPECT_TRUE(p.warnings.empty());

  // A drop file that is not there still becomes the value, with the warning.
  s.file_exists = [](const std::string&) { return false; };
  p = parse_config(file_of(lines), s);
  EXPECT_EQ(p.config.drop_file, "/bbs/node1/DOOR.SYS");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0], ConfigWarning::drop_file_argument);

  // No arguments at all: both warnings, in order.
  p = parse_config(file_of(lines), no_sources());
  // With no arguments both keywords warn, the drop file's warning first and the port information's
  // second.
  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_EQ(p.warnings[1], ConfigWarning::port_info_argument);

  // SET takes the drop file from the DROPFILE variable. getenv here answers nothing else, so the
  // port information keeps the literal "SET" and raises port_info_environment.
  lines[0] = "SET";
  lines[16] = "SET";
  ConfigSources env = no_sources();
  env.getenv = [](const std::string& n) -> std::optional<std::string> {
    if (n == "DROPFILE") return std::string("/tmp/DORINFO1.DEF");
    return std::nullopt;
  };
  p = parse_config(file_of(lines), env);
  EXPECT_EQ(p.config.drop_file, "/tmp/DORINFO1.DEF");
  EXPECT_EQ(p.config.port_info, "SET");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0], ConfigWarning::port_info_environment);

  // Lower-case "line" is a path, not the keyword.
  lines[0] = "line";
  // The keyword match is case-sensitive.
  EXPECT_EQ(parse_config(file_of(lines), no_sources()).config.drop_file, "line");
}

// A value longer than its field is cut at the field's length and the rest
// of its line skipped: every later line stays itself, and the cut is named.
TEST(Config, LongLineIsCutAndNeverReadAsTheNextLine) {
  auto lines = default_lines();
  lines[1] = std::string(500, 'B');   // bbs_name: field 126, the game keeps 64
  lines[8] = "-500 is enough";        // floor_score: field 13
  lines[16] = std::string(30, 'S');   // port_info: field 23
  lines[25] = "1234567890";           // max_plays: field 8
  // Both line-end styles must give the same cuts and the same values.
  for (const char* eol : {"\n", "\r\n"}) {
    ConfigParse p = parse_config(file_of(lines, eol), no_sources());
    const GameConfig& c = p.config;
    EXPECT_EQ(c.bbs_name, std::string(64, 'B'));
    EXPECT_EQ(c.sysop_name, "Joe Sysop");
    EXPECT_EQ(c.bulletin_format, "ANSI\n");  // line 5 keeps its line end
    EXPECT_EQ(c.win_score, "5000");
    // Kept as the 13-character text; config_number would read it as -500, which is in range.
    EXPECT_EQ(c.floor_score, "-500 is enoug");  // held as text, read as -500
    EXPECT_EQ(c.prize_lines[0], "A new car");
    EXPECT_EQ(c.port_info, std::string(23, 'S'));
    EXPECT_EQ(c.lottery_tickets_per_day, "5");
    // Cut to "12345678", which is above 32000, so it falls back to 1, the same as the -1 case.
    EXPECT_EQ(c.max_plays, 1);  // 12345678 is above 32000
    ASSERT_EQ(p.cut_lines.size(), 4u);
    EXPECT_EQ(p.cut_lines[0],
              "line 2 (the BBS's name) is longer than the 64 characters the game keeps; the rest is ignored");
    EXPECT_EQ(p.cut_lines[1],
              "line 9 (the floor score) is longer than its 13 characters; the rest of the line is ignored");
    // rfind with position 0 only tests that the message starts with this text.
    EXPECT_EQ(p.cut_lines[2].rfind("line 17 (the port information) is longer than its 23", 0), 0u);
    EXPECT_EQ(p.cut_lines[3].rfind("line 26 (the plays a day)", 0), 0u);
  }
  // A value that just fills its field, and a last line without a line end
  // that fills the whole take, are not cut.
  lines = default_lines();
  // Thirteen digits exactly fill the win score's field, so nothing is cut; the value is above
  // 32000 and falls back to 5000.
  lines[7] = "1234567890123";
  std::string f = file_of(lines, "\n");
  f.pop_back();
  f.replace(f.size() - 1, 1, "123456789");  // line 26 "123456789", no line end
  ConfigParse p = parse_config(f, no_sources());
  EXPECT_TRUE(p.cut_lines.empty());
  EXPECT_EQ(p.config.win_score, "5000");  // 1234567890123 is above 32000
  EXPECT_EQ(p.config.max_plays, 1);
  EXPECT_EQ(config_lines(file_of(lines, "\n"))[8], "-500\n");
}

// With only 10 lines, the missing text lines read as empty and the missing numbers and switches as
// 0. The one exception is stealing, which the test expects to read as on.
TEST(Config, FewerThan26LinesReadAsEmptyAndZero) {
  auto lines = default_lines();
  lines.resize(10);
  ConfigParse p = parse_config(file_of(lines), no_sources());
  EXPECT_EQ(p.config.starting_money, "");
  EXPECT_EQ(p.config.max_plays, 0);
  EXPECT_EQ(p.config.spy_cost, 0);
  EXPECT_EQ(p.config.suicide_enabled, 0);
  EXPECT_EQ(p.config.bank_enabled, 0);
  EXPECT_EQ(p.config.stealing_enabled, 1);
  EXPECT_EQ(p.config.lottery_enabled, 0);
  EXPECT_EQ(parse_config("", no_sources()).config.drop_file, "");
}

// 24 lines, and the last, "YES", has no line end, so it reads as "YE" and the tax man is off.
TEST(Config, LastLineWithoutLineEndLosesItsLastCharacter) {
  auto lines = default_lines();
  lines.resize(24);
  std::string f = file_of(lines, "\n");
  f.pop_back();  // "YES" without its line end
  EXPECT_EQ(parse_config(f, no_sources()).config.tax_man_enabled, 0);  // "YE"
}

// Leading blanks are skipped and reading stops at the first non-digit; a result past the 16-bit
// range is held at 32767 or -32768.
TEST(ConfigNumber, ReadsLikeAtoiIn16Bits) {
  EXPECT_EQ(config_number("  42abc"), 42);
  EXPECT_EQ(config_number("-7\n"), -7);
  EXPECT_EQ(config_number("x1"), 0);
  EXPECT_EQ(config_number(""), 0);
  EXPECT_EQ(config_number("99999"), 32767);
  EXPECT_EQ(config_number("-99999"), -32768);
}

TEST(Config, BinaryGarbageStaysWithinEveryWidthAndRange) {
  // A fixed linear congruential sequence per seed, so any failure repeats. Each byte comes from
  // bits 16 to 23 of the state, and 3000 bytes span many lines of arbitrary length.
  for (unsigned seed = 1; seed <= 50; ++seed) {
    std::string bytes;
    unsigned x = seed;
    for (int i = 0; i < 3000; ++i) {
      x = x * 1103515245u + 12345u;
      bytes += static_cast<char>((x >> 16) & 0xFF);
    }
    GameConfig c = parse_config(bytes, no_sources()).config;
    // Every text field stays within its width and every number within the range the clamps allow,
    // whatever bytes the file holds.
    EXPECT_LE(c.drop_file.size(), 127u);
    EXPECT_LE(c.bbs_name.size(), 64u);
    EXPECT_LE(c.sysop_name.size(), 64u);
    for (const auto& p : c.prize_lines) EXPECT_LE(p.size(), 64u);
    EXPECT_LE(c.port_info.size(), 24u);
    EXPECT_GE(config_number(c.win_score), 0);
    EXPECT_LE(config_number(c.win_score), 32000);
    EXPECT_GE(config_number(c.floor_score), -32000);
    EXPECT_LE(config_number(c.floor_score), 0);
    EXPECT_GE(config_number(c.starting_money), 0);
    EXPECT_LE(config_number(c.starting_money), 32000);
    EXPECT_GE(c.suicide_days, 0);
    EXPECT_LE(c.suicide_days, 365);
    EXPECT_GE(c.spy_cost, 0);
    EXPECT_LE(c.spy_cost, 32000);
    EXPECT_GE(c.max_plays, 0);
    EXPECT_LE(c.max_plays, 32000);
  }
}
