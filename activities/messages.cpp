// messages.cpp - the global message left on the way out, private messages
// (main menu P, and after a fight), the broadcast shown at login, and the
// message editor's screen side.
//
// Classic behaviour kept on purpose:
// - A global message is stored only when none is waiting: the first of two
//   leaving callers is the one the next caller reads.
// - A message ended by a lost carrier is stored with the lines finished so
//   far; Ctrl-X discards it.
// - "Do you mean ...?" offers the caller's own alias too.
// - A broadcast written today is shown at every login today, and to a
//   player reset below the floor (last_year 9999) at every login.
// - After "-- More --" the rest of a private message stays in colour 14.
// Where this differs from the classic door:
// - Typed lines are kept in memory and stored in one step under the lock
//   (no tmess.msg); the readers read under the lock, let go before anything
//   waits for the caller, and then remove exactly what they showed from the
//   file as it is now (no cim.tmp): a message another node stores while the
//   addressee logs in is never lost, and a global message left meanwhile is
//   not deleted unseen.
// - A message file that cannot be read (as against one that is missing) is
//   never taken for an empty one: the caller is asked to try again later,
//   SYSOP.LOG names the file, and nothing is shown, removed or rewritten.
// - Each message starts with an empty editor (the classic kept the editor
//   for the whole call; only a word carried past a full global message, at
//   the very end of the call, could have been left in it). A hang-up before
//   the first line of a global message is finished stores nothing.
// - The arrows and other keys of today's terminals never reach the editor
//   (the door layer reads each as one key and drops it), so only a lone ESC
//   saves, as it always did. What is typed is echoed unless the caller's
//   telnet client shows it itself.
// - Texts from files and other callers are shown without control
//   characters (clean_text): nobody's text can move a cursor, change colours
//   or send commands to another caller's terminal.
#include "activities/messages.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "activities/activities.h"
#include "activities/line_editor.h"
#include "activities/message_file.h"
#include "game/call_flow.h"
#include "game/data/clean_text.h"
#include "game/data/text_lines.h"
#include "game/player_file.h"
#include "game/shared_files.h"

namespace {

constexpr const char* global_file = "GMESSAGE.DAT";
constexpr const char* private_file = "IMESSAGE.DAT";
constexpr const char* broadcast_file = "BM.MSG";
constexpr int global_message_lines = 10;
constexpr int lines_before_more = 18;

// (40 - length / 2) blanks, the classic centring.
std::string centring_blanks(std::size_t length) {
  int n = 40 - static_cast<int>(length / 2);
  return std::string(static_cast<std::size_t>(std::max(n, 0)), ' ');
}

// Waits for Y or N (either case); a hang-up ends the call.
bool ask_yes_no(Game& g) {
  for (;;) {
    int key = door_get_key(g.door);
    check_abort(g);
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n') return false;
  }
}

// The text line without its line end (only a real line end is cut).
std::string without_line_end(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// One key through the editor, drawn; the stored line goes to `lines`.
EditorAnswer message_editor_key(Game& g, LineEditor& e, std::vector<std::string>& lines, int key) {
  DoorSession& d = g.door;
  door_set_color(d, 14);
  EditorStep step = editor_key(e, key);
  if (!step.echo.empty()) door_echo(d, step.echo);
  if (step.erase > 0) door_backspace(d, step.erase);
  if (step.newline) door_newline(d);
  if (!step.carried.empty()) door_print(d, step.carried);
  if (step.stored) lines.push_back(*step.stored);
  return step.answer;
}

enum class MessageEnd { saved, aborted, hung_up, full };

// Reads keys into the editor until ESC, Ctrl-X, a hang-up or (when
// max_lines is not 0) that many lines; with the reminder at the fifth Enter
// in a row.
MessageEnd edit_message(Game& g, std::vector<std::string>& lines, int max_lines) {
  DoorSession& d = g.door;
  LineEditor editor;
  int enters = 0;
  while (!d.door_abort) {
    int key = door_get_key(d);
    if (d.door_abort) break;
    if (key < 0 || key > 255) continue;  // a sysop's function key
    if (key == '\n') key = editor_enter;  // Enter as nc and line-mode clients send it
    if (key == editor_enter) {
      if (++enters == 5) {
        door_set_color(d, 12);
        door_print(d, " Press ESC to end/save, Ctrl-X to Abort. ");
        door_newline(d);
        door_newline(d);
        enters = 0;
      }
    } else {
      enters = 0;
    }
    EditorAnswer answer = message_editor_key(g, editor, lines, key);
    if (answer == EditorAnswer::save) return MessageEnd::saved;
    if (answer == EditorAnswer::abort) {
      lines.clear();
      return MessageEnd::aborted;
    }
    if (max_lines > 0 && static_cast<int>(lines.size()) >= max_lines) return MessageEnd::full;
  }
  return MessageEnd::hung_up;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Stores the global message unless one is still waiting for its reader.
void store_global_message(Game& g, const std::vector<std::string>& lines) {
  LockHold hold = share_lock(g, global_file, share_write);
  std::string path = game_path(g, global_file);
  if (file_exists(path)) return;
  atomic_write(path, joined_lines(lines));
}

void append_private_message(Game& g, const std::string& real_name, const std::vector<std::string>& lines) {
  std::string bytes = encode_new_message(real_name, text_of(g.caller.alias), lines);
  LockHold hold = share_lock(g, private_file, share_write);
  // A last line without its line end would swallow the new TO: line.
  append_text_file(game_path(g, private_file), bytes, true);  // a failure loses this message only
}

// One private message on the screen, with "-- More --" every 18 text lines.
void show_one_message(Game& g, const PrivateMessage& m) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, " TO: " + player_text(g, text_of(g.caller.alias)));
  door_newline(d);
  door_set_color(d, 15);
  door_print(d, " " + player_text(g, m.lines.empty() ? std::string() : m.lines.front()));
  door_newline(d);
  door_set_color(d, 11);
  int shown = 0;
  for (std::size_t i = 1; i < m.lines.size(); ++i) {
    door_print(d, "  " + player_text(g, typed_text_line(m.lines[i])));
    door_newline(d);
    if (++shown % lines_before_more == 0) {
      door_set_color(d, 12);
      door_print(d, "                                   -- More --");
      door_set_color(d, 14);
      door_get_key(d);
      check_abort(g);
      door_newline(d);
    }
  }
  press_any_key(g);
}

}  // namespace

bool broadcast_is_new(const GameDate& file_day, int last_day, int last_month, int last_year) {
  static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years up to 9999: the reset marks 9998 and 9999 (years since 1900) are
  // no dates.
  bool valid = last_year >= 0 && last_year <= 9999 - 1900 && last_month >= 1 && last_month <= 12 &&
               last_day >= 1 && last_day <= month_days[last_month - 1];
  if (valid && last_month == 2 && last_day == 29) {
    int year = last_year + 1900;
    valid = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  }
  if (!valid) return true;
  auto key = [](int y, int m, int dd) { return (y * 13 + m) * 32 + dd; };
  return key(file_day.year_since_1900, file_day.month, file_day.day) >= key(last_year, last_month, last_day);
}

void offer_global_message(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  door_print(d, "          You have the option of leaving a message for the next person");
  door_newline(d);
  door_print(d, "                             to play PUDBRAWL!");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                       Would you like to leave a message? ");
  if (!ask_yes_no(g)) {
    for (int i = 0; i < 4; ++i) door_newline(d);
    return;
  }
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "    You may enter up to 10 lines.  Press ESCape to end/save, Ctrl-X to abort.");
  door_newline(d);
  std::vector<std::string> lines;
  MessageEnd end = edit_message(g, lines, global_message_lines);
  if (end == MessageEnd::aborted) return;
  if (end == MessageEnd::hung_up && lines.empty()) return;  // nothing was finished
  store_global_message(g, lines);
}

void show_global_message(Game& g) {
  if (!file_exists(game_path(g, global_file))) return;
  std::string content;
  ReadOutcome read;
  {
    LockHold hold = share_lock(g, global_file, share_read);
    read = read_game_file(g, global_file, content);
  }
  if (read == ReadOutcome::failed) {
    try_again_later(g);  // the message waits for the next caller
    return;
  }
  if (read == ReadOutcome::absent) return;

  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 3; ++i) door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                This message was left for you by the last caller");
  for (int i = 0; i < 4; ++i) door_newline(d);
  door_set_color(d, 15);
  TextReader reader(content);
  for (int i = 0; i < global_message_lines; ++i) {
    std::optional<std::string> line = read_text_line(reader, 77);
    if (!line) break;
    std::string text = player_text(g, without_line_end(*line));
    door_print(d, centring_blanks(text.size()) + text);
    door_newline(d);
  }
  door_newline(d);
  door_newline(d);
  press_any_key(g);  // a hang-up here keeps the message for the next caller

  // Only the message shown goes: another caller may have read it and a new
  // one been left meanwhile.
  LockHold hold = share_lock(g, global_file, share_write);
  std::string now;
  if (read_game_file(g, global_file, now) == ReadOutcome::whole && now == content)
    std::remove(game_path(g, global_file).c_str());
}

void offer_private_message(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 14);
  std::string text =
      "You have the option of leaving a message for " + player_text(g, text_of(g.opponent.alias));
  door_print(d, centring_blanks(text.size()) + text);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                       Would you like to leave a message? ");
  if (!ask_yes_no(g)) return;
  write_private_message(g, text_of(g.opponent.real_name));
}

void post_private_message(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "                             POST A PRIVATE MESSAGE");
  door_newline(d);
  door_set_color(d, 1);
  door_print(d, "                             ══════════════════════"_cp437);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "          Enter the name of the player you wish to send the mesage to.");
  door_newline(d);
  door_print(d, "                You may enter a partial name, or the whole name.");
  door_newline(d);
  door_print(d, "           Press enter on the blank line to abort sending the message.");
  door_newline(d);
  door_newline(d);
  const std::string typed = upper_text(arrow_prompt_line(g));
  if (typed.empty()) return;

  // The candidates are read under the lock; the questions come after it.
  struct Candidate {
    std::string alias;
    std::string real_name;
  };
  std::vector<Candidate> candidates;
  {
    LockHold hold = share_lock(g, "PLAYER.DAT", share_read);
    const PlayerScan scan = scan_players(
        g,
        [&](std::string_view rec, uint64_t) {
          const std::string alias(player_alias(rec));
          if (upper_text(alias).find(typed) != std::string::npos)
            candidates.push_back(Candidate{alias, std::string(player_real_name(rec))});
          return false;
        },
        [&] { candidates.clear(); });
    if (scan.outcome == ReadOutcome::failed) {
      hold = LockHold();
      try_again_later(g);  // not "no such player": nobody could be looked at
      return;
    }
  }
  for (const Candidate& c : candidates) {
    door_newline(d);
    door_set_color(d, 11);
    door_print(d, "    Do you mean ");
    door_set_color(d, 14);
    door_print(d, player_text(g, c.alias));
    door_set_color(d, 11);
    door_print(d, "? ");
    if (ask_yes_no(g)) {
      write_private_message(g, c.real_name);
      return;
    }
  }
  door_newline(d);
  door_newline(d);
  door_set_color(d, 13);
  door_print(d, "                                 no such player");
  press_any_key(g);
}

void write_private_message(Game& g, const std::string& real_name) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "    Enter your message below.  Press ESC to end/save, Ctrl-X to Abort.");
  door_newline(d);
  door_newline(d);
  std::vector<std::string> lines;
  MessageEnd end = edit_message(g, lines, 0);
  if (end == MessageEnd::aborted) return;
  // A hang-up before the first line was finished leaves nothing to send: a
  // TO and a FROM line alone would reach the addressee as an empty message.
  if (end == MessageEnd::hung_up && lines.empty()) return;
  append_private_message(g, real_name, lines);
  check_abort(g);
}

void show_private_messages(Game& g) {
  if (!file_exists(game_path(g, private_file))) return;
  const std::string me = text_of(g.caller.real_name);
  std::vector<PrivateMessage> mine;
  {
    LockHold hold = share_lock(g, private_file, share_read);
    std::string bytes;
    ReadOutcome read = read_game_file(g, private_file, bytes);
    if (read == ReadOutcome::failed) {
      hold = LockHold();
      try_again_later(g);  // the messages wait for the next login
      return;
    }
    mine = messages_to(parse_messages(bytes), me);
  }
  if (mine.empty()) return;

  // A hang-up during the display leaves every message for the next login.
  for (const PrivateMessage& m : mine) {
    check_abort(g);
    show_one_message(g, m);
  }

  // Only a whole view of the file is rewritten: one that cannot be read now
  // keeps every message, those shown included, rather than lose the others.
  LockHold hold = share_lock(g, private_file, share_write);
  std::string bytes;
  if (read_game_file(g, private_file, bytes) != ReadOutcome::whole) return;
  MessageFile file = parse_messages(bytes);
  remove_consumed(file, mine);
  atomic_write(game_path(g, private_file), encode_messages(file));
}

void show_broadcast(Game& g) {
  std::string path = game_path(g, broadcast_file);
  if (!file_exists(path)) return;
  std::optional<std::string> content;
  std::optional<int64_t> written;
  {
    LockHold hold = share_lock(g, broadcast_file, share_read);
    content = read_display_text(path);  // one that cannot be read is not shown, nor removed
    written = file_mtime(path);
  }
  if (!content) return;
  if (!written) {
    // A broadcast whose date cannot be read could never be judged.
    LockHold hold = share_lock(g, broadcast_file, share_write);
    std::remove(path.c_str());
    return;
  }
  const PlayerRecord& me = g.caller;
  if (!broadcast_is_new(local_date(*written), me.last_day, me.last_month, me.last_year)) return;

  DoorSession& d = g.door;
  door_clear_screen(d);
  door_goto(d, 2, 24);
  door_set_color(d, 14);
  door_print(d, "A SPECIAL MESSAGE FROM THE SYSOP");
  door_goto(d, 3, 24);
  door_set_color(d, 1);
  door_print(d, "════════════════════════════════"_cp437);
  door_set_color(d, 10);
  TextReader reader(*content);
  for (int i = 0; i < 5; ++i) {
    std::optional<std::string> line = read_text_line(reader, 79);
    if (!line) break;
    // The classic centring counts the line end.
    std::size_t length = line->size();
    std::string text = player_text(g, without_line_end(*line));
    door_goto(d, 6 + i, std::max(1, 40 - static_cast<int>(length / 2)));
    door_print(d, text);
  }
  press_any_key(g);
}
