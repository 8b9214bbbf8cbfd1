// The exit sequence on a test line: a caller who has hung up still has the
// record written and the dropped carrier counted even when another node holds
// the files for a moment, and files that stay locked end the call once
// (door closed once, exit code 1) instead of looping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/console.h"
#include "door/line.h"
#include "door/platform/clock.h"
#include "door/platform/files.h"
#include "game/call_flow.h"

namespace {

// A clock whose waits are instant; at its `release_after`th wait for the lock
// it lets go of another node's lock.
class ReleasingClock : public ManualClock {
 public:
  DirLock* other = nullptr;
  int release_after = -1;
  int waits = 0;
  bool wait_lock(DirLock& lock, LockMode mode, int timeout_ms) override {
    if (++waits == release_after && other) other->release();
    return ManualClock::wait_lock(lock, mode, timeout_ms);
  }
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ExitSequence : public ::testing::Test {
 protected:
  std::string dir;
  std::string old_cwd;
  ReleasingClock clock;
  TestLine* line = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/exit_seq_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the game runs in the door directory

    PlayerRecord r;
    set_text(r.real_name, "JOHN DOE");
    set_text(r.alias, "PIE MAN");
    r.score = 10;
    std::string players;
    encode_player(r, players);
    write_all("PLAYER.DAT", players);
    DoorState s;
    s.dropped_carriers = 4;
    std::string state;
    encode_door_state(s, state);
    write_all("PUDBRAWL.DAT", state);
    write_all("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJOHN DOE\r\n");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }

  // A session that is at the main menu with the caller's score changed.
  void open(Game& g) {
    g.door.attach_devices = false;
    g.door.clock = &clock;
    auto l = std::make_unique<TestLine>();
    line = l.get();
    g.door.line = std::move(l);
    g.door.console = std::make_unique<TestConsole>();
    ASSERT_EQ(door_open(g.door, "DOOR.SYS", std::string("STDIO")), 0);
    g.door_started = 1;
    g.config.bbs_name = "The Greasy Spoon BBS";
    g.caller = decode_players(read_all("PLAYER.DAT")).at(0);
    g.caller_base = g.caller;
    g.caller.score = 99;
  }

  // The call as the door layer sees a hang-up.
  static void hang_up(Game& g) {
    g.door.remote_off = 1;
    g.door.door_exit_reason = exit_carrier_lost;
    g.door.door_abort = 1;
  }

  static int ended_with(Game& g, int abnormal) {
    try {
      return_to_bbs(g, abnormal);
    } catch (const CallEnded& e) {
      return e.exit_code;
    }
    ADD_FAILURE() << "return_to_bbs returned";
    return -1;
  }
};

TEST_F(ExitSequence, HangUpStillWritesRecordAndCountsWhileAnotherNodeHoldsTheFilesAMoment) {
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  clock.other = &other;
  clock.release_after = 3;  // the other node finishes after about three seconds
  Game g;
  open(g);
  hang_up(g);
  EXPECT_EQ(ended_with(g, 1), 1);
  EXPECT_EQ(g.door_closed, 1);
  EXPECT_EQ(decode_players(read_all("PLAYER.DAT")).at(0).score, 99);
  EXPECT_EQ(decode_door_state(read_all("PUDBRAWL.DAT")).dropped_carriers, 5);
  EXPECT_EQ(g.door.door_abort, 1);  // door_abort keeps the value the game saw
}

TEST_F(ExitSequence, FilesThatStayLockedEndTheCallOnceWithExitCode1) {
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  Game g;
  open(g);
  hang_up(g);
  const std::string players_before = read_all("PLAYER.DAT");
  EXPECT_EQ(ended_with(g, 0), 1);  // the share violation makes the end abnormal
  EXPECT_EQ(g.door_closed, 1);
  EXPECT_EQ(read_all("PLAYER.DAT"), players_before);
  EXPECT_EQ(decode_door_state(read_all("PUDBRAWL.DAT")).dropped_carriers, 4);
  // The waits are real, not cut short by the hang-up, but the record, the
  // state read and the count share one minute: never a minute each.
  EXPECT_GE(clock.now_ms, 59 * 1000);
  EXPECT_LE(clock.now_ms, 61 * 1000);
  // A second call of the exit sequence is refused without running it again.
  EXPECT_ANY_THROW(return_to_bbs(g, 1));
}

TEST_F(ExitSequence, WhatFilesThatStayLockedKeptFromDiskIsNamedInTheSysopLog) {
  DirLock other(".");
  ASSERT_TRUE(other.try_acquire(LockMode::exclusive));
  Game g;
  open(g);
  hang_up(g);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ended_with(g, 0), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string log = read_all("SYSOP.LOG");
  for (const std::string& lost : {std::string("this call's changes to JOHN DOE (money, food, score, purchases) were not written"),
                                  std::string("the dropped carrier count was not written")}) {
    EXPECT_NE(err.find(lost), std::string::npos) << lost;
    EXPECT_NE(log.find(lost), std::string::npos) << lost;
  }
  EXPECT_NE(log.find("User's Real Name: JOHN DOE"), std::string::npos);
}

TEST_F(ExitSequence, NormalExitSendsTheFarewellAndCountsNothing) {
  Game g;
  open(g);
  line->input = "N";  // no message for the next caller
  EXPECT_EQ(ended_with(g, 0), 0);
  EXPECT_NE(line->output.find("Would you like to leave a message?"), std::string::npos);
  EXPECT_NE(line->output.find("Returning to \x1b[00;1;37mThe Greasy Spoon BBS"), std::string::npos);
  EXPECT_EQ(decode_door_state(read_all("PUDBRAWL.DAT")).dropped_carriers, 4);
  EXPECT_EQ(decode_players(read_all("PLAYER.DAT")).at(0).score, 99);
}

}  // namespace
