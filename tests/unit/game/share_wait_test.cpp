// The share test's wait when another program holds the directory's lock for a
// moment: the node goes on as soon as the lock is free, not a whole second
// later, and the counter appears only after whole seconds without the lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "door/platform/clock.h"
#include "game/game.h"
#include "game/shared_files.h"

namespace fs = std::filesystem;

namespace {

// A test clock that lets the other holder go once its time has come; a lock
// wait then ends at that moment, as a blocked one in the kernel does.
class ReleasingClock : public ManualClock {
 public:
  DirLock* other = nullptr;
  int64_t release_at_ms = 0;
  bool wait_lock(DirLock& lock, LockMode mode, int timeout_ms) override {
    if (other != nullptr && release_at_ms <= now_ms + timeout_ms) {
      now_ms = std::max(now_ms, release_at_ms);
      other->release();
      other = nullptr;
      return lock.try_acquire(mode);
    }
    return ManualClock::wait_lock(lock, mode, timeout_ms);
  }
};

class ShareWait : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir = fs::current_path();
    char tmpl[] = "/tmp/pbwaitXXXXXX";
    dir = mkdtemp(tmpl);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old_dir);
    fs::remove_all(dir);
  }
  fs::path old_dir;
  std::string dir;
};

}  // namespace

TEST_F(ShareWait, LockFreedWithinTheSecondIsTakenAtOnce) {
  struct Case {
    int mode;
    LockMode held;
    int64_t release_at_ms;
  };
  // Another node's rewrite (exclusive) or read (shared, against a writer),
  // let go after 60 ms, after 1.5 s (one whole second shown) and at once.
  for (Case c : {Case{share_read_write, LockMode::exclusive, 60}, Case{share_read, LockMode::exclusive, 60},
                 Case{share_write, LockMode::shared, 60}, Case{share_read_write, LockMode::exclusive, 1500},
                 Case{share_read_write, LockMode::exclusive, 0}}) {
    SCOPED_TRACE(c.release_at_ms);
    Game g;
    ReleasingClock clock;
    g.door.clock = &clock;
    DirLock other(".");
    ASSERT_TRUE(other.try_acquire(c.held));
    clock.other = &other;
    clock.release_at_ms = c.release_at_ms;
    {
      LockHold hold = share_check(g, "PLAYER.DAT", c.mode);
      ASSERT_TRUE(hold);
      // Granted at the release, not at the next whole second.
      EXPECT_EQ(clock.now_ms, c.release_at_ms);
      EXPECT_TRUE(clock.other == nullptr);
      DirLock third(".");
      EXPECT_FALSE(third.try_acquire(LockMode::exclusive));  // this node holds it now
    }
    DirLock after(".");
    EXPECT_TRUE(after.try_acquire(LockMode::exclusive));  // and let it go with the hold
  }
}

TEST_F(ShareWait, LockNeverFreedStillCostsSixtySeconds) {
  Game g;
  ManualClock clock;
  g.door.clock = &clock;
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  LockHold hold = share_check(g, "PLAYER.DAT", share_read);
  EXPECT_FALSE(hold);
  EXPECT_EQ(clock.now_ms, 60 * 1000);
}

TEST_F(ShareWait, CallerGoneStillWaitsForTheFiles) {
  // The caller has hung up (door_abort set) while another node holds the
  // lock: the node still waits for it, so the write it was about to make is
  // made, and the call still ends afterwards.
  Game g;
  ReleasingClock clock;
  g.door.clock = &clock;
  g.door.door_abort = 1;
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  clock.other = &other;
  clock.release_at_ms = 2500;
  {
    LockHold hold = share_check(g, "BATTLE.DAT", share_write);
    EXPECT_TRUE(hold);
    EXPECT_EQ(clock.now_ms, 2500);
  }
  EXPECT_EQ(g.door.door_abort, 1);
}

TEST_F(ShareWait, LockGrantedInTheLastSecondIsHandedOn) {
  // Freed during the 60th wait: the node has the lock then, and must neither
  // report a violation nor keep the lock for good.
  Game g;
  ReleasingClock clock;
  g.door.clock = &clock;
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  clock.other = &other;
  clock.release_at_ms = 59 * 1000 + 500;
  {
    LockHold hold = share_check(g, "PLAYER.DAT", share_read_write);
    EXPECT_TRUE(hold);
  }
  DirLock after(".");
  EXPECT_TRUE(after.try_acquire(LockMode::exclusive));
}

TEST_F(ShareWait, ExitSequenceStepsShareOneMinuteOfWaiting) {
  // The opponent's record, the caller's and the counters of a call that is
  // ending: one allowance of 60 waits for all of them, never 60 each.
  struct Case {
    int64_t release_at_ms;  // -1: never
    bool granted;
    int64_t ends_by_ms;
  };
  for (Case c : {Case{-1, false, 60 * 1000}, Case{30 * 1000 + 10, true, 30 * 1000 + 30}}) {
    SCOPED_TRACE(c.release_at_ms);
    Game g;
    g.exiting = 1;
    ReleasingClock clock;
    g.door.clock = &clock;
    g.door.door_abort = 1;  // the caller has hung up
    DirLock other(".");
    ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
    if (c.release_at_ms >= 0) {
      clock.other = &other;
      clock.release_at_ms = c.release_at_ms;
    }
    for (int step : {share_read_write, share_read_write, share_read_write}) {
      LockHold hold = share_check(g, "PLAYER.DAT", step);
      EXPECT_EQ(static_cast<bool>(hold), c.granted);
    }
    EXPECT_LE(clock.now_ms, c.ends_by_ms);
    EXPECT_GE(clock.now_ms, c.ends_by_ms - 1000);
  }
}
