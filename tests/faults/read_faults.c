/* read_faults.c - an LD_PRELOAD library for the tests: it makes chosen reads
 * of chosen files fail the way a shared filesystem's reads fail, so the real
 * programs can be driven through them.
 *
 * Set in the environment of the program under test:
 *   PB_FAULT_FILES  file names (any case, comma separated) whose reads fail
 *   PB_FAULT        estale | eio        the first read(2) fails with that errno
 *                   open-estale         the open(2) itself fails with ESTALE
 *                   short | empty       reads stop at half the file / at once
 *                   stale:PATH          the open reads PATH instead (an old
 *                                       version of the file, whole and valid)
 *   PB_FAULT_TIMES  how many opens of those files get the fault (default 1);
 *                   "always" for every one
 *   PB_FAULT_SKIP   opens of those files let through first (default 0)
 *   PB_FAULT_ARMED  a path; faults happen only while it exists, so a test can
 *                   arm them at a chosen moment of a call
 *   PB_FAULT_LOG    a file that gets one line per fault injected
 * Only opens for reading are touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { max_fds = 4096 };
enum fault { none, f_estale, f_eio, f_open_estale, f_short, f_empty, f_stale };

/* Per descriptor: the fault it carries and, for short reads, how many bytes
 * may still come. */
static unsigned char fd_fault[max_fds];
static long long fd_budget[max_fds];
static int seen;     /* matching opens so far */
static int injected; /* faults injected so far */

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static ssize_t (*real_read)(int, void*, size_t);
static int (*real_close)(int);

static void resolve(void) {
  if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  if (!real_openat) real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  if (!real_read) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

static enum fault configured(const char** stale_path) {
  const char* f = getenv("PB_FAULT");
  if (!f) return none;
  if (strcmp(f, "estale") == 0) return f_estale;
  if (strcmp(f, "eio") == 0) return f_eio;
  if (strcmp(f, "open-estale") == 0) return f_open_estale;
  if (strcmp(f, "short") == 0) return f_short;
  if (strcmp(f, "empty") == 0) return f_empty;
  if (strncmp(f, "stale:", 6) == 0) {
    *stale_path = f + 6;
    return f_stale;
  }
  return none;
}

/* True when the path's last component is one of PB_FAULT_FILES. */
static int chosen_file(const char* path) {
  const char* list = getenv("PB_FAULT_FILES");
  if (!list || !path) return 0;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  size_t blen = strlen(base);
  while (*list) {
    const char* end = strchr(list, ',');
    size_t len = end ? (size_t)(end - list) : strlen(list);
    if (len == blen && strncasecmp(list, base, len) == 0) return 1;
    if (!end) break;
    list = end + 1;
  }
  return 0;
}

/* The fault this open gets, counting the opens of the chosen files. */
static enum fault next_fault(const char* path, int flags, const char** stale_path) {
  if ((flags & O_ACCMODE) != O_RDONLY || !chosen_file(path)) return none;
  const char* armed = getenv("PB_FAULT_ARMED");
  if (armed && access(armed, F_OK) != 0) return none;
  enum fault f = configured(stale_path);
  if (f == none) return none;
  int skip = getenv("PB_FAULT_SKIP") ? atoi(getenv("PB_FAULT_SKIP")) : 0;
  const char* times_text = getenv("PB_FAULT_TIMES");
  int always = times_text && strcmp(times_text, "always") == 0;
  int times = times_text && !always ? atoi(times_text) : 1;
  if (seen++ < skip) return none;
  if (!always && injected >= times) return none;
  ++injected;
  const char* log = getenv("PB_FAULT_LOG");
  if (log) {
    resolve();
    int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[512];
      int n = snprintf(line, sizeof line, "%d %s %s\n", (int)getpid(), getenv("PB_FAULT"), path);
      if (n > 0) {
        ssize_t w = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)w;
      }
      real_close(fd);
    }
  }
  return f;
}

/* Opens the file with the fault applied. */
static int faulty_open(int dirfd, const char* path, int flags, mode_t mode, int at) {
  resolve();
  const char* stale_path = NULL;
  enum fault f = next_fault(path, flags, &stale_path);
  if (f == f_open_estale) {
    errno = ESTALE;
    return -1;
  }
  if (f == f_stale) path = stale_path;
  int fd = at ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
  if (fd >= 0 && fd < max_fds) {
    fd_fault[fd] = (unsigned char)(f == f_stale ? none : f);
    fd_budget[fd] = 0;
    if (f == f_short) {
      struct stat st;
      if (syscall(SYS_fstat, fd, &st) == 0) fd_budget[fd] = st.st_size / 2;
    }
  }
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return faulty_open(AT_FDCWD, path, flags, mode, 0);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return faulty_open(AT_FDCWD, path, flags, mode, 0);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return faulty_open(dirfd, path, flags, mode, 1);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return faulty_open(dirfd, path, flags, mode, 1);
}

int __open_2(const char* path, int flags) { return faulty_open(AT_FDCWD, path, flags, 0, 0); }
int __open64_2(const char* path, int flags) { return faulty_open(AT_FDCWD, path, flags, 0, 0); }

ssize_t read(int fd, void* buf, size_t count) {
  resolve();
  if (fd >= 0 && fd < max_fds && fd_fault[fd] != none) {
    switch (fd_fault[fd]) {
      case f_estale:
        errno = ESTALE;
        return -1;
      case f_eio:
        errno = EIO;
        return -1;
      case f_short:
      case f_empty: {
        if (fd_budget[fd] <= 0) return 0;
        if ((long long)count > fd_budget[fd]) count = (size_t)fd_budget[fd];
        ssize_t n = real_read(fd, buf, count);
        if (n > 0) fd_budget[fd] -= n;
        return n;
      }
      default:
        break;
    }
  }
  return real_read(fd, buf, count);
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
  (void)buflen;
  return read(fd, buf, count);
}

int close(int fd) {
  resolve();
  if (fd >= 0 && fd < max_fds) fd_fault[fd] = none;
  return real_close(fd);
}
