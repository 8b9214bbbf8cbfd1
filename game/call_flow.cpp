// call_flow.cpp - the spine of one call: start-up in its fixed order, the one
// exit sequence every end of a call goes through, and the small services
// (press_any_key, show_time_line, fatal_error) every screen uses.
//
// Where this differs from the classic door:
// - The exit sequence writes the opponent slot's unsaved changes before the
//   caller's record, so a call that ends in the middle of an activity never
//   keeps the caller's side of it and loses the other player's.
// - The exit sequence is guarded against re-entry: a return_to_bbs reached
//   from inside it (a share violation while writing the record, a hang-up on
//   the sponsor screen) ends only the step it came from, and the sequence
//   goes on, so the process always ends and the door is closed once.
// - fatal_error before the door is open writes to standard output and ends
//   with exit code 1 (there is no caller to show a screen to).
// - The logoff counters are changed under one exclusive lock
//   (update_door_state), so another node's update is never lost; when the
//   call ended normally nothing is rewritten, and a call that ends before
//   PUDBRAWL.DAT first exists does not create it half-filled.
// - After a hang-up the record writes and the count still wait for a file
//   another node holds, but all the steps of the exit sequence share one
//   allowance of 60 one-second waits (see share_check): the classic waited
//   up to a minute per step, three minutes in all, and a BBS that gave up
//   sooner lost the record.
// - Once the exit sequence begins, further SIGHUP/SIGTERM no longer end the
//   process (door_exit_begins); only SIGKILL can stop the writes.
// - Each login removes the temporary files of rewrites whose program died
//   (remove_left_temporaries); the classic left upler.tmp and its kin.
// - A caller the sysop deleted (ZAP!) during the call is not written back at
//   its end; the queued removal is completed there, and every start and end
//   of a call completes those whose players are no longer in the game.
#include "game/call_flow.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "activities/activities.h"
#include "activities/player_removal.h"
#include "door/platform/share_fitness.h"
#include "game/catalogue_loader.h"
#include "game/command_line.h"
#include "game/config_check.h"
#include "game/config_reader.h"
#include "game/data/clean_text.h"
#include "game/data/text_lines.h"
#include "game/door_state.h"
#include "game/game_time.h"
#include "game/login.h"
#include "game/logs.h"
#include "game/main_menu.h"
#include "game/player_file.h"
#include "game/shared_files.h"

namespace {

constexpr std::string_view revision_string = "$Revision:   4.3  $";

// Stages of g.exiting.
constexpr int16_t exit_none = 0;
constexpr int16_t exit_leaving = 1;  // return_to_bbs steps 1 to 5
constexpr int16_t exit_final = 2;    // final_exit

// Thrown by a return_to_bbs reached while the exit sequence already runs; the
// step that was running catches it and the sequence goes on.
struct NestedExit {
  int abnormal;
};

// True when text begins with word, letters a-z taken as A-Z.
bool starts_with_nocase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char a = text[i], b = word[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Runs one step of the exit sequence; a nested exit ends only that step.
template <typename Step>
void exit_step(int& abnormal, Step step) {
  try {
    step();
  } catch (const NestedExit& nested) {
    abnormal = std::max(abnormal, nested.abnormal);
  }
}

// An exit step that writes: when it ends early (the files stayed locked
// through the exit's waits) the sysop is told what was not written.
template <typename Step>
void exit_write_step(Game& g, int& abnormal, const std::string& lost, Step step) {
  try {
    step();
  } catch (const NestedExit& nested) {
    abnormal = std::max(abnormal, nested.abnormal);
    report_to_sysop(g, "The door's files stayed locked at the end of the call; " + lost + " not written\n");
  }
}

// (40 - length / 2) blanks, the classic way of centring a text.
std::string centring_blanks(std::size_t length) {
  int n = 40 - static_cast<int>(length / 2);
  return std::string(static_cast<std::size_t>(std::max(n, 0)), ' ');
}

// The sponsor screen, when sponsor.dat exists: the BBS name, and the first ten
// lines of the file centred. True when the screen was shown.
bool sponsor_screen(Game& g) {
  std::string path = game_path(g, "SPONSOR.DAT");
  if (!file_exists(path)) return false;
  std::optional<std::string> content;
  {
    LockHold hold = share_lock(g, "SPONSOR.DAT", share_read);
    content = read_display_text(path);  // unreadable: no sponsor screen this time
  }  // the lock is never held while the caller is kept waiting
  if (!content) return false;

  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, centring_blanks(g.config.bbs_name.size()));
  door_print(d, g.config.bbs_name);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                              Would like to thank");
  door_newline(d);
  door_set_color(d, 10);
  TextReader reader(*content);
  for (int i = 0; i < 10; ++i) {
    std::optional<std::string> line = read_text_line(reader, 79);
    if (!line) break;
    door_newline(d);
    std::string text = *line;
    drop_last_char(text);
    door_print(d, centring_blanks(text.size()));
    door_print(d, text);
  }
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                            For sponsoring Pudbrawl");
  // After a timeout or the sysop's F8 the screen was not cleared (nothing is
  // while the call is ending) and nobody will press a key: the pause would
  // go back up into these lines and the farewell after it over them.
  if (d.door_abort) {
    door_newline(d);
    return true;
  }
  press_any_key(g);
  return true;
}

// The farewell line with the BBS name, at most 255 characters in all.
void returning_line(Game& g) {
  std::string text = "\x1b[00;35;1mReturning to \x1b[00;1;37m";
  text += g.config.bbs_name;
  text += "\x1b[00;37m\n\n\n\n\n";
  if (text.size() > 255) text.resize(255);
  door_print_ansi(g.door, text);
}

}  // namespace

// A program that died in the middle of a rewrite (kill -9, a crash, a power
// cut) left its temporary file; the old data file stands, so the temporary is
// only clutter and goes at the next login.
void remove_left_temporaries(Game& g) {
  LockHold hold = share_lock(g, "PLAYER.DAT", share_write);
  remove_stale_temporaries(".");
}

namespace {

// True when the caller's record has been loaded, so there is one to write back.
bool caller_loaded(const Game& g) { return !text_of(g.caller.real_name).empty(); }

// True when the opponent slot holds changes that are not on disk yet.
bool opponent_changed(const Game& g) {
  if (text_of(g.opponent.real_name).empty()) return false;
  std::string now, loaded;
  encode_player(g.opponent, now);
  encode_player(g.opponent_base, loaded);
  return now != loaded;
}

}  // namespace

// Digits and what lies between the first and the last of them.
std::string version_from_revision(std::string_view revision) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto first = std::find_if(revision.begin(), revision.end(), is_digit);
  if (first == revision.end()) return {};
  auto last = std::find_if(revision.rbegin(), revision.rend(), is_digit).base();
  return std::string(first, last);
}

// The configured time limit applied to the minutes the BBS allows.
int16_t apply_time_limit(int16_t minutes_allowed, int16_t time_limit) {
  int minutes = minutes_allowed;
  if (time_limit < 0)
    minutes += time_limit;
  else if (time_limit > 0 && minutes > time_limit)
    minutes = time_limit;
  return static_cast<int16_t>(std::clamp(minutes, -32768, 32767));
}

// One more call ended for this reason; 16-bit counters wrap as they always did.
void count_exit_reason(DoorState& state, int reason) {
  auto bump = [](int16_t& counter) {
    counter = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(counter) + 1u));
  };
  switch (reason) {
    case exit_carrier_lost:
      bump(state.dropped_carriers);
      break;
    case exit_keyboard_timeout:
      bump(state.keyboard_timeouts);
      break;
    case exit_sysop_request:
      bump(state.sysop_requests);
      break;
    case exit_time_expired:
      bump(state.time_expired);
      break;
    default:
      break;
  }
}

// The start-up sequence, then the main menu, which ends only through
// return_to_bbs.
int game_main(Game& g, int argc, char** argv) {
  g.version_text = version_from_revision(revision_string);
  CommandLine cl = parse_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (!cl.error.empty()) {
    std::fprintf(stderr, "pudbrawl: %s\n%s\nTry 'pudbrawl --help'.\n", cl.error.c_str(),
                 command_line_usage);
    return 1;
  }
  if (cl.help) {
    std::fputs(command_line_help().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("pudbrawl %s\n", g.version_text.c_str());
    return 0;
  }
  if (!cl.check_share.empty()) return check_share_fitness(cl.check_share, stdout);
  if (cl.check) return check_configuration(cl.arguments, stdout);
  // The sysop menu reads the configuration again with the same arguments.
  g.args.assign(argv, argv + std::min(argc, 1));
  g.args.insert(g.args.end(), cl.arguments.begin(), cl.arguments.end());
  g.door.options = cl.door;
  if (cl.arguments.empty()) {
    std::fputs("\n\nThe proper syntax is PUDBRAWL <config file>\n", stdout);
    std::fputs("<config file> is the complete path and name of the PUDBRAWL config file\n", stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "pudbrawl: no configuration file given\n%s\n", command_line_usage);
    return 1;
  }
  g.call_started = game_now(g);  // from here on the call is logged, however it ends
  std::optional<std::string> arg2, arg3;
  if (cl.arguments.size() > 1) arg2 = cl.arguments[1];
  if (cl.arguments.size() > 2) arg3 = cl.arguments[2];
  read_config(g, cl.arguments[0], arg2, arg3);
  if (load_foods(g) != 0) return 1;
  if (load_protections(g) != 0) return 1;

  start_door(g);
  g.door.exit_color = 7;

  title_screen(g);
  ansi_check(g);
  nameless_check(g);
  bad_name_check(g);
  check_sysop(g);
  claim_player(g);
  remove_left_temporaries(g);
  open_door_state(g);
  complete_player_removal(g);  // a removal a crash interrupted
  complete_queued_removals(g);  // ZAP!s whose players' calls have ended
  dead_check(g);

  const std::string caller_name = g.door.caller.caller_name;
  if (find_caller_record(g, caller_name) != 0) {
    g.new_player = 1;
    new_player_record(g);
    choose_alias(g);  // appends the record once its alias is free
  } else {
    take_scanned_record(g);  // a login reads PLAYER.DAT once
  }
  floor_lockout(g);
  plays_limit(g);

  if (!g.fast_login) {
    last_champion(g);
    show_broadcast(g);
    show_global_message(g);
    if (!g.new_player) show_battle_reports(g);
    if (!g.new_player) show_private_messages(g);
    if (g.config.prize_game) prize_notice(g);
  }
  loan_collect(g);  // fast login too
  main_menu(g);
  return 0;  // main_menu ends the call through return_to_bbs
}

std::FILE* startup_stream(const Game& g) {
  std::string_view port = g.config.port_info;
  size_t lead = port.find_first_not_of(' ');
  port.remove_prefix(lead == std::string_view::npos ? port.size() : lead);
  return starts_with_nocase(port, "STDIO") ? stderr : stdout;
}

void startup_error(Game& g, const std::string& text) {
  std::FILE* out = startup_stream(g);
  std::fprintf(out, "PUDBRAWL: %s\n", text.c_str());
  std::fflush(out);
  log_sysop(g, text);
}

// Opens the door layer; from here on Game's destructor closes it once on any
// way out that does not pass through final_exit.
void start_door(Game& g) {
  std::optional<std::string> port;
  if (!starts_with_nocase(g.config.port_info, "NONE")) port = g.config.port_info;
  int rc = door_open(g.door, g.config.drop_file, port);
  if (rc != 0) {
    // The BBS sees exit code 1; the sysop's error output and log get the reason.
    std::string why = g.door.open_error.empty() ? "drop file error " + std::to_string(rc) : g.door.open_error;
    std::fprintf(stderr, "PUDBRAWL: the door could not start (%s)\n", why.c_str());
    set_end_reason(g, "error: The door could not start: " + why);
    throw CallEnded{1};
  }
  g.door_started = 1;
  // The BBS user name is stored in the caller's record and shown to other
  // callers (the sysop's lists, messages): no control character goes with it.
  g.door.caller.caller_name = clean_name(g.door.caller.caller_name);
  if (g.config.time_limit == 0) return;
  g.door.minutes_allowed = apply_time_limit(g.door.minutes_allowed, g.config.time_limit);
  door_check_time(g.door);
  check_abort(g);
}

// Waits for Enter at the usual place; a hang-up there ends the call.
void press_any_key(Game& g) {
  door_set_color(g.door, 9);
  door_goto(g.door, 23, 27);
  door_pause(g.door);
  check_abort(g);
}

// "(n used, m left) " at the cursor.
void show_time_line(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 14);
  door_print(d, "(");
  door_set_color(d, 10);
  door_printf(d, "%d used, ", door_minutes_used(d));
  door_set_color(d, 12);
  door_printf(d, "%d left", door_minutes_left(d));
  door_set_color(d, 14);
  door_print(d, ") ");
}

// The error screen; before the door is open the same lines, indented as on the
// screen, go to standard output (the local console). Both forms end the
// message line before "Program Terminating": run together on one line the two
// texts would wrap at a column that depends on the length of the path.
void fatal_error(Game& g, const std::string& message) {
  set_end_reason(g, "error: " + message);
  if (!g.door_started || g.door_closed) {
    std::FILE* out = startup_stream(g);
    std::fputs("\n\n\n\n\n\n", out);
    std::fprintf(out, "                    %s\n", message.c_str());
    std::fputs("                    Program Terminating\n", out);
    std::fflush(out);
    if (!g.door_started) throw CallEnded{1};
    return_to_bbs(g, 1);
  }
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 6; ++i) door_newline(d);
  door_set_color(d, 12);
  door_printf(d, "                    %s", message.c_str());
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, "                    Program Terminating");
  g.door_closed = 1;
  door_close(d);
  return_to_bbs(g, 1);
}

// The exit sequence. Runs once; a call reached from inside it ends the step
// that was running and the sequence goes on (see NestedExit).
void return_to_bbs(Game& g, int abnormal) {
  if (g.exiting != exit_none) throw NestedExit{abnormal};
  g.exiting = exit_leaving;
  // A BBS's SIGTERM right after its SIGHUP must not kill the node half-way.
  door_exit_begins();
  if (!g.door_started) throw CallEnded{abnormal};  // nothing is open yet
  // A new login of this player waits while this node finishes.
  if (g.claim) g.claim->mark_leaving();

  // The records are written even when the caller has hung up: first the
  // opponent's side of whatever this call did to him and had not yet
  // written (a throw, a theft), then the caller's.
  // The records and the battle reports a fight held back are one
  // transaction.
  g.hold_reports = 0;
  std::vector<std::string> lost;
  if (opponent_changed(g)) lost.push_back("this call's changes to " + text_of(g.opponent.real_name) + " were");
  const bool opponent = !lost.empty();
  if (!g.held_reports.empty()) lost.push_back("this call's battle reports were");
  if (caller_loaded(g))
    lost.push_back("this call's changes to " + text_of(g.caller.real_name) + " (money, food, score, purchases) were");
  if (!lost.empty()) {
    bool locked = false;
    exit_step(abnormal, [&] {
      Transaction tx(g, "PLAYER.DAT");
      locked = true;
      std::size_t next = 0;
      if (opponent) exit_write_step(g, abnormal, lost[next++], [&] { write_opponent_record(g); });
      if (!g.held_reports.empty()) {
        exit_step(abnormal, [&] { write_held_reports(g); });
        ++next;
      }
      // A caller the sysop deleted meanwhile is not written back: the
      // removal waiting for this call is completed below.
      if (caller_loaded(g) && !removal_queued_for(g, g.caller))
        exit_write_step(g, abnormal, lost[next], [&] { save_caller_record(g); });
    });
    if (!locked)
      for (const std::string& what : lost)
        report_to_sysop(g, "The door's files stayed locked at the end of the call; " + what + " not written\n");
  }
  exit_step(abnormal, [&] { complete_queued_removals(g); });
  exit_step(abnormal, [&] { read_door_state(g); });
  // The message offer and the sponsor screen each leave the cursor where the
  // farewell belongs; without them (the sysop's F8, a timeout, a won game) it
  // still stands after the screen's last prompt, where the classic door
  // printed the farewell and it ran past column 80: it starts a line of its own.
  bool fresh_screen = false;
  if (!g.door_closed && !g.state.game_won && !g.door.door_abort) {
    exit_step(abnormal, [&] { offer_global_message(g); });
    fresh_screen = true;
  }
  if (!g.door_closed) {
    exit_step(abnormal, [&] { fresh_screen = sponsor_screen(g) || fresh_screen; });
    if (!fresh_screen) door_newline(g.door);
    exit_step(abnormal, [&] { returning_line(g); });
  }
  final_exit(g, abnormal);
}

// Closes the door, counts why the call ended, and ends the process.
void final_exit(Game& g, int abnormal) {
  if (g.exiting == exit_final) throw NestedExit{abnormal};
  g.exiting = exit_final;
  door_exit_begins();
  if (g.door_started && !g.door_closed) {
    g.door_closed = 1;
    door_close(g.door);
  }
  // door_close has the last word on the reason (a lost carrier reads 1).
  const int reason = g.door.door_exit_reason;
  // A call that ends before the game's state was ever created (a hang-up on
  // the very first title screen) has nothing to count into; writing the
  // counters then would create PUDBRAWL.DAT without its start date, winner
  // and jackpot.
  const bool state_exists = file_exists(game_path(g, "PUDBRAWL.DAT"));
  if (g.door_started && state_exists && reason >= exit_carrier_lost && reason <= exit_time_expired) {
    static const char* const counted[] = {"", "the dropped carrier count was", "the keyboard timeout count was",
                                          "the sysop request count was", "the time expired count was"};
    std::string lost = reason >= 1 && reason <= 4 ? counted[reason] : "the call's end count was";
    exit_write_step(g, abnormal, lost, [&] {
      update_door_state(g, [reason](DoorState& state) { count_exit_reason(state, reason); });
    });
  }
  throw CallEnded{abnormal};
}

void clear_rows(DoorSession& d, int first, int last) {
  for (int row = first; row <= last; ++row) door_clear_line(d, row);
}

void menu_key(DoorSession& d, char key, std::string_view rest) {
  door_set_color(d, 15);
  door_print(d, "[");
  door_set_color(d, 14);
  door_put_char(d, key);
  door_set_color(d, 15);
  door_print(d, "]");
  door_set_color(d, 11);
  door_print(d, rest);
}

std::string player_text(const Game& g, std::string_view text) {
  return clean_text_for(text, g.door.options.utf8);
}

void print_centred(DoorSession& d, std::string_view text) {
  const int pad = 40 - static_cast<int>(text.size() / 2);
  if (pad > 0) door_print(d, std::string(static_cast<std::size_t>(pad), ' '));
  door_print(d, text);
}

std::string arrow_prompt_line(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 9);
  door_print(d, "     -----> ");
  door_set_color(d, 15);
  door_input_line(d);
  check_abort(g);
  return std::string(door_input_text(d));
}

int wait_key_of(Game& g, std::string_view keys) {
  for (;;) {
    int key = door_get_key(g.door);
    check_abort(g);
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key > 0 && key < 256 && keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}
