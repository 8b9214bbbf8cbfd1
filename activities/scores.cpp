// scores.cpp - the score list, the win, the score-floor reset and the login
// screens about the game's state.
//
// Classic behaviour kept on purpose:
// - the win test is score > winning score, the floor test score < floor;
// - a player reset below the floor (year 9999, or 9998) is hidden from the
//   score list but still takes a row of the page count;
// - a caller who owes the loan shark is refused the win and fights on (so
//   is one whose BANK.DAT cannot be read just then: a loan may be there);
// - the champion screen shows the date without its year.
// Where this differs from the classic door:
// - the floor reset sets the caller's record to zero under the exclusive
//   lock of PLAYER.DAT, so a change another node made to the player in the
//   meantime cannot leave a non-zero score, money or food behind; the bank
//   account is emptied under the lock of BANK.DAT in the same way;
// - PUDBRAWL.WIN and LASTWIN.DAT are replaced atomically, with line feeds;
// - the win and the floor reset write the opponent slot back before they
//   wait for the caller, so the victim of the last throws is never left out;
// - the score list shows the last-played year as two digits (126 is "26").
#include "activities/scores.h"

#include <algorithm>

#include "activities/activities.h"
#include "activities/combat.h"
#include "game/call_flow.h"
#include "game/data/config.h"
#include "game/data/dates.h"
#include "game/data/text_lines.h"
#include "game/door_state.h"
#include "game/game_time.h"
#include "game/player_file.h"
#include "game/shared_files.h"
#include "sysop/sysop_menu.h"

namespace {

constexpr const char* win_file = "PUDBRAWL.WIN";
constexpr const char* lastwin_file = "LASTWIN.DAT";

// Blanks to put a text of `length` characters in the middle of 80 columns.
std::string centring_blanks(int length) {
  int n = 40 - length / 2;
  return std::string(static_cast<std::size_t>(std::max(n, 0)), ' ');
}

// The 24 characters of the ctime text, without its line end.
std::string ctime24(int64_t t) { return ctime_text(t).substr(0, 24); }

// Waits for Y or N (either case); door_abort ends the wait.
int yes_or_no(Game& g) {
  for (;;) {
    int key = door_get_key(g.door);
    if (g.door.door_abort) return 0;
    if (key == 'Y' || key == 'y') return 'Y';
    if (key == 'N' || key == 'n') return 'N';
  }
}

}  // namespace

int centre_column(int length) { return 40 - length / 2; }

std::string winner_art_line(std::string_view pattern) {
  std::string out(13, ' ');
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '#') {
      out += "\x1b[0;36m";
      out += static_cast<char>(0xB1);
    } else if (c == '@') {
      out += "\x1b[1m";
      while (i < pattern.size() && pattern[i] == '@') {
        out += static_cast<char>(0xDB);
        ++i;
      }
      --i;
    } else if (c == 'G') {
      out += "\x1b[6C";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> winner_art() {
  // '#' is the shade block, '@' the full block, 'G' the six-column gap.
  static constexpr std::string_view patterns[5] = {
      "#@@  #@@ #@@ #@@@@#@@ #@@@@#@@ #@@@@@@@ #@@@@@@@", "#@@  #@@ #@@ #@@#@#@@ #@@#@#@@ #@@G#@@  #@@",
      "#@@  #@@ #@@ #@@#@#@@ #@@#@#@@ #@@@@@@  #@@@@@@@", "#@@#@#@@ #@@ #@@#@#@@ #@@#@#@@ #@@G#@@ #@@",
      "#@@@@@@@ #@@ #@@#@@@@ #@@#@@@@ #@@@@@@@ #@@ #@@@",
  };
  std::vector<std::string> lines;
  for (std::string_view p : patterns) lines.push_back(winner_art_line(p));
  return lines;
}

std::string win_notice_text(std::string_view ctime, std::string_view alias, std::string_view real_name) {
  std::string s;
  s += "\n\n";
  s += "                                   HEY SYSOP!\n";
  s += "                                   we have a\n";
  s += "\n";
  s += std::string("                        ▄ ▄ ▄ ▄▄▄ ▄▄▄ ▄ ▄▄▄ ▄ ▄▄▄▄ ▄▄▄▄"_cp437) + "\n";
  s += std::string("                        █ █ █  █  █ █ █ █ █ █ █▄   █▄▄█"_cp437) + "\n";
  s += std::string("                        █▄█▄█ ▄█▄ █ █▄█ █ █▄█ █▄▄▄ █ █▄"_cp437) + "\n";
  s += "\n";
  // The classic centring counts the line ends each text carried: one after
  // the ctime text, three after the winner's names.
  std::string won = "Pudbrawl was won on " + std::string(ctime) + "\n";
  s += centring_blanks(static_cast<int>(won.size())) + won;
  s += "\n";
  std::string by = "by " + std::string(alias) + ", who is really " + std::string(real_name) + ".\n\n\n";
  s += centring_blanks(static_cast<int>(by.size())) + by;
  s += "\n";
  return s;
}

std::string last_win_text(std::string_view ctime, std::string_view alias) {
  return std::string(alias) + "\n" + std::string(ctime) + "\n";
}

LastWinLines parse_last_win(std::string_view bytes) {
  LastWinLines out;
  TextReader reader(bytes);
  auto first = read_text_line(reader, 127);
  if (!first) return out;
  out.has_first = true;
  out.first_had_end = !first->empty() && first->back() == '\n';
  out.first = *first;
  if (out.first_had_end) out.first.pop_back();
  auto second = read_text_line(reader, 127);
  if (!second) return out;
  out.has_second = true;
  out.second = *second;
  if (!out.second.empty() && out.second.back() == '\n') out.second.pop_back();
  return out;
}

void notify_sysop_text(Game& g) {
  DoorSession& d = g.door;
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "               please notify the sysop that the game has been won");
  door_newline(d);
  door_print(d, "               and needs to be reset before anyone can play again.");
  door_newline(d);
  door_newline(d);
  door_newline(d);
  press_any_key(g);
}

void win_game(Game& g) {
  DoorSession& d = g.door;
  const BankLookup loan = bank_lookup_account(g, d.caller.caller_name);
  // A BANK.DAT that cannot be read may hold a loan: no win on a guess, the
  // caller fights on as with a loan (SYSOP.LOG names the file).
  const bool unknown = loan == BankLookup::unreadable;
  if (unknown || (loan == BankLookup::found && g.bank.found.loan_owed > 0)) {
    door_clear_screen(d);
    if (!unknown) {
      door_set_color(d, 11);
      door_goto(d, 4, 26);
      door_print(d, "I'm sorry, you would have won");
      door_goto(d, 5, 20);
      door_print(d, "but you have not paid your loan back yet");
      door_set_color(d, 15);
      door_goto(d, 7, 35);
      door_printf(d, "You owe $%d", g.bank.found.loan_owed);
    }
    // The fight so far reaches the victim's record before the wait.
    save_opponent_record(g);
    if (unknown)
      try_again_later(g);
    else
      press_any_key(g);
    door_clear_screen(d);
    draw_arena_banner(g);
    draw_player_box(g);
    draw_arsenal(g, 0);
    draw_opponent_box(g);
    return;
  }

  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                        Congratulations, you are the new");
  door_newline(d);
  door_newline(d);
  for (const std::string& line : winner_art()) {
    door_print_ansi(d, line);
    door_newline(d);
  }
  if (g.config.prize_game) {
    door_newline(d);
    door_set_color(d, 10);
    door_print(d, "            You have won:");
    door_newline(d);
    door_set_color(d, 15);
    for (const std::string& line : g.config.prize_lines) {
      door_print(d, "              " + line);
      door_newline(d);
    }
  }
  // The opponent is written before the wait of the notice (the classic door
  // wrote it after), so a hang-up there cannot lose the victim's side.
  save_opponent_record(g);
  notify_sysop_text(g);

  int64_t t = game_now(g);
  std::string when = ctime24(t);
  std::string alias = text_of(g.caller.alias);
  update_door_state(g, [&](DoorState& s) {
    set_text(s.won_date, when);
    set_text(s.winner, alias);
    s.game_won = 1;
  });
  {
    LockHold hold = share_lock(g, win_file, share_write);
    atomic_write(game_path(g, win_file), win_notice_text(when, alias, text_of(g.caller.real_name)));
  }
  {
    LockHold hold = share_lock(g, lastwin_file, share_write);
    atomic_write(game_path(g, lastwin_file), last_win_text(when, alias));
  }
  return_to_bbs(g, 0);
}

void floor_reset(Game& g) {
  DoorSession& d = g.door;
  // A reset in the middle of a fight or a theft keeps the victim's side of
  // it (at login the opponent slot is empty and nothing is written).
  save_opponent_record(g);
  door_clear_screen(d);
  for (int i = 0; i < 4; ++i) door_newline(d);
  door_set_color(d, 14);
  door_print(d, "       I'm sorry to report that your score has gone below the acceptable");
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                  score set by the sysop for playing this game");
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "               But the good news is, you can start over tomorrow!");
  door_newline(d);
  door_print(d, "        I'll give you a ZERO score and take away all your food and money");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                Tommorow, you can get more money and play again");
  door_newline(d);

  GameDate today = local_date(game_now(g));
  auto zero = [&today](PlayerRecord& r) {
    r.score = 0;
    r.money = 0;
    r.protection_type = 0;
    r.protection_strength = 0;
    r.food.fill(0);
    r.last_day = static_cast<int16_t>(today.day);
    r.last_month = static_cast<int16_t>(today.month);
    r.last_year = 9999;
  };
  bool bank_unreadable = false;
  {
  // The caller's record and the account are emptied as one.
  Transaction tx(g, "PLAYER.DAT");
  // The account is looked up first, under the transaction's lock: with a
  // BANK.DAT that cannot be read the reset waits for the next login or
  // throw below the floor, with nothing written, rather than zero the
  // player and leave the account's money to him.
  const BankLookup account = bank_lookup_account(g, text_of(g.caller.real_name));
  bank_unreadable = account == BankLookup::unreadable;
  if (!bank_unreadable) {
    {
      // First this call's other changes go to disk; then, still under the
      // lock, the record as it now stands is set to zero, so the write-back
      // (which moves score, money and food by differences) leaves exactly 0.
      LockHold hold = share_lock(g, "PLAYER.DAT", share_read_write);
      save_caller_record(g);
      g.caller_base = g.caller;
      zero(g.caller);
      save_caller_record(g);
    }
    if (account == BankLookup::found) {
      LockHold hold = share_lock(g, "BANK.DAT", share_write);
      bank_load_account(g);
      g.bank.working.cash = 0;
      g.bank.working.food.fill(0);  // the loan stays
      bank_store_account(g);
    }
  }
  }
  if (bank_unreadable) {
    try_again_later(g);
    return_to_bbs(g, 1);
  }

  if (g.is_sysop) {
    door_newline(d);
    door_set_color(d, 12);
    door_print(d, "        Since your the sysop, however, do you want to see the sysop menu?");
    int answer = yes_or_no(g);
    if (g.door.door_abort) return_to_bbs(g, 0);  // the reset is already on disk
    if (answer == 'Y') sysop_menu_screen(g);
  }
  press_any_key(g);
  return_to_bbs(g, 0);
}

void game_won_notice(Game& g) {
  DoorSession& d = g.door;
  read_door_state(g);
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                         The current game has been won!");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, "                                  It was won on");
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                             " + text_of(g.state.won_date));
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, "                                       by");
  door_newline(d);
  std::string winner = player_text(g, text_of(g.state.winner));
  door_print(d, centring_blanks(static_cast<int>(winner.size())));
  door_set_color(d, 11);
  door_print(d, winner);
  door_newline(d);
  door_newline(d);
  notify_sysop_text(g);

  if (!g.is_sysop) return_to_bbs(g, 0);
  door_clear_screen(d);
  for (int i = 0; i < 6; ++i) door_newline(d);
  door_set_color(d, 15);
  door_print(d, "               Press");
  door_set_color(d, 12);
  door_print(d, " R");
  door_set_color(d, 15);
  door_print(d, " to reset the game,");
  door_set_color(d, 14);
  door_print(d, " any other key to exit");
  int key = door_get_key(d);
  if (d.door_abort || (key != 'R' && key != 'r')) return_to_bbs(g, 0);
  sysop_reset_door(g);
}

void prize_notice(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "                    ╔═╗ ╔═╗ ═╦═ ╔═╗ ╔═╗     ╔═╗ ╔═╗ ╔╦╗ ╔═╗"_cp437);
  door_newline(d);
  door_print(d, "                    ╠═╝ ╠╦╝  ║  ╔═╝ ╠═      ║═╗ ╠═╣ ║║║ ╠═"_cp437);
  door_newline(d);
  door_print(d, "                    ╩   ╩╚═ ═╩═ ╚═╝ ╚═╝     ╚═╝ ╩ ╩ ╩ ╩ ╚═╝"_cp437);
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "          The sysop of this board has setup this game as a prize game!");
  door_newline(d);
  door_print(d, "          The prize that you are playing for is:");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 15);
  for (const std::string& line : g.config.prize_lines) {
    door_print(d, "           " + line);
    door_newline(d);
  }
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "        Let the sysop know that you appreciate him offering such a prize");
  for (int i = 0; i < 7; ++i) door_newline(d);
  press_any_key(g);
}

void last_champion(Game& g) {
  std::string path = game_path(g, lastwin_file);
  if (!file_exists(path)) return;
  LastWinLines lines;
  {
    LockHold hold = share_lock(g, lastwin_file, share_read);
    auto bytes = read_display_text(path);  // a screen: unreadable shows nothing
    if (!bytes) return;
    lines = parse_last_win(*bytes);
  }
  if (!lines.has_first) return;
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_goto(d, 3, 24);
  door_set_color(d, 11);
  door_print(d, "The Last Pudbrawl Champion was:");
  // The classic centring counts the line end read with the name.
  int length = static_cast<int>(lines.first.size()) + (lines.first_had_end ? 1 : 0);
  door_goto(d, 5, std::max(1, centre_column(length)));
  door_set_color(d, 14);
  door_print(d, lines.first);
  if (!lines.has_second) {
    press_any_key(g);
    return;
  }
  // Weekday, month, day and time: the year is not shown.
  std::string when = lines.second.substr(0, 19);
  door_goto(d, 7, 31);
  door_set_color(d, 11);
  door_print(d, "That game was won:");
  door_goto(d, 9, std::max(1, centre_column(static_cast<int>(when.size()))));
  door_set_color(d, 15);
  door_print(d, when);
  press_any_key(g);
}

void view_scores(Game& g) {
  DoorSession& d = g.door;
  int n = load_roster(g);
  if (n == 999) n = 1;  // an unreadable file lists nobody
  door_clear_screen(d);
  door_set_color(d, 14);
  door_print(d, "     NAME                         SCORE         LAST PLAYED");
  door_newline(d);
  int counter = 1;
  for (int i = std::min(n - 1, Roster::capacity); i >= 1; --i) {
    const RosterEntry& e = g.roster.entries[static_cast<std::size_t>(i)];
    if (e.last_year != 9999 && e.last_year != 9998) {
      door_set_color(d, 11);
      door_printf(d, "    %-26.26s", player_text(g, e.alias).c_str());
      door_set_color(d, 15);
      door_printf(d, "   %6d", e.score);
      door_set_color(d, 10);
      door_print(d, "          " + show_date(e.last_month, e.last_day, e.last_year, DateLayout::zero_padded));
      door_newline(d);
    }
    if (counter == 18) {
      door_newline(d);
      door_set_color(d, 15);
      door_print(d, "     Press any key for more [Q = Quit]: ");
      int key = door_get_key(d);
      door_print(d, "\r" + std::string(39, ' '));
      door_newline(d);
      check_abort(g);
      if (key == 'Q' || key == 'q') break;
      for (int row = 2; row <= 23; ++row) door_clear_line(d, row);
      door_goto(d, 2, 1);
      counter = 0;
    }
    ++counter;
  }
  door_newline(d);
  door_newline(d);
  press_any_key(g);
}
