// Tests of PBBULL: the settings it takes from the configuration, the format
// keyword, and whole runs compared with golden bulletin files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "temp_dir.h"
#include "utilities/pbbull/bull.h"

namespace {

std::string golden(const std::string& name) {
  auto path = std::filesystem::path(PUDBRAWL_TEST_FIXTURES) / "bulletins" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Configuration lines 1 to 7 (the rest of the file does not matter here).
std::string config(const std::string& format, const std::string& color, const std::string& mono,
                   const std::string& eol = "\r\n") {
  return "DOOR.SYS" + eol + "BBS" + eol + "Sysop" + eol + "UNUSED" + eol + format + eol + color +
         eol + mono + eol + "5000" + eol;
}

TEST(PbbullSettings, LinesFiveToSevenLoseTheirLastCharacter) {
  BulletinSettings dos = bulletin_settings(config("ANSI", "BULL.ANS", "BULL.TXT"));
  EXPECT_EQ(dos.format, "ANSI");
  EXPECT_EQ(dos.color_file, "BULL.ANS");
  EXPECT_EQ(dos.mono_file, "BULL.TXT");

  // A seventh line without its line end loses a real character.
  BulletinSettings cut = bulletin_settings("a\nb\nc\nd\nWILDCAT3\nBULL.WC3\nBULL.TXT");
  EXPECT_EQ(cut.mono_file, "BULL.TX");
  EXPECT_EQ(cut.color_file, "BULL.WC3");

  // Fewer than seven lines: the missing ones are empty.
  BulletinSettings short_file = bulletin_settings("a\nb\nc\nd\nANSI\n");
  EXPECT_EQ(short_file.color_file, "");
  EXPECT_EQ(short_file.mono_file, "");

  // Line 5 holds at most 13 characters; the rest of it is skipped, never
  // read as line 6, as the game reads the same file.
  BulletinSettings cut_line = bulletin_settings("a\nb\nc\nd\nANSI-COLOURS-LONG\nX\nY\n");
  EXPECT_EQ(cut_line.format, "ANSI-COLOURS-");
  EXPECT_EQ(cut_line.color_file, "X");
  EXPECT_EQ(cut_line.mono_file, "Y");
}

TEST(PbbullSettings, FormatKeyword) {
  struct Case {
    const char* format;
    bool wildcat;
    bool plain;
  } cases[] = {
      {"ANSI", false, true},      {"WILDCAT3", true, false}, {"wildcat3", true, false},
      {"WildCat3", true, false},  {"", false, false},        {"WILD", false, false},
      {"WILDCAT3X", true, true},  {"WILDCAT", false, false}, {"PCBOARD", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcat_form(c.format), c.wildcat) << c.format;
    EXPECT_EQ(plain_wanted(c.format), c.plain) << c.format;
  }
}

struct Player {
  const char* alias;
  int score;
};

// A door directory with the players (in file order) and the game's winner.
void fill(const TempDir& dir, const std::vector<Player>& players, const char* winner) {
  std::string file;
  for (const Player& p : players) encode_player(test_player(p.alias, p.score), file);
  dir.write("PLAYER.DAT", file);
  if (winner != nullptr) {
    DoorState state;
    set_text(state.winner, winner);
    state.game_won = 1;
    std::string bytes;
    encode_door_state(state, bytes);
    dir.write("PUDBRAWL.DAT", bytes);
  }
}

struct Outcome {
  int code;
  std::string out;
};
Outcome run(const TempDir& dir, std::vector<std::string> args) {
  UtilityConsole con;
  BullEnv env;
  env.dir = dir.path.string();
  int code = run_pbbull(args, env, con);
  return {code, con.out};
}

// Runs from the door directory, as the sysop does, so relative bulletin
// paths land there.
struct InDir {
  std::filesystem::path old = std::filesystem::current_path();
  explicit InDir(const TempDir& d) { std::filesystem::current_path(d.path); }
  ~InDir() { std::filesystem::current_path(old); }
};

const std::vector<Player> four = {{"Alpha", 120}, {"Bravo", -20}, {"Charlie", 75}, {"Delta", -3}};
const std::vector<Player> twelve = {
    {"Alfa", 5},   {"Bravo", 340}, {"Charlie", 12}, {"Delta", 870}, {"Echo", 0},
    {"Foxtrot", 44}, {"Golf", 1500}, {"Hotel", 230}, {"India", 9},
    {"Juliett the Jam-Jar Juggler X", 610}, {"Kilo", 77}, {"Lima", 3}};

TEST(PbbullRun, FourPlayersWithANegativeWinner) {
  TempDir dir;
  InDir here(dir);
  fill(dir, four, "BRAVO");  // the winner's name in another case
  dir.write("PUDBRAWL.CFG", config("ansi", "BULL.ANS", "BULL.TXT"));
  Outcome r = run(dir, {"PUDBRAWL.CFG"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(dir.read("BULL.ANS"), golden("four_players.ans"));
  EXPECT_EQ(dir.read("BULL.TXT"), golden("four_players.txt"));
  EXPECT_NE(r.out.find("                              Writing: BULL.ANS  ( ANSI )\n\r"),
            std::string::npos);
  EXPECT_NE(r.out.find("                              Writing: BULL.TXT  ( MONO )\n\r"),
            std::string::npos);

  dir.write("PUDBRAWL.CFG", config("WildCat3", "BULL.WC3", "OTHER.TXT"));
  Outcome wc = run(dir, {"PUDBRAWL.CFG"});
  EXPECT_EQ(wc.code, 0);
  EXPECT_EQ(dir.read("BULL.WC3"), golden("four_players.wc3"));
  EXPECT_FALSE(dir.exists("OTHER.TXT"));  // no plain bulletin with WILDCAT3
}

// An alias with an escape sequence and a bell reaches no bulletin with them.
TEST(PbbullBulletins, AliasesLoseTheirControlCharacters) {
  std::vector<TopEntry> top = {{"\x1b[2J\aEVIL\x1b[5m", 100, false}, {"WINNER\r\n", 50, true}};
  for (const std::string& b : {ansi_bulletin(top), wildcat_bulletin(top), plain_bulletin(top)}) {
    EXPECT_NE(b.find("[2JEVIL[5m "), std::string::npos);
    EXPECT_NE(b.find("WINNER                        "), std::string::npos);  // padded as before
    EXPECT_EQ(b.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(b.find('\a'), std::string::npos);
    EXPECT_EQ(b.find("\r"), std::string::npos);
  }
}

// An alias cannot put the BBS's @-codes into the @-code bulletin: each of
// its '@' is doubled and followed by the colour in force, so a BBS that
// reads "@@" as '@' shows the alias as typed, and one that pairs any two
// '@' around a name finds no code but the colours.
TEST(PbbullBulletins, AnAliasCannotPutAtCodesIntoTheBulletin) {
  const std::string alias = "@X0C@CLS@@PAUSE@";
  const std::string b = wildcat_bulletin({{alias, 100, false}, {"A@B", 50, true}});
  // "@@" as '@', "@xx@" a colour (left out), any other byte as it is.
  std::string shown;
  for (std::size_t i = 0; i < b.size();) {
    if (b.compare(i, 2, "@@") == 0) {
      shown += '@';
      i += 2;
    } else if (b[i] == '@' && i + 3 < b.size() && b[i + 3] == '@' && std::isxdigit(b[i + 1]) &&
               std::isxdigit(b[i + 2])) {
      i += 4;
    } else {
      shown += b[i++];
    }
  }
  EXPECT_NE(shown.find(alias + "              "), std::string::npos) << shown;
  EXPECT_NE(shown.find("A@B                           "), std::string::npos) << shown;
  // Any two '@' with a name between them: only colours.
  for (std::size_t at = b.find('@'); at != std::string::npos;) {
    std::size_t close = b.find('@', at + 1);
    if (close == std::string::npos) break;
    std::string name = b.substr(at + 1, close - at - 1);
    if (name.empty()) {
      at = close;  // an empty pair is no code; its second '@' starts again
      continue;
    }
    bool colour = name.size() == 2 && std::isxdigit(name[0]) && std::isxdigit(name[1]);
    // Blanks, line ends and box glyphs between two of the picture's colours.
    bool picture = std::any_of(name.begin(), name.end(), [](char c) {
      return c == ' ' || c == '\n' || static_cast<unsigned char>(c) >= 0x80;
    });
    EXPECT_TRUE(colour || picture) << "@" << name << "@";
    at = b.find('@', close + 1);
  }
}

TEST(PbbullRun, TwelvePlayersListTheTenHighest) {
  TempDir dir;
  InDir here(dir);
  fill(dir, twelve, "Bravo");
  dir.write("PUDBRAWL.CFG", config("ANSI", "BULL.ANS", "BULL.TXT"));
  EXPECT_EQ(run(dir, {"PUDBRAWL.CFG"}).code, 0);
  EXPECT_EQ(dir.read("BULL.ANS"), golden("twelve_players.ans"));
  EXPECT_EQ(dir.read("BULL.TXT"), golden("twelve_players.txt"));
  dir.write("PUDBRAWL.CFG", config("WILDCAT3", "BULL.WC3", ""));
  EXPECT_EQ(run(dir, {"PUDBRAWL.CFG"}).code, 0);
  EXPECT_EQ(dir.read("BULL.WC3"), golden("twelve_players.wc3"));
}

TEST(PbbullRun, NoWinnerWithoutTheDoorStateAndFramesWithoutPlayers) {
  TempDir dir;
  InDir here(dir);
  fill(dir, {{"Solo", 10}}, nullptr);
  dir.write("PUDBRAWL.CFG", config("ANSI", "BULL.ANS", "BULL.TXT"));
  EXPECT_EQ(run(dir, {"PUDBRAWL.CFG"}).code, 0);
  EXPECT_EQ(dir.read("BULL.TXT").find("WINNER >>>"), std::string::npos);
  EXPECT_NE(dir.read("BULL.TXT").find("Solo"), std::string::npos);

  std::filesystem::remove(dir.path / "PLAYER.DAT");
  EXPECT_EQ(run(dir, {"PUDBRAWL.CFG"}).code, 0);
  // Head (5 lines) and foot (2 lines) only.
  std::string ans = dir.read("BULL.ANS");
  EXPECT_EQ(std::count(ans.begin(), ans.end(), '\n'), 7);
}

TEST(PbbullRun, ConfigurationErrorsStopTheRun) {
  TempDir dir;
  InDir here(dir);
  Outcome none = run(dir, {});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("I need the Pudbrawl Config file name on the command line\n"),
            std::string::npos);
  Outcome missing = run(dir, {"NOPE.CFG"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("NOPE.CFG does not exist in this directory"), std::string::npos);
  // The configuration's name is matched without regard to case.
  dir.write("pudbrawl.cfg", config("ANSI", "BULL.ANS", ""));
  EXPECT_EQ(run(dir, {"PUDBRAWL.CFG"}).code, 0);
  EXPECT_TRUE(dir.exists("BULL.ANS"));
}

TEST(PbbullRun, UnwritableColourBulletinStillWritesThePlainOne) {
  TempDir dir;
  InDir here(dir);
  fill(dir, four, nullptr);
  dir.write("PUDBRAWL.CFG", config("ANSI", "no/such/dir/BULL.ANS", "BULL.TXT"));
  Outcome r = run(dir, {"PUDBRAWL.CFG"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error opening bulletins to write"), std::string::npos);
  EXPECT_TRUE(dir.exists("BULL.TXT"));
}

TEST(PbbullRun, TitleInColour) {
  TempDir dir;
  UtilityConsole con;
  con.ansi = true;
  BullEnv env;
  env.dir = dir.path.string();
  EXPECT_EQ(run_pbbull({}, env, con), 1);
  EXPECT_NE(con.out.find("                      │       \x1b[0;1;33mP U D B R A W L            "
                         "\x1b[0;1;36m│\n\r"),
            std::string::npos);
  EXPECT_NE(con.out.find("\x1b[0;32m                              by \x1b[0;36mOttrimer\n\r"),
            std::string::npos);
}

}  // namespace
