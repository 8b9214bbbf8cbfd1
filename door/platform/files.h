// files.h - the file seam every program of the system shares: case-blind
// lookup of the DOS names, the door directory's lock, whole-file reads,
// atomic rewrites and appends.
//
// All programs (each node's game, the maintenance and bulletin utilities)
// take open-file-description locks on one lock file, PUDBRAWL.LCK, that is
// never renamed or deleted: shared to read, exclusive to read-modify-write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/journal.h"

// The path of `name` in `dir` as given ("." or "" is the current directory).
std::string join(const std::string& dir, std::string_view name);
// The name part of a path (all of it when it has no '/').
std::string base_of(const std::string& path);
// The path of `name` in `dir`, matched without regard to case; when no such
// file exists, the path of `name` as given (the upper-case DOS name).
// The directory's names are kept between lookups and read again only when
// its modification time changes.
std::string dir_path(const std::string& dir, std::string_view name);
// Directory scans dir_path has made in this process.
int directory_scans();
bool file_exists(const std::string& path);
// Modification time (seconds since 1970), or nothing when it cannot be read.
std::optional<int64_t> file_mtime(const std::string& path);
// Size in bytes as the directory entry gives it, or nothing.
std::optional<uint64_t> file_size(const std::string& path);

enum class LockMode { shared, exclusive };

// The directory's lock, held by this process. Nested requests are counted, so
// code that already holds the exclusive lock may call code that locks again.
class DirLock {
 public:
  explicit DirLock(std::string dir);
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  // Try once, without blocking. True when the lock is now held (or already
  // held strongly enough by this process).
  bool try_acquire(LockMode mode);
  // Block until granted (the utilities use this).
  bool acquire(LockMode mode);
  // Block in the kernel until granted or timeout_ms has passed (an alarm
  // interrupts the wait; SIGALRM is the process's only while it waits). The
  // waiters are woken the moment the holder lets go, which polling is not.
  bool acquire_for(LockMode mode, int timeout_ms);
  void release();
  int depth() const { return depth_; }
  const std::string& dir() const { return dir_; }
  // The errno of the last attempt when PUDBRAWL.LCK itself could not be
  // opened (a set-up fault no wait mends); 0 when it opened.
  int open_errno() const { return open_errno_; }

 private:
  std::string dir_;
  int fd_ = -1;
  int depth_ = 0;
  LockMode held_ = LockMode::shared;
  int open_errno_ = 0;
};

// RAII holder of one level of a DirLock.
class LockHold {
 public:
  LockHold() = default;
  explicit LockHold(DirLock* lock) : lock_(lock) {}
  LockHold(LockHold&& o) noexcept : lock_(o.lock_) { o.lock_ = nullptr; }
  LockHold& operator=(LockHold&& o) noexcept;
  ~LockHold();
  explicit operator bool() const { return lock_ != nullptr; }

 private:
  DirLock* lock_ = nullptr;
};

// A read has three outcomes: the file is absent (the caller applies its own
// rule for a missing file), it was read whole, or the read failed. A failure
// is never an empty file.
enum class ReadOutcome { absent, whole, failed };

// Which file a name led to, and how long it was: a file rewritten and renamed
// over the name is another file (device and inode), an append makes it
// longer. Writes in place change neither.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file the name leads to now, or nothing.
std::optional<FileStamp> file_stamp(const std::string& path);

// What one read_whole_file found.
struct FileRead {
  ReadOutcome outcome = ReadOutcome::failed;
  int error = 0;          // errno of the failed step; 0 for a short read
  uint64_t got = 0;       // a short read: the bytes read ...
  uint64_t expected = 0;  // ... of the open file's size
  int retries = 0;        // opens after the first (a stale handle or short view cured, or not)
  FileStamp stamp;        // the file opened by the last try (zero when none was)
  bool whole() const { return outcome == ReadOutcome::whole; }
  bool absent() const { return outcome == ReadOutcome::absent; }
  bool failed() const { return outcome == ReadOutcome::failed; }
  // The error for a log line: "Stale file handle", "read 56 of 112 bytes".
  std::string error_text() const;
};

// Makes the next reads of this open file come from the filesystem, not from
// pages this host cached earlier. A FUSE mount (a GlusterFS volume) keeps a
// file's cached pages across opens and locks for as long as its size does not
// change, so bytes another host wrote in place (a record, a claim row) would
// read as they were before; there the pages are dropped. Elsewhere nothing is
// done: a local filesystem has one cache for all, and NFS revalidates a
// file's cache when it is opened. Call it on a fresh descriptor, under the
// lock that keeps writers out, before reading.
void read_fresh(int fd);

// The whole file into `out` (its storage reused, so a file read again and
// again costs no allocation); `out` is empty unless the read was whole. A
// read is whole only when it returns as many bytes as the open file's size.
// A stale handle (ESTALE) or a short read is retried by opening the name
// again, for about retry_ms: on a shared filesystem the other host's rename
// can take that long to show. Call it under the directory's lock, which keeps
// every writer out while it retries.
FileRead read_whole_file(const std::string& path, std::string& out, int retry_ms = 2000);
// The text of a display file (the sponsor's lines, the last champion's
// name, a screen) whose absence and whose failed read both mean "show
// nothing". Never for a data file: its reader takes the three outcomes of
// read_whole_file and applies its own rule to each.
std::optional<std::string> read_display_text(const std::string& path);
// The file read in pieces of `chunk` bytes (the last one shorter), each
// handed to visit(offset, bytes, size) in order, in one buffer of `chunk`
// bytes that is never cleared before a read; the bytes may be changed in
// place. visit returns true to stop (the rest is not read). A file of any
// size costs the same memory. The failures and retries of read_whole_file
// hold; before a retry begins the file again, restart() is called, so what
// visit gathered from the view that failed can be thrown away. Call it under
// the directory's lock.
FileRead scan_file(const std::string& path, std::size_t chunk,
                   const std::function<bool(uint64_t offset, char* bytes, std::size_t size)>& visit,
                   const std::function<void()>& restart, int retry_ms = 2000);
// Pieces of `size` bytes at `offsets` of the file at `path`, one after
// another into `out`, read only when the name still leads to the file
// `stamp` describes (same file, same length). True when it does and every
// piece was read whole; false for anything else (the file gone, renamed
// over, longer or shorter, a read error), and then nothing is said: the
// caller reads the file the long way, which reports a failure. Call it under
// the directory's lock.
bool read_pieces_if_same(const std::string& path, const FileStamp& stamp, const std::vector<uint64_t>& offsets,
                         std::size_t size, std::string& out);
// Write a temporary file beside `path`, fsync it, rename it over `path`,
// fsync the directory. On any failure the old file stays and the temporary
// file is removed. Returns false on failure (errno kept).
bool atomic_write(const std::string& path, std::string_view bytes);
// True for the names atomic_write gives its temporary files.
bool is_temporary_name(std::string_view name);
// Remove the temporary files in `dir` that a rewrite left behind when its
// process died (kill -9, a crash, a power cut); one being written now is
// locked by its writer and stays. Returns how many were removed.
int remove_stale_temporaries(const std::string& dir);
// Remove a data file (absent counts as removed). The caller holds the
// exclusive lock. False on failure (errno kept).
bool remove_file(const std::string& path);
// Append bytes (creating the file), fsync. False on failure.
bool append_file(const std::string& path, std::string_view bytes);
// Append to a DOS text file (creating it): a trailing Ctrl-Z end mark is
// dropped first; with own_line an unended last line is ended before the
// bytes. The caller holds the file's exclusive lock. False on failure.
bool append_text_file(const std::string& path, std::string_view bytes, bool own_line = false);

// A player's place in the game, held by the node the player is on for the
// whole call: byte locks on a row of PLAYERS.LCK (never renamed or deleted)
// that also holds the player's upper-cased BBS name, so the kernel (or the
// NFS lock manager) drops the claim when the node ends in any way, kill -9
// included, and a claim is told from another player's by the name itself.
// Each row has two lock bytes: "playing", held from login to the end of the
// process, and "leaving", added when the call has begun its way out.
enum class ClaimResult { claimed, taken, unavailable };

class PlayerClaim {
 public:
  explicit PlayerClaim(std::string dir) : dir_(std::move(dir)) {}
  ~PlayerClaim();
  PlayerClaim(const PlayerClaim&) = delete;
  PlayerClaim& operator=(const PlayerClaim&) = delete;

  // Try once to claim the player with this BBS name: claimed (now or
  // before), taken (another process holds it), or unavailable (the claim
  // file cannot be opened or locked at all).
  ClaimResult try_claim(std::string_view real_name);
  // Mark the claim as leaving (the call's exit sequence has begun).
  void mark_leaving();
  bool held() const { return fd_ >= 0; }

 private:
  std::string dir_;
  int fd_ = -1;
  uint64_t row_ = 0;
};

enum class PlayerPresence { absent, playing, leaving };
// What another process holds of this player's claim.
PlayerPresence player_presence(const std::string& dir, std::string_view real_name);
