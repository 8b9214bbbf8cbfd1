// suicide.cpp - killing yourself (main menu K) and the login check that
// keeps a dead caller out until the release day.
//
// Classic behaviour kept on purpose:
// - The confirmation is "YES" typed as three keys in capitals; any other key
//   cancels at once without a word.
// - The bar lasts from the day of the suicide through the day suicide_days
//   days later (the release time carries an extra second).
// - A barred caller is told once for each entry that bars them and leaves
//   through the normal way out; one expired entry lets the caller in as a new
//   player even when another entry still bars them.
// Where this differs from the classic door:
// - The record, the bank account, the private messages and the DEAD.DAT
//   entry go in one step under the lock (remove_player_for_good) that a
//   hang-up cannot stop and the next start finishes after a crash.
// - A DEAD.DAT that cannot be written no longer sends a deleted player back
//   to the main menu to play on a record that is gone: the call ends as for
//   any suicide (the player is then deleted but not barred).
// - The login check reads DEAD.DAT under the shared lock and removes only
//   the caller's expired entries, re-read under the exclusive lock: two
//   logins at once, a suicide on another node or a hang-up during the check
//   never lose anybody else's entry. A file with nothing to remove is not
//   rewritten. A DEAD.DAT that cannot be read ends the call (try again
//   later): it is never taken for an empty list.
#include <string>
#include <string_view>

#include "activities/activities.h"
#include "activities/dead_list.h"
#include "activities/player_removal.h"
#include "game/call_flow.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/shared_files.h"

namespace {

constexpr const char* dead_file = "DEAD.DAT";

void print_line(DoorSession& d, std::string_view text) {
  door_print(d, text);
  door_newline(d);
}

// The warning and the question, up to the place where YES is typed.
void suicide_warning(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 12);
  print_line(d, "                                KILLING YOURSELF");
  door_set_color(d, 14);
  print_line(d, "                                ════════════════"_cp437);
  door_newline(d);
  door_set_color(d, 11);
  print_line(d, "         As you enter the office of the young doctor, a feeling of fear");
  print_line(d, "         comes over you.  You know that Doctor assisted suicide is the");
  print_line(d, "         popular way to go these days, but you also know that if something");
  print_line(d, "         goes wrong, your food throwing ability could be ruined for life.");
  door_newline(d);
  door_set_color(d, 15);
  print_line(d, "         You also know that if you do this, you will not be able to play");
  door_printf(d, "         again for %d days, that you will lose all food, money and bank",
              static_cast<int>(g.config.suicide_days));
  door_newline(d);
  print_line(d, "         accounts.  Of course, you won't have to pay any loans back either.");
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "         Since we don't want you to do this unless you ");
  door_set_color(d, 15);
  door_print(d, "REALLY");
  door_set_color(d, 13);
  print_line(d, " want to, you");
  door_print(d, "         must type in ");
  door_set_color(d, 12);
  door_print(d, "YES");
  door_set_color(d, 13);
  print_line(d, ", in all capital letters to kill yourself.");
  door_print(d, "         So, do you want to go for it?  ");
  door_set_color(d, 15);
}

}  // namespace

void suicide(Game& g) {
  DoorSession& d = g.door;
  suicide_warning(g);
  for (char wanted : std::string_view("YES")) {
    int key = door_get_key(d);
    check_abort(g);
    if (key > 0 && key < 256) door_print(d, std::string(1, static_cast<char>(key)));
    if (key != wanted) return;
  }

  const std::string real_name = text_of(g.caller.real_name);
  PlayerRemoval removal;
  removal.real_name = real_name;
  removal.match = real_name;
  removal.dead_until = dead_release_time(local_date(game_now(g)), g.config.suicide_days);
  remove_player_for_good(g, removal);

  // With its own line end, as every SYSOP.LOG text has: an empty line
  // follows the entry there and the event in DAILY.LOG.
  const std::string news = text_of(g.caller.alias) + " committed suicide!  [R.I.P.]\n";
  log_event(g, news);
  log_sysop(g, news);

  door_clear_screen(d);
  for (int i = 0; i < 9; ++i) door_newline(d);
  door_set_color(d, 3);
  door_print(d, "                                   you're dead");
  press_any_key(g);
  // The way out writes the caller back; with the record gone it writes
  // nothing, so the player stays deleted.
  return_to_bbs(g, 0);
}

void dead_check(Game& g) {
  const std::string path = game_path(g, dead_file);
  if (!file_exists(path)) return;
  const std::string name = g.door.caller.caller_name;
  const int64_t now = dead_check_time(local_date(game_now(g)));
  DeadVerdict verdict;
  {
    LockHold hold = share_lock(g, dead_file, share_read);
    std::string bytes;
    const ReadOutcome read = read_game_file(g, dead_file, bytes);
    if (read == ReadOutcome::absent) return;  // nobody is dead
    if (read == ReadOutcome::failed) {
      // Whether this caller is barred is unknown: nobody is let in on a
      // guess, and nothing is written.
      hold = LockHold();
      set_end_reason(g, "error: DEAD.DAT cannot be read");
      try_again_later(g);
      return_to_bbs(g, 1);
    }
    verdict = dead_verdict(parse_dead_list(bytes), name, now);
  }
  if (!verdict.expired.empty()) {
    // An entry that cannot be removed now is removed at a later login.
    LockHold hold = share_lock(g, dead_file, share_write);
    std::string bytes;
    if (read_game_file(g, dead_file, bytes) == ReadOutcome::whole) {
      DeadList list = parse_dead_list(bytes);
      remove_dead_entries(list, verdict.expired);
      atomic_write(path, encode_dead_list(list));
    }
  }

  DoorSession& d = g.door;
  for (std::size_t i = 0; i < verdict.barring.size(); ++i) {
    check_abort(g);
    door_clear_screen(d);
    for (int n = 0; n < 5; ++n) door_newline(d);
    door_set_color(d, 3);
    door_print(d, "                                you're still dead");
    press_any_key(g);
  }
  if (verdict.barred()) return_to_bbs(g, 0);
}
