// journal.h - record writes made whole: changes to records of the door's
// data files, in one or several files, become durable together or not at
// all, whatever stops the process (kill -9, a crash, a power cut).
//
// A commit adds an entry holding every piece (file, offset, bytes) to
// PUDBRAWL.JNL in the door directory, with a checksum, and syncs it: that
// one sync makes the commit durable. Then it writes the pieces in place,
// which the system writes back in its own time. A program that takes the
// directory's lock compares the journal's pieces with the files and writes
// again any that are missing (DirLock does this); an entry cut short (or
// damaged) is thrown away, since nothing of it was written in place before
// it was complete. A checkpoint (when the journal is full, before any write
// that is not journaled of a file it names, at the end of a call) syncs the
// files and empties the journal. Everything here happens under the
// exclusive lock, so the journal works on NFS as the lock does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The journal's name in the door directory.
constexpr const char* journal_file_name = "PUDBRAWL.JNL";

// One piece of a journal entry: bytes at a place in a file of the directory.
struct JournalPiece {
  std::string name;  // a file name in the directory, no '/'
  uint64_t offset = 0;
  std::string bytes;
};

class RecordWrites {
 public:
  // `bytes` as record `index` (records of `size` bytes) of the file at
  // `path`, a file of the directory the batch is committed in. A record at
  // or past the end of the file adds to it. A later put of the same place
  // replaces the earlier one.
  void put_record(const std::string& path, uint64_t index, std::size_t size, std::string_view bytes);
  // Lays this batch's pieces of the file at `path` over bytes read from it,
  // so code inside a transaction reads what it has written.
  void overlay(const std::string& path, std::string& bytes) const;
  // Where this batch's pieces of the file at `path` end (0 when none).
  uint64_t end_of(const std::string& path) const;
  bool empty() const { return pieces_.empty(); }
  void clear() { pieces_.clear(); }
  // Makes the pieces durable as one, in the files of `dir`; the caller holds
  // the exclusive lock of `dir`. False when the journal could not be written
  // (then nothing changed), or when the writes in place failed (then the
  // entry stands, and the next program to take the lock finishes them).
  // The batch is emptied either way.
  bool commit(const std::string& dir);
  const std::vector<JournalPiece>& pieces() const { return pieces_; }

 private:
  std::vector<JournalPiece> pieces_;
};

enum class JournalState {
  none,      // no journal, or an empty one
  replayed,  // its entries are in place and synced, and it was emptied
  dropped,   // it held only an incomplete or damaged entry, thrown away
  failed,    // its entries could not be put in place or synced; it stays
};

// The checkpoint: every entry in place, the files synced, the journal
// emptied; an incomplete entry is thrown away. The caller holds the
// exclusive lock of `dir`.
JournalState recover_journal(const std::string& dir);
// True when the journal of `dir` needs recover_journal: a piece of an entry
// is not in its file as it stands (a commit stopped between its sync and its
// writes in place), or an incomplete entry follows the complete ones. Only
// reads; an empty journal costs one read of its first bytes.
bool journal_pending(const std::string& dir);
// The checkpoint, when the journal names the file `name` (any file when
// `name` is empty). Called before any write of a file that is not
// journaled: an entry replayed over a file rewritten since would put old
// bytes at offsets that now mean something else.
void settle_journal(const std::string& dir, std::string_view name = {});

// The journal's bytes for these pieces, and the pieces read back from such
// bytes (false when they are cut short, damaged or not a journal). Exposed
// for the fuzz target and the tests.
// An entry's mark is zeros unless `mark` (from journal_mark) is given.
std::string encode_journal(const std::vector<JournalPiece>& pieces, std::string_view mark = {});
// The mark of an entry put in place on the boot `boot_id` (as
// /proc/sys/kernel/random/boot_id says it).
std::string journal_mark(std::string_view boot_id);
// The checksum a journal ends with (CRC-32, as zlib computes it).
uint32_t journal_checksum(std::string_view bytes);
// decode_journal reads a whole journal: one entry or several, then zeros;
// `pieces` are all of them in commit order.
bool decode_journal(std::string_view bytes, std::vector<JournalPiece>& pieces);
// Where the complete entries at the start of `bytes` end.
std::size_t journal_entries_end(std::string_view bytes);
// True for the bytes of an emptied journal (it starts with zeros) or none.
bool journal_empty(std::string_view bytes);
