// sysop_reports.cpp - door and bank statistics, the user list, one player in
// detail, and the printouts of the last two.
//
// Classic behaviour kept on purpose:
// - counts come from file sizes (PLAYER.DAT / 112, BANK.DAT / 97);
// - the top depositor and borrower are the first of equal amounts, and an
//   account without money never counts, so "There are no bank accounts" can
//   stand below a non-zero account count;
// - the list pages after every 20 players, so a list of exactly 20 shows the
//   "more" prompt before the print offer;
// - the user list asks through find_opponent, which never offers the sysop's
//   own alias;
// - "Statisitcs" stays misspelt in the menu; the printed detail leaves out
//   the protection and the bank account.
// Where this differs from the classic door:
// - the files are read into memory under the shared lock and released
//   before any page waits for a key; a PLAYER.DAT that cannot be read
//   (as against missing) gives "try again later", not a list of nobody, and
//   so does a BANK.DAT on the player's screen, not an account of "NO";
// - years show as two digits (126 is "26"); marks such as 9999 as stored;
// - printing goes through printer.h (a command or PRN.TXT) and a failure is
//   shown instead of being left to the operating system.
#include "sysop/sysop_reports.h"

#include <cstdio>

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/data/clean_text.h"
#include "game/data/dates.h"
#include "game/door_state.h"
#include "game/player_file.h"
#include "game/shared_files.h"
#include "sysop/printer.h"

namespace {

// A data file's bytes under the shared lock: empty when it is absent,
// nothing when it cannot be read (which SYSOP.LOG then names).
std::optional<std::string> read_shared(Game& g, const char* name) {
  LockHold hold = share_lock(g, name, share_read);
  std::string bytes;
  if (read_game_file(g, name, bytes) == ReadOutcome::failed) return std::nullopt;
  return bytes;
}

// Label in colour 10, value in colour 15.
void labelled(DoorSession& d, const char* label, const std::string& value) {
  door_set_color(d, 10);
  door_print(d, label);
  door_set_color(d, 15);
  door_print(d, value);
}

// "%d", and "%-<width>d" for a width.
std::string number(int value, std::size_t width = 0) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The protection's name and points, as the detail screen shows them.
std::string protection_shown(const PlayerRecord& r, const Catalogues& cat) {
  const int type = r.protection_type;
  const std::string name =
      (type >= 0 && type <= 10) ? cat.protections[static_cast<std::size_t>(type)].name : "NONE";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s [%d]", name.c_str(), static_cast<int>(r.protection_strength));
  return buf;
}

// Waits for one key; a hang-up ends the call.
int wait_key(Game& g) {
  int key = door_get_key(g.door);
  check_abort(g);
  return key;
}

}  // namespace

int player_count(std::size_t player_file_size) {
  return static_cast<int>(player_file_size / PlayerRecord::size);
}

int account_count(std::size_t bank_file_size) { return static_cast<int>(bank_file_size / BankAccount::size); }

BankSummary summarize_bank(const std::vector<BankAccount>& accounts) {
  BankSummary s;
  for (const BankAccount& a : accounts) {
    if (a.cash > s.deposit) {
      s.has_depositor = true;
      s.depositor = text_of(a.owner_name);
      s.deposit = a.cash;
    }
    if (a.loan_owed > s.owed) {
      s.borrower = text_of(a.owner_name);
      s.owed = a.loan_owed;
    }
    if (a.loan_owed > 0) ++s.loans;
  }
  return s;
}

const char* const player_list_heading =
    "ALIAS                 REAL NAME                LAST SEARCH MONEY      SCORE";

std::string player_list_line(const PlayerRecord& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%-20.20s  %-26.26s  %s  $%-3d    %6d", clean_text(text_of(r.alias)).c_str(),
                clean_text(text_of(r.real_name)).c_str(),
                show_date(r.last_month, r.last_day, r.last_year, DateLayout::blank_padded).c_str(),
                static_cast<int>(r.money), static_cast<int>(r.score));
  return buf;
}

std::string player_list_printout(const std::vector<PlayerRecord>& players) {
  std::string out = std::string(player_list_heading) + "\n";
  for (const PlayerRecord& r : players) out += player_list_line(r) + "\n";
  out += "\f";
  return out;
}

std::string player_display_printout(const PlayerRecord& r, const Catalogues& cat) {
  char buf[200];
  std::string out = "\n\n\n\n\n                          PUDBRAWL PLAYER LISTING\n\n";
  std::snprintf(buf, sizeof buf, "   ALIAS: %-30.30s REAL NAME: %-26.26s\n\n",
                clean_text(text_of(r.alias)).c_str(), clean_text(text_of(r.real_name)).c_str());
  out += buf;
  std::snprintf(buf, sizeof buf, "   LAST PLAYED: %s      MONEY: $%-3d    SCORE: %-6d\n\n",
                show_date(r.last_month, r.last_day, r.last_year, DateLayout::zero_padded).c_str(),
                static_cast<int>(r.money), static_cast<int>(r.score));
  out += buf;
  for (std::size_t i = 1; i <= 10; ++i) {
    std::snprintf(buf, sizeof buf, "                    %15s.....%d\n", cat.foods[i].name.c_str(),
                  static_cast<int>(r.food[i]));
    out += buf;
  }
  out += "\f";
  return out;
}

void sysop_door_statistics(Game& g) {
  DoorSession& d = g.door;
  read_door_state(g);
  const DoorState& s = g.state;
  auto players = read_shared(g, "PLAYER.DAT");
  if (!players) {
    try_again_later(g);
    return;
  }
  const int total_players = player_count(players->size());

  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                              Door Usage Statistics");
  door_newline(d);
  door_set_color(d, 9);
  door_print(d, "                              ═════════════════════"_cp437);
  door_newline(d);
  door_newline(d);
  labelled(d, "            Total Door Uses: ", number(s.total_uses));
  labelled(d, "            Total Players: ", number(total_players));
  door_newline(d);
  door_newline(d);
  labelled(d, "            Door Start Date: ", text_of(s.start_date));
  door_newline(d);
  door_newline(d);
  labelled(d, "            Last Time Door was Used: ", text_of(s.last_used).substr(0, 24));
  door_newline(d);
  labelled(d, "            Last User of the Door: ", player_text(g, text_of(s.last_user)));
  door_newline(d);
  door_newline(d);
  labelled(d, "            Last Lotto Winner: ", player_text(g, text_of(s.last_lotto_winner)));
  door_newline(d);
  labelled(d, "            Last lotto prize: ", "$" + number(s.last_lotto_prize));
  door_newline(d);
  labelled(d, "            Total number of Winners: ", number(s.lotto_winners));
  door_newline(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                                 Logoff Counters");
  door_newline(d);
  labelled(d, "                    Dropped Carriers: ", number(s.dropped_carriers));
  door_newline(d);
  labelled(d, "                    Keyboard Timeouts: ", number(s.keyboard_timeouts));
  door_newline(d);
  labelled(d, "                    Sysop Request: ", number(s.sysop_requests));
  door_newline(d);
  labelled(d, "                    Time Expired: ", number(s.time_expired));
  door_newline(d);
  door_newline(d);

  door_goto(d, 23, 16);
  door_set_color(d, 9);
  door_print(d, "Press ");
  door_set_color(d, 15);
  door_print(d, "[");
  door_set_color(d, 14);
  door_print(d, "B");
  door_set_color(d, 15);
  door_print(d, "] ");
  door_set_color(d, 9);
  door_print(d, "for Bank Stats, any other key for menu");
  const int key = wait_key(g);
  if (key == 'B' || key == 'b') sysop_bank_statistics(g);
}

void sysop_bank_statistics(Game& g) {
  DoorSession& d = g.door;
  // Absent or unreadable: the screen's own error line (and SYSOP.LOG names
  // a failed read).
  std::optional<std::string> bytes;
  {
    LockHold hold = share_lock(g, "BANK.DAT", share_read);
    std::string read;
    if (read_game_file(g, "BANK.DAT", read) == ReadOutcome::whole) bytes = std::move(read);
  }

  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                                 BANK STATISTICS");
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                                 ═══════════════"_cp437);
  for (int i = 0; i < 3; ++i) door_newline(d);
  labelled(d, "               Total Accounts: ", number(bytes ? account_count(bytes->size()) : 0));
  if (!bytes) {
    door_newline(d);
    door_set_color(d, 12);
    door_print(d, "                       Error opening BANK.DAT for reading");
    press_any_key(g);
    return;
  }

  const BankSummary s = summarize_bank(decode_bank_accounts(*bytes));
  for (int i = 0; i < 3; ++i) door_newline(d);
  if (s.has_depositor) {
    labelled(d, "               Top Depositor: ", s.depositor);
    labelled(d, " with ", "$" + number(s.deposit));
  } else {
    door_set_color(d, 12);
    door_print(d, "             There are no bank accounts");
  }
  door_newline(d);
  door_newline(d);
  labelled(d, "               Total Loans outstanding: ", number(s.loans));
  door_newline(d);
  door_newline(d);
  if (s.loans > 0) {
    labelled(d, "               Top Borrower: ", s.borrower);
    labelled(d, " with ", "$" + number(s.owed));
  }
  press_any_key(g);
}

void sysop_user_list(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                              SYSOP'S USER LIST");
  door_newline(d);
  door_set_color(d, 1);
  door_print(d, "                              ═════════════════"_cp437);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 10);
  door_print(d, "      Please enter the partial ALIAS name of the user you want to list");
  door_newline(d);
  door_print(d, "              or press ENTER for a complete summary of all players.");
  door_newline(d);
  door_newline(d);
  const std::string typed = arrow_prompt_line(g);
  if (typed.empty()) {
    sysop_list_all(g);
  } else if (find_opponent(g, typed) == 1) {
    sysop_display_player(g);
  }
}

void sysop_list_all(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_set_color(d, 14);
  door_print(d, player_list_heading);
  door_newline(d);
  door_set_color(d, 11);
  auto bytes = read_shared(g, "PLAYER.DAT");
  if (!bytes) {
    try_again_later(g);
    return;
  }
  const std::vector<PlayerRecord> players = decode_players(*bytes);
  int on_page = 0;
  for (const PlayerRecord& r : players) {
    check_abort(g);
    door_print(d, player_text(g, player_list_line(r)));
    door_newline(d);
    if (++on_page < 20) continue;
    on_page = 0;
    door_goto(d, 23, 29);
    door_set_color(d, 5);
    door_print(d, "press any key for more");
    wait_key(g);
    for (int row = 2; row <= 23; ++row) door_clear_line(d, row);
    door_goto(d, 2, 1);
    door_set_color(d, 11);
  }

  door_goto(d, 23, 14);
  door_set_color(d, 9);
  door_print(d, "Press ");
  door_set_color(d, 11);
  door_print(d, "P");
  door_set_color(d, 9);
  door_print(d, " to print this list, any other key to continue");
  const int key = wait_key(g);
  if (key != 'P' && key != 'p') return;
  // The list printed is the file as it is now.
  bytes = read_shared(g, "PLAYER.DAT");
  if (!bytes) {
    try_again_later(g);  // nothing printed
    return;
  }
  print_listing(g, player_list_printout(decode_players(*bytes)));
}

void sysop_display_player(Game& g) {
  DoorSession& d = g.door;
  const PlayerRecord& r = g.opponent;
  // The account first: a BANK.DAT that cannot be read is no "NO".
  const BankLookup account = bank_lookup_account(g, text_of(r.real_name));
  if (account == BankLookup::unreadable) {
    try_again_later(g);
    return;
  }
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                              DISPLAY PLAYER");
  door_newline(d);
  door_set_color(d, 1);
  door_print(d, "                              ══════════════"_cp437);
  door_newline(d);
  door_newline(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-26.26s", player_text(g, text_of(r.alias)).c_str());
  labelled(d, "   ALIAS: ", buf);
  std::snprintf(buf, sizeof buf, "%-26.26s", player_text(g, text_of(r.real_name)).c_str());
  labelled(d, " REAL NAME: ", buf);
  door_newline(d);
  labelled(d, "   LAST PLAYED: ", show_date(r.last_month, r.last_day, r.last_year, DateLayout::zero_padded));
  labelled(d, "      MONEY: ", "$" + number(r.money, 3));
  labelled(d, "    SCORE: ", number(r.score, 6));
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "   PROTECTION: ");
  door_set_color(d, 12);
  door_print(d, protection_shown(r, g.cat));
  door_newline(d);

  labelled(d, "   BANK ACCOUNT: ", "");
  if (account == BankLookup::found) {
    door_print(d, "YES");
    labelled(d, "    Deposited: ", "$" + number(g.bank.found.cash));
    labelled(d, "    Loan Amount: ", "$" + number(g.bank.found.loan_owed));
  } else {
    door_print(d, "NO");
  }

  for (std::size_t i = 1; i <= 10; ++i) {
    door_goto(d, 10 + static_cast<int>(i), 20);
    door_set_color(d, 10);
    door_printf(d, "%15s", g.cat.foods[i].name.c_str());
    door_set_color(d, 3);
    door_print(d, ".....");
    door_set_color(d, 11);
    door_printf(d, "%d", static_cast<int>(r.food[i]));
  }

  door_goto(d, 23, 13);
  door_set_color(d, 9);
  door_print(d, "Press ");
  door_set_color(d, 11);
  door_print(d, "P");
  door_set_color(d, 9);
  door_print(d, " to print this screen, any other key to continue");
  const int key = wait_key(g);
  if (key == 'P' || key == 'p') print_listing(g, player_display_printout(r, g.cat));
}
