#include "door/platform/clock.h"

#include <cerrno>
#include <ctime>

#include "door/platform/files.h"

namespace {

// The system's clocks.
class RealClock : public Clock {
 public:
  int64_t monotonic_ms() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  WallTime local_time() override {
    time_t t = time(nullptr);
    tm parts{};
    localtime_r(&t, &parts);
    return WallTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                    parts.tm_hour,        parts.tm_min,     parts.tm_sec};
  }
  int wait(pollfd* fds, int count, int timeout_ms) override {
    int r = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (r < 0 && errno == EINTR) return 0;  // a signal: the watch looks at its flags
    return r;
  }
  bool wait_lock(DirLock& lock, LockMode mode, int timeout_ms) override {
    return lock.acquire_for(mode, timeout_ms);
  }
};

}  // namespace

// The one real clock of the process.
Clock& process_clock() {
  static RealClock clock;
  return clock;
}

// Wall time: the base plus the elapsed monotonic time (days roll with mktime).
WallTime ManualClock::local_time() {
  tm parts{};
  parts.tm_year = base.year - 1900;
  parts.tm_mon = base.month - 1;
  parts.tm_mday = base.day;
  parts.tm_hour = base.hour;
  parts.tm_min = base.minute;
  parts.tm_sec = base.second + static_cast<int>(now_ms / 1000);
  parts.tm_isdst = 0;
  timegm(&parts);  // normalises the fields without looking at the time zone
  return WallTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

// A test's wait: nothing is ever ready; the time simply passes.
int ManualClock::wait(pollfd* fds, int count, int timeout_ms) {
  for (int i = 0; i < count; ++i) fds[i].revents = 0;
  now_ms += timeout_ms > 0 ? timeout_ms : 1;
  return 0;
}

// Moves the wall time to hour:minute:second at the current monotonic time.
void ManualClock::set_time(int hour, int minute, int second) {
  WallTime now = local_time();
  base = now;
  base.hour = hour;
  base.minute = minute;
  base.second = second - static_cast<int>(now_ms / 1000);
}

// A test's lock wait: the time passes, then one try.
bool ManualClock::wait_lock(DirLock& lock, LockMode mode, int timeout_ms) {
  now_ms += timeout_ms > 0 ? timeout_ms : 1;
  return lock.try_acquire(mode);
}
