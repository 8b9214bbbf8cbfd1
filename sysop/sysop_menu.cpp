// sysop_menu.cpp - the sysop's menu inside the door: its screen, and the
// reset of the whole game (also offered by the won-game notice at login).
//
// Classic behaviour kept on purpose:
// - the reset asks for YES typed as a whole line (any case, since lines come
//   back upper-cased); anything else aborts it without a word;
// - SYSOP.LOG, LASTWIN.DAT, the catalogues and the configuration survive a
//   reset, so the last champion is still shown in the new game.
// Where this differs from the classic door: the files are deleted and
// PLAYER.DAT and BANK.DAT re-created under one exclusive lock, so another
// node never meets a half-reset game.
#include "sysop/sysop_menu.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "game/call_flow.h"
#include "game/config_reader.h"
#include "game/door_state.h"
#include "game/login.h"
#include "game/player_file.h"
#include "game/shared_files.h"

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
      std::error_code ec;  // a file that is not there is simply skipped
      std::filesystem::remove(game_path(g, step.file), ec);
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
