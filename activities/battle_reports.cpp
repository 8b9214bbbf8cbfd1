// battle_reports.cpp - BATTLE.DAT: appending a report for the opponent and
// the login screen that shows a player what happened while they were away.
//
// Where this differs from the classic door:
// - The reader never keeps the file open or locked while the caller reads:
//   it reads every record under the shared lock, lets go, shows the lines,
//   then takes the exclusive lock, reads the file again and removes exactly
//   the records it read for the caller (the lines shown, and on Q the rest
//   of the caller's lines as the classic door dropped them). Lines appended
//   by other nodes in the meantime stay; the file is replaced atomically.
// - Nothing is rewritten when the caller had no lines; the content would be
//   the same.
// - A BATTLE.DAT that cannot be read is not shown as NOTHING: the caller is
//   asked to try again later and SYSOP.LOG names the file.
// Classic behaviour kept: a hang-up during the display leaves BATTLE.DAT as
// it was, so the same lines are shown at the next login.
#include "activities/battle_reports.h"

#include "activities/activities.h"
#include "game/call_flow.h"
#include "game/shared_files.h"

namespace {

constexpr const char* battle_file = "BATTLE.DAT";

// True when text begins with prefix, letters a-z taken as A-Z.
bool begins_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same_text_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool same_record(const BattleRecord& a, const BattleRecord& b) {
  return same_text_ignoring_case(text_of(a.recipient), text_of(b.recipient)) &&
         text_of(a.text) == text_of(b.text);
}

// The NOTHING banner.
void nothing_banner(Game& g) {
  DoorSession& d = g.door;
  door_set_color(d, 13);
  door_goto(d, 10, 22);
  door_print(d, "╒═╕ ╤ ╒══╕ ╒═╤═╕ ╤  ╤ ═╤═ ╒═╕ ╤ ╒═══"_cp437);
  door_goto(d, 11, 22);
  door_print(d, "│ │ │ │  │   │   ╞══╡  │  │ │ │ │ ╒╕"_cp437);
  door_goto(d, 12, 22);
  door_print(d, "╧ ╘═╛ ╘══╛   ╧   ╧  ╧ ═╧═ ╧ ╘═╛ ╘══╛"_cp437);
}

}  // namespace

BattleRecord battle_record(std::string_view recipient, std::string_view text) {
  BattleRecord r;
  set_text(r.recipient, recipient);
  set_text(r.text, text);  // at most 79 characters and the NUL
  return r;
}

int report_color(std::string_view text) {
  if (begins_with_nocase(text, "-->")) return 3;
  if (begins_with_nocase(text, "  **")) return 13;
  return 15;
}

std::vector<BattleRecord> reports_for(const std::vector<BattleRecord>& file, std::string_view name) {
  std::vector<BattleRecord> mine;
  for (const BattleRecord& r : file)
    if (same_text_ignoring_case(text_of(r.recipient), name)) mine.push_back(r);
  return mine;
}

std::vector<BattleRecord> without_consumed(const std::vector<BattleRecord>& fresh,
                                           const std::vector<BattleRecord>& consumed) {
  std::vector<bool> removed(fresh.size(), false);
  for (const BattleRecord& c : consumed) {
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (!removed[i] && same_record(fresh[i], c)) {
        removed[i] = true;
        break;
      }
    }
  }
  std::vector<BattleRecord> kept;
  for (std::size_t i = 0; i < fresh.size(); ++i)
    if (!removed[i]) kept.push_back(fresh[i]);
  return kept;
}

// In a fight the reports are held back and written with the records of its
// end, in one transaction; elsewhere each is written at once.
void report_to_opponent(Game& g, const std::string& text) {
  BattleRecord r = battle_record(text_of(g.opponent.real_name), text);
  std::string bytes;
  encode_battle(r, bytes);
  g.held_reports.push_back(std::move(bytes));
  if (!g.hold_reports) write_held_reports(g);
}

// The held reports as records added at the end of BATTLE.DAT (after those
// the open transaction already adds). A file with a stray tail gets them
// appended as before. A file that cannot be written loses these lines and
// nothing else.
void write_held_reports(Game& g) {
  if (g.held_reports.empty()) return;
  std::vector<std::string> reports;
  reports.swap(g.held_reports);
  Transaction tx(g, battle_file);
  const std::string path = game_path(g, battle_file);
  const uint64_t on_disk = file_size(path).value_or(0);
  if (on_disk % BattleRecord::size != 0) {
    std::string joined;
    for (const std::string& r : reports) joined += r;
    append_file(path, joined);
    return;
  }
  uint64_t index = written_end(g, path, on_disk) / BattleRecord::size;
  RecordWriter writer(g);
  for (const std::string& r : reports) writer.put(path, index++, BattleRecord::size, r);
  writer.done();
}

void show_battle_reports(Game& g) {
  DoorSession& d = g.door;
  door_clear_screen(d);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 10);
  door_print(d, "                                 Battle Report");
  door_newline(d);
  door_set_color(d, 1);
  door_print(d, "                                 ═════════════"_cp437);
  door_newline(d);
  door_newline(d);
  door_set_color(d, 11);
  door_print(d, "               The following happened to you since your last call:");
  door_newline(d);
  door_newline(d);
  door_set_color(d, 15);

  std::string me = text_of(g.caller.real_name);
  std::vector<BattleRecord> mine;
  {
    LockHold hold = share_lock(g, battle_file, share_read);
    std::string bytes;
    if (read_game_file(g, battle_file, bytes) == ReadOutcome::failed) {
      // Not NOTHING: the reports are there, to be shown at another login.
      hold = LockHold();
      try_again_later(g);
      return;
    }
    mine = reports_for(decode_battles(bytes), me);
  }

  bool shown = false;
  int row = 8;
  for (const BattleRecord& r : mine) {
    check_abort(g);
    std::string text = text_of(r.text);
    if (text.size() > 79) text.resize(79);  // a damaged field without its NUL
    text = player_text(g, text);            // names in reports by older versions may carry escapes
    shown = true;
    door_goto(d, row, 5);
    ++row;
    door_set_color(d, report_color(text));
    door_print(d, " " + text);
    if (row >= 22) {
      door_goto(d, 23, 29);
      door_set_color(d, 10);
      door_print(d, "press any key [Q=Quit]");
      int key = door_get_key(d);
      // A hang-up here keeps every line for the next login.
      check_abort(g);
      // Q drops the caller's remaining lines unseen, as the classic door did.
      if (key == 'Q' || key == 'q') break;
      for (int r2 = 8; r2 <= 23; ++r2) door_clear_line(d, r2);
      row = 8;
      door_set_color(d, 15);
    }
  }
  check_abort(g);

  if (!mine.empty()) {
    // Rewritten from a whole read only: the lines shown then come again at
    // the next login rather than anybody else's being lost.
    LockHold hold = share_lock(g, battle_file, share_write);
    std::string bytes;
    if (read_game_file(g, battle_file, bytes) == ReadOutcome::whole) {
      std::vector<BattleRecord> kept = without_consumed(decode_battles(bytes), mine);
      rewrite_file(g, game_path(g, battle_file), encode_battles(kept));
    }
  }

  if (!shown) nothing_banner(g);
  press_any_key(g);
}
