// logs.cpp - DAILY.LOG (the news) and SYSOP.LOG, and the news reader.
//
// Where this differs from the classic door: appends take the exclusive lock
// (a reader holds the shared one only while it reads the log into memory,
// so a node that appends never waits for a caller who is reading the news).
// The day headers show the year as two digits (12/16/26, not 12/16/126), and
// a typed date takes a two-digit year as this century (12/17/26 is 2026).
#include "game/logs.h"

#include <cstdio>
#include <memory>

#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/data/text_lines.h"
#include "game/game_time.h"
#include "game/shared_files.h"

namespace {

void append_log(Game& g, const char* name, const std::string& text) {
  LockHold hold = share_lock(g, name, share_read_write);
  append_text_file(game_path(g, name), text);  // an entry that cannot be written is lost
}

void news_banner(DoorSession& d) {
  door_set_color(d, 15);
  door_print(d, "                    ┬─┐ ┌─┐ ─┬─ ┬   ┬ ┬     ┌┐┌ ┌─┐ ┬ ┬ ┌─┐"_cp437);
  door_newline(d);
  door_print(d, "                    │ │ ├─┤  │  │   └┬┘     │││ ├─  │││ └─┐"_cp437);
  door_newline(d);
  door_print(d, "                    ┴─┘ ┴ ┴ ─┴─ └──  ┴      ┴└┘ └── └┴┘ └─┘"_cp437);
  door_newline(d);
}

}  // namespace

// Events are single lines of at most 79 characters (the reader's limit).
void log_event(Game& g, const std::string& text) {
  std::string line = text.substr(0, 79);
  append_log(g, "DAILY.LOG", line + "\n");
}

namespace {

// The caller's name as SYSOP.LOG names him.
std::string log_name(Game& g) {
  std::string who = text_of(g.caller.real_name);
  if (who.empty()) who = upper_text(g.door.caller.caller_name);
  return who;
}

// A ctime text without its line feed.
std::string when(int64_t t) {
  std::string text = ctime_text(t);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// How the call ended, in words.
std::string end_words(const Game& g, int exit_code) {
  if (!g.end_reason.empty()) return g.end_reason;
  switch (g.door.door_exit_reason) {
    case exit_carrier_lost:
      return "carrier lost";
    case exit_keyboard_timeout:
      return "keyboard timeout";
    case exit_sysop_request:
      return "ended by the sysop";
    case exit_time_expired:
      return "time expired";
    default:
      break;
  }
  if (exit_code != 0) return "error";
  return "quit";
}

}  // namespace

std::string sysop_entry(Game& g, const std::string& text) { return sysop_entry_about(g, log_name(g), text); }

std::string sysop_entry_about(Game& g, const std::string& who, const std::string& text) {
  std::string entry = "User's Real Name: " + who + "\n";
  entry += "   " + ctime_text(game_now(g));
  entry += "   " + text + "\n";
  return entry;
}

void log_sysop(Game& g, const std::string& text) { append_log(g, "SYSOP.LOG", sysop_entry(g, text)); }

void set_end_reason(Game& g, const std::string& why) {
  if (g.end_reason.empty()) g.end_reason = why;
}

// Differs from the other entries: it is written however the call ends, so it
// never waits more than a few seconds for the lock and never ends the call
// through the share violation screen (there is no call left to end).
void log_call_end(Game& g, int exit_code) {
  if (g.call_started == 0) return;
  try {
    std::string node(g.door.caller.node_text);
    while (!node.empty() && node.back() == ' ') node.pop_back();
    while (!node.empty() && node.front() == ' ') node.erase(0, 1);
    if (node.empty()) node = "?";
    const std::string name = log_name(g);
    const std::string how = end_words(g, exit_code);
    const std::string text = "Call by " + (name.empty() ? std::string("(no name)") : name) + " on node " +
                             node + " from " + when(g.call_started) + " to " + when(game_now(g)) + ": " + how;
    if (exit_code != 0) {
      std::fprintf(stderr, "PUDBRAWL: %s\n", text.c_str());
      std::fflush(stderr);
    }
    if (!g.dir_lock) g.dir_lock = std::make_unique<DirLock>(".");
    const bool locked = g.dir_lock->acquire_for(LockMode::exclusive, 5000);
    append_text_file(game_path(g, "SYSOP.LOG"), sysop_entry(g, text));
    if (locked) g.dir_lock->release();
  } catch (...) {
    // The call is over; a log entry that cannot be made is lost.
  }
}

void log_sysop_about(Game& g, const std::string& real_name, const std::string& text) {
  append_log(g, "SYSOP.LOG", sysop_entry_about(g, real_name, text));
}

void read_news(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  news_banner(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "        To view the log, you need to enter the date you want the listing");
  door_newline(d);
  door_print(d, "                to start on.  The date format is: month/day/year");
  door_newline(d);
  door_print(d, "               You may also just press ENTER for YESTERDAY's news");
  door_newline(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, " Please enter the date (mm/dd/yy) [Q=Quit]: ");
  check_abort(g);
  door_input_line(d);
  check_abort(g);
  std::string answer(door_input_text(d));
  if (same_text_ignoring_case(answer, "Q")) return;
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);

  const int64_t now = game_now(g);
  int64_t start = 0;
  if (answer.empty()) {
    GameDate today = local_date(now);
    start = day_start(today.year_since_1900, today.month, today.day - 1);  // yesterday
  } else {
    auto date = parse_typed_date(answer);
    if (!date) {
      door_newline(d);
      door_set_color(d, 12);
      door_print(d, "                Sorry, but the date you entered makes no sense");
      door_newline(d);
      door_print(d, "                      so I don't know what to do with it!");
      press_any_key(g);
      return;
    }
    start = day_start(*date);
    if (start > now) {
      door_newline(d);
      door_set_color(d, 15);
      door_print(d, "         That date is in the future, and the ability to see past today");
      door_newline(d);
      door_print(d, "              won't be ready until the next version of PUDBRAWL!");
      press_any_key(g);
      return;
    }
  }

  std::string log;
  ReadOutcome read;
  {
    LockHold hold = share_lock(g, "DAILY.LOG", share_read);
    read = read_game_file(g, "DAILY.LOG", log);  // a failure is in SYSOP.LOG too
  }
  if (read != ReadOutcome::whole) {
    door_newline(d);
    door_newline(d);
    door_newline(d);
    door_set_color(d, 12);
    door_print(d, "                       I'm sorry, there is currently no log");
    press_any_key(g);
    return;
  }

  door_clear_screen(d);
  uint64_t shown = static_cast<uint64_t>(now);
  bool showing = false, header_pending = false, any_event = false;
  int n = 0;
  TextReader reader(log);
  while (!d.door_abort) {
    bool at_end = false;
    auto line = read_text_line(reader, 79, &at_end);
    if (!line || at_end) break;  // a last line without its line end is not shown
    drop_last_char(*line);
    if (auto marker = parse_day_marker(*line)) {
      uint64_t v = *marker;
      if (start >= 0 && v >= static_cast<uint64_t>(start) && v != shown) {
        shown = v;
        if (header_pending) {
          door_set_color(d, 13);
          door_print(d, "  Nothing happened today");
          door_newline(d);
          ++n;
        }
        showing = true;
        door_set_color(d, 3);
        GameDate day = local_date(static_cast<int64_t>(v));
        door_print(d, show_date(day.month, day.day, day.year_since_1900, DateLayout::plain));
        door_newline(d);
        ++n;
        header_pending = true;
      }
    } else if (showing) {
      any_event = true;
      door_set_color(d, 11);
      // Keeps the classic text reader: a damaged line is shown up to its
      // first NUL byte, never with the NUL sent to the caller. Lines written
      // by older versions may hold another player's escape sequences.
      door_print(d, player_text(g, std::string_view(*line).substr(0, line->find('\0'))));
      door_newline(d);
      ++n;
      header_pending = false;
    }
    if (n >= 18) {
      door_newline(d);
      door_set_color(d, 14);
      door_print(d, "                       Press any key for more, Q to Quit");
      int key = door_get_key(d);
      door_print(d, "\r");
      door_clear_eol(d);
      check_abort(g);
      if (key == 'Q' || key == 'q') return;
      door_set_color(d, 11);
      door_clear_screen(d);
      n = 0;
    }
  }
  check_abort(g);
  if (!any_event) {
    for (int i = 0; i < 4; ++i) door_newline(d);
    door_set_color(d, 13);
    door_print(d, "       Slow news day...I guess nothing has happened on or since that date");
  }
  door_newline(d);
  door_newline(d);
  press_any_key(g);
}
