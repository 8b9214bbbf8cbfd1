// shared_files.h - access to the shared data files: the retrying lock test
// with its counter, and the violation screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "door/platform/files.h"
#include "game/game.h"

// Share test modes.
constexpr int share_write = 2;
constexpr int share_read = 4;
constexpr int share_read_write = 6;

// Take the directory lock the coming open needs (shared for mode 4,
// exclusive otherwise), trying once a second for 60 tries with the counter at
// row 1, column 70. A false hold means the file stayed inaccessible. Keep the
// hold for the whole read (or read-modify-write) of the file.
LockHold share_check(Game& g, const std::string& name, int mode);
// The FILE SHARE VIOLATION screen; ends the call.
[[noreturn]] void share_violation(Game& g);
// share_check, and share_violation when it fails.
LockHold share_lock(Game& g, const std::string& name, int mode);
// Path of a data file in the door directory (case-blind lookup).
std::string game_path(Game& g, const std::string& name);

// A data file of the door directory read whole into `out`, under the lock
// the caller holds (a stale view is retried for about two seconds). Absent
// is the caller's to judge by the file's rule; a failure is never an empty
// file: it leaves a line naming the file and the error in SYSOP.LOG.
ReadOutcome read_game_file(Game& g, const std::string& name, std::string& out);
// A line for the sysop about something the game could not do, in SYSOP.LOG
// and on standard error. Written even where the lock cannot be had (it is
// one appended write), so nothing is dropped without a word.
void report_to_sysop(Game& g, const std::string& text);
// The caller is told the game's files cannot be read now and to try again
// later, and presses a key (nothing when the screen is closed).
void try_again_later(Game& g);
// At the end of a call: the journal's entries synced in place and the
// journal emptied, so a door directory at rest holds none. Waits a few
// seconds at most for the lock; another node's end does it otherwise.
void settle_records(Game& g);

// ---- record writes ----
//
// A change to existing records of a data file is written record by record,
// crash-safe (door/platform/journal.h). Inside a Transaction every such
// write joins one journal entry, made when the outermost Transaction ends:
// all of it stands after any crash, or none of it.

// The exclusive lock (as share_lock with share_read_write, ending the call
// when it cannot be had) and the one journal entry of every record write
// until it ends. Nested transactions join the outer one.
class Transaction {
 public:
  Transaction(Game& g, const std::string& name);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Writes what was gathered now (the outermost only); true when written.
  bool commit();

 private:
  Game& g_;
  LockHold hold_;
  std::unique_ptr<RecordWrites> batch_;
};

// Records of one data file to write: with the open transaction, or as one
// journal entry of their own at done(). The caller holds the exclusive lock.
class RecordWriter {
 public:
  explicit RecordWriter(Game& g);
  ~RecordWriter();
  void put(const std::string& path, uint64_t index, std::size_t size, std::string_view bytes);
  // False when a write of its own failed.
  bool done();

 private:
  Game& g_;
  std::unique_ptr<RecordWrites> own_;
};

// Reads inside a transaction see its writes: lays them over bytes read
// from `path`.
void overlay_writes(const Game& g, const std::string& path, std::string& bytes);
// The same for `size` bytes read from `offset` of the file.
void overlay_writes_at(const Game& g, const std::string& path, uint64_t offset, char* bytes, std::size_t size);
// The end of the file at `path` (`on_disk` bytes long) with the open
// transaction's writes: where the next record added goes.
uint64_t written_end(const Game& g, const std::string& path, uint64_t on_disk);
// A whole-file rewrite (atomic_write) of a data file; the open transaction's
// writes are made first, so none lands in the new file at an old place.
bool rewrite_file(Game& g, const std::string& path, std::string_view bytes);

// The retry loop behind share_check: attempt() at once and after each of up
// to tries - 1 waits; wait_second() and show_try(n) after each failure;
// erase() when the counter was shown and the attempt then succeeds, or after
// the last failure. True when an attempt succeeded.
bool share_retry(const std::function<bool()>& attempt, const std::function<void()>& wait_second,
                 const std::function<void(int)>& show_try, const std::function<void()>& erase,
                 int tries = 60);
