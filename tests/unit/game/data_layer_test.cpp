// The game's data layer over real files in a scratch door directory: the
// share test's counter, merge write-back between two nodes, the player file's
// damaged tail, the door state and its day marker, the logs, start-up files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "door/platform/clock.h"
#include "tests/unit/file_text.h"
#include "game/catalogue_loader.h"
#include "game/config_reader.h"
#include "game/data/dates.h"
#include "game/door_state.h"
#include "game/game.h"
#include "game/logs.h"
#include "game/player_file.h"
#include "game/random.h"
#include "game/shared_files.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in its own scratch door directory (the game works in the
// current directory).
class DoorDir : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    old_dir = fs::current_path();
    char tmpl[] = "/tmp/pbgameXXXXXX";
    dir = mkdtemp(tmpl);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old_dir);
    fs::remove_all(dir);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& name) { return read_file(name).value_or("<missing>"); }
  // A node on the scratch directory with a test clock: 1 June 2024, 12:00.
  void node(Game& g, const std::string& caller) {
    g.door.clock = &clock;
    g.door.caller.caller_name = caller;
  }
  fs::path old_dir;
  std::string dir;
  ManualClock clock;
};

PlayerRecord player(const std::string& real_name, const std::string& alias, int score, int money) {
  PlayerRecord p;
  set_text(p.real_name, real_name);
  set_text(p.alias, alias);
  p.score = static_cast<int16_t>(score);
  p.money = static_cast<int16_t>(money);
  p.food[2] = 10;
  return p;
}

}  // namespace

TEST(ShareRetry, CounterShowsTriesAndIsErased) {
  struct Run {
    int succeed_on;  // 0 = never
    int attempts, waits, erases;
    std::vector<int> shown;
    bool result;
  };
  for (int succeed_on : {1, 5, 0}) {
    Run r{succeed_on, 0, 0, 0, {}, false};
    r.result = share_retry([&] { return ++r.attempts == r.succeed_on; }, [&] { ++r.waits; },
                           [&](int t) { r.shown.push_back(t); }, [&] { ++r.erases; });
    if (succeed_on == 1) {
      EXPECT_TRUE(r.result);
      EXPECT_EQ(r.waits, 0);
      EXPECT_TRUE(r.shown.empty());
      EXPECT_EQ(r.erases, 0);  // nothing was shown, nothing to erase
    } else if (succeed_on == 5) {
      EXPECT_TRUE(r.result);
      EXPECT_EQ(r.waits, 4);
      EXPECT_EQ(r.shown, (std::vector<int>{1, 2, 3, 4}));
      EXPECT_EQ(r.erases, 1);
    } else {
      EXPECT_FALSE(r.result);
      EXPECT_EQ(r.attempts, 60);
      EXPECT_EQ(r.waits, 60);
      ASSERT_EQ(r.shown.size(), 60u);
      EXPECT_EQ(r.shown.back(), 60);
      EXPECT_EQ(r.erases, 1);
    }
  }
}

TEST(Random, RunTimeLibraryGenerator) {
  Game g;
  seed_random(g, 1);
  EXPECT_EQ(next_random(g), 16838);  // the classic first value for seed 1
  EXPECT_EQ(next_random(g), 5758);
  seed_random(g, 1);
  EXPECT_EQ(random(g, 100), 16838 * 100 / 32768);
  for (int i = 0; i < 1000; ++i) {
    int v = random(g, 7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
}

TEST_F(DoorDir, ShareCheckTakesTheLockTheOpenNeeds) {
  Game g;
  node(g, "JOHN SMITH");
  {
    LockHold hold = share_check(g, "PLAYER.DAT", share_read);
    ASSERT_TRUE(hold);
    DirLock other(".");
    EXPECT_TRUE(other.try_acquire(LockMode::shared));
    EXPECT_FALSE(other.try_acquire(LockMode::exclusive));
    other.release();
  }
  {
    LockHold hold = share_check(g, "PLAYER.DAT", share_read_write);
    DirLock other(".");
    EXPECT_FALSE(other.try_acquire(LockMode::shared));
  }
  DirLock other(".");
  EXPECT_TRUE(other.try_acquire(LockMode::exclusive));
}

// Two nodes work on the same player at once: node A is the player himself,
// node B is another caller who hits him and steals from him.
TEST_F(DoorDir, MergeWriteBackLosesNothingBetweenNodes) {
  write("PLAYER.DAT", encode_players({player("JOHN SMITH", "Pie Man", 100, 500),
                                      player("JANE DOE", "Jelly Queen", 50, 200)}));
  Game a, b;
  node(a, "john smith");
  node(b, "JANE DOE");
  load_caller_record(a);
  load_caller_record(b);
  load_opponent(b, "pie man");
  EXPECT_EQ(text_of(b.opponent.real_name), "JOHN SMITH");

  a.caller.money = static_cast<int16_t>(a.caller.money - 300);  // buys 30 pies
  a.caller.food[2] = static_cast<int16_t>(a.caller.food[2] + 30);
  a.caller.spy = 1;
  b.opponent.score = static_cast<int16_t>(b.opponent.score - 25);  // is hit
  b.opponent.food[2] = static_cast<int16_t>(b.opponent.food[2] - 4);  // robbed
  b.caller.score = static_cast<int16_t>(b.caller.score + 25);

  save_opponent_record(b);
  save_caller_record(b);
  save_caller_record(a);

  auto on_disk = decode_players(read("PLAYER.DAT"));
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0].score, 75);
  EXPECT_EQ(on_disk[0].money, 200);
  EXPECT_EQ(on_disk[0].food[2], 36);
  EXPECT_EQ(on_disk[0].spy, 1);
  EXPECT_EQ(on_disk[1].score, 75);
  // Node A's copy now shows B's changes too, and saving again adds nothing.
  EXPECT_EQ(a.caller.score, 75);
  EXPECT_EQ(a.caller.food[2], 36);
  save_caller_record(a);
  EXPECT_EQ(decode_players(read("PLAYER.DAT"))[0].food[2], 36);
}

TEST_F(DoorDir, SameRealNameTwiceBothReplaced) {
  write("PLAYER.DAT", encode_players({player("JOHN SMITH", "A", 1, 10), player("BOB", "B", 2, 20),
                                      player("john smith", "C", 3, 30)}));
  Game g;
  node(g, "JOHN SMITH");
  load_caller_record(g);
  g.caller.money = static_cast<int16_t>(g.caller.money + 5);
  save_caller_record(g);
  auto on_disk = decode_players(read("PLAYER.DAT"));
  EXPECT_EQ(on_disk[0].money, 15);
  EXPECT_EQ(on_disk[1].money, 20);
  EXPECT_EQ(on_disk[2].money, 35);
}

// The save encodes the caller's record over its own bytes: every other byte
// of the file, old bytes behind a name's NUL included, is written back as read.
TEST_F(DoorDir, SaveRewritesOnlyTheCallersBytes) {
  std::string file = encode_players(
      {player("BOB", "B", 2, 20), player("JOHN SMITH", "A", 1, 10), player("ANN", "C", 3, 30)});
  file.replace(4, 6, "\x01junk\xff");                       // BOB's real name: bytes behind the NUL
  file.replace(112 + 26 + 2, 5, std::string("old\0x", 5));  // JOHN SMITH's alias: the same
  write("PLAYER.DAT", file);
  Game g;
  node(g, "JOHN SMITH");
  load_caller_record(g);
  g.caller.money = 11;
  save_caller_record(g);
  std::string expected = file;
  expected[112 + 86] = 11;  // money, low byte
  EXPECT_EQ(read("PLAYER.DAT"), expected);
}

TEST_F(DoorDir, DamagedTailIsReadAroundAndDroppedOnRewrite) {
  std::string file = encode_players({player("JOHN SMITH", "Pie Man", 100, 500)}) + std::string(30, 'x');
  write("PLAYER.DAT", file);
  Game g;
  node(g, "JOHN SMITH");
  EXPECT_EQ(find_caller_record(g, "John Smith"), 0);
  EXPECT_EQ(load_roster(g), 2);
  load_caller_record(g);
  g.caller.score = 101;
  save_caller_record(g);
  EXPECT_EQ(read("PLAYER.DAT").size(), 112u);
  std::string log = read("SYSOP.LOG");
  EXPECT_NE(log.find("User's Real Name: JOHN SMITH\n"), std::string::npos);
  EXPECT_NE(log.find("30 stray bytes"), std::string::npos);

  // An append to a damaged file does not shift the new record.
  write("PLAYER.DAT", read("PLAYER.DAT") + "junk");
  g.scan = player("NEW GUY", "Newbie", 0, 20);
  append_player_record(g);
  auto on_disk = decode_players(read("PLAYER.DAT"));
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(text_of(on_disk[1].alias), "Newbie");
  EXPECT_EQ(read("PLAYER.DAT").size(), 224u);
}

TEST_F(DoorDir, OldRecordMarksReadAsZero) {
  PlayerRecord old = player("JOHN SMITH", "Pie Man", 1, 1);
  old.spy = old.plays_today = old.plays_day = -1;
  old.lottery_day = old.lottery_tickets = -1;
  write("PLAYER.DAT", encode_players({old}));
  Game g;
  node(g, "JOHN SMITH");
  load_caller_record(g);
  EXPECT_EQ(g.caller.spy, 0);
  EXPECT_EQ(g.caller.plays_today, 0);
  EXPECT_EQ(g.caller.plays_day, 0);
  EXPECT_EQ(g.caller.lottery_day, -1);
  EXPECT_EQ(g.caller.lottery_tickets, -1);
  EXPECT_EQ(find_caller_record(g, "NOBODY"), 1);
  EXPECT_EQ(load_roster(g), 2);
  fs::remove("PLAYER.DAT");
  EXPECT_EQ(load_roster(g), 999);
}

TEST_F(DoorDir, DoorStateFirstRunCountingAndDayMarkers) {
  Game g;
  node(g, "JOHN SMITH");
  g.config.sysop_name = "Joe Sysop";
  check_sysop(g);
  EXPECT_EQ(g.is_sysop, 0);
  open_door_state(g);  // first run: created, not counted, marker written
  DoorState s = decode_door_state(read("PUDBRAWL.DAT"));
  EXPECT_EQ(read("PUDBRAWL.DAT").size(), 194u);
  EXPECT_EQ(s.total_uses, 0);
  EXPECT_EQ(text_of(s.last_user), "nobody");
  EXPECT_EQ(text_of(s.won_date), "NEVER");
  EXPECT_EQ(text_of(s.winner), "NOBODY YET");
  EXPECT_EQ(text_of(s.start_date), "Sat Jun  1 12:00:00 2024");
  EXPECT_EQ(s.jackpot, 100);
  EXPECT_EQ(s.log_day, 1);
  EXPECT_EQ(s.log_month, 6);
  EXPECT_EQ(s.log_year, 124);
  const std::string marker = format_day_marker(static_cast<uint64_t>(day_start(124, 6, 1))) + "\n";
  EXPECT_EQ(read("DAILY.LOG"), marker);

  // A second login the same day is counted and writes no marker; the jackpot
  // of an old file is raised to 100.
  update_door_state(g, [](DoorState& st) { st.jackpot = 40; });
  Game g2;
  node(g2, "JANE DOE");
  clock.advance_ms(3600 * 1000);
  open_door_state(g2);
  s = decode_door_state(read("PUDBRAWL.DAT"));
  EXPECT_EQ(s.total_uses, 1);
  EXPECT_EQ(text_of(s.last_user), "JANE DOE");
  EXPECT_EQ(text_of(s.last_used), "Sat Jun  1 13:00:00 2024\n");
  EXPECT_EQ(s.jackpot, 100);
  EXPECT_EQ(read("DAILY.LOG"), marker);

  // The sysop is not counted, under his name or as SYSOP.
  for (const char* name : {"joe sysop", "Sysop"}) {
    Game sy;
    node(sy, name);
    sy.config.sysop_name = "Joe Sysop";
    check_sysop(sy);
    EXPECT_EQ(sy.is_sysop, 1);
    open_door_state(sy);
  }
  EXPECT_EQ(decode_door_state(read("PUDBRAWL.DAT")).total_uses, 1);

  // Deleting the log makes the next login write a marker the same day.
  fs::remove("DAILY.LOG");
  Game g3;
  node(g3, "BOB");
  open_door_state(g3);
  EXPECT_EQ(read("DAILY.LOG"), marker);

  // The first login after midnight writes the next day's marker.
  clock.advance_ms(12 * 3600 * 1000);
  Game g4;
  node(g4, "BOB");
  open_door_state(g4);
  EXPECT_EQ(read("DAILY.LOG"), marker + format_day_marker(static_cast<uint64_t>(day_start(124, 6, 2))) + "\n");
  EXPECT_EQ(decode_door_state(read("PUDBRAWL.DAT")).log_day, 2);
  EXPECT_EQ(decode_door_state(read("PUDBRAWL.DAT")).total_uses, 3);
}

// The day marker goes with the calendar: the day the clocks go back has 25
// hours and gets one marker; the day after the clocks go forward starts 23
// hours after the one before and gets its marker at midnight.
TEST_F(DoorDir, DayMarkersFollowTheCalendarAcrossTheClockChanges) {
  setenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0", 1);
  tzset();
  struct Case {
    const char* what;
    WallTime first;       // the first call, which writes its day's marker
    int hours_later;      // the second call
    int second_day;       // its date, in the same month
    bool second_marker;
  } cases[] = {
      {"autumn, late on the long day", {2026, 10, 25, 0, 30, 0}, 23, 25, false},
      {"autumn, the next day", {2026, 10, 25, 0, 30, 0}, 24, 26, true},
      {"spring, just after midnight", {2026, 3, 29, 0, 30, 0}, 24, 30, true},
      {"spring, late on the short day", {2026, 3, 29, 0, 30, 0}, 22, 29, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("DAILY.LOG");
    fs::remove("PUDBRAWL.DAT");
    clock.base = c.first;
    clock.now_ms = 0;
    Game first;
    node(first, "JOHN SMITH");
    open_door_state(first);
    const std::string marker =
        format_day_marker(static_cast<uint64_t>(day_start(c.first.year - 1900, c.first.month, c.first.day))) + "\n";
    ASSERT_EQ(read("DAILY.LOG"), marker);
    clock.advance_ms(int64_t{c.hours_later} * 3600 * 1000);
    Game second;
    node(second, "JANE DOE");
    open_door_state(second);
    const std::string next =
        format_day_marker(static_cast<uint64_t>(day_start(c.first.year - 1900, c.first.month, c.second_day))) + "\n";
    EXPECT_EQ(read("DAILY.LOG"), c.second_marker ? marker + next : marker);
    EXPECT_EQ(decode_door_state(read("PUDBRAWL.DAT")).log_day, c.second_day);
  }
}

// A PUDBRAWL.DAT that is there but cannot be read (a directory in its place,
// or no read permission for the BBS's user) is never overwritten with the
// state in memory, and no day marker is written without it.
TEST_F(DoorDir, DirectoryInPlaceOfDoorStateIsLeftAlone) {
  fs::create_directory("PUDBRAWL.DAT");
  Game g;
  node(g, "JOHN SMITH");
  // The state cannot be read: the call ends before anything is written.
  EXPECT_THROW(open_door_state(g), CallEnded);
  EXPECT_TRUE(fs::is_directory("PUDBRAWL.DAT"));
  EXPECT_FALSE(file_exists("DAILY.LOG"));
  EXPECT_NE(read("SYSOP.LOG").find("Could not read PUDBRAWL.DAT (Is a directory); nothing was written"),
            std::string::npos);
}

TEST_F(DoorDir, DoorStateWithoutReadPermissionIsNeverReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  DoorState on_disk;
  on_disk.total_uses = 41;
  set_text(on_disk.winner, "PIE MAN");
  std::string image;
  encode_door_state(on_disk, image);
  write("PUDBRAWL.DAT", image);
  fs::permissions("PUDBRAWL.DAT", fs::perms::none);
  Game g2;
  node(g2, "JANE DOE");
  EXPECT_THROW(open_door_state(g2), CallEnded);
  fs::permissions("PUDBRAWL.DAT", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read("PUDBRAWL.DAT"), image);
  EXPECT_FALSE(file_exists("DAILY.LOG"));
}

TEST_F(DoorDir, ShortDoorStateFileKeepsTheRestOfMemory) {
  Game g;
  node(g, "X");
  g.state.jackpot = 777;
  std::string image;
  DoorState on_disk;
  on_disk.total_uses = 9;
  encode_door_state(on_disk, image);
  write("PUDBRAWL.DAT", image.substr(0, 20));
  read_door_state(g);
  EXPECT_EQ(g.state.total_uses, 9);
  EXPECT_EQ(g.state.jackpot, 777);
}

TEST_F(DoorDir, UpdateLeavesAMissingStateFileAlone) {
  Game g;
  node(g, "X");
  update_door_state(g, [](DoorState& s) { s.dropped_carriers = static_cast<int16_t>(s.dropped_carriers + 1); });
  EXPECT_FALSE(file_exists("PUDBRAWL.DAT"));
  DoorState on_disk;
  on_disk.dropped_carriers = 4;
  std::string image;
  encode_door_state(on_disk, image);
  write("PUDBRAWL.DAT", image);
  update_door_state(g, [](DoorState& s) { s.dropped_carriers = static_cast<int16_t>(s.dropped_carriers + 1); });
  EXPECT_EQ(decode_door_state(read("PUDBRAWL.DAT")).dropped_carriers, 5);
}

TEST_F(DoorDir, LogsAppendTheirFormats) {
  Game g;
  node(g, "john smith");
  log_event(g, "Pie Man hit Jelly Queen with a custard pie");
  log_event(g, std::string(100, 'x'));
  EXPECT_EQ(read("DAILY.LOG"), "Pie Man hit Jelly Queen with a custard pie\n" + std::string(79, 'x') + "\n");
  log_sysop(g, "Took a loan of $500\n");
  EXPECT_EQ(read("SYSOP.LOG"),
            "User's Real Name: JOHN SMITH\n   Sat Jun  1 12:00:00 2024\n   Took a loan of $500\n\n");
}

TEST_F(DoorDir, ReadConfigCreatesTheDataFilesAndSeeds) {
  std::string cfg;
  const char* lines[] = {"DOOR.SYS", "Test BBS", "Joe Sysop", "", "ANSI", "b.ans", "", "5000", "-500",
                         "NONE",     "",         "",          "", "",     "100",   "YES", "NONE", "5",
                         "YES",      "0",        "YES",       "30", "NO",  "NO",    "150", "0"};
  for (const char* l : lines) cfg += std::string(l) + "\n";
  write("pudbrawl.cfg", cfg);
  Game g;
  node(g, "X");
  read_config(g, "pudbrawl.cfg", std::nullopt, std::nullopt);
  EXPECT_EQ(g.config.bbs_name, "Test BBS");
  EXPECT_EQ(g.config.prize_game, 0);
  EXPECT_EQ(read("PLAYER.DAT"), "");
  EXPECT_EQ(read("BANK.DAT"), "");
  EXPECT_TRUE(g.door.exit_messages[0].empty());
  EXPECT_EQ(g.random_state, 12u * 3600u);  // seconds of the day at 12:00:00

  // An existing PLAYER.DAT is left alone.
  write("PLAYER.DAT", encode_players({player("A", "B", 1, 1)}));
  read_config(g, "pudbrawl.cfg", std::nullopt, std::nullopt);
  EXPECT_EQ(read("PLAYER.DAT").size(), 112u);

  Game missing;
  node(missing, "X");
  try {
    read_config(missing, "nothere.cfg", std::nullopt, std::nullopt);
    FAIL() << "a missing configuration file must end the program";
  } catch (const CallEnded& e) {
    EXPECT_EQ(e.exit_code, 1);
  }
}

TEST_F(DoorDir, CataloguesFromTheDoorDirectory) {
  Game g;
  node(g, "X");
  EXPECT_EQ(load_foods(g), 1);  // no ITEM.DAT
  std::string foods;
  for (int i = 1; i <= 10; ++i) foods += "Food" + std::to_string(i) + ",1,2,3\n";
  write("item.dat", foods);  // found without regard to case
  EXPECT_EQ(load_foods(g), 0);
  EXPECT_EQ(g.cat.foods[10].name, "Food10");
  EXPECT_EQ(load_protections(g), 0);
  EXPECT_EQ(g.config.protection_disabled, 1);
  write("DEFENSE.DAT", "");
  Game h;
  EXPECT_EQ(load_protections(h), 0);
  EXPECT_EQ(h.config.protection_disabled, 0);
  EXPECT_EQ(h.cat.protection_count, 0);
  write("DEFENSE.DAT", "Apron 20 10 5\n");
  EXPECT_EQ(load_protections(h), 1);
}

// A caller who became a new player on another node while this node waited for
// the alias is not appended a second time: one record a real name.
TEST_F(DoorDir, NewPlayerAppendedOnceWhenAnotherNodeWasFirst) {
  write("PLAYER.DAT", encode_players({player("JOHN DOE", "Pie Man", 0, 200)}));
  Game g;
  node(g, "John Doe");
  g.scan = player("JOHN DOE", "Gravy Boat", 0, 200);
  EXPECT_TRUE(append_player_record(g));  // the record on disk becomes the caller's
  std::vector<PlayerRecord> on_disk = decode_players(read("PLAYER.DAT"));
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(text_of(on_disk[0].alias), "Pie Man");
  EXPECT_EQ(text_of(g.caller.alias), "Pie Man");

  g.scan = player("JANE DOE", "Gravy Boat", 0, 200);
  append_player_record(g);
  EXPECT_EQ(decode_players(read("PLAYER.DAT")).size(), 2u);
}

// Food about to be thrown is taken from the record on disk at once: what a
// thief took meanwhile is gone, pieces claimed but not thrown go back with
// the next write-back, and this call's other changes still wait for it.
TEST_F(DoorDir, ClaimedFoodComesFromTheDiskAndWhatIsNotThrownGoesBack) {
  PlayerRecord john = player("JOHN SMITH", "Pie Man", 100, 500);
  john.food[3] = 10;
  john.food[5] = 4;
  write("PLAYER.DAT", encode_players({john, player("JANE DOE", "Jelly Queen", 50, 200)}));
  Game a, b;
  node(a, "JOHN SMITH");
  node(b, "JANE DOE");
  load_caller_record(a);
  load_caller_record(b);
  load_opponent(b, "pie man");
  a.caller.food[5] = 0;                                    // lost, not written yet
  b.opponent.food[3] = static_cast<int16_t>(b.opponent.food[3] - 7);  // a thief on the other node
  save_opponent_record(b);
  auto on_disk = [&] { return decode_players(read("PLAYER.DAT"))[0]; };

  ASSERT_TRUE(claim_caller_food(a, 3, 3, 1));
  EXPECT_EQ(a.caller.food[3], 3);   // the thief's 7 are gone
  EXPECT_EQ(on_disk().food[3], 2);  // the one to throw is taken at once
  EXPECT_EQ(on_disk().food[5], 4);  // the loss still waits for the write-back
  a.caller.food[3] = static_cast<int16_t>(a.caller.food[3] - 1);  // thrown
  save_caller_record(a);
  EXPECT_EQ(on_disk().food[3], 2);
  EXPECT_EQ(on_disk().food[5], 0);

  // Everything claimed, one piece thrown before the throw stopped: the
  // rest goes back.
  ASSERT_TRUE(claim_caller_food(a, 1, 10, 32767));
  EXPECT_EQ(on_disk().food, (std::array<int16_t, 11>{}));
  EXPECT_EQ(a.caller.food[3], 2);
  EXPECT_EQ(a.caller.food[2], 10);
  a.caller.food[3] = static_cast<int16_t>(a.caller.food[3] - 1);
  save_caller_record(a);
  EXPECT_EQ(on_disk().food[3], 1);
  EXPECT_EQ(on_disk().food[2], 10);

  // A record that is no longer there claims nothing and changes nothing.
  write("PLAYER.DAT", encode_players({player("JANE DOE", "Jelly Queen", 50, 200)}));
  const PlayerRecord before = a.caller;
  EXPECT_FALSE(claim_caller_food(a, 3, 3, 1));
  EXPECT_EQ(a.caller.food, before.food);
}

// A spend not checked on disk (a loss in the money search) of money a thief
// on another node took meanwhile: the record stops at zero and the sysop
// learns what could not be taken.
TEST_F(DoorDir, ASpendOfWhatAThiefTookStopsAtZeroAndIsLogged) {
  PlayerRecord john = player("JOHN SMITH", "Pie Man", 100, 500);
  john.food[4] = 6;
  write("PLAYER.DAT", encode_players({john, player("JANE DOE", "Jelly Queen", 50, 200)}));
  Game a, b;
  node(a, "JOHN SMITH");
  node(b, "JANE DOE");
  load_caller_record(a);
  load_caller_record(b);
  load_opponent(b, "pie man");
  a.caller.money = 100;  // $400 lost here
  a.caller.food[4] = 0;  // and the food
  b.opponent.money = 50;  // $450 taken there
  b.opponent.food[4] = 1;
  save_opponent_record(b);
  ASSERT_TRUE(save_caller_record(a));
  const PlayerRecord after = decode_players(read("PLAYER.DAT"))[0];
  EXPECT_EQ(after.money, 0);
  EXPECT_EQ(after.food[4], 0);
  EXPECT_NE(read("SYSOP.LOG").find("$350 and 5 pieces of food spent on this node had been taken on another node first"),
            std::string::npos)
      << read("SYSOP.LOG");
}

TEST_F(DoorDir, RefreshShowsTheRecordOnDiskWithTheUnsavedChanges) {
  write("PLAYER.DAT", encode_players({player("JOHN SMITH", "Pie Man", 100, 500),
                                      player("JANE DOE", "Jelly Queen", 50, 200)}));
  Game a, b;
  node(a, "JOHN SMITH");
  node(b, "JANE DOE");
  load_caller_record(a);
  load_caller_record(b);
  load_opponent(b, "pie man");
  a.caller.money = static_cast<int16_t>(a.caller.money - 50);      // not written yet
  b.opponent.money = static_cast<int16_t>(b.opponent.money - 30);  // robbed on another node
  save_opponent_record(b);

  const std::string before = read("PLAYER.DAT");
  ASSERT_TRUE(refresh_caller_record(a));
  EXPECT_EQ(a.caller.money, 420);
  EXPECT_EQ(read("PLAYER.DAT"), before);  // nothing written
  save_caller_record(a);
  save_caller_record(a);  // the change is applied once
  EXPECT_EQ(decode_players(read("PLAYER.DAT"))[0].money, 420);

  write("PLAYER.DAT", encode_players({player("JANE DOE", "Jelly Queen", 50, 200)}));
  EXPECT_FALSE(refresh_caller_record(a));  // gone from the file: the copy stays
  EXPECT_EQ(a.caller.money, 420);
}

namespace {

// Bytes this process has read so far (read(), pread() and their kin), or
// nothing where the kernel does not say.
std::optional<uint64_t> bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

// Record `index` of PLAYER.DAT overwritten in place (same file, same length).
void write_in_place(std::size_t index, const PlayerRecord& r) {
  std::string bytes;
  encode_player(r, bytes);
  std::fstream f("PLAYER.DAT", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(index * PlayerRecord::size));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// A write-back reads only the caller's records where the login found them,
// while PLAYER.DAT is the same file of the same length, and every record of
// the name gets the change. When the file changed under it (another node
// appended, a purge moved the records to a new file, a record at a known
// place now holds another name, the open transaction added records) it
// scans the file again, and the change lands on the caller's records at
// their places now and on nobody else's. What the save read tells which way
// it went: a fraction of the file, or all of it.
TEST_F(DoorDir, AWriteBackReadsTheCallersRecordsWhereTheyWereUnlessTheFileChanged) {
  if (!bytes_read()) GTEST_SKIP() << "no /proc/self/io";
  constexpr std::size_t count = 1200;
  const PlayerRecord john = player("JOHN SMITH", "Pie Man", 100, 500);
  struct Case {
    const char* what;
    std::function<void(Game&, std::vector<PlayerRecord>&)> change;  // the file under the caller, and as expected
    bool scanned;
  };
  const Case cases[] = {
      {"the same file", [](Game&, std::vector<PlayerRecord>&) {}, false},
      {"another node appended players",
       [&](Game&, std::vector<PlayerRecord>& file) {
         // one record of the caller's name among them: only a scan finds it
         for (const PlayerRecord& r : {player("NEW ONE", "Newbie", 0, 20), player("JOHN SMITH", "Twin", 5, 50)}) {
           std::string bytes;
           encode_player(r, bytes);
           ASSERT_TRUE(append_file("PLAYER.DAT", bytes));
           file.push_back(r);
         }
       },
       true},
      {"a purge moved the records to a new file",
       [](Game&, std::vector<PlayerRecord>& file) {
         file.erase(file.begin() + 10);
         ASSERT_TRUE(atomic_write("PLAYER.DAT", encode_players(file)));
       },
       true},
      {"a known place holds another name now",
       [](Game&, std::vector<PlayerRecord>& file) {
         std::swap(file[600], file[601]);
         write_in_place(600, file[600]);
         write_in_place(601, file[601]);
       },
       true},
      {"the open transaction added a record of the name",
       [&](Game& g, std::vector<PlayerRecord>& file) {
         std::string bytes;
         encode_player(john, bytes);
         RecordWriter(g).put(game_path(g, "PLAYER.DAT"), count, PlayerRecord::size, bytes);
         file.push_back(john);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlayerRecord> file;
    for (std::size_t i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%04zu", i);
      file.push_back(player(name, name, 0, static_cast<int>(i)));
    }
    file[600] = file[900] = john;
    write("PLAYER.DAT", encode_players(file));
    Game g;
    node(g, "John Smith");
    load_caller_record(g);
    g.caller.money = static_cast<int16_t>(g.caller.money + 5);
    uint64_t read_by_save = 0;
    {
      Transaction tx(g, "PLAYER.DAT");
      c.change(g, file);
      const uint64_t before = *bytes_read();
      ASSERT_TRUE(save_caller_record(g));
      read_by_save = *bytes_read() - before;
    }
    for (PlayerRecord& r : file)
      if (text_of(r.real_name) == "JOHN SMITH") r.money = static_cast<int16_t>(r.money + 5);
    EXPECT_EQ(read("PLAYER.DAT"), encode_players(file));
    if (c.scanned)
      EXPECT_GT(read_by_save, count * PlayerRecord::size / 2);
    else
      EXPECT_LT(read_by_save, count * PlayerRecord::size / 10);
  }
}

// A refresh and a food claim read the first record of the caller's name
// where it was, and find it anew when that place holds another name.
TEST_F(DoorDir, ARefreshAndAClaimReadTheFirstRecordOfTheNameWhereItWas) {
  if (!bytes_read()) GTEST_SKIP() << "no /proc/self/io";
  constexpr std::size_t count = 1200;
  std::vector<PlayerRecord> file;
  for (std::size_t i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%04zu", i);
    file.push_back(player(name, name, 0, static_cast<int>(i)));
  }
  file[600] = player("JOHN SMITH", "Pie Man", 100, 500);
  file[900] = player("JOHN SMITH", "Twin", 1, 9);
  write("PLAYER.DAT", encode_players(file));
  Game g;
  node(g, "JOHN SMITH");
  load_caller_record(g);
  auto read_by = [](const std::function<bool()>& step) {
    const uint64_t before = *bytes_read();
    EXPECT_TRUE(step());
    return *bytes_read() - before;
  };
  const uint64_t whole = count * PlayerRecord::size;
  // What a step may read besides the caller's records: the journal (its
  // 16 KiB at the lock and again at the commit).
  const uint64_t fast = 2 * 16 * 1024 + whole / 10;

  file[600].money = 700;  // another node's change
  write_in_place(600, file[600]);
  EXPECT_LT(read_by([&] { return refresh_caller_record(g); }), fast);
  EXPECT_EQ(g.caller.money, 700);
  EXPECT_LT(read_by([&] { return claim_caller_food(g, 2, 2, 3); }), fast);
  auto on_disk = decode_players(read("PLAYER.DAT"));
  EXPECT_EQ(on_disk[600].food[2], 7);
  EXPECT_EQ(on_disk[900].food[2], 7);

  std::swap(file[600], file[601]);  // the first record of the name moves in place
  write_in_place(600, file[600]);
  write_in_place(601, file[601]);
  file[601].money = 800;
  write_in_place(601, file[601]);
  EXPECT_GE(read_by([&] { return refresh_caller_record(g); }), whole);
  EXPECT_EQ(g.caller.money, 800);
}
