// login.cpp - the screens and gates a caller passes between the door opening
// and the main menu.
//
// Where this differs from the classic door:
// - BADNAMES.LST and PLAYER.DAT are read into memory under the shared lock
//   and the lock is released before anything is shown or the call can end.
//   Either file there but unreadable ends the call ("try again later"):
//   neither a banned name nor a second player with one alias gets in on a
//   guess.
// - An empty BBS user name is never taken as banned by every line of
//   BADNAMES.LST (the classic prefix test matched any line then), and such a
//   caller is turned away before anything is counted or stored: a nameless
//   record could never be found again, and an empty name matched an empty
//   sysop name.
// - A player is in the game on one node at a time (PLAYERS.LCK, see
//   claim_player); two nodes working on one record at once could each undo
//   the other's purchases and counters.
// - An alias is cleaned of control characters and blanks at its ends before
//   it is compared or stored (other callers see it), and the check that it is
//   free is made again under the exclusive lock of the append.
#include "game/login.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/data/clean_text.h"
#include "game/data/dates.h"
#include "game/data/text_lines.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/shared_files.h"

namespace {

// Letters a-z as A-Z, nothing else changed (the classic name comparison).
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

// Today's local date.
GameDate today(Game& g) { return local_date(game_now(g)); }

// Waits for one of two keys (either case); a hang-up ends the call.
char wait_yes_no(Game& g, char yes, char no) {
  for (;;) {
    int key = door_get_key(g.door);
    check_abort(g);
    char c = upper_ascii(static_cast<char>(key & 0xFF));
    if (key > 0 && key < 256 && (c == yes || c == no)) return c;
  }
}

// The game's title, 31 columns of line-drawing letters.
constexpr auto title_1 = "┌─┐ ┬ ┬ ┬─┐ ┌┐  ┬─┐ ┌─┐ ┬ ┬ ┬  "_cp437;
constexpr auto title_2 = "├─┘ │ │ │ │ ├┴┐ ├┬┘ ├─┤ │││ │  "_cp437;
constexpr auto title_3 = "┴   └─┘ ┴─┘ └─┘ ┴└─ ┴ ┴ └┴┘ ┴─┘"_cp437;

// A run of one CP437 glyph.
std::string repeat(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

}  // namespace

// ---- pure rules ----

std::string alias_from_input(std::string_view typed, std::string_view real_name) {
  std::string alias = clean_name(typed);
  if (alias.empty()) return std::string(real_name);
  return clean_name(std::string_view(alias).substr(0, 26));
}

// Code page 437's 0xFF is drawn as a blank: it counts as one here, so
// "JOE" and "JOE" with a 0xFF after it are one alias to the eye and to us.
bool same_alias(std::string_view a, std::string_view b) {
  auto as_seen = [](std::string_view s) {
    std::string t(s);
    for (char& c : t)
      if (static_cast<unsigned char>(c) == 0xFF) c = ' ';
    return clean_name(t);
  };
  return equal_nocase(as_seen(a), as_seen(b));
}

bool bad_name_matches(std::string_view line, std::string_view caller_name) {
  if (caller_name.empty() || line.size() < caller_name.size()) return false;
  return equal_nocase(line.substr(0, caller_name.size()), caller_name);
}

bool reset_today(const PlayerRecord& r, int today_day, int today_month) {
  return r.last_year == 9999 && r.last_day == today_day && r.last_month == today_month;
}

bool plays_exceeded(PlayerRecord& r, int max_plays, int today_day) {
  if (max_plays == 0) return false;
  if (r.plays_day != today_day) {
    r.plays_day = static_cast<int16_t>(today_day);
    r.plays_today = 0;
  }
  if (r.plays_today >= max_plays) return true;
  r.plays_today = static_cast<int16_t>(std::min(r.plays_today + 1, 32767));
  return false;
}

// ---- screens ----

// Three title lines from column 22.
void draw_title_lines(Game& g, bool end_last_line) {
  DoorSession& d = g.door;
  const std::string_view lines[] = {title_1, title_2, title_3};
  for (int i = 0; i < 3; ++i) {
    door_print(d, "                     ");
    door_print(d, lines[i]);
    if (i < 2 || end_last_line) door_newline(d);
  }
}

// The title banner, version and node; F chooses the fast login.
void title_screen(Game& g) {
  check_abort(g);
  DoorSession& d = g.door;
  door_print_ansi(d, "\x1b[00m");
  door_clear_screen(d);
  for (int i = 0; i < 3; ++i) {
    door_print_ansi(d, "\x1b[00m");
    door_newline(d);
  }
  door_print_ansi(d, "\x1b[00m");

  const std::string head = "               \x1b[44m    \x1b[0;30;44m";
  const std::string tail = "   \x1b[40m";
  const std::string dash = repeat("─"_cp437, 41);
  door_print_ansi(d, head + std::string("┌"_cp437) + dash + "\x1b[1;34m" + std::string("┐"_cp437) + tail);
  door_newline(d);
  for (std::string_view line :
       {std::string_view(title_1), std::string_view(title_2), std::string_view(title_3)}) {
    // 39 columns: the 31-column drawing centred with four blanks either side.
    std::string body = "    " + std::string(line);
    body.resize(39, ' ');
    door_print_ansi(d, head + std::string("│  "_cp437) + "\x1b[1;33m" + body + "\x1b[34m" +
                           std::string("│"_cp437) + tail);
    door_newline(d);
  }
  door_print_ansi(d, head + std::string("└"_cp437) + "\x1b[1;34m" + dash + std::string("┘"_cp437) + tail);
  door_newline(d);

  door_set_color(d, 10);
  door_print(d, "                               version: ");
  door_set_color(d, 11);
  door_print(d, g.version_text);
  const std::string& node = d.caller.node_text;
  if (!node.empty() && node[0] != ' ') {
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "                                  node: ");
    door_set_color(d, 11);
    door_print(d, node);
  }
  door_newline(d);
  door_newline(d);
  door_set_color(d, 3);
  door_print(d, "                            by ");
  door_set_color(d, 11);
  door_print(d, "Ottrimer");
  for (int i = 0; i < 3; ++i) door_newline(d);

  door_goto(d, 23, 12);
  door_set_color(d, 11);
  door_print(d, "Press ");
  door_set_color(d, 14);
  door_print(d, "F");
  door_set_color(d, 11);
  door_print(d, " for FAST login, any other key for regular login");
  int key = door_get_key(d);
  check_abort(g);
  g.fast_login = (key == 'F' || key == 'f') ? 1 : 0;
}

// The warning for a terminal that has neither ANSI nor colour.
void ansi_check(Game& g) {
  DoorSession& d = g.door;
  if (d.color_enabled || d.caller.ansi_capable) return;
  door_clear_screen(d);
  for (int i = 0; i < 3; ++i) door_newline(d);
  for (const char* line : {"          We have determined that you do not support ANSI Escape Codes",
                           "             for screen control.  This games makes extensive use of",
                           "                  ANSI escape codes for its screen generation.", "",
                           "             If you continue, the game might get confusing, and the",
                           "                      screens might be totally unreadable."}) {
    door_print(d, line);
    door_newline(d);
  }
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_print(d, "                            Do you wish to continue? ");
  if (wait_yes_no(g, 'Y', 'N') == 'N') {
    set_end_reason(g, "quit at the question about ANSI");
    return_to_bbs(g, 0);
  }
}

// Turns away a caller whose name begins a line of BADNAMES.LST.
void bad_name_check(Game& g) {
  std::string path = game_path(g, "BADNAMES.LST");
  if (!file_exists(path)) return;
  std::string content;
  ReadOutcome read;
  {
    LockHold hold = share_lock(g, "BADNAMES.LST", share_read);
    read = read_game_file(g, "BADNAMES.LST", content);
  }
  if (read == ReadOutcome::absent) return;
  if (read == ReadOutcome::failed) {
    // The list may name this caller: nobody is let in on a guess.
    set_end_reason(g, "error: BADNAMES.LST cannot be read");
    try_again_later(g);
    return_to_bbs(g, 1);
  }
  const std::string& name = g.door.caller.caller_name;
  TextReader reader(content);
  for (;;) {
    bool reached_end = false;
    std::optional<std::string> line = read_text_line(reader, 255, &reached_end);
    // A last line without a line end is not used, as before.
    if (!line || reached_end) break;
    check_abort(g);
    if (!bad_name_matches(*line, name)) continue;

    DoorSession& d = g.door;
    door_clear_screen(d);
    std::string screen = game_path(g, "BADUSER.BBS");
    if (file_exists(screen)) {
      door_show_file(d, screen);
    } else {
      door_newline(d);
      door_newline(d);
      door_set_color(d, 11);
      door_print(d, "           I'm sorry, the Pudbrawl door is temporarily closed.");
      door_newline(d);
      door_print(d, "     Please leave a note for the sysop on the main BBS concerning this door.");
    }
    set_end_reason(g, "turned away: a name on BADNAMES.LST");
    press_any_key(g);
    final_exit(g, 0);
  }
}

// A drop file without a user name: the caller cannot be told apart from
// anybody else, so the call ends before anything is counted or stored,
// unless the sysop named the caller of such a set-up with --caller-name.
void nameless_check(Game& g) {
  if (!clean_name(g.door.caller.caller_name).empty()) return;
  const std::string configured = clean_name(g.door.options.caller_name);
  if (!configured.empty()) {
    g.door.caller.caller_name = configured.substr(0, 25);
    return;
  }
  // The sysop's error output too: a BBS that never names its callers (a
  // GENERIC.SYS set-up) shows there at once, not only in the log.
  const char* why = "A caller without a user name in the drop file was turned away";
  std::fprintf(stderr, "PUDBRAWL: %s\n", why);
  std::fflush(stderr);
  log_sysop(g, why);
  set_end_reason(g, "error: the drop file names no caller");
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 5; ++i) door_newline(d);
  door_set_color(d, 12);
  door_print(d, "          I'm sorry, your BBS did not tell Pudbrawl your user name.");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "          Please leave a note for the sysop on the main BBS about this.");
  press_any_key(g);
  final_exit(g, 1);
}

// The player's claim for this node. A node still on its way out (a caller who
// hung up and called straight back) is waited for, with the share test's
// counter, for up to a minute; a player playing on another node is turned
// away at once. When the claim file cannot be used at all (a directory that
// is read-only to this node, a file system without locks) the call goes on
// unclaimed, as it would have before, and the sysop is told.
void claim_player(Game& g) {
  const std::string name = upper_text(g.door.caller.caller_name);
  if (!g.claim) g.claim = std::make_unique<PlayerClaim>(".");
  DoorSession& d = g.door;
  bool shown = false;
  for (int attempt = 1;; ++attempt) {
    ClaimResult r = g.claim->try_claim(name);
    if (r == ClaimResult::claimed || r == ClaimResult::unavailable) {
      if (shown) {
        door_goto(d, 1, 70);
        door_print(d, "         ");
      }
      if (r == ClaimResult::unavailable)
        log_sysop(g, "PLAYERS.LCK could not be locked; a player could play on two nodes at once");
      return;
    }
    if (attempt > 60 || player_presence(".", name) != PlayerPresence::leaving) break;
    door_sleep(d, 1000);
    check_abort(g);
    door_goto(d, 1, 70);
    door_set_color(d, 15);
    door_printf(d, "retry: %d", attempt);
    shown = true;
  }
  door_clear_screen(d);
  for (int i = 0; i < 5; ++i) door_newline(d);
  door_set_color(d, 12);
  door_print(d, "              You are already playing Pudbrawl on another node.");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "          Only one call at a time can play as you.  Please finish that");
  door_newline(d);
  door_print(d, "                      call first, then come right back.");
  set_end_reason(g, "turned away: already playing on another node");
  press_any_key(g);
  final_exit(g, 0);
}

// The introduction a caller with no record sees before the record is built.
void new_player_intro(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 11);
  // The box and the two lines below it end on row 22, clear of the prompt
  // on row 23.
  draw_title_lines(g, false);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                                   NEW PLAYER");
  door_newline(d);
  door_newline(d);

  const std::string bar = repeat("─"_cp437, 67);
  const std::string side = "│"_cp437.str();
  auto box_line = [&](const std::string& line) {
    door_set_color(d, 3);
    door_print(d, "     " + line);
    door_newline(d);
  };
  auto text_row = [&](const std::string& text) {
    door_set_color(d, 3);
    door_print(d, "     " + side);
    door_set_color(d, 15);
    std::string row = text;
    row.resize(67, ' ');
    door_print(d, row);
    door_set_color(d, 3);
    door_print(d, side);
    door_newline(d);
  };
  char num[96];
  box_line(std::string("┌"_cp437) + bar + std::string("┐"_cp437));
  box_line(side + std::string(67, ' ') + side);
  text_row(" Welcome to the BBS Pudbrawl.  The object of this game is to hit ");
  text_row(" other players  with food.  You will get points for those you hit, ");
  text_row(" you will lose points if you miss, and you will lose points if you ");
  text_row(" are hit while  you are off-line.  Those players that you hit will ");
  text_row(" find that they have lost points for being hit, when they log back ");
  std::snprintf(num, sizeof num, " on.  The first person to reach %5d points will win, and you will",
                static_cast<int>(config_number(g.config.win_score)));
  text_row(num);
  std::snprintf(num, sizeof num, " be deleted and started over if your score drops below %6d.     ",
                static_cast<int>(config_number(g.config.floor_score)));
  text_row(num);
  box_line(side + std::string(67, ' ') + side);
  box_line(std::string("└"_cp437) + bar + std::string("┘"_cp437));

  door_newline(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                          You have been given $");
  door_print(d, g.config.starting_money);
  door_newline(d);
  door_print(d, "                                 enjoy the game");
  door_newline(d);
  door_newline(d);
}

// The new player's alias, asked until one is accepted.
void choose_alias(Game& g) {
  DoorSession& d = g.door;
  while (!d.door_abort) {
    door_clear_screen(d);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "     Please enter your alias, or press return for your BBS name.");
    door_newline(d);
    door_print(d, "     (You are limited to 26 characters...keep it nice, please)");
    door_newline(d);
    door_newline(d);
    door_print(d, "       ---> ");
    door_set_color(d, 15);
    door_input_line(d);
    check_abort(g);
    std::string alias = alias_from_input(door_input_text(d), text_of(g.scan.real_name));
    set_text(g.scan.alias, alias);

    door_set_color(d, 13);
    door_newline(d);
    door_newline(d);
    const std::size_t length = std::string_view("You have entered  for your alias.").size() + alias.size();
    door_print(
        d, std::string(static_cast<std::size_t>(std::max(0, 40 - static_cast<int>(length / 2) - 1)), ' '));
    door_print(d, "You have entered ");
    door_set_color(d, 15);
    door_print(d, alias);
    door_set_color(d, 13);
    door_print(d, " for your alias.");
    door_newline(d);
    door_print(d, "                             Is this what you want?");
    if (wait_yes_no(g, 'Y', 'N') == 'N') continue;
    // The append checks the alias under its exclusive lock (a separate
    // check first would read PLAYER.DAT once more for nothing).
    if (append_player_record(g)) return;
    door_newline(d);
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "                   I'm sorry, but that name is already taken");
    door_newline(d);
    door_print(d, "                           Please choose another alias");
    press_any_key(g);
  }
  check_abort(g);
}

// Whether any player in PLAYER.DAT has this alias, case-blind.
int alias_taken(Game& g, const std::string& alias) {
  if (!file_exists(game_path(g, "PLAYER.DAT"))) return 0;
  bool taken = false;
  PlayerScan scan;
  {
    LockHold hold = share_lock(g, "PLAYER.DAT", share_read);
    scan = scan_players(
        g, [&](std::string_view rec, uint64_t) { return taken = same_alias(player_alias(rec), alias); },
        [&] { taken = false; });
  }
  if (scan.outcome == ReadOutcome::absent) return 0;
  if (scan.outcome == ReadOutcome::failed) {
    // Whether the alias is free is unknown: no new player on a guess.
    try_again_later(g);
    return_to_bbs(g, 1);
  }
  check_abort(g);
  return taken ? 1 : 0;
}

// The score floor: a player below it is reset; one reset today is turned away.
void floor_lockout(Game& g) {
  if (g.caller.score < config_number(g.config.floor_score)) floor_reset(g);
  GameDate now = today(g);
  if (!reset_today(g.caller, now.day, now.month)) return;
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 4; ++i) door_newline(d);
  door_set_color(d, 10);
  door_print(d, "              I'm sorry, your score has been reset, and you cannot");
  door_newline(d);
  door_print(d, "                            play again until tomorrow");
  set_end_reason(g, "turned away: score reset, back tomorrow");
  press_any_key(g);
  return_to_bbs(g, 0);
}

// The plays-per-day limit; the count is saved with the caller's record.
void plays_limit(Game& g) {
  const int max_plays = g.config.max_plays;
  if (max_plays == 0) return;
  if (!plays_exceeded(g.caller, max_plays, today(g).day)) return;
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 5; ++i) door_newline(d);
  door_set_color(d, 12);
  door_print(d, "              You have exceeded the maximum number of plays per day");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_printf(d, "                      You are only allowed %d plays per day", max_plays);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                      Perhaps you can call back tomorrow");
  set_end_reason(g, "turned away: no plays left today");
  press_any_key(g);
  return_to_bbs(g, 0);
}
