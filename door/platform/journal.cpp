// journal.cpp - the journal behind RecordWrites: its bytes, the commit and
// the recovery a program makes when it takes the directory's lock.
//
// The journal's bytes, little-endian:
//   "PBJOURNL"                      8 bytes
//   piece count                     u32
//   each piece: name length         u16 (1..255)
//               name                the file's name in the directory
//               offset              u64
//               length              u32
//               bytes
//   CRC-32 of everything before it  u32
// A journal is complete when it parses, the checksum that follows its
// pieces holds, and nothing but zero bytes follows the checksum; anything
// else is a commit that stopped before the journal was synced, and so
// before anything was written in place.
//
// The journal file stays once made and keeps its length: a commit writes
// its entry over the start of the file and a finished commit empties it by
// writing zeros over the entry, so the journal's sync never has to make a
// change of length or of the file's blocks durable (which costs a commit
// of the filesystem's own journal, as much again as the sync of the data).
// An empty journal is one that starts with zeros (or has no bytes). A
// commit writes zeros after its entry up to the file's length, so no part
// of an earlier entry is left to be read with a later one cut short.
//
// No directory sync is needed for a commit either. The emptying is synced
// lazily: before the next write that is not journaled (settle_journal), and
// the next commit's own sync replaces it anyway. Until then a journal that
// comes back after a power cut only writes again the bytes that are already
// in place.
#include "door/platform/journal.h"

#include "door/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>

namespace {

constexpr std::string_view magic = "PBJOURNL";
// No piece reaches past a terabyte: a damaged journal must not make a file
// of that size.
constexpr uint64_t offset_limit = uint64_t{1} << 40;
// A journal file longer than this (left by a very large entry) is cut back
// to the next entry's length rather than zeroed to its end at every commit.
constexpr uint64_t kept_length = 64 * 1024;

std::string journal_path(const std::string& dir) { return join(dir, journal_file_name); }

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

bool read_all(int fd, std::string& out) {
  out.clear();
  read_fresh(fd);  // another host's journal, never this host's old copy of it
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

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the pieces in place and syncs every file they touch (and the
// directory when one had to be made). False at the first failure.
bool write_in_place(const std::string& dir, const std::vector<JournalPiece>& pieces) {
  std::map<std::string, int> open_files;
  bool made = false;
  bool ok = true;
  for (const JournalPiece& p : pieces) {
    auto it = open_files.find(p.name);
    if (it == open_files.end()) {
      std::string path = join(dir, p.name);
      int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        made = made || fd >= 0;
      }
      if (fd < 0) {
        ok = false;
        break;
      }
      it = open_files.emplace(p.name, fd).first;
    }
    if (!pwrite_all(it->second, p.bytes, p.offset)) {
      ok = false;
      break;
    }
  }
  int saved = errno;
  for (auto& [name, fd] : open_files) {
    if (ok && ::fdatasync(fd) != 0) {
      ok = false;
      saved = errno;
    }
    ::close(fd);
  }
  if (ok && made) sync_dir(dir);
  errno = saved;
  return ok;
}

}  // namespace

uint32_t journal_checksum(std::string_view bytes) { return crc32(bytes); }

std::string encode_journal(const std::vector<JournalPiece>& pieces) {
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
  return out;
}

bool decode_journal(std::string_view bytes, std::vector<JournalPiece>& pieces) {
  pieces.clear();
  if (bytes.size() < magic.size() + 8 || bytes.substr(0, magic.size()) != magic) return false;
  // The last four bytes can never hold a piece: they are at least the checksum.
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  std::size_t at = magic.size();
  uint64_t count = 0;
  if (!get_le(body, at, 4, count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t name_size = 0, offset = 0, size = 0;
    if (!get_le(body, at, 2, name_size) || body.size() - at < name_size) return false;
    std::string_view name = body.substr(at, name_size);
    at += name_size;
    if (!usable_name(name) || !get_le(body, at, 8, offset) || !get_le(body, at, 4, size)) return false;
    if (body.size() - at < size || offset > offset_limit || size > offset_limit - offset) return false;
    pieces.push_back(JournalPiece{std::string(name), offset, std::string(body.substr(at, size))});
    at += size;
  }
  // The checksum follows the last piece; only zeros may follow it (the
  // rest of the file an entry was written over).
  uint64_t sum = 0;
  if (!get_le(bytes, at, 4, sum) || sum != crc32(bytes.substr(0, at - 4)) ||
      bytes.find_first_not_of('\0', at) != std::string_view::npos) {
    pieces.clear();
    return false;
  }
  return true;
}

bool journal_empty(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.size(), magic.size())).find_first_not_of('\0') == std::string_view::npos;
}

void RecordWrites::put_record(const std::string& path, uint64_t index, std::size_t size,
                              std::string_view bytes) {
  JournalPiece piece{base_name(path), index * size, std::string(bytes)};
  for (JournalPiece& p : pieces_) {
    if (p.name == piece.name && p.offset == piece.offset && p.bytes.size() == piece.bytes.size()) {
      p.bytes = std::move(piece.bytes);
      return;
    }
  }
  pieces_.push_back(std::move(piece));
}

void RecordWrites::overlay(const std::string& path, std::string& bytes) const {
  const std::string name = base_name(path);
  for (const JournalPiece& p : pieces_) {
    if (p.name != name) continue;
    if (bytes.size() < p.offset + p.bytes.size()) bytes.resize(p.offset + p.bytes.size(), '\0');
    bytes.replace(p.offset, p.bytes.size(), p.bytes);
  }
}

uint64_t RecordWrites::end_of(const std::string& path) const {
  const std::string name = base_name(path);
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
  // A journal a stopped commit left is finished first: this one must not
  // write over it.
  if (journal_pending(dir) && recover_journal(dir) == JournalState::failed) return false;
  const std::string path = journal_path(dir);
  bool made = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    made = fd >= 0;
  }
  if (fd < 0) return false;
  std::string journal = encode_journal(pieces);
  const std::size_t entry = journal.size();
  // Zeros over whatever the file holds past the entry; a file grown long
  // by an earlier large entry is cut back instead.
  struct stat st {};
  bool cut = ::fstat(fd, &st) != 0;
  if (!cut && static_cast<uint64_t>(st.st_size) > entry) {
    if (static_cast<uint64_t>(st.st_size) <= kept_length)
      journal.resize(static_cast<std::size_t>(st.st_size), '\0');
    else
      cut = true;
  }
  if ((cut && ::ftruncate(fd, 0) != 0) || !pwrite_all(fd, journal, 0) || ::fdatasync(fd) != 0) {
    int saved = errno;
    // Nothing was written in place: the journal, whole or not, is void.
    if (::ftruncate(fd, 0) == 0) ::fdatasync(fd);
    ::close(fd);
    errno = saved;
    return false;
  }
  if (made) sync_dir(dir);
  if (!write_in_place(dir, pieces)) {
    int saved = errno;
    ::close(fd);  // the journal stays for the next program to finish
    errno = saved;
    return false;
  }
  // Emptied: zeros over the entry (made durable lazily, see above).
  pwrite_all(fd, std::string(entry, '\0'), 0);
  ::close(fd);
  return true;
}

bool journal_pending(const std::string& dir) {
  int fd = ::open(journal_path(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;  // there and not to be read: recovery says why
  // An emptied journal keeps its length, so a shared mount's cache would
  // not notice another host's entry written over it.
  read_fresh(fd);
  char head[8] = {};
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  return n < 0 || !journal_empty(std::string_view(head, static_cast<std::size_t>(n)));
}

JournalState recover_journal(const std::string& dir) {
  const std::string path = journal_path(dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return JournalState::none;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return JournalState::none;
  }
  std::string bytes;
  std::vector<JournalPiece> pieces;
  JournalState state = JournalState::dropped;
  if (!read_all(fd, bytes)) {
    state = JournalState::failed;
  } else if (journal_empty(bytes)) {
    ::close(fd);
    return JournalState::none;
  } else if (decode_journal(bytes, pieces)) {
    state = write_in_place(dir, pieces) ? JournalState::replayed : JournalState::failed;
  }
  if (state != JournalState::failed && ::ftruncate(fd, 0) == 0) ::fdatasync(fd);
  ::close(fd);
  return state;
}

void settle_journal(const std::string& dir) {
  int fd = ::open(journal_path(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
}
