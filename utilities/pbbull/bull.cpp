// bull.cpp - PBBULL's work: the bulletin settings, the top ten and the three
// bulletin forms, and the run.
//
// Where this differs from the classic utility:
// - It reads PLAYER.DAT and PUDBRAWL.DAT under the door directory's shared
//   lock, as every node does, instead of opening them with no sharing.
// - The bulletin files are replaced atomically when their directory allows
//   it, so a BBS showing a bulletin never sends a half-written one.
// - Bulletin files have CR LF line ends, as the DOS text files had.
// - Exit code 0 when the bulletins were written, 1 when one could not be.
// - PLAYER.DAT or PUDBRAWL.DAT there but unreadable: exit code 1 and the old
//   bulletins stay (a bulletin naming nobody would replace them).
// - An alias's control characters are left out, so no player can put an
//   escape sequence (a clear screen, a blinking line) into the bulletin,
//   and in the @-code form an alias's '@' is written so that it can never
//   start or end one of the BBS's codes.
#include "utilities/pbbull/bull.h"

#include <cstdio>

#include "door/cp437.h"
#include "door/platform/files.h"
#include "game/data/clean_text.h"
#include "game/data/config.h"
#include "game/data/records.h"
#include "game/data/text_lines.h"
#include "utilities/lock_wait.h"

namespace {

// The classic version text, cut from its revision keyword.
std::string version_text() {
  std::string_view rev = "$Revision:   1.1  $";
  auto first = rev.find_first_of("0123456789");
  auto last = rev.find_last_of("0123456789");
  return std::string(rev.substr(first, last - first + 1));
}

// "%-30.30s": the alias cut or padded to 30 characters, without control
// characters (the BBS shows the bulletin to every caller).
std::string alias30(const std::string& alias) {
  std::string s = clean_text(alias).substr(0, 30);
  s.resize(30, ' ');
  return s;
}

// A player's text for the @-code form, where the BBS reads "@...@" as its
// codes (@X0C@, @CLS@, @PAUSE@): each '@' is written as "@@", the BBS's
// '@' itself, and then the colour in force, so no '@' of the text is left
// to open or close a code however the BBS pairs them.
std::string at_code_text(std::string_view text, std::string_view colour) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += "@@";
      out += colour;
    } else {
      out += c;
    }
  }
  return out;
}

// "%6d".
std::string score6(int score) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%6d", score);
  return buf;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Compares `text` with WILDCAT3 over `n` characters, any case, as strnicmp
// does: a shorter text differs where it ends.
bool same_as_wildcat(std::string_view text, std::size_t n) {
  static constexpr std::string_view word = "WILDCAT3";
  for (std::size_t i = 0; i < n; ++i) {
    char a = i < text.size() ? text[i] : '\0';
    char b = i < word.size() ? word[i] : '\0';
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
    if (a == '\0') return true;
  }
  return true;
}

// Write one bulletin: atomically when the directory allows it, else in place.
bool write_bulletin(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  if (atomic_write(path, bytes)) return true;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

// The path as given, with its file name matched without regard to case.
std::string config_path(const std::string& arg) {
  auto slash = arg.rfind('/');
  if (slash == std::string::npos) return dir_path(".", arg);
  return dir_path(arg.substr(0, slash + 1), arg.substr(slash + 1));
}

}  // namespace

void show_writing(UtilityConsole& con, const std::string& file, const std::string& form) {
  con.color(15);
  con.text("                              Writing: ");
  con.color(11);
  con.text(file);
  con.color(3);
  con.text("  ( ");
  con.color(14);
  con.text(form);
  con.color(3);
  con.text(" )\n\r");
}

// Lines 5 to 7 as the game's reader takes them, each cut by one character.
BulletinSettings bulletin_settings(std::string_view config_bytes) {
  std::vector<std::string> lines = config_lines(config_bytes, 7);
  for (std::size_t i = 1; i < lines.size(); ++i) drop_last_char(lines[i]);
  return BulletinSettings{lines[4], lines[5], lines[6]};
}

bool wildcat_form(std::string_view format) {
  return format.size() >= 8 && same_as_wildcat(format, 8);
}

// Keeps the classic test: the format is compared over its own length, so
// "WILD", or an empty format line, also turns the plain bulletin off.
bool plain_wanted(std::string_view format) { return !same_as_wildcat(format, format.size()); }

std::vector<TopEntry> top_ten(const Roster& roster, const std::optional<std::string>& winner) {
  std::vector<TopEntry> top;
  for (int i = roster.count; i >= 1 && top.size() < 10; --i) {
    const RosterEntry& e = roster.entries[static_cast<std::size_t>(i)];
    bool is_winner = winner.has_value() && same_text_ignoring_case(e.alias, *winner);
    top.push_back(TopEntry{e.alias, e.score, is_winner});
  }
  return top;
}

// The ANSI form: players with a negative score are left out, except the winner.
std::string ansi_bulletin(const std::vector<TopEntry>& top) {
  std::string out;
  out += "    \x1b[44m  \x1b[0;30;44m┌─────────────────────────────────────────────────────────────────\x1b[1;34m┐  \x1b[40m\n"_cp437;
  out += "    \x1b[44m  \x1b[0;30;44m│                 \x1b[1;34m┌──────────────────────────\x1b[0;30;44m┐                    \x1b[1;34m│  \x1b[40m\n"_cp437;
  out += "    \x1b[44m  \x1b[0;30;44m│                 \x1b[1;34m│    \x1b[33mP U D B R A W L       \x1b[0;30;44m│                    \x1b[1;34m│  \x1b[40m\n"_cp437;
  out += "    \x1b[44m  \x1b[0;30;44m│                 \x1b[1;34m│       \x1b[32mTop 10 Scores      \x1b[0;30;44m│                    \x1b[1;34m│  \x1b[40m\n"_cp437;
  out += "    \x1b[44m  \x1b[0;30;44m│                 \x1b[1;34m└\x1b[0;30;44m──────────────────────────┘                    \x1b[1;34m│  \x1b[40m\n"_cp437;
  static constexpr auto winner_banner =
      "    \x1b[44m  \x1b[0;30;44m│                \x1b[1;5;33m<<<< \x1b[0;1;31;44mT H E   W I N N E R \x1b[5;33m>>>>>                   \x1b[0;1;34;44m│  \x1b[40m\n"_cp437;
  for (const TopEntry& e : top) {
    if (e.winner) {
      out += std::string_view(winner_banner);
      out += "    \x1b[44m  \x1b[0;30;44m│                          \x1b[0;1;44m"_cp437;
      out += alias30(e.alias);
      out += "         \x1b[0;1;34;44m│  \x1b[40m\n"_cp437;
      out += std::string_view(winner_banner);
      out += "    \x1b[44m  \x1b[0;30;44m│                                                                 \x1b[0;1;34;44m│  \x1b[40m\n"_cp437;
    } else if (e.score >= 0) {
      out += "    \x1b[44m  \x1b[0;30;44m│           \x1b[0;1;44m"_cp437;
      out += alias30(e.alias);
      out += "   \x1b[0;36;1;44m"_cp437;
      out += score6(e.score);
      out += "               \x1b[0;1;34;44m│  \x1b[40m\n"_cp437;
    }
  }
  out += "    \x1b[44m  \x1b[0;30;44m└\x1b[1;34m─────────────────────────────────────────────────────────────────┘  \x1b[00;37m\n\n"_cp437;
  return out;
}

// The @-code form: the same picture; keeps the classic listing of every
// top-ten player here, negative scores included.
std::string wildcat_bulletin(const std::vector<TopEntry>& top) {
  std::string out;
  out += "    @10@  @10@┌─────────────────────────────────────────────────────────────────@19@┐  @00@\n"_cp437;
  out += "    @10@  @10@│                 @19@┌──────────────────────────@10@┐                    @19@│  @00@\n"_cp437;
  out += "    @10@  @10@│                 @19@│    @1E@P U D B R A W L       @10@│                    @19@│  @00@\n"_cp437;
  out += "    @10@  @10@│                 @19@│       @1A@Top 10 Scores      @10@│                    @19@│  @00@\n"_cp437;
  out += "    @10@  @10@│                 @19@└@10@──────────────────────────┘                    @19@│  @00@\n"_cp437;
  static constexpr auto winner_banner =
      "    @10@  @10@│                @9E@<<<< @1C@T H E   W I N N E R @9E@>>>>>                   @19@│  @00@\n"_cp437;
  for (const TopEntry& e : top) {
    if (e.winner) {
      out += std::string_view(winner_banner);
      out += "    @10@  @10@│                          @1F@"_cp437;
      out += at_code_text(alias30(e.alias), "@1F@");
      out += "         @19@│  @00@\n"_cp437;
      out += std::string_view(winner_banner);
      out += "    @10@  @10@│                                                                 @19@│  @00@\n"_cp437;
    } else {
      out += "    @10@  @10@│           @1F@"_cp437;
      out += at_code_text(alias30(e.alias), "@1F@");
      out += "   @1B@"_cp437;
      out += score6(e.score);
      out += "               @19@│  @00@\n"_cp437;
    }
  }
  out += "    @10@  @10@└@19@─────────────────────────────────────────────────────────────────┘  @00@\n\n"_cp437;
  return out;
}

// The plain form: every negative score is left out, the winner's too.
std::string plain_bulletin(const std::vector<TopEntry>& top) {
  static constexpr auto bar =
      "    ░░░░░░░░░░░░░░░░▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▓▓▓▓▓▓▓▓▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒░░░░░░░░░░░░░░░░\n"_cp437;
  std::string out;
  out += std::string_view(bar);
  out += "                      ┌─┐ ┬ ┬ ┬─┐ ┌┐  ┬─┐ ┌─┐ ┬ ┬ ┬\n"_cp437;
  out += "                      ├─┘ │ │ │ │ ├┴┐ ├┬┘ ├─┤ │││ │\n"_cp437;
  out += "                      ┴   └─┘ ┴─┘ └─┘ ┴└─ ┴ ┴ └┴┘ ┴─┘\n"_cp437;
  out += std::string_view(bar);
  out += "\n";
  out += "                       List of the TOP TEN Players\n\n";
  for (const TopEntry& e : top) {
    if (e.score < 0) continue;
    out += e.winner ? "    <<< WINNER >>>" : "                  ";
    out += "   " + alias30(e.alias) + "   " + score6(e.score);
    out += e.winner ? "  <<< WINNER >>>\n\n" : "\n";
  }
  return out;
}

std::string dos_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The whole run, as the classic start sequence has it.
int run_pbbull(const std::vector<std::string>& args, const BullEnv& env, UtilityConsole& con) {
  int code = 0;
  auto finish = [&con](int c) {
    bool at_line_start = !con.out.empty() && con.out.back() == '\n';
    con.reset();
    if (!at_line_start) con.text("\n");
    return c;
  };
  // Title.
  con.text("\n\n\n");
  con.color(11);
  con.text("                      ┌" + repeat("─", 34) + "┐\n\r");
  con.text("                      │       ");
  con.color(14);
  con.text("P U D B R A W L            ");  // padded to 27
  con.color(11);
  con.text("│\n\r");
  con.text("                      │        ");
  con.color(10);
  con.text("BULLETIN UTILITY          ");
  con.color(11);
  con.text("│\n\r");
  con.text("                      └" + repeat("─", 34) + "┘\n\r");
  con.text("\n");
  con.color(2);
  con.text("                              by ");
  con.color(3);
  con.text("Ottrimer\n\r");
  con.color(10);
  con.text("                                 version: ");
  con.color(15);
  con.text(version_text() + "\n\r");

  // The configuration.
  if (args.empty()) {
    con.text("I need the Pudbrawl Config file name on the command line\n");
    return finish(1);
  }
  std::string path = config_path(args.front());
  if (!file_exists(path)) {
    con.text(args.front() + " does not exist in this directory");
    return finish(1);
  }
  std::string config;
  if (!read_whole_file(path, config).whole()) {
    con.text("Error opening " + args.front() + " for reading");
    return finish(1);
  }
  BulletinSettings settings = bulletin_settings(config);
  con.text("\n\n\r");

  // The players and the winner, read under the shared lock as a node reads them.
  Roster roster;
  std::optional<std::string> winner;
  {
    DirLock lock(env.dir);
    if (!utility_lock(lock, LockMode::shared, env.lock_wait_seconds, con)) return finish(1);
    LockHold hold(&lock);
    // A missing file has no players (or no winner); one that is there but
    // cannot be read leaves the old bulletins standing.
    std::string state;
    FileRead read_players = read_roster(dir_path(env.dir, "PLAYER.DAT"), roster);
    FileRead read_state = read_whole_file(dir_path(env.dir, "PUDBRAWL.DAT"), state);
    for (auto [name, read] : {std::pair{"PLAYER.DAT", read_players}, std::pair{"PUDBRAWL.DAT", read_state}}) {
      if (!read.failed()) continue;
      con.color(12);
      con.text(std::string("Cannot read ") + name + " (" + read.error_text() +
               "); the bulletins were not written\n\r");
      std::fprintf(stderr, "pbbull: cannot read %s (%s); the bulletins were not written\n", name,
                   read.error_text().c_str());
      return finish(1);
    }
    if (read_state.whole()) winner = text_of(decode_door_state(state).winner);
  }
  std::vector<TopEntry> top = top_ten(roster, winner);

  show_writing(con, settings.color_file, upper_text(settings.format));
  std::string color = wildcat_form(settings.format) ? wildcat_bulletin(top) : ansi_bulletin(top);
  if (!write_bulletin(settings.color_file, dos_text(color))) {
    con.text("Error opening bulletins to write");
    code = 1;
  }
  if (!settings.mono_file.empty() && plain_wanted(settings.format)) {
    show_writing(con, settings.mono_file, "MONO");
    if (!write_bulletin(settings.mono_file, dos_text(plain_bulletin(top)))) code = 1;
  }
  if (con.ansi) con.text("\x1b[00;37m");
  con.text("\n");
  return finish(code);
}

std::string pbbull_version() { return version_text(); }
