// share_fitness.cpp - the two-copy test of a shared directory.
//
// The copies talk only through files in DIR whose names begin with
// "PBCHECK.", so a door directory can be checked while nobody plays: the
// door's own lock and data files are never touched. The copy whose tag
// (host name and process id) sorts first leads: it resets the counter, holds
// the lock for the other to try, and removes the files at the end.
#include "door/platform/share_fitness.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "door/platform/files.h"

namespace {

constexpr const char* prefix = "PBCHECK.";

void pause_ms(int ms) {
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  ::nanosleep(&ts, nullptr);
}

int64_t now_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls `ready` every 50 ms for at most `seconds`.
bool wait_for(const std::function<bool()>& ready, int seconds) {
  const int64_t end = now_ms() + int64_t{seconds} * 1000;
  for (;;) {
    if (ready()) return true;
    if (now_ms() >= end) return false;
    pause_ms(50);
  }
}

struct Check {
  std::string dir;
  std::FILE* out;
  std::string tag;
  std::string partner;
  bool leader = false;
  int lock_fd = -1;

  std::string path(const std::string& name) const { return dir + "/" + prefix + name; }
  bool exists(const std::string& name) const { return file_exists(path(name)); }
  bool put(const std::string& name, const std::string& text) const { return atomic_write(path(name), text); }
  std::string get(const std::string& name) const {
    std::string text;
    return read_whole_file(path(name), text).whole() ? text : std::string();
  }

  // Lock byte 0 of PBCHECK.LCK: try once, or wait.
  bool lock(short type, bool wait) const {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
      if (::fcntl(lock_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
      if (errno == EINTR && wait) continue;
      return false;
    }
  }
  void unlock() const { lock(F_UNLCK, false); }

  // The other copy's tag: the first participant file that is not ours.
  bool find_partner() {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    const std::string mine = std::string(prefix) + "P." + tag;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(std::string(prefix) + "P.", 0) == 0 && name != mine) {
        partner = name.substr(std::strlen(prefix) + 2);
        break;
      }
    }
    ::closedir(d);
    return !partner.empty();
  }
};

std::string host_tag() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "host");
  std::string tag;
  for (const char* p = host; *p != '\0'; ++p)
    tag += (std::isalnum(static_cast<unsigned char>(*p)) || *p == '-') ? *p : '-';
  return tag + "-" + std::to_string(::getpid());
}

// The locked read-modify-write rounds: every read must be whole and must
// not show less than this copy wrote last.
struct Rounds {
  int stale = 0;     // a read showed an older value than this copy had written
  int failed = 0;    // a read under the lock failed (ESTALE, short, EIO)
  int retried = 0;   // a read needed the name opened again to see the file
  int done = 0;      // rounds made
  std::string error;
};

Rounds count_rounds(const Check& c, int rounds, int seconds) {
  Rounds r;
  long last_written = -1;
  std::string text;
  const int64_t end = now_ms() + int64_t{seconds} * 1000;
  for (int i = 0; i < rounds && now_ms() < end; ++i) {
    ++r.done;
    c.lock(F_WRLCK, true);
    FileRead read = read_whole_file(c.path("DAT"), text);
    if (read.retries > 0) ++r.retried;
    if (!read.whole()) {
      ++r.failed;
      r.error = read.error_text();
      c.unlock();
      continue;
    }
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < last_written) ++r.stale;
    last_written = value + 1;
    atomic_write(c.path("DAT"), std::to_string(last_written));
    c.unlock();
  }
  return r;
}

}  // namespace

int check_share_fitness(const std::string& dir_arg, std::FILE* out, const ShareCheckOptions& options) {
  Check c;
  c.dir = dir_arg.empty() ? "." : dir_arg;
  c.out = out;
  c.tag = host_tag();
  auto say = [out](const std::string& line) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };

  c.lock_fd = ::open(c.path("LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (c.lock_fd < 0) {
    say("cannot create " + c.path("LCK") + ": " + std::strerror(errno));
    return 2;
  }
  // A lock refused because the other copy holds it just now (both started
  // together) shows that locks work; only an error says they cannot be had.
  if (c.lock(F_WRLCK, false)) {
    c.unlock();
  } else if (errno != EAGAIN && errno != EACCES) {
    say("NOT fit: byte-range locks cannot be taken on this filesystem (" + std::string(std::strerror(errno)) + ")");
    return 1;
  }
  if (!c.put("P." + c.tag, c.tag)) {
    say("cannot write in " + c.dir + ": " + std::strerror(errno));
    return 2;
  }
  say("waiting up to " + std::to_string(options.meet_seconds) + " s for the copy on the other host (" + c.tag +
      " here)");
  if (!wait_for([&] { return c.find_partner(); }, options.meet_seconds)) {
    ::unlink(c.path("P." + c.tag).c_str());
    say("no second copy came: start `pudbrawl --check-share DIR` on the other host at the same time");
    return 2;
  }
  c.leader = c.tag < c.partner;
  say("met " + c.partner + (c.leader ? " (leading)" : ""));

  std::string problem;
  auto fail = [&](const std::string& property) {
    if (problem.empty()) problem = property;
    say("  NO: " + property);
  };

  // 1. The lock one host holds is refused to the other, and passes to it
  // when let go.
  if (c.leader) {
    c.put("DAT", "0");
    c.lock(F_WRLCK, true);
    c.put("HELD", "1");
    if (!wait_for([&] { return c.exists("TRIED"); }, 60)) fail("the other copy never answered (files it wrote do not show here)");
    c.unlock();
    c.put("FREED", "1");
    wait_for([&] { return c.exists("GOT"); }, 15);  // the other copy times the hand-over undisturbed
  } else {
    if (!wait_for([&] { return c.exists("HELD"); }, 60)) {
      fail("the leader's files do not show here (a file created on one host is not seen on the other)");
    } else {
      if (c.lock(F_WRLCK, false)) {
        fail("byte-range locks are not honoured across hosts (the other host's lock was granted here too)");
        c.unlock();
      } else {
        say("  yes: a lock the other host holds is refused here");
      }
      c.put("TRIED", "1");
      wait_for([&] { return c.exists("FREED"); }, 60);
      const int64_t asked = now_ms();
      if (wait_for([&] {
            if (!c.lock(F_WRLCK, false)) return false;
            c.unlock();
            return true;
          },
                   10))
        say("  yes: the lock passed here " + std::to_string(now_ms() - asked) + " ms after the other host let go");
      else
        fail("a lock the other host let go was still refused here 10 s later");
      c.put("GOT", "1");
    }
  }

  // 2. Locked read-modify-write rounds on both hosts at once.
  say("  up to " + std::to_string(options.rounds) + " locked read-and-rename rounds on each host (" +
      std::to_string(options.round_seconds) + " s at most) ...");
  Rounds r = count_rounds(c, options.rounds, options.round_seconds);
  c.put("DONE." + c.tag, std::to_string(r.done));
  std::string their_rounds;
  if (!wait_for([&] { return !(their_rounds = c.get("DONE." + c.partner)).empty(); }, 120))
    fail("the other copy did not finish its rounds");
  c.lock(F_WRLCK, true);
  std::string text;
  FileRead final_read = read_whole_file(c.path("DAT"), text);
  c.unlock();
  const long total = final_read.whole() ? std::strtol(text.c_str(), nullptr, 10) : -1;
  const long expected = r.done + std::strtol(their_rounds.c_str(), nullptr, 10);
  if (r.failed > 0)
    fail("reads under the lock failed " + std::to_string(r.failed) + " times (" + r.error +
         ") after two seconds of retries");
  if (r.stale > 0 || total != expected)
    fail("a read under the lock does not always see what the other host renamed in (" +
         std::to_string(r.stale) + " old versions read, counter " + std::to_string(total) + " of " +
         std::to_string(expected) + ")");
  if (r.retried > 0)
    fail("the other host's renames show here only after a delay: " + std::to_string(r.retried) + " of " +
         std::to_string(r.done) +
         " reads under the lock met a stale handle or a short view first (client caches are on?)");
  if (r.failed == 0 && r.stale == 0 && total == expected)
    say("  yes: no read under the lock showed an old version of the file (counter " + std::to_string(total) +
        " of " + std::to_string(expected) + ")");

  // 3. Each copy hears what the other found; the leader clears up.
  c.put("R." + c.tag, problem.empty() ? "fit" : problem);
  std::string theirs;
  if (wait_for([&] { return !(theirs = c.get("R." + c.partner)).empty(); }, 60)) {
    if (theirs != "fit") fail("the other host found: " + theirs);
  } else {
    fail("the other copy's result does not show here");
  }
  c.put("BYE." + c.tag, "1");
  if (c.leader) {
    wait_for([&] { return c.exists("BYE." + c.partner); }, 30);
    for (const char* name : {"LCK", "DAT", "HELD", "TRIED", "FREED", "GOT"}) ::unlink(c.path(name).c_str());
    for (const std::string& t : {c.tag, c.partner})
      for (const char* kind : {"P.", "DONE.", "R.", "BYE."}) ::unlink(c.path(kind + t).c_str());
  }
  ::close(c.lock_fd);
  if (problem.empty()) {
    say("fit: the door's files can be shared through " + c.dir);
    return 0;
  }
  say("NOT fit: " + problem);
  return 1;
}
