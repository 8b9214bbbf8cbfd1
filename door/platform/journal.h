// journal.h - record writes made whole: changes to records of the door's
// data files, in one or several files, become durable together or not at
// all, whatever stops the process (kill -9, a crash, a power cut).
//
// A commit writes every piece (file, offset, bytes) to PUDBRAWL.JNL in the
// door directory with a checksum and syncs it; then writes the pieces in
// place and syncs those files; then empties the journal. A program that
// takes the directory's lock and finds a complete journal writes it in place
// again before it reads anything (DirLock does this); a journal cut short
// (or damaged) is thrown away, since nothing was written in place before it
// was complete. Everything here happens under the exclusive lock, so the
// journal works on NFS as the lock does.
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
  // journal stays, and the next program to take the lock finishes them).
  // The batch is emptied either way.
  bool commit(const std::string& dir);
  const std::vector<JournalPiece>& pieces() const { return pieces_; }

 private:
  std::vector<JournalPiece> pieces_;
};

enum class JournalState {
  none,      // no journal, or an empty one
  replayed,  // a complete journal was written in place and emptied
  dropped,   // an incomplete or damaged journal was thrown away
  failed,    // a complete journal could not be written in place; it stays
};

// Finishes or throws away what a stopped commit left in `dir`. The caller
// holds the exclusive lock of `dir`.
JournalState recover_journal(const std::string& dir);
// True when `dir` has a journal with an entry in it (a commit that
// stopped): a read of the journal's first bytes.
bool journal_pending(const std::string& dir);
// Makes the emptying of the journal durable. Called before any write that
// is not journaled (a whole-file rewrite, an append): a journal emptied only
// in the page cache could otherwise come back after a power cut and be
// written over the newer file.
void settle_journal(const std::string& dir);

// The journal's bytes for these pieces, and the pieces read back from such
// bytes (false when they are cut short, damaged or not a journal). Exposed
// for the fuzz target and the tests.
std::string encode_journal(const std::vector<JournalPiece>& pieces);
// The checksum a journal ends with (CRC-32, as zlib computes it).
uint32_t journal_checksum(std::string_view bytes);
bool decode_journal(std::string_view bytes, std::vector<JournalPiece>& pieces);
// True for the bytes of an emptied journal (it starts with zeros) or none.
bool journal_empty(std::string_view bytes);
