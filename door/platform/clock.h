// clock.h - the clock seam: monotonic milliseconds for the door's tick, the
// local wall time for the session's minutes, the sleep that waits on the
// caller's line and the sysop's keyboard, and the wait for the directory lock. The real clock reads the
// system (clock_gettime, time, localtime_r) so libfaketime controls it in tests.
#pragma once

#include <poll.h>

#include <cstdint>

class DirLock;        // door/platform/files.h
enum class LockMode;  // door/platform/files.h

// Local wall time, broken down.
struct WallTime {
  int year = 0;  // e.g. 2024
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from an arbitrary start; never goes back.
  virtual int64_t monotonic_ms() = 0;
  // The host's local time now.
  virtual WallTime local_time() = 0;
  // Sleep until one of the descriptors is ready or timeout_ms has passed;
  // the result is poll()'s (a test clock advances its time instead).
  virtual int wait(pollfd* fds, int count, int timeout_ms) = 0;
  // Wait at most timeout_ms for the directory lock in `mode`; true when it
  // was granted (the real clock blocks in the kernel, a test clock lets its
  // time pass and tries once).
  virtual bool wait_lock(DirLock& lock, LockMode mode, int timeout_ms) = 0;
};

// The process's real clock.
Clock& process_clock();

// A clock under a test's control: time moves only when told to or when the
// door layer waits.
class ManualClock : public Clock {
 public:
  int64_t now_ms = 0;
  // Wall time at now_ms == 0; moves with now_ms.
  WallTime base{2024, 6, 1, 12, 0, 0};

  int64_t monotonic_ms() override { return now_ms; }
  WallTime local_time() override;
  int wait(pollfd* fds, int count, int timeout_ms) override;
  bool wait_lock(DirLock& lock, LockMode mode, int timeout_ms) override;
  // Set the wall time (keeps the monotonic time running).
  void set_time(int hour, int minute, int second = 0);
  void advance_ms(int64_t ms) { now_ms += ms; }
};
