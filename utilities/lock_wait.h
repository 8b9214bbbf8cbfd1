// lock_wait.h - how the offline utilities take the door directory's lock:
// blocking, but with a bounded wait and a clear message, so a sysop's batch
// job neither corrupts a running game nor hangs behind a wedged door.
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>

#include "door/platform/files.h"
#include "utilities/console.h"

// Take `mode` on `lock`, waiting up to `wait_seconds` while a door holds it.
// Tells the sysop once that it is waiting, and why it gave up.
inline bool utility_lock(DirLock& lock, LockMode mode, int wait_seconds, UtilityConsole& con) {
  if (lock.try_acquire(mode)) return true;
  con.text("\n\rThe game files are in use by a running door; waiting for it to finish...\n\r");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (lock.try_acquire(mode)) return true;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "The game files stayed in use for %d seconds; nothing was done. Try again later.\n\r",
                wait_seconds);
  con.text(buf);
  return false;
}
