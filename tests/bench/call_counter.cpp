// call_counter.cpp - counts the system calls a program makes, for
// pudbrawl_bench to read while the program runs.
//
// Loaded with LD_PRELOAD, it stands in front of the C library's write(),
// poll() and their kin, and of opendir() (a directory scan), and adds one to
// a counter for each call before making it. The counters live in the file
// PB_CALL_COUNTS names, mapped shared, so the bench reads them at any moment
// without asking the program anything. Linked into a program instead, it
// counts that program's own calls, read with pb_call_counts(). The layout is
// CallCounts in call_counter.h.
#include "call_counter.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

namespace {

CallCounts own_counts{};
CallCounts* counts = &own_counts;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void map_counts() {
  const char* path = std::getenv("PB_CALL_COUNTS");
  if (path == nullptr) return;
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* p = ::mmap(nullptr, sizeof(CallCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return;
  counts = static_cast<CallCounts*>(p);
  __atomic_store_n(&counts->loaded, call_counts_magic, __ATOMIC_RELAXED);
}

void add(uint64_t CallCounts::*field) { __atomic_add_fetch(&(counts->*field), 1, __ATOMIC_RELAXED); }

}  // namespace

extern "C" {

CallCounts* pb_call_counts() { return counts; }

ssize_t write(int fd, const void* buf, size_t n) {
  static auto f = real<ssize_t (*)(int, const void*, size_t)>("write");
  add(&CallCounts::writes);
  return f(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto f = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  add(&CallCounts::writes);
  return f(fd, iov, count);
}

ssize_t send(int fd, const void* buf, size_t n, int flags) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, int)>("send");
  add(&CallCounts::writes);
  return f(fd, buf, n, flags);
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* to, socklen_t len) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t)>("sendto");
  add(&CallCounts::writes);
  return f(fd, buf, n, flags, to, len);
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
  static auto f = real<ssize_t (*)(int, const struct msghdr*, int)>("sendmsg");
  add(&CallCounts::writes);
  return f(fd, msg, flags);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  add(&CallCounts::writes);
  return f(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static auto f = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  add(&CallCounts::writes);
  return f(fd, buf, n, at);
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  static auto f = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
  add(&CallCounts::polls);
  return f(fds, n, timeout);
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask) {
  static auto f = real<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
  add(&CallCounts::polls);
  return f(fds, n, timeout, mask);
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout) {
  static auto f = real<int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*)>("select");
  add(&CallCounts::polls);
  return f(n, r, w, e, timeout);
}

int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask) {
  static auto f =
      real<int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*)>("pselect");
  add(&CallCounts::polls);
  return f(n, r, w, e, timeout, mask);
}

ssize_t read(int fd, void* buf, size_t n) {
  static auto f = real<ssize_t (*)(int, void*, size_t)>("read");
  add(&CallCounts::reads);
  return f(fd, buf, n);
}

ssize_t recv(int fd, void* buf, size_t n, int flags) {
  static auto f = real<ssize_t (*)(int, void*, size_t, int)>("recv");
  add(&CallCounts::reads);
  return f(fd, buf, n, flags);
}

DIR* opendir(const char* name) {
  static auto f = real<DIR* (*)(const char*)>("opendir");
  add(&CallCounts::dir_scans);
  return f(name);
}

DIR* fdopendir(int fd) {
  static auto f = real<DIR* (*)(int)>("fdopendir");
  add(&CallCounts::dir_scans);
  return f(fd);
}

int fsync(int fd) {
  static auto f = real<int (*)(int)>("fsync");
  add(&CallCounts::syncs);
  return f(fd);
}

int fdatasync(int fd) {
  static auto f = real<int (*)(int)>("fdatasync");
  add(&CallCounts::syncs);
  return f(fd);
}

}  // extern "C"
