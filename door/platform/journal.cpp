// journal.cpp - the journal behind RecordWrites: its bytes, the commit, the
// check a program makes when it takes the directory's lock, and the
// checkpoint that empties the journal.
//
// An entry's bytes, little-endian:
//   "PBJOURNL"                      8 bytes
//   piece count                     u32
//   each piece: name length         u16 (1..255)
//               name                the file's name in the directory
//               offset              u64
//               length              u32
//               bytes
//   CRC-32 of everything before it  u32
//   the mark                        48 bytes: zeros when written; after the
//                                   pieces are in place, "PBAPPLY1" and the
//                                   boot id of the system that put them there
// The journal is entries one after the other from its start, then zeros.
// An entry is complete when it parses and the checksum that follows its
// pieces holds; the first place that is not a complete entry ends the
// journal. Anything but zeros after it is a commit that stopped before its
// entry was synced, and so before anything of it was written in place.
//
// A commit is one durable write: its entry is written after the others and
// synced, then its pieces are written in place and left for the system to
// write back, then the entry is marked as in place (not synced). That is safe
// because the entry stays until the journal is emptied. Whoever takes the
// lock trusts an entry marked on this boot of this system: its pieces are in
// the page cache every reader here shares. Any other entry (its process was
// killed before the mark; the system went down since, and a power cut may
// have lost what the cache held; another host wrote it) has its pieces
// compared with the files, and any not there are written again. A record
// several entries wrote is judged by the last of them. Trusted entries are
// never written again, so a file changed by hand meanwhile keeps the change.
//
// The checkpoint empties the journal: every entry in place (as above),
// every file the journal names synced (and the directory), then zeros over
// the entries, synced. It runs when the next entry would not fit in the journal's
// length, before any write that is not journaled of a file the journal
// names (a whole-file rewrite, a removal: the journal's offsets would then
// point into a different file), and at the end of each call, so a door
// directory at rest has an empty journal.
//
// The journal file keeps its length (zeros are written, it is never cut
// back), so the sync of an entry never has to make a change of length or
// of the file's blocks durable, which costs a commit of the filesystem's
// own journal. Everything here happens under the exclusive lock (the check
// under either), so the journal works on NFS as the lock does.
#include "door/platform/journal.h"

#include "door/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

namespace {

constexpr std::string_view magic = "PBJOURNL";
constexpr std::string_view mark_magic = "PBAPPLY1";
constexpr std::size_t mark_size = 48;
// No piece reaches past a terabyte: a damaged journal must not make a file
// of that size.
constexpr uint64_t offset_limit = uint64_t{1} << 40;
// The length a journal file is given when made: room for about a hundred
// saves between checkpoints, and little to read at each lock.
constexpr uint64_t journal_length = 16 * 1024;
// A journal file made longer than this by a very large entry is cut back
// at the next checkpoint.
constexpr uint64_t kept_length = 64 * 1024;

std::string journal_path(const std::string& dir) { return join(dir, journal_file_name); }

// The mark of an entry put in place on this boot of this system; empty
// when the system does not say which boot this is (then no entry is
// trusted, and every one is compared).
const std::string& this_boot_mark() {
  static const std::string mark = [] {
    std::string id;
    int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[64];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) id.assign(buf, static_cast<std::size_t>(n));
      ::close(fd);
    }
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (id.empty() || id.size() > mark_size - mark_magic.size()) return std::string();
    return journal_mark(id);
  }();
  return mark;
}

// A name a piece may write: a plain file of the directory, and never the
// journal or the lock file themselves.
bool usable_name(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != ".." &&
         name != journal_file_name && name != "PUDBRAWL.LCK";
}

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool get_le(std::string_view in, std::size_t& at, int bytes, uint64_t& v) {
  if (in.size() - at < static_cast<std::size_t>(bytes)) return false;
  v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  at += static_cast<std::size_t>(bytes);
  return true;
}

// One complete entry at `at`: its pieces appended to `pieces`, where its
// mark lies in `mark_at`, `at` moved past it; false (nothing changed) when
// there is none there.
bool decode_entry(std::string_view bytes, std::size_t& at, std::vector<JournalPiece>& pieces,
                  std::size_t& mark_at) {
  const std::size_t start = at;
  if (bytes.size() - start < magic.size() + 8 || bytes.substr(start, magic.size()) != magic) return false;
  std::size_t p = start + magic.size();
  uint64_t count = 0;
  if (!get_le(bytes, p, 4, count)) return false;
  std::vector<JournalPiece> found;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name_size = 0, offset = 0, size = 0;
    if (!get_le(bytes, p, 2, name_size) || bytes.size() - p < name_size) return false;
    std::string_view name = bytes.substr(p, name_size);
    p += name_size;
    if (!usable_name(name) || !get_le(bytes, p, 8, offset) || !get_le(bytes, p, 4, size)) return false;
    if (bytes.size() - p < size || offset > offset_limit || size > offset_limit - offset) return false;
    found.push_back(JournalPiece{std::string(name), offset, std::string(bytes.substr(p, size))});
    p += size;
  }
  const std::size_t body_end = p;
  uint64_t sum = 0;
  if (!get_le(bytes, p, 4, sum) || sum != crc32(bytes.substr(start, body_end - start))) return false;
  if (bytes.size() - p < mark_size) return false;
  for (JournalPiece& piece : found) pieces.push_back(std::move(piece));
  mark_at = p;
  at = p + mark_size;
  return true;
}

bool pwrite_all(int fd, std::string_view bytes, uint64_t offset) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::pwrite(fd, p, left, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Up to `size` bytes at `offset`; fewer only at the end of the file.
bool pread_all(int fd, std::string& out, std::size_t size, uint64_t offset) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

// The rest of an open journal, from where its descriptor stands; the
// descriptor was made fresh (read_fresh) when it was opened.
bool read_all(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool sync_dir(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The journal as read: its pieces in commit order, each with whether its
// entry is trusted to be in place, where its complete entries end, and
// whether only zeros follow them.
struct Contents {
  std::vector<JournalPiece> pieces;
  std::vector<bool> trusted;
  std::size_t end = 0;
  bool clean = true;
};

Contents parse_bytes(std::string_view bytes) {
  Contents c;
  const std::string& mine = this_boot_mark();
  std::size_t mark_at = 0;
  while (decode_entry(bytes, c.end, c.pieces, mark_at)) {
    const bool trusted = !mine.empty() && bytes.substr(mark_at, mark_size) == mine;
    c.trusted.resize(c.pieces.size(), trusted);
  }
  c.clean = bytes.find_first_not_of('\0', c.end) == std::string_view::npos;
  return c;
}

// The same, kept from the last time while the bytes stay the same: the
// journal is read at every lock and again by a commit, and comparing its
// bytes costs far less than checking every entry's checksum again.
const Contents& parse(std::string_view bytes) {
  thread_local std::string seen;
  thread_local Contents parsed;
  thread_local bool any = false;
  if (!any || bytes != seen) {
    parsed = parse_bytes(bytes);
    seen.assign(bytes);
    any = true;
  }
  return parsed;
}

// The pieces that may be missing from their files: of the pieces that
// decide what the files hold (a piece written again at the same place by
// a later entry is left out), those of entries not trusted, in order.
std::vector<const JournalPiece*> untrusted_writes(const Contents& c) {
  std::set<std::tuple<std::string_view, uint64_t, std::size_t>> seen;
  std::vector<const JournalPiece*> out;
  for (std::size_t i = c.pieces.size(); i-- > 0;) {
    const JournalPiece& p = c.pieces[i];
    if (seen.emplace(p.name, p.offset, p.bytes.size()).second && !c.trusted[i]) out.push_back(&p);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The files the pieces name, opened once each.
class OpenFiles {
 public:
  OpenFiles(const std::string& dir, int flags) : dir_(dir), flags_(flags) {}
  ~OpenFiles() {
    for (auto& [name, fd] : fds_)
      if (fd >= 0) ::close(fd);
  }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  // The descriptor, -1 when the file is not there (errno ENOENT) or cannot
  // be opened.
  int get(const std::string& name) {
    auto it = fds_.find(name);
    if (it != fds_.end()) return it->second;
    const std::string path = join(dir_, name);
    int fd = ::open(path.c_str(), flags_ | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && (flags_ & O_ACCMODE) != O_RDONLY)
      fd = ::open(path.c_str(), flags_ | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    const int saved = errno;
    if (fd >= 0 && (flags_ & O_ACCMODE) == O_RDONLY) read_fresh(fd);
    fds_.emplace(name, fd);
    errno = saved;
    return fd;
  }
  // Syncs every file opened; false at the first failure.
  bool sync_all() {
    for (auto& [name, fd] : fds_)
      if (fd < 0 || ::fdatasync(fd) != 0) return false;
    return true;
  }

 private:
  std::string dir_;
  int flags_;
  std::map<std::string, int> fds_;
};

// True when the piece's bytes are in its file as they stand.
bool in_place(OpenFiles& files, const JournalPiece& p, std::string& scratch) {
  int fd = files.get(p.name);
  return fd >= 0 && pread_all(fd, scratch, p.bytes.size(), p.offset) && scratch == p.bytes;
}

// Writes in place every piece (in order); with `compare`, only those not
// there yet. False at the first failure.
bool write_in_place(OpenFiles& writers, const std::string& dir, const std::vector<const JournalPiece*>& pieces,
                    bool compare) {
  OpenFiles readers(dir, O_RDONLY);
  std::string scratch;
  for (const JournalPiece* p : pieces) {
    if (compare && in_place(readers, *p, scratch)) continue;
    int fd = writers.get(p->name);
    if (fd < 0 || !pwrite_all(fd, p->bytes, p->offset)) return false;
  }
  return true;
}

// The journal's descriptor, fresh for reading (read_fresh), made (at its
// full length, durably) when there is none yet; -1 on failure.
int open_journal(const std::string& dir, bool make) {
  const std::string path = journal_path(dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) read_fresh(fd);  // another host's journal, never this host's old copy of it
  if (fd >= 0 || errno != ENOENT || !make) return fd;
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  // Zeros written, not a hole: an entry's sync then never has to allocate.
  if (!pwrite_all(fd, std::string(journal_length, '\0'), 0) || ::fsync(fd) != 0 || !sync_dir(dir)) {
    int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
    return -1;
  }
  return fd;
}

// The checkpoint on an open journal whose bytes are `bytes`: what it holds
// in place and synced, then zeros over all of it that is not zero, synced.
JournalState checkpoint(const std::string& dir, int fd, const std::string& bytes) {
  const Contents& c = parse(bytes);
  if (c.pieces.empty() && c.clean) return JournalState::none;
  JournalState state = c.pieces.empty() ? JournalState::dropped : JournalState::replayed;
  if (!c.pieces.empty()) {
    OpenFiles writers(dir, O_WRONLY);
    if (!write_in_place(writers, dir, untrusted_writes(c), true)) return JournalState::failed;
    for (const JournalPiece& p : c.pieces)
      if (writers.get(p.name) < 0) return JournalState::failed;
    if (!writers.sync_all() || !sync_dir(dir)) return JournalState::failed;
  }
  const std::size_t used = bytes.find_last_not_of('\0') + 1;
  bool ok;
  if (bytes.size() > kept_length)
    ok = ::ftruncate(fd, static_cast<off_t>(journal_length)) == 0 &&
         pwrite_all(fd, std::string(journal_length, '\0'), 0) && ::fsync(fd) == 0;
  else
    ok = pwrite_all(fd, std::string(used, '\0'), 0) && ::fdatasync(fd) == 0;
  return ok ? state : JournalState::failed;
}

}  // namespace

uint32_t journal_checksum(std::string_view bytes) { return crc32(bytes); }

std::string encode_journal(const std::vector<JournalPiece>& pieces, std::string_view mark) {
  std::string out(magic);
  put_le(out, pieces.size(), 4);
  for (const JournalPiece& p : pieces) {
    put_le(out, p.name.size(), 2);
    out += p.name;
    put_le(out, p.offset, 8);
    put_le(out, p.bytes.size(), 4);
    out += p.bytes;
  }
  put_le(out, crc32(out), 4);
  if (mark.empty())
    out.append(mark_size, '\0');
  else
    out += mark.substr(0, mark_size);
  return out;
}

std::string journal_mark(std::string_view boot_id) {
  std::string mark(mark_magic);
  mark += boot_id.substr(0, mark_size - mark_magic.size());
  mark.resize(mark_size, '\0');
  return mark;
}

bool decode_journal(std::string_view bytes, std::vector<JournalPiece>& pieces) {
  const Contents& c = parse(bytes);
  pieces.clear();
  if (c.end == 0 || !c.clean) return false;
  pieces = c.pieces;
  return true;
}

std::size_t journal_entries_end(std::string_view bytes) { return parse(bytes).end; }

bool journal_empty(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.size(), magic.size())).find_first_not_of('\0') == std::string_view::npos;
}

void RecordWrites::put_record(const std::string& path, uint64_t index, std::size_t size,
                              std::string_view bytes) {
  JournalPiece piece{base_of(path), index * size, std::string(bytes)};
  for (JournalPiece& p : pieces_) {
    if (p.name == piece.name && p.offset == piece.offset && p.bytes.size() == piece.bytes.size()) {
      p.bytes = std::move(piece.bytes);
      return;
    }
  }
  pieces_.push_back(std::move(piece));
}

void RecordWrites::overlay(const std::string& path, std::string& bytes) const {
  const std::string name = base_of(path);
  for (const JournalPiece& p : pieces_) {
    if (p.name != name) continue;
    if (bytes.size() < p.offset + p.bytes.size()) bytes.resize(p.offset + p.bytes.size(), '\0');
    bytes.replace(p.offset, p.bytes.size(), p.bytes);
  }
}

uint64_t RecordWrites::end_of(const std::string& path) const {
  const std::string name = base_of(path);
  uint64_t end = 0;
  for (const JournalPiece& p : pieces_)
    if (p.name == name) end = std::max<uint64_t>(end, p.offset + p.bytes.size());
  return end;
}

bool RecordWrites::commit(const std::string& dir) {
  std::vector<JournalPiece> pieces;
  pieces.swap(pieces_);
  if (pieces.empty()) return true;
  for (const JournalPiece& p : pieces)
    if (!usable_name(p.name) || p.offset > offset_limit || p.bytes.size() > offset_limit - p.offset) {
      errno = EINVAL;
      return false;
    }
  int fd = open_journal(dir, true);
  if (fd < 0) return false;
  const std::string entry = encode_journal(pieces);
  std::string bytes;
  struct stat st {};
  if (!read_all(fd, bytes) || ::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  uint64_t at = parse(bytes).end;
  uint64_t length = static_cast<uint64_t>(st.st_size);
  // The entry goes after the others; when it does not fit, or a stopped
  // commit left bytes after them, the journal is emptied first.
  if (!parse(bytes).clean || (at > 0 && at + entry.size() > length)) {
    if (checkpoint(dir, fd, bytes) == JournalState::failed) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    at = 0;
    if (length > kept_length) length = journal_length;
  }
  // A journal made longer for a large entry: the length is made durable.
  const bool longer = at + entry.size() > length;
  if ((longer && ::ftruncate(fd, static_cast<off_t>(at + entry.size())) != 0) || !pwrite_all(fd, entry, at) ||
      (longer ? ::fsync(fd) : ::fdatasync(fd)) != 0) {
    int saved = errno;
    // Nothing was written in place: the entry, whole or not, is made void.
    if (pwrite_all(fd, std::string(entry.size(), '\0'), at)) ::fdatasync(fd);
    ::close(fd);
    errno = saved;
    return false;
  }
  // The entry stands from here. A piece that fails to go in place now is
  // written by the next program to take the lock.
  std::vector<const JournalPiece*> all;
  for (const JournalPiece& p : pieces) all.push_back(&p);
  OpenFiles writers(dir, O_WRONLY);
  const bool placed = write_in_place(writers, dir, all, false);
  const std::string& mark = this_boot_mark();
  if (placed && !mark.empty()) pwrite_all(fd, mark, at + entry.size() - mark_size);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return placed;
}

bool journal_pending(const std::string& dir) {
  int fd = ::open(journal_path(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;  // there and not to be read: recovery says why
  // The journal keeps its length, so a shared mount's cache would not
  // notice another host's entry written over it.
  read_fresh(fd);
  char head[8] = {};
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) {
    ::close(fd);
    return true;
  }
  if (journal_empty(std::string_view(head, static_cast<std::size_t>(n)))) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  const bool read = read_all(fd, bytes);
  ::close(fd);
  if (!read) return true;
  const Contents& c = parse(bytes);
  if (!c.clean) return true;
  OpenFiles files(dir, O_RDONLY);
  std::string scratch;
  for (const JournalPiece* p : untrusted_writes(c))
    if (!in_place(files, *p, scratch)) return true;
  return false;
}

JournalState recover_journal(const std::string& dir) {
  int fd = open_journal(dir, false);
  if (fd < 0) return JournalState::none;
  struct stat st {};
  std::string bytes;
  JournalState state = JournalState::failed;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    state = JournalState::none;
  else if (read_all(fd, bytes))
    state = checkpoint(dir, fd, bytes);
  ::close(fd);
  return state;
}

void settle_journal(const std::string& dir, std::string_view name) {
  int fd = open_journal(dir, false);
  if (fd < 0) return;
  std::string bytes;
  if (read_all(fd, bytes) && !journal_empty(bytes)) {
    const Contents& c = parse(bytes);
    const bool names = name.empty() || !c.clean ||
                       std::any_of(c.pieces.begin(), c.pieces.end(), [&](const JournalPiece& p) { return p.name == name; });
    if (names) checkpoint(dir, fd, bytes);
  }
  ::close(fd);
}
