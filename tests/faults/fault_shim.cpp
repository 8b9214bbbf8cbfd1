// fault_shim.cpp - stops the process (or fails the call) at a chosen write,
// sync, truncation or rename of a regular file, to prove that whatever point
// a crash hits leaves the data files whole.
//
// Linked into a test program, its definitions of write(), pwrite(), fsync(),
// fdatasync(), ftruncate() and rename() stand in front of the C library's
// for the whole program; built as a shared object it does the same for any
// program under LD_PRELOAD. The calls are counted from 1; the plan says
// which one, and what happens there:
//   stop     the call is made, then the process ends at once (_exit(77)),
//            as kill -9 would end it;
//   fail     the call is not made and returns -1 with EIO;
//   partial  a write puts only its first `partial` bytes, then the process
//            ends; another call is not made, and the process ends.
// A test program arms it with pb_fault_arm(); under LD_PRELOAD the plan
// comes from PB_WRITE_FAULT="call:mode:partial" (mode 0 counts only, 1 stop,
// 2 fail, 3 partial), and PB_WRITE_FAULT_LOG names a file that gets one line per
// counted call ("write 112"), for a driver to learn the calls there are;
// with PB_WRITE_FAULT_ARMED naming a file, calls count only while it exists.
#include "fault_shim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Plan {
  long at = 0;
  int mode = pb_fault_count_only;
  long partial = 0;
  long count = 0;
  bool fired = false;
  bool from_env = false;
  int log_fd = -1;
  const char* armed = nullptr;  // counting only while this file exists
  long sizes[256] = {};  // each call's write size, -1 for other calls
};

Plan& plan() {
  static Plan p;
  return p;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void read_env() {
  Plan& p = plan();
  if (p.from_env) return;
  p.from_env = true;
  if (const char* plan_text = std::getenv("PB_WRITE_FAULT")) {
    long at = 0, partial = 0;
    int mode = 0;
    if (std::sscanf(plan_text, "%ld:%d:%ld", &at, &mode, &partial) >= 2) {
      p.at = at;
      p.mode = mode;
      p.partial = partial;
    }
  }
  p.armed = std::getenv("PB_WRITE_FAULT_ARMED");
  if (const char* log = std::getenv("PB_WRITE_FAULT_LOG")) {
    using open_fn = int (*)(const char*, int, ...);
    p.log_fd = real<open_fn>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

bool regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void note(const char* kind, long size) {
  Plan& p = plan();
  if (p.log_fd < 0) return;
  char line[64];
  int n = std::snprintf(line, sizeof line, "%s %ld\n", kind, size);
  using write_fn = ssize_t (*)(int, const void*, size_t);
  if (n > 0) real<write_fn>("write")(p.log_fd, line, static_cast<size_t>(n));
}

// What to do at this call: 0 go on, 1 stop after it, 2 fail it, 3 partial.
int step(const char* kind, long size) {
  read_env();
  Plan& p = plan();
  if (p.armed != nullptr && ::access(p.armed, F_OK) != 0) return 0;
  ++p.count;
  if (p.count <= 256) p.sizes[p.count - 1] = std::strcmp(kind, "write") == 0 || std::strcmp(kind, "pwrite") == 0 ? size : -1;
  note(kind, size);
  if (p.mode == pb_fault_count_only || p.count != p.at) return 0;
  p.fired = true;
  return p.mode;
}

}  // namespace

extern "C" {

void pb_fault_arm(long at, int mode, long partial) {
  Plan& p = plan();
  p.from_env = true;
  p.at = at;
  p.mode = mode;
  p.partial = partial;
  p.count = 0;
  p.fired = false;
}

long pb_fault_calls() { return plan().count; }
long pb_fault_call_size(long call) { return call >= 1 && call <= 256 && call <= plan().count ? plan().sizes[call - 1] : -1; }
int pb_fault_fired() { return plan().fired ? 1 : 0; }

ssize_t write(int fd, const void* buf, size_t n) {
  using fn = ssize_t (*)(int, const void*, size_t);
  static fn next = real<fn>("write");
  if (!regular(fd)) return next(fd, buf, n);
  switch (step("write", static_cast<long>(n))) {
    case pb_fault_fail: errno = EIO; return -1;
    case pb_fault_partial: {
      size_t k = static_cast<size_t>(plan().partial) < n ? static_cast<size_t>(plan().partial) : n;
      if (k > 0) next(fd, buf, k);
      _exit(77);
    }
    case pb_fault_stop: next(fd, buf, n); _exit(77);
    default: return next(fd, buf, n);
  }
}

static ssize_t faulty_pwrite(const char* name, int fd, const void* buf, size_t n, off_t at) {
  using fn = ssize_t (*)(int, const void*, size_t, off_t);
  fn next = real<fn>(name);
  if (!regular(fd)) return next(fd, buf, n, at);
  switch (step("pwrite", static_cast<long>(n))) {
    case pb_fault_fail: errno = EIO; return -1;
    case pb_fault_partial: {
      size_t k = static_cast<size_t>(plan().partial) < n ? static_cast<size_t>(plan().partial) : n;
      if (k > 0) next(fd, buf, k, at);
      _exit(77);
    }
    case pb_fault_stop: next(fd, buf, n, at); _exit(77);
    default: return next(fd, buf, n, at);
  }
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) { return faulty_pwrite("pwrite", fd, buf, n, at); }
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  return faulty_pwrite("pwrite64", fd, buf, n, at);
}

static int faulty_call(const char* kind, int (*next)(int), int fd) {
  if (!regular(fd)) return next(fd);
  switch (step(kind, 0)) {
    case pb_fault_fail: errno = EIO; return -1;
    case pb_fault_partial: _exit(77);
    case pb_fault_stop: next(fd); _exit(77);
    default: return next(fd);
  }
}

int fsync(int fd) {
  using fn = int (*)(int);
  static fn next = real<fn>("fsync");
  return faulty_call("fsync", next, fd);
}

int fdatasync(int fd) {
  using fn = int (*)(int);
  static fn next = real<fn>("fdatasync");
  return faulty_call("fdatasync", next, fd);
}

int ftruncate(int fd, off_t size) {
  using fn = int (*)(int, off_t);
  static fn next = real<fn>("ftruncate");
  if (!regular(fd)) return next(fd, size);
  switch (step("ftruncate", static_cast<long>(size))) {
    case pb_fault_fail: errno = EIO; return -1;
    case pb_fault_partial: _exit(77);
    case pb_fault_stop: next(fd, size); _exit(77);
    default: return next(fd, size);
  }
}

int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

int rename(const char* from, const char* to) {
  using fn = int (*)(const char*, const char*);
  static fn next = real<fn>("rename");
  switch (step("rename", 0)) {
    case pb_fault_fail: errno = EIO; return -1;
    case pb_fault_partial: _exit(77);
    case pb_fault_stop: next(from, to); _exit(77);
    default: return next(from, to);
  }
}

}  // extern "C"
