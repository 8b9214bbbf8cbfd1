// main_menu.cpp - the status screen (which is also the main menu) and the
// loop that dispatches its keys to the activities.
#include "game/main_menu.h"

#include <cstdio>
#include <string_view>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/login.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/shared_files.h"
#include "sysop/sysop_menu.h"

namespace {

// A run of one CP437 glyph.
std::string repeat(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

// One entry of the menu box: "     ║ [K]label║  ".
void menu_entry(DoorSession& d, char key, const char* label, bool dimmed = false, int key_colour = 14) {
  // Every entry is 33 columns wide (5 spaces, border, " [K]", a 20-character label, border, 2
  // spaces), which puts the status panel at column 34, so labels must stay exactly 20 characters.
  // A dimmed entry draws key and label in grey and green instead of bright colours; key_colour
  // lets the sysop entry show its key in 12 rather than 14.
  door_set_color(d, 9);
  door_print(d, "     " + std::string("║"_cp437));
  door_set_color(d, dimmed ? 7 : 15);
  door_print(d, " [");
  door_set_color(d, dimmed ? 7 : key_colour);
  door_print(d, std::string(1, key));
  door_set_color(d, dimmed ? 7 : 15);
  door_print(d, "]");
  door_set_color(d, dimmed ? 2 : 10);
  door_print(d, label);
  door_set_color(d, 9);
  door_print(d, std::string("║"_cp437) + "  ");
}

// The right panel's food pair for foods i and i + 1.
void food_pair(Game& g, int i) {
  DoorSession& d = g.door;
  door_set_color(d, 13);
  door_print(d, std::string("│"_cp437) + " ");
  // Each food is a 16-column name, a colon and a 3-column count, with one space between the pair,
  // so the row plus its borders fills the panel's 45 columns. i is odd from 1 to 9, so indexes 1
  // to 10 are read and slot 0 never is.
  for (int k = i; k <= i + 1; ++k) {
    door_set_color(d, 11);
    door_printf(d, "%-16.16s:", g.cat.foods[static_cast<std::size_t>(k)].name.c_str());
    door_set_color(d, 15);
    door_printf(d, "%-3d", static_cast<int>(g.caller.food[static_cast<std::size_t>(k)]));
    if (k == i) door_print(d, " ");
  }
  door_set_color(d, 13);
  door_print(d, " " + std::string("│"_cp437));
}

// The right panel's part of status rows 7 to 14.
void right_panel_row(Game& g, int row) {
  DoorSession& d = g.door;
  const std::string bar = "│"_cp437.str();
  // status_screen passes rows 7 to 14 only: rows 7, 8 and 14 have their own lines and rows 9 to 13
  // fall to the default. Each case is padded to the same 45 columns as the panel's top and bottom
  // edges.
  switch (row) {
    case 7:
      door_set_color(d, 13);
      door_print(d, bar + " ");
      door_set_color(d, 11);
      door_print(d, "Name: ");
      door_set_color(d, 15);
      // The precision cuts a longer alias to 30 columns so the right border stays put; score and
      // money below are only padded, so a wider number pushes the border right.
      door_printf(d, "%-30.30s", player_text(g, text_of(g.caller.alias)).c_str());
      door_set_color(d, 13);
      door_print(d, "      " + bar);
      break;
    case 8:
      door_set_color(d, 13);
      door_print(d, bar + " ");
      door_set_color(d, 11);
      door_print(d, "Score: ");
      door_set_color(d, 15);
      door_printf(d, "%-6d", static_cast<int>(g.caller.score));
      door_set_color(d, 11);
      door_print(d, "        Money:    ");
      door_set_color(d, 15);
      door_printf(d, "$%-6d", static_cast<int>(g.caller.money));
      door_set_color(d, 13);
      door_print(d, "    " + bar);
      break;
    case 14:
      door_set_color(d, 13);
      door_print(d, bar + " ");
      door_set_color(d, 11);
      door_print(d, "Protection: ");
      door_set_color(d, 12);
      door_printf(d, "%-30.30s", protection_text(g).c_str());
      door_set_color(d, 13);
      door_print(d, bar);
      break;
    default:
      // Row 9 gives i = 1 (foods 1 and 2), row 13 gives i = 9 (foods 9 and 10).
      food_pair(g, 1 + (row - 9) * 2);  // rows 9..13: foods 1..10
      break;
  }
}

// One key of the box below the status panel: "║ [K]label ║".
void extra_key(DoorSession& d, int row, char key, const char* label) {
  // Starts at column 34, the panel's left edge; each line is 21 columns, the same as the key box's
  // top and bottom edges.
  door_goto(d, row, 34);
  door_set_color(d, 9);
  door_print(d, std::string("║"_cp437) + " ");
  door_set_color(d, 15);
  door_print(d, "[");
  door_set_color(d, 14);
  door_print(d, std::string(1, key));
  door_set_color(d, 15);
  door_print(d, "]");
  door_set_color(d, 10);
  door_print(d, label);
  door_set_color(d, 9);
  door_print(d, " " + std::string("║"_cp437));
}

// Waits for a menu key; a hang-up ends the call.
int wait_menu_key(Game& g) {
  for (;;) {
    int key = door_get_key(g.door);
    // Checked after every key, ignored ones included, so a hang-up ends the call here instead of
    // looping. Only a to z are upper-cased; other keys are compared as read.
    check_abort(g);
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (is_menu_key(key)) return key;
  }
}

}  // namespace

bool is_menu_key(int key) {
  static constexpr std::string_view keys = "FGLCVSDEPBTRAK!QX";
  // The range test keeps the narrowing cast from turning a value such as 256 + 'F' into a menu
  // key. Q is accepted though the screen never lists it.
  return key > 0 && key < 256 && keys.find(static_cast<char>(key)) != std::string_view::npos;
}

void toggle_colour_flags(int16_t& color_enabled, int16_t& ansi_capable) {
  // Turning colour off sets ansi_capable so the ANSI switch in toggle_colour stays on; turning it
  // back on clears ansi_capable, since color_enabled alone then keeps ANSI on.
  if (color_enabled) {
    ansi_capable = 1;
    color_enabled = 0;
  } else {
    ansi_capable = 0;
    color_enabled = 1;
  }
}

// Colour off keeps cursor positioning on: ANSI stays enabled either way.
void toggle_colour(Game& g) {
  toggle_colour_flags(g.door.color_enabled, g.door.caller.ansi_capable);
  door_set_ansi(g.door, (g.door.caller.ansi_capable || g.door.color_enabled) ? 1 : 0);
}

// "NONE", or the protection's name and the points it has left.
std::string protection_text(const Game& g) {
  const int type = g.caller.protection_type;
  // With protection disabled in the configuration the screen shows NONE whatever the record holds.
  // Type 0 also means none, and types 1 to 10 index the protections list directly.
  if (g.config.protection_disabled || type == 0) return "NONE";
  if (type < 0 || type > 10) return "NONE";  // a damaged record names no protection
  char text[64];
  // The 64-byte buffer cuts name and count to 63 characters; the status row then cuts them again
  // to 30 columns.
  std::snprintf(text, sizeof text, "%s [%d]", g.cat.protections[static_cast<std::size_t>(type)].name.c_str(),
                static_cast<int>(g.caller.protection_strength));
  return text;
}

// Draws the whole status screen.
void status_screen(Game& g) {
  DoorSession& d = g.door;
  const GameConfig& c = g.config;
  // This only dims the Sysop Bulletin entry: the S key is still answered and calls sysop_bulletin
  // either way.
  const bool sbull_dim = !file_exists(game_path(g, "SBULL.SCR")) && !file_exists(game_path(g, "SBULL.BBS"));

  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 11);
  draw_title_lines(g);
  door_newline(d);

  // Row 6: the tops of the menu box and the status panel.
  door_set_color(d, 9);
  // 5 spaces, a 26-column box edge and 2 spaces bring the cursor to column 34, where the 45-column
  // panel top begins, matching the door_goto column used below.
  door_print(d, "     " + std::string("╔"_cp437) + repeat("═"_cp437, 24) + std::string("╗"_cp437) + "  ");
  door_set_color(d, 13);
  door_print(d, std::string("┌"_cp437) + repeat("─"_cp437, 13) + std::string("┤"_cp437) + "  ");
  door_set_color(d, 15);
  door_print(d, "Your Status  ");
  door_set_color(d, 13);
  door_print(d, std::string("├"_cp437) + repeat("─"_cp437, 13) + std::string("┐"_cp437));
  door_newline(d);

  // Rows 7 to 14: menu entries beside the status panel.
  struct Entry {
    char key;
    const char* label;
  };
  static constexpr Entry beside[] = {
      {'F', "ight another player "}, {'G', "o to the store      "}, {'L', "ook for some money  "},
      {'C', "olor toggle         "}, {'V', "iew Player Scores   "}, {'S', "ysop Bulletin       "},
      {'D', "aily News Report    "}, {'E', "xamine configuration"},
  };
  // The eight entries draw rows 7 to 14, one panel row each.
  int row = 7;
  for (const Entry& e : beside) {
    menu_entry(d, e.key, e.label, e.key == 'S' && sbull_dim);
    right_panel_row(g, row++);
    door_newline(d);
  }

  // The entries below the panel.
  menu_entry(d, 'P', "ost a message       ");
  door_newline(d);
  if (!c.protection_disabled) {
    menu_entry(d, 'B', "uy & Sell Protection");
    door_newline(d);
  }
  if (c.lottery_enabled) {
    menu_entry(d, 'T', "ry the Lottery      ");
    door_newline(d);
  }
  if (c.stealing_enabled) {
    menu_entry(d, 'R', "ob another player   ");
    door_newline(d);
  }
  if (g.is_sysop) {
    menu_entry(d, '!', " Sysop Menu         ", false, 12);
    door_newline(d);
  }
  menu_entry(d, 'X', " Exit to BBS        ");
  door_newline(d);
  door_set_color(d, 9);
  door_print(d, "     " + std::string("╚"_cp437) + repeat("═"_cp437, 24) + std::string("╝"_cp437) + "  ");

  // The rest of the status panel.
  int r = 15;
  if (c.spy_cost >= 1) {
    door_goto(d, 15, 34);
    door_set_color(d, 13);
    door_print(d, std::string("│"_cp437) + " ");
    door_set_color(d, 11);
    door_print(d, "Spy: ");
    door_set_color(d, 12);
    std::string spy = g.caller.spy ? "True" : "False";
    // Padded to 37 so the row matches the panel's 45 columns.
    spy.resize(37, ' ');
    door_print(d, spy);
    door_set_color(d, 13);
    door_print(d, std::string("│"_cp437));
    r = 16;
  }
  door_goto(d, r, 34);
  door_set_color(d, 13);
  door_print(d, std::string("└"_cp437) + repeat("─"_cp437, 43) + std::string("┘"_cp437));

  // The bank and suicide keys.
  if (c.bank_enabled || c.suicide_enabled) {
    // The key box starts right under the panel: with the spy row and both keys it takes rows 17 to
    // 20, leaving row 22 for the prompt.
    door_goto(d, r + 1, 34);
    door_set_color(d, 9);
    door_print(d, std::string("╔"_cp437) + repeat("═"_cp437, 19) + std::string("╗"_cp437));
    int line = r + 2;
    if (c.bank_enabled) extra_key(d, line++, 'A', "TM - The Bank ");
    if (c.suicide_enabled) extra_key(d, line++, 'K', "ill Yourself  ");
    door_goto(d, line, 34);
    door_set_color(d, 9);
    door_print(d, std::string("╚"_cp437) + repeat("═"_cp437, 19) + std::string("╝"_cp437));
  }

  // Row 22: the time and the keys.
  door_goto(d, 22, 1);
  show_time_line(g);
  door_set_color(d, 11);
  // Lists the same optional keys as the entries drawn, in the same order; Q is accepted but not
  // listed.
  std::string keys = " F,G,L,C,V,S,D,E,P,";
  if (!c.protection_disabled) keys += "B,";
  if (c.lottery_enabled) keys += "T,";
  if (c.stealing_enabled) keys += "R,";
  if (c.bank_enabled) keys += "A,";
  if (c.suicide_enabled) keys += "K,";
  door_print(d, keys);
  if (g.is_sysop) {
    door_set_color(d, 4);
    door_print(d, "!");
    door_set_color(d, 11);
    door_print(d, ",");
  }
  door_set_color(d, 11);
  door_print(d, "X");
  door_set_color(d, 10);
  door_print(d, " > ");
}

// The menu loop: screen, key, activity, and the screen again.
void main_menu(Game& g) {
  // A set door_abort ends the loop and the call with exit code 1, while Q and X leave with 0.
  while (!g.door.door_abort) {
    status_screen(g);
    check_abort(g);
    const int key = wait_menu_key(g);
    const GameConfig& c = g.config;
    switch (key) {
      case 'F':
        fight(g);
        break;
      case 'G':
        food_store(g);
        break;
      case 'L':
        look_for_money(g);
        break;
      case 'C':
        toggle_colour(g);
        break;
      case 'V':
        // The caller's working copy is written back first, so this call's changes are saved before
        // the scores are shown.
        save_caller_record(g);
        view_scores(g);
        break;
      case 'D':
        read_news(g);
        break;
      // The configuration is checked again because is_menu_key accepts these keys whether or not
      // their entries are drawn. A disabled feature's key just redraws the screen.
      case 'B':
        if (!c.protection_disabled) protection_shop(g);
        break;
      case 'A':
        if (c.bank_enabled) bank_visit(g);
        break;
      case '!':
        if (g.is_sysop) sysop_menu(g);
        break;
      case 'T':
        if (c.lottery_enabled) lottery_visit(g);
        break;
      case 'R':
        if (c.stealing_enabled) steal(g);
        break;
      case 'S':
        sysop_bulletin(g);
        break;
      case 'E':
        show_configuration(g);
        break;
      case 'P':
        post_private_message(g);
        break;
      case 'K':
        if (c.suicide_enabled) suicide(g);
        break;
      case 'Q':
      case 'X':
        return_to_bbs(g, 0);
      default:
        break;  // keys of activities still to come: the screen is drawn again
    }
  }
  return_to_bbs(g, 1);
}
