// sysop_menu.cpp - the sysop's menu inside the door: its screen and loop,
// the reset of the whole game (also offered by the won-game notice at login),
// ZAP! (a player deleted for good) and the five-line broadcast.
//
// Classic behaviour kept on purpose:
// - the reset asks for YES typed as a whole line (any case, since lines come
//   back upper-cased); anything else aborts it without a word;
// - SYSOP.LOG, LASTWIN.DAT, the catalogues and the configuration survive a
//   reset, so the last champion is still shown in the new game;
// - ZAP! needs the whole alias or real name (any case); when one record
//   matches by real name and another by alias both go, and the bank account,
//   messages and BADNAMES.LST line are those of the later record; the
//   player's battle reports, global message and news lines stay;
// - M leaves the menu like Q although the prompt does not show it; E ends
//   the broadcast without a question.
// Where this differs from the classic door:
// - the reset's files are deleted and PLAYER.DAT and BANK.DAT re-created
//   under one exclusive lock, so another node never meets a half-reset game;
// - ZAP! reads PLAYER.DAT, asks, and only then removes the player, bank
//   account and private messages in one step under the exclusive lock, with
//   no wait for the sysop in between and behind a note that the next start
//   finishes after a crash (remove_player_for_good, shared with suicide);
// - the broadcast's five lines are collected first and written in one go, so
//   a hang-up while typing leaves the old broadcast (or none) untouched;
// - a player who is in the game on another node is zapped when that call
//   ends: the removal is queued (queue_player_removal) and the sysop told so;
//   the other node writes the player back no more and completes it;
// - a BADNAMES.LST line is always started on a line of its own.
#include "sysop/sysop_menu.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "activities/broadcast_file.h"
#include "activities/player_removal.h"
#include "game/call_flow.h"
#include "game/config_reader.h"
#include "game/door_state.h"
#include "game/login.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/shared_files.h"
#include "sysop/player_removal.h"
#include "sysop/sysop_reports.h"

namespace {

// One bracketed item of the menu box.
void menu_item(DoorSession& d, char key, const char* text, const char* border) {
  door_set_color(d, 9);
  door_print(d, "                       ║  "_cp437);
  door_set_color(d, 15);
  door_print(d, "[");
  door_set_color(d, 14);
  door_put_char(d, key);
  door_set_color(d, 15);
  door_print(d, "]");
  door_set_color(d, 10);
  door_print(d, text);
  door_set_color(d, 9);
  door_print(d, cp437::from_utf8(border));
  door_newline(d);
}

// What the reset deletes, in order, with the line shown for each.
struct ResetStep {
  const char* line;
  const char* file;
};
constexpr ResetStep reset_steps[] = {
    {"                                Deleting Player file", "PLAYER.DAT"},
    {"                                Deleting Door Data File", "PUDBRAWL.DAT"},
    {"                                Deleting Private Message File", "IMESSAGE.DAT"},
    {"                                Deleting Global Message File", "GMESSAGE.DAT"},
    {"                                Deleting Broadcast Message File", "BM.MSG"},
    {"                                Deleting Daily Log", "DAILY.LOG"},
    {"                                Deleting Bank Accounts", "BANK.DAT"},
    {"                                Deleting Battle News", "BATTLE.DAT"},
    {"                                Deleting PUDBRAWL.WIN", "PUDBRAWL.WIN"},
    {"                                Deleting DEAD.DAT", "DEAD.DAT"},
};

}  // namespace

void sysop_menu_screen(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                     ╔═╗ ╦ ╦ ╔═╗ ╔═╗ ╔═╗     ╔╦╗ ╔═╗ ╔╗╔ ╦ ╦"_cp437);
  door_newline(d);
  door_print(d, "                     ╚═╗ ╚╦╝ ╚═╗ ║ ║ ╠═╝     ║║║ ╠═  ║║║ ║ ║"_cp437);
  door_newline(d);
  door_print(d, "                     ╚═╝  ╩  ╚═╝ ╚═╝ ╩       ╩ ╩ ╚═╝ ╝╚╝ ╚═╝"_cp437);
  for (int i = 0; i < 4; ++i) door_newline(d);
  door_set_color(d, 9);
  door_print(d, "                       ╔════════════════════════════════╗"_cp437);
  door_newline(d);
  menu_item(d, 'R', "eset the Door (Start Over)", "  ║");
  menu_item(d, 'D', "oor Statisitcs and Totals", "  ║");
  menu_item(d, 'Z', "AP! (delete) a player    ", "  ║");
  menu_item(d, 'U', "ser list            ", "       ║");
  menu_item(d, 'B', "roadcast a message  ", "       ║");
  menu_item(d, 'E', "nd Broadcast Message", "       ║");
  menu_item(d, 'Q', "uit to Main Menu    ", "       ║");
  menu_item(d, 'X', " Exit back to BBS", "          ║");
  door_set_color(d, 9);
  door_print(d, "                       ╚════════════════════════════════╝"_cp437);
  for (int i = 0; i < 3; ++i) door_newline(d);
}

void sysop_reset_door(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 12);
  door_print(d, "           You are about to delete all data in the system, all history");
  door_print(d, "            of the users, all bulletins and start over with this door");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, " To do this, type YES. Anything else will abort: ");
  door_input_line(d);
  check_abort(g);
  if (door_input_text(d) != "YES") return;

  door_clear_screen(d);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                         Resetting the Pudbrawl Door");
  door_newline(d);
  door_set_color(d, 15);
  {
    LockHold hold = share_lock(g, "PLAYER.DAT", share_write);
    for (const ResetStep& step : reset_steps) {
      door_print(d, step.line);
      remove_file(game_path(g, step.file));  // a file that is not there is simply skipped
      door_newline(d);
    }
    door_print(d, "                                Reinitializing Data");
    door_newline(d);
    std::optional<std::string> second, third;
    if (g.args.size() > 2) second = g.args[2];
    if (g.args.size() > 3) third = g.args[3];
    read_config(g, g.args.size() > 1 ? g.args[1] : std::string(), second, third);
  }
  open_door_state(g);

  door_set_color(d, 14);
  door_newline(d);
  door_print(d, "             You will now be logged into the game as a new player.");
  door_newline(d);
  door_print(d, "      Press 'X' to Exit this Door, any other key to start as a new player.");
  int key = door_get_key(d);
  check_abort(g);
  if (key == 'X' || key == 'x') return_to_bbs(g, 0);
  new_player_record(g);
  choose_alias(g);  // appends the record once its alias is free
  load_caller_record(g);
}

namespace {

// The ZAP! banner: '#' a bright red block, '.' its dark red shade.
constexpr const char* zap_banner[] = {
    ".#######  .#####   .######   .##",  "    .##  .##  .##  .##  .##  .##",
    "  .##    .#######  .######   .##",  ".##      .##  .##  .##       ",
    ".#######  .##  .##  .##       .##",
};

// Waits for Y or N (either case; other keys ignored); a hang-up ends the call.
bool yes_or_no(Game& g) {
  for (;;) {
    const int key = door_get_key(g.door);
    check_abort(g);
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n') return false;
  }
}

// Blanks that centre a text of this length on an 80-column row.
std::string centring(std::size_t length) {
  const int blanks = 40 - static_cast<int>(length) / 2;
  return std::string(blanks > 0 ? static_cast<std::size_t>(blanks) : 0, ' ');
}

// Appends a name to BADNAMES.LST on a line of its own.
void add_bad_name(Game& g, const std::string& name) {
  LockHold hold = share_lock(g, "BADNAMES.LST", share_write);
  append_text_file(game_path(g, "BADNAMES.LST"), name + "\n", true);
}

}  // namespace

std::string zap_banner_line(std::string_view pattern) {
  std::string out(23, ' ');
  char colour = ' ';
  for (char c : pattern) {
    if (c == '.' && colour != '.') out += "\x1b[0;31m";
    if (c == '#' && colour != '#') out += "\x1b[1;31m";
    if (c != ' ') colour = c;
    out += c == '.' ? "▒"_cp437.str() : c == '#' ? "█"_cp437.str() : std::string(1, c);
  }
  out += "\x1b[0m";
  return out;
}

void sysop_zap_player(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  for (const char* line : zap_banner) {
    door_print_ansi(d, zap_banner_line(line));
    door_newline(d);
  }
  door_set_color(d, 13);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_print(d, "                  Delete a player ");
  door_set_color(d, 14);
  door_print(d, "PERMANENTLY ");
  door_set_color(d, 13);
  door_print(d, "from Pudbrawl!");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "       Enter the player's Alias or True Name below.  It must be an exact");
  door_newline(d);
  door_print(d, "              match, although upper and lower case do not matter.");
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 9);
  door_print(d, "     -------> ");
  door_set_color(d, 15);
  door_input_line(d);
  check_abort(g);
  const std::string typed(door_input_text(d));

  std::optional<PlayerRecord> match;
  {
    LockHold hold = share_lock(g, "PLAYER.DAT", share_read);
    const PlayerScan scan = scan_players(
        g,
        [&](std::string_view rec, uint64_t) {
          // The last record of that name, as when two match.
          const PlayerRecord r = decode_player(rec);
          if (player_named(r, typed)) match = r;
          return false;
        },
        [&] { match.reset(); });
    if (scan.outcome == ReadOutcome::failed) {
      hold = LockHold();
      try_again_later(g);  // not "was not found"
      return;
    }
  }
  if (!match) {
    door_set_color(d, 15);
    door_newline(d);
    door_newline(d);
    door_print(d, centring(typed.size() + 37));
    door_print(d, typed);
    door_set_color(d, 10);
    door_print(d, " was not found in the player database.");
    press_any_key(g);
    return;
  }

  const std::string real_name = text_of(match->real_name);
  const std::string alias = player_text(g, text_of(match->alias));
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, centring(real_name.size() + alias.size() + 27));
  door_print(d, "I have found the player ");
  door_set_color(d, 14);
  door_print(d, real_name + " (" + alias + ")");
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                    Do you still want to delete this player?");
  if (!yes_or_no(g)) return;

  // A player in the game on another node is removed when that call ends:
  // their node would otherwise go on with a player who is gone.
  PlayerRemoval removal;
  removal.real_name = real_name;
  removal.match = typed;
  removal.match_alias = true;
  std::optional<std::vector<std::string>> found;
  bool queued = false;
  {
    LockHold hold = share_lock(g, "PLAYER.DAT", share_read_write);
    found = players_elsewhere(g, removal);
    if (found && found->empty())
      remove_player_for_good(g, removal);
    else if (found)
      queued = queue_player_removal(g, removal);
  }
  if (!found) {
    try_again_later(g);  // nothing was removed
    return;
  }
  const std::vector<std::string>& elsewhere = *found;
  if (!elsewhere.empty()) {
    const std::string name = player_text(g, elsewhere.front()).substr(0, 25);
    const std::string text = queued ? name + " is on another node; deleted when that call ends."
                                    : "The deletion could not be noted; try again later.";
    door_newline(d);
    door_set_color(d, queued ? 14 : 12);
    door_print(d, centring(text.size()) + text);
    door_newline(d);
    if (!queued) {
      press_any_key(g);
      return;
    }
    log_sysop(g, "ZAP! of " + real_name + " waits for the call of " + elsewhere.front() + " on another node to end");
  }

  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "            Do you want to add this player to the BADNAMES.LST file? ");
  if (yes_or_no(g)) add_bad_name(g, real_name);
}

void sysop_broadcast(Game& g) {
  DoorSession& d = g.door;
  const std::string rule = "═"_cp437.str();
  std::string ruler;
  for (int i = 0; i < 62; ++i) ruler += rule;
  door_clear_screen(d);
  door_goto(d, 2, 32);
  door_set_color(d, 11);
  door_print(d, "BROADCAST MESSAGE");
  door_goto(d, 3, 32);
  door_set_color(d, 10);
  door_print(d, "═════════════════"_cp437);
  door_goto(d, 5, 8);
  door_print(d, "╒"_cp437.str() + ruler + "╕"_cp437.str());
  static constexpr const char* texts[] = {
      "You may now enter a 5 line message that will be shown to all ",
      "users once.  It  will be shown to all new  users, as well as ",
      "people already playing the game.  It will be displayed until ",
      nullptr,
      "menu.  For  longer  messages, please  use the SYSOP BULLETIN ",
      "option as described in the documentation.                    ",
  };
  for (int i = 0; i < 6; ++i) {
    door_goto(d, 6 + i, 8);
    door_set_color(d, 10);
    door_print(d, "│ "_cp437);
    door_set_color(d, 11);
    if (texts[i] != nullptr) {
      door_print(d, texts[i]);
    } else {
      door_print(d, "you choose the ");
      door_set_color(d, 15);
      door_print(d, "[");
      door_set_color(d, 14);
      door_print(d, "E");
      door_set_color(d, 15);
      door_print(d, "]");
      door_set_color(d, 10);
      door_print(d, "nd Broadcast Message ");
      door_set_color(d, 11);
      door_print(d, "option from the sysop ");
    }
    door_set_color(d, 10);
    door_print(d, "│"_cp437);
  }
  door_goto(d, 12, 8);
  door_print(d, "╘"_cp437.str() + ruler + "╛"_cp437.str());
  door_goto(d, 14, 16);
  door_set_color(d, 15);
  door_print(d, "Do you still want to leave a Broadcast Message? ");
  if (!yes_or_no(g)) return;

  door_newline(d);
  door_newline(d);
  door_set_color(d, 3);
  door_print(d, "   |-----------------------Maximum Message Length-------------------------|");
  BroadcastLines lines;
  for (std::string& line : lines) {
    door_newline(d);
    door_set_color(d, 9);
    door_print(d, "--->");
    door_set_color(d, 15);
    door_input_line(d);
    check_abort(g);  // a hang-up while typing leaves BM.MSG as it was
    line = std::string(door_input_text(d));
  }
  write_broadcast(g, lines, /*keep_old=*/false);
  press_any_key(g);
}

void sysop_end_broadcast(Game& g) {
  LockHold hold = share_lock(g, "BM.MSG", share_write);
  std::error_code ec;  // no broadcast: nothing to end
  std::filesystem::remove(game_path(g, "BM.MSG"), ec);
}

void sysop_menu(Game& g) {
  DoorSession& d = g.door;
  for (;;) {
    sysop_menu_screen(g);
    show_time_line(g);
    door_set_color(d, 11);
    door_print(d, " R, D, Z, U, B, E, Q, X");
    door_set_color(d, 10);
    door_print(d, " > ");
    bool redraw = false;
    while (!redraw) {
      int key = door_get_key(d);
      check_abort(g);
      if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
      redraw = true;
      switch (key) {
        case 'R':
          sysop_reset_door(g);
          break;
        case 'D':
          sysop_door_statistics(g);
          break;
        case 'Z':
          sysop_zap_player(g);
          break;
        case 'U':
          sysop_user_list(g);
          break;
        case 'B':
          sysop_broadcast(g);
          break;
        case 'E':
          sysop_end_broadcast(g);
          break;
        case 'Q':
        case 'M':
          return;
        case 'X':
          return_to_bbs(g, 0);
        default:
          redraw = false;  // other keys are ignored without a redraw
          break;
      }
    }
  }
}
