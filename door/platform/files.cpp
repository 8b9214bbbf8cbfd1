// files.cpp - case-blind lookup, the directory lock, whole-file reads,
// atomic rewrites and appends.
//
// Where this differs from the DOS original: DOS file sharing locked each data
// file as it was opened; here every program takes one advisory lock on
// PUDBRAWL.LCK, because a rewrite renames a new file over the old one and a
// lock on the old file would protect nothing.
#include "door/platform/files.h"

#include "door/platform/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* lock_file_name = "PUDBRAWL.LCK";

// ASCII-only upper-casing, as the DOS names are compared.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Directory part of a path ("." when it has none).
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Write all bytes, retrying short writes and interrupted calls.
bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// fsync the directory so a rename survives a crash.
void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace {

// The names in one directory as a scan found them, kept while the
// directory's modification time stays what it was.
struct DirListing {
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  bool settled = false;  // no change can share the modification time seen
  std::vector<std::string> names;
};

std::vector<DirListing>& listings() {
  static std::vector<DirListing> all;
  return all;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A listing is trusted only when the directory had already stopped changing
// before the scan began: a change made later in the same tick of the
// filesystem's clock would leave the modification time as it was. A
// filesystem that keeps whole seconds (or two, as FAT) gets two seconds.
bool settled_before(const struct timespec& mtime, const struct timespec& scan_start) {
  const int64_t margin_ns = mtime.tv_nsec == 0 ? 2000000000 : 100000000;
  const int64_t changed = static_cast<int64_t>(mtime.tv_sec) * 1000000000 + mtime.tv_nsec;
  const int64_t began = static_cast<int64_t>(scan_start.tv_sec) * 1000000000 + scan_start.tv_nsec;
  return began - changed >= margin_ns;
}

int dir_scans = 0;

// The directory's names: from the last scan while the directory's
// modification time is unchanged (and that scan is to be trusted), else
// from a new scan. nullptr when the directory cannot be read.
const std::vector<std::string>* dir_names(const std::string& dir) {
  const char* where = dir.empty() ? "." : dir.c_str();
  struct stat st {};
  if (::stat(where, &st) != 0) return nullptr;
  std::vector<DirListing>& all = listings();
  auto it = std::find_if(all.begin(), all.end(), [&](const DirListing& l) { return l.dir == dir; });
  if (it != all.end() && it->settled && it->dev == st.st_dev && it->ino == st.st_ino && same_time(it->mtime, st.st_mtim))
    return &it->names;
  struct timespec began {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &began);  // the clock file times are taken from
  DIR* d = ::opendir(where);
  if (d == nullptr) return nullptr;
  ++dir_scans;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  if (it == all.end()) {
    if (all.size() >= 8) all.erase(all.begin());  // a few directories at most
    all.push_back(DirListing{});
    it = all.end() - 1;
    it->dir = dir;
  }
  it->dev = st.st_dev;
  it->ino = st.st_ino;
  it->mtime = st.st_mtim;
  it->settled = settled_before(st.st_mtim, began);
  it->names = std::move(names);
  return &it->names;
}

}  // namespace

// The path of `name` in `dir`, matched without regard to case. The name as
// given is tried first; the directory's names are looked through only when
// it is not there, from a listing kept per directory and taken again when
// the directory changes, so a screen drawn again and again scans nothing.
std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string dir_path(const std::string& dir, std::string_view name) {
  std::string exact = join(dir, name);
  struct stat st{};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  const std::vector<std::string>* names = dir_names(dir);
  if (names == nullptr) return exact;
  for (const std::string& n : *names)
    if (same_name(n, name)) return join(dir, n);
  return exact;
}

int directory_scans() { return dir_scans; }

// True when something exists at the path.
bool file_exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<int64_t> file_mtime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

std::optional<uint64_t> file_size(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<uint64_t>(st.st_size)};
}

DirLock::DirLock(std::string dir) : dir_(std::move(dir)) {}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);
}

static void wake_lock_wait(int) {}

// Blocks in the kernel for the lock in `mode` for at most timeout_ms. A
// one-shot alarm interrupts the wait (its handler is installed without
// SA_RESTART); it repeats every 10 ms after the deadline, so an alarm that
// fires just before the wait begins cannot leave it blocked.
static bool timed_ofd_lock(int fd, struct flock& fl, int timeout_ms) {
  struct sigaction wake {
  }, old_action{};
  wake.sa_handler = wake_lock_wait;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  if (::sigaction(SIGALRM, &wake, &old_action) != 0) return false;
  itimerval timer{}, old_timer{};
  timer.it_value.tv_sec = timeout_ms / 1000;
  timer.it_value.tv_usec = (timeout_ms % 1000) * 1000;
  timer.it_interval.tv_usec = 10000;
  ::setitimer(ITIMER_REAL, &timer, &old_timer);
  bool ok = ::fcntl(fd, F_OFD_SETLKW, &fl) == 0;
  int saved = errno;
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old_action, nullptr);
  errno = saved;
  return ok;
}

// Try once (wait 0), block (wait < 0) or block for at most `wait` ms for the
// lock in `mode`.
static bool set_ofd_lock(int fd, LockMode mode, int wait) {
  struct flock fl{};
  fl.l_type = mode == LockMode::exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // the whole file
  fl.l_pid = 0;  // required for OFD locks
  if (wait > 0) return timed_ofd_lock(fd, fl, wait);
  for (;;) {
    if (::fcntl(fd, wait < 0 ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR && wait < 0) continue;
    return false;
  }
}

// A commit that stopped (the process killed between its journal and the
// end of its writes in place) is finished, or its unfinished journal thrown
// away, by the next program to take the lock, before it reads anything. A
// shared holder cannot write: it lets go, takes the exclusive lock for a
// few seconds at most, finishes the commit and turns the lock back into a
// shared one. False when the lock it held could not be had again.
static bool finish_stopped_commit(const std::string& dir, int fd, LockMode mode, int wait) {
  if (!journal_pending(dir)) return true;
  if (mode == LockMode::exclusive) {
    recover_journal(dir);
    return true;
  }
  struct flock off {};
  off.l_type = F_UNLCK;
  off.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &off);
  if (set_ofd_lock(fd, LockMode::exclusive, 3000)) {
    recover_journal(dir);
    // Exclusive to shared converts in place, never letting go.
    return set_ofd_lock(fd, LockMode::shared, 0);
  }
  return set_ofd_lock(fd, LockMode::shared, wait);
}

// Take (or strengthen) the lock; the descriptor lives only while the lock is
// held, so nothing depends on a descriptor kept open across lock cycles.
static bool take(DirLock& self, int& fd, int& depth, LockMode& held, LockMode mode, int wait,
                 int& open_errno) {
  if (depth > 0) {
    if (held == LockMode::exclusive || mode == LockMode::shared) {
      ++depth;
      return true;
    }
    // Shared -> exclusive upgrade: converts in place; on failure the shared
    // lock stays as it was.
    if (!set_ofd_lock(fd, LockMode::exclusive, wait)) return false;
    if (journal_pending(self.dir())) recover_journal(self.dir());
    held = LockMode::exclusive;
    ++depth;
    return true;
  }
  std::string path = dir_path(self.dir(), lock_file_name);
  int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (f < 0 && mode == LockMode::shared) f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  open_errno = f < 0 ? errno : 0;
  if (f < 0) return false;
  if (!set_ofd_lock(f, mode, wait) || !finish_stopped_commit(self.dir(), f, mode, wait)) {
    int saved = errno;
    ::close(f);
    errno = saved;
    return false;
  }
  fd = f;
  held = mode;
  depth = 1;
  return true;
}

// Try once, without blocking.
bool DirLock::try_acquire(LockMode mode) { return take(*this, fd_, depth_, held_, mode, 0, open_errno_); }

// Block until granted.
bool DirLock::acquire(LockMode mode) { return take(*this, fd_, depth_, held_, mode, -1, open_errno_); }

// Block in the kernel for at most timeout_ms.
bool DirLock::acquire_for(LockMode mode, int timeout_ms) {
  return take(*this, fd_, depth_, held_, mode, timeout_ms > 0 ? timeout_ms : 0, open_errno_);
}

// Drop one level; the last level unlocks (closing the descriptor drops the
// OFD lock). An upgraded lock stays exclusive until the last level goes.
void DirLock::release() {
  if (depth_ <= 0) return;
  if (--depth_ == 0) {
    ::close(fd_);
    fd_ = -1;
    held_ = LockMode::shared;
  }
}

LockHold& LockHold::operator=(LockHold&& o) noexcept {
  if (this != &o) {
    if (lock_ != nullptr) lock_->release();
    lock_ = o.lock_;
    o.lock_ = nullptr;
  }
  return *this;
}

LockHold::~LockHold() {
  if (lock_ != nullptr) lock_->release();
}

void read_fresh(int fd) {
  constexpr long fuse_magic = 0x65735546;  // FUSE_SUPER_MAGIC
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == fuse_magic)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

std::string FileRead::error_text() const {
  if (outcome == ReadOutcome::whole) return "no error";
  if (outcome == ReadOutcome::absent) return std::strerror(ENOENT);
  if (error != 0) return std::strerror(error);
  return "read " + std::to_string(got) + " of " + std::to_string(expected) + " bytes";
}

namespace {

// Opens the name for one try of a read: the descriptor, or -1 with the
// failure in `r`. `again` is set when the failure is one a fresh open of the
// name may cure (a stale handle); `size` is the open file's size.
int open_for_read(const std::string& path, FileRead& r, bool& again, std::size_t& size) {
  again = false;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    r.error = errno;
    if (r.error == ENOENT || r.error == ENOTDIR) r.outcome = ReadOutcome::absent;
    again = r.error == ESTALE;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = errno;
    again = r.error == ESTALE;
    ::close(fd);
    return -1;
  }
  if (st.st_nlink == 0) {
    // The name was renamed over (or removed) since it was opened: this is an
    // old version of the file, such as a shared filesystem's client may still
    // hand out for a moment after another host's rename.
    r.error = ESTALE;
    again = true;
    ::close(fd);
    return -1;
  }
  read_fresh(fd);
  size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  r.stamp = FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), size};
  return fd;
}

// One read(), again when interrupted. On an error -1, with the failure in
// `r` and `again` set when a fresh open of the name may cure it (ESTALE).
ssize_t read_step(int fd, char* buf, std::size_t size, FileRead& r, bool& again) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    r.error = errno;
    again = r.error == ESTALE;
    return -1;
  }
}

// One try of read_whole_file. `again` is set when the failure is one a
// fresh open of the name may cure: a stale handle, or fewer bytes than the
// file's size (a view of the file from before another host's rename).
FileRead read_once(const std::string& path, std::string& out, bool& again) {
  FileRead r;
  std::size_t want = 0;
  int fd = open_for_read(path, r, again, want);
  if (fd < 0) return r;
  if (out.size() < want + 1) out.resize(want + 1);  // + 1: the end of file shows in one read
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) out.resize(got + 65536);  // the file grew (a log being appended)
    ssize_t n = read_step(fd, out.data() + got, out.size() - got, r, again);
    if (n < 0) {
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  if (got < want) {
    r.got = got;
    r.expected = want;
    again = true;
    return r;
  }
  r.outcome = ReadOutcome::whole;
  return r;
}

// One try of scan_file, with the same failures as read_once.
FileRead scan_once(const std::string& path, char* buf, std::size_t chunk,
                   const std::function<bool(uint64_t, char*, std::size_t)>& visit, bool& again) {
  FileRead r;
  std::size_t want = 0;
  int fd = open_for_read(path, r, again, want);
  if (fd < 0) return r;
  uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    bool end = false;
    while (got < chunk) {
      ssize_t n = read_step(fd, buf + got, chunk - got, r, again);
      if (n < 0) {
        ::close(fd);
        return r;
      }
      if (n == 0) {
        end = true;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (end && offset + got < want) {
      ::close(fd);
      r.got = offset + got;
      r.expected = want;
      again = true;
      return r;
    }
    if (got > 0 && visit(offset, buf, got)) break;
    offset += got;
    if (end) break;
  }
  ::close(fd);
  r.outcome = ReadOutcome::whole;
  return r;
}

// Runs one try after another while the failure is one a reopen may cure,
// pausing a little longer each time, for about retry_ms in all.
template <typename Try>
FileRead with_retries(int retry_ms, Try attempt) {
  int waited = 0;
  int pause = 10;
  int tries = 0;
  for (;;) {
    bool again = false;
    FileRead r = attempt(tries, again);
    r.retries = tries++;
    if (!r.failed() || !again || waited >= retry_ms) return r;
    pause = std::min(pause, retry_ms - waited);
    struct timespec ts {};
    ts.tv_sec = pause / 1000;
    ts.tv_nsec = static_cast<long>(pause % 1000) * 1000000L;
    ::nanosleep(&ts, nullptr);
    waited += pause;
    pause = std::min(pause * 2, 200);
  }
}

}  // namespace

FileRead read_whole_file(const std::string& path, std::string& out, int retry_ms) {
  FileRead r = with_retries(retry_ms, [&](int, bool& again) { return read_once(path, out, again); });
  if (!r.whole()) out.clear();
  return r;
}

FileRead scan_file(const std::string& path, std::size_t chunk,
                   const std::function<bool(uint64_t, char*, std::size_t)>& visit,
                   const std::function<void()>& restart, int retry_ms) {
  if (chunk == 0) chunk = 65536;
  std::unique_ptr<char[]> buf(new char[chunk]);  // filled by each read, never cleared
  return with_retries(retry_ms, [&](int tries, bool& again) {
    if (tries > 0 && restart) restart();
    return scan_once(path, buf.get(), chunk, visit, again);
  });
}

bool read_pieces_if_same(const std::string& path, const FileStamp& stamp, const std::vector<uint64_t>& offsets,
                         std::size_t size, std::string& out) {
  out.clear();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  const bool same = ::fstat(fd, &st) == 0 && st.st_nlink > 0 && st.st_size >= 0 &&
                    FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                              static_cast<uint64_t>(st.st_size)} == stamp;
  if (!same) {
    ::close(fd);
    return false;
  }
  read_fresh(fd);
  out.resize(offsets.size() * size);
  bool whole = true;
  for (std::size_t i = 0; whole && i < offsets.size(); ++i) {
    char* to = out.data() + i * size;
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(offsets[i] + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!whole) out.clear();
  return whole;
}

// Whole contents, or nothing when absent or unreadable.
std::optional<std::string> read_display_text(const std::string& path) {
  std::string out;
  if (!read_whole_file(path, out).whole()) return std::nullopt;
  return out;
}

// Temp file beside `path`, fsync, rename over, fsync the directory. The
// temporary file is locked while it exists under its own name, so a sweep of
// left-over temporaries (remove_stale_temporaries) never takes a live one;
// the lock goes with the descriptor, after the rename.
bool atomic_write(const std::string& path, std::string_view bytes) {
  std::string dir = dir_of(path);
  std::string base = base_of(path);
  settle_journal(dir, base);
  std::string tmpl = join(dir, "." + base + ".XXXXXX");
  std::string tmp = tmpl;
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct flock mine {};
  mine.l_type = F_WRLCK;
  mine.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &mine);  // a fresh file: nobody else can hold it
  // Keep the old file's permission bits; a new file gets the usual 0666 & ~umask.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) ::unlink(tmp.c_str());
  ::close(fd);  // the bytes were synced before the rename
  if (!ok) {
    errno = saved;
    return false;
  }
  sync_dir(dir);
  return true;
}

// True for the names atomic_write gives the temporary files of the door's
// files: "." + a DOS name (1 to 8 characters, a dot, 1 to 3) + "." + six
// letters or digits. Other hidden files a sysop keeps there never match.
bool is_temporary_name(std::string_view name) {
  if (name.size() < 11 || name[0] != '.' || name[name.size() - 7] != '.') return false;
  for (char c : name.substr(name.size() - 6))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  std::string_view dos = name.substr(1, name.size() - 8);
  auto dot = dos.find('.');
  if (dot == std::string_view::npos || dos.find('.', dot + 1) != std::string_view::npos) return false;
  std::size_t ext = dos.size() - dot - 1;
  return dot >= 1 && dot <= 8 && ext >= 1 && ext <= 3 && dos.find('/') == std::string_view::npos;
}

// Every temporary file whose writer is gone (its lock is free) is removed.
int remove_stale_temporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d))
    if (is_temporary_name(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);
  int removed = 0;
  for (const std::string& name : names) {
    std::string path = join(dir, name);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 &&
        ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

// Append bytes, creating the file; fsync.
bool append_file(const std::string& path, std::string_view bytes) {
  settle_journal(dir_of(path), base_of(path));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

bool remove_file(const std::string& path) {
  settle_journal(dir_of(path), base_of(path));
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Append to a DOS text file. DOS editors and COPY CON end a file with a
// Ctrl-Z, where every reader stops: that end mark is dropped first, or the
// new text would lie after it, unseen. With own_line, a last line left
// without its line end is ended so the new text starts a line of its own.
bool append_text_file(const std::string& path, std::string_view bytes, bool own_line) {
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  struct stat st {};
  off_t end = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  read_fresh(fd);
  char last = '\n';
  while (end > 0 && (ok = ::pread(fd, &last, 1, end - 1) == 1) && last == '\x1a') --end;
  if (ok && end < st.st_size) ok = ::ftruncate(fd, end) == 0;
  if (ok && own_line && end > 0 && last != '\n') ok = write_all(fd, "\n");
  ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

// ---- the one-node-per-player claim ----

namespace {

constexpr const char* claim_file_name = "PLAYERS.LCK";

// PLAYERS.LCK is a table of 64-byte rows. Row 0 is the gate: its first byte
// is locked exclusively while a node claims a player and shared while
// anyone asks who plays, so a row is never seen locked before its name is
// in it. Every other row is a place a node can hold: its first byte is the
// "playing" lock, its second the "leaving" lock, and the row holds the
// upper-cased name of the player the holder claimed (NUL-padded). A row
// nobody holds is free, whatever name is still written in it.
constexpr uint64_t claim_row_size = 64;
constexpr std::size_t claim_name_room = claim_row_size - 1;  // always NUL-ended
constexpr int claim_gate_wait_ms = 10000;  // the gate is held for microseconds

struct flock byte_lock(short type, uint64_t offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  fl.l_pid = 0;  // required for OFD locks
  return fl;
}

int open_claim_file(const std::string& dir, int flags) {
  std::string path = dir_path(dir, claim_file_name);
  return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}

// Take (type F_RDLCK or F_WRLCK) or drop (F_UNLCK) the gate.
bool claim_gate(int fd, short type) {
  struct flock fl = byte_lock(type, 0);
  if (type == F_UNLCK) return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  return timed_ofd_lock(fd, fl, claim_gate_wait_ms);
}

// True when another open file description holds the byte.
bool byte_held(int fd, uint64_t offset) {
  struct flock fl = byte_lock(F_WRLCK, offset);
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Rows the file has room for (row 0 included).
uint64_t claim_rows(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
  return (static_cast<uint64_t>(st.st_size) + claim_row_size - 1) / claim_row_size;
}

// The name written in a row ("" when it cannot be read).
std::string row_name(int fd, uint64_t row) {
  char buf[claim_row_size] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(row * claim_row_size));
  if (n <= 0) return {};
  std::size_t len = 0;
  while (len < static_cast<std::size_t>(n) && len < claim_name_room && buf[len] != '\0') ++len;
  return std::string(buf, len);
}

// The name as a row holds it: at most claim_name_room bytes, no NUL.
std::string row_text(std::string_view real_name) {
  std::string out;
  for (char c : real_name.substr(0, claim_name_room)) out += c == '\0' ? ' ' : upper(c);
  return out;
}

// The held row whose name is this player's, or 0.
uint64_t held_row_of(int fd, std::string_view real_name) {
  const std::string want = row_text(real_name);
  read_fresh(fd);  // rows another host wrote since this host last read them
  const uint64_t rows = claim_rows(fd);
  for (uint64_t row = 1; row < rows; ++row)
    if (byte_held(fd, row * claim_row_size) && same_name(row_name(fd, row), want)) return row;
  return 0;
}

}  // namespace

PlayerClaim::~PlayerClaim() {
  if (fd_ >= 0) ::close(fd_);
}

// Under the gate: refused when a held row names this player; otherwise the
// first free row is locked and this player's name written into it. Two
// players are never confused, whatever their names.
ClaimResult PlayerClaim::try_claim(std::string_view real_name) {
  if (fd_ >= 0) return ClaimResult::claimed;
  int fd = open_claim_file(dir_, O_RDWR | O_CREAT);
  if (fd < 0) return ClaimResult::unavailable;
  auto give_up = [fd](ClaimResult r) {
    int saved = errno;
    ::close(fd);  // drops the gate and anything else this description held
    errno = saved;
    return r;
  };
  if (!claim_gate(fd, F_WRLCK)) return give_up(ClaimResult::unavailable);
  if (held_row_of(fd, real_name) != 0) return give_up(ClaimResult::taken);
  const uint64_t rows = claim_rows(fd);
  uint64_t row = 1;
  while (row < rows && byte_held(fd, row * claim_row_size)) ++row;
  struct flock fl = byte_lock(F_WRLCK, row * claim_row_size);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return give_up(ClaimResult::unavailable);
  char buf[claim_row_size] = {};
  const std::string text = row_text(real_name);
  std::memcpy(buf, text.data(), text.size());
  // On the disk before the gate opens, so whoever takes it next, on any
  // host, reads the name beside the lock.
  if (::pwrite(fd, buf, sizeof buf, static_cast<off_t>(row * claim_row_size)) !=
          static_cast<ssize_t>(sizeof buf) ||
      ::fdatasync(fd) != 0)
    return give_up(ClaimResult::unavailable);
  claim_gate(fd, F_UNLCK);
  fd_ = fd;
  row_ = row;
  return ClaimResult::claimed;
}

// Adds the "leaving" byte; both go when the process ends.
void PlayerClaim::mark_leaving() {
  if (fd_ < 0) return;
  struct flock fl = byte_lock(F_WRLCK, row_ * claim_row_size + 1);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Asks the lock manager about the rows without taking them, under the
// shared gate so a claim being made is seen whole or not at all.
PlayerPresence player_presence(const std::string& dir, std::string_view real_name) {
  int fd = open_claim_file(dir, O_RDONLY);
  if (fd < 0) return PlayerPresence::absent;  // no claim was ever made here
  claim_gate(fd, F_RDLCK);  // without it (a stuck claimer) the answer is still sound but for a race
  const uint64_t row = held_row_of(fd, real_name);
  PlayerPresence p = PlayerPresence::absent;
  if (row != 0) p = byte_held(fd, row * claim_row_size + 1) ? PlayerPresence::leaving : PlayerPresence::playing;
  ::close(fd);
  return p;
}
