// shared_files.cpp - the retrying access test in front of every shared file,
// and the FILE SHARE VIOLATION screen.
//
// Where this differs from the classic door: the test takes the directory's
// lock (PUDBRAWL.LCK) that the coming read or read-modify-write needs and
// hands it back to the caller to hold until the file is closed or renamed.
// The lock is taken even for a file that does not exist yet, because the
// open that follows may create it; with nobody else writing that costs no
// delay, as before. Each one-second wait blocks in the kernel on the lock,
// and the waits stay real after the caller has gone (see wait_one_second).
// In the exit sequence the steps (the opponent's record, the caller's, the
// game's counters) share one allowance of 60 waits instead of 60 each, so a
// node whose caller hung up ends within about a minute whatever other
// programs do.
// A PUDBRAWL.LCK that cannot be opened at all ends the wait at once instead
// of after 60 tries, and the reason goes to the call log.
#include "game/shared_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "door/platform/clock.h"
#include "game/call_flow.h"
#include "game/logs.h"

namespace {

constexpr int share_tries = 60;

// The directory's lock, made on first use; the game runs in the door
// directory.
DirLock& door_lock(Game& g) {
  if (!g.dir_lock) g.dir_lock = std::make_unique<DirLock>(".");
  return *g.dir_lock;
}

// The counter can only be drawn on an open door.
bool screen_open(const Game& g) { return g.door_started && !g.door_closed; }

void erase_counter(Game& g) {
  if (!screen_open(g)) return;
  door_goto(g.door, 1, 70);
  door_print(g.door, "         ");
}

void show_counter(Game& g, int attempt) {
  if (!screen_open(g)) return;
  door_goto(g.door, 1, 70);
  door_set_color(g.door, 15);
  door_printf(g.door, "retry: %d", attempt);
}

// One second of the wait, blocked in the kernel on the lock, so the node
// goes on the moment the holder lets go. Polling the lock let the node that
// had just let go take it again while the others slept (a worst wait of
// seconds under 16 nodes). What the caller should see (the counter) is sent
// first. The second lasts its time even when the call is ending: a caller
// who has hung up does not make the files free any sooner, and giving up at
// once would drop the write the node is about to make (a battle report, the
// victim's side of a throw) while the thrower's side is kept at the exit.
bool wait_one_second(Game& g, DirLock& lock, LockMode want) {
  door_flush(g.door);
  Clock& clock = g.door.clock ? *g.door.clock : process_clock();
  return clock.wait_lock(lock, want, 1000);
}

}  // namespace

// Try at once; after each failure wait a second and show the try number; the
// counter is erased when it was shown and the lock comes, or after the 60th.
bool share_retry(const std::function<bool()>& attempt, const std::function<void()>& wait_second,
                 const std::function<void(int)>& show_try, const std::function<void()>& erase, int tries) {
  for (int t = 1; t <= tries; ++t) {
    if (attempt()) {
      if (t > 1) erase();
      return true;
    }
    wait_second();
    show_try(t);
  }
  erase();
  return false;
}

// Each one-second wait of the retry loop blocks on the lock and ends as soon
// as it is granted. The tries, the counter and the 60 seconds are unchanged:
// the counter shows only after a whole second without the lock.
LockHold share_check(Game& g, const std::string& /*name*/, int mode) {
  DirLock& lock = door_lock(g);
  LockMode want = mode == share_read ? LockMode::shared : LockMode::exclusive;
  if (lock.try_acquire(want)) return LockHold(&lock);
  // A lock file that cannot be opened at all (a read-only directory, a
  // dangling link, no permission) is a fault of the set-up that no wait
  // mends: the caller is told at once and the sysop learns why.
  if (int err = lock.open_errno(); err != 0) {
    set_end_reason(g, std::string("error: PUDBRAWL.LCK cannot be opened: ") + std::strerror(err));
    return LockHold();
  }
  bool granted = false;  // taken during a wait; the next attempt reports it
  bool shown = false;
  // Inside the exit sequence the waits come out of its one allowance; with
  // none left the lock is tried once more without waiting.
  const bool budgeted = g.exiting != 0;
  const int tries = budgeted ? std::max<int>(g.exit_waits_left, 1) : share_tries;
  auto attempt = [&] { return granted || lock.try_acquire(want); };
  auto wait_second = [&] {
    if (budgeted) {
      if (g.exit_waits_left <= 0) return;
      --g.exit_waits_left;
    }
    granted = wait_one_second(g, lock, want);
  };
  auto show_try = [&](int t) {
    if (granted) return;
    show_counter(g, t);
    shown = true;
  };
  auto erase = [&] {
    if (shown) erase_counter(g);
  };
  bool ok = share_retry(attempt, wait_second, show_try, erase, tries);
  // Granted during the last wait: the lock is held, so hand it on rather than
  // keep it for good.
  return ok || granted ? LockHold(&lock) : LockHold();
}

// The violation screen: a double box around a single one, then the end of
// the call. Inside the exit sequence (or before the door opens) there is
// nobody to show it to, and return_to_bbs ends only the step that failed.
void share_violation(Game& g) {
  if (!screen_open(g) || g.exiting) return_to_bbs(g, 1);
  DoorSession& d = g.door;
  door_clear_screen(d);
  for (int i = 0; i < 4; ++i) door_newline(d);

  // Outside the generic lambda: clang 14 leaves a glyph literal inside one
  // as a call to the compile-time conversion, which then fails to link.
  static constexpr auto outer_side = "║"_cp437;
  auto outer_row = [&](auto&& inner) {
    door_print(d, "                    ");  // column 21
    door_set_color(d, 10);
    door_print(d, outer_side);
    door_set_color(d, 14);
    inner();
    door_set_color(d, 10);
    door_print(d, outer_side);
    door_newline(d);
  };
  auto text_row = [&](std::string_view text) {
    outer_row([&] {
      door_print(d, "│ "_cp437);
      door_set_color(d, 11);
      door_print(d, text);
      door_set_color(d, 14);
      door_print(d, "│"_cp437);
    });
  };
  auto empty_row = [&] {
    outer_row([&] { door_print(d, "│                                     │"_cp437); });
  };

  door_print(d, "                    ");
  door_set_color(d, 10);
  door_print(d, "╔═══════════════════════════════════════╗"_cp437);
  door_newline(d);
  outer_row([&] { door_print(d, "┌─────────────────────────────────────┐"_cp437); });
  outer_row([&] {
    door_print(d, "│ "_cp437);
    door_set_color(d, 11);
    door_print(d, "A ");
    door_set_color(d, 12);
    door_print(d, "FILE SHARE VIOLATION ");
    door_set_color(d, 11);
    door_print(d, "has occured. ");
    door_set_color(d, 14);
    door_print(d, "│"_cp437);
  });
  text_row("After several retries, the problem  ");
  text_row("still persists.                     ");
  empty_row();
  text_row("Therefore, I must exit the game.    ");
  text_row("Please feel free to come right back ");
  text_row("in to this Game and pick up where   ");
  text_row("you left off.  Usually exiting and  ");
  text_row("re-entering this game fixes the     ");
  text_row("problem.                            ");
  empty_row();
  text_row("I'm sorry for the inconvenience.    ");
  empty_row();
  empty_row();
  outer_row([&] {
    door_print(d, "│           "_cp437);
    door_set_color(d, 15);
    door_print(d, "The Pudbrawl Patrol       ");
    door_set_color(d, 14);
    door_print(d, "│"_cp437);
  });
  outer_row([&] { door_print(d, "└─────────────────────────────────────┘"_cp437); });
  door_print(d, "                    ");
  door_set_color(d, 10);
  door_print(d, "╚═══════════════════════════════════════╝"_cp437);
  press_any_key(g);
  return_to_bbs(g, 1);
}

LockHold share_lock(Game& g, const std::string& name, int mode) {
  LockHold hold = share_check(g, name, mode);
  if (!hold) {
    set_end_reason(g, "error: a file share violation on " + name + " (the door directory's lock stayed taken)");
    share_violation(g);
  }
  return hold;
}

std::string game_path(Game& /*g*/, const std::string& name) { return dir_path(".", name); }

ReadOutcome read_game_file(Game& g, const std::string& name, std::string& out) {
  FileRead r = read_whole_file(game_path(g, name), out);
  if (r.failed())
    report_to_sysop(g, "Could not read " + name + " (" + r.error_text() + "); nothing was written\n");
  return r.outcome;
}

// Under the lock when it is held here or free at once; otherwise appended
// without it, as one write, rather than lost.
void report_to_sysop(Game& g, const std::string& text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(stderr, "pudbrawl: %s\n", line.c_str());
  std::fflush(stderr);
  DirLock& lock = door_lock(g);
  LockHold hold;
  if (lock.depth() == 0 && lock.try_acquire(LockMode::exclusive)) hold = LockHold(&lock);
  append_text_file(game_path(g, "SYSOP.LOG"), sysop_entry(g, text));
}

void try_again_later(Game& g) {
  if (!screen_open(g) || g.exiting) return;
  DoorSession& d = g.door;
  door_newline(d);
  door_set_color(d, 12);
  door_print(d, "      The game's files cannot be read just now.  Please try again later.");
  door_newline(d);
  press_any_key(g);
}

// ---- record writes ----

void settle_records(Game& g) {
  if (!g.dir_lock) return;  // the call never reached the files
  DirLock& lock = *g.dir_lock;
  if (!lock.acquire_for(LockMode::exclusive, 3000)) return;
  LockHold hold(&lock);
  settle_journal(lock.dir());
}

Transaction::Transaction(Game& g, const std::string& name)
    : g_(g), hold_(share_lock(g, name, share_read_write)) {
  if (g.writes == nullptr) {
    batch_ = std::make_unique<RecordWrites>();
    g.writes = batch_.get();
  }
}

// A transaction left by a throw (the caller hung up, the call ended inside
// it) is written too: each of its writes is a whole merge of this call's
// changes, as the same saves outside a transaction would have been.
Transaction::~Transaction() { commit(); }

bool Transaction::commit() {
  if (!batch_) return true;
  g_.writes = nullptr;
  std::unique_ptr<RecordWrites> batch = std::move(batch_);
  return batch->commit(door_lock(g_).dir());
}

RecordWriter::RecordWriter(Game& g) : g_(g) {
  if (g.writes == nullptr) own_ = std::make_unique<RecordWrites>();
}

RecordWriter::~RecordWriter() = default;

void RecordWriter::put(const std::string& path, uint64_t index, std::size_t size, std::string_view bytes) {
  RecordWrites* w = own_ ? own_.get() : g_.writes;
  if (w != nullptr) w->put_record(path, index, size, bytes);
}

bool RecordWriter::done() { return own_ ? own_->commit(door_lock(g_).dir()) : true; }

void overlay_writes(const Game& g, const std::string& path, std::string& bytes) {
  if (g.writes != nullptr) g.writes->overlay(path, bytes);
}

void overlay_writes_at(const Game& g, const std::string& path, uint64_t offset, char* bytes, std::size_t size) {
  if (g.writes == nullptr) return;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  for (const JournalPiece& p : g.writes->pieces()) {
    if (p.name != name) continue;
    const uint64_t from = std::max<uint64_t>(p.offset, offset);
    const uint64_t to = std::min<uint64_t>(p.offset + p.bytes.size(), offset + size);
    if (from < to) std::memcpy(bytes + (from - offset), p.bytes.data() + (from - p.offset), to - from);
  }
}

uint64_t written_end(const Game& g, const std::string& path, uint64_t on_disk) {
  return g.writes != nullptr ? std::max(on_disk, g.writes->end_of(path)) : on_disk;
}

bool rewrite_file(Game& g, const std::string& path, std::string_view bytes) {
  if (g.writes != nullptr) g.writes->commit(door_lock(g).dir());
  return atomic_write(path, bytes);
}
