// Calls that end in the middle of an activity, on a test line: the other
// player's side of what the call did is written along with the caller's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "activities/combat.h"
#include "door/console.h"
#include "door/line.h"
#include "door/platform/clock.h"
#include "door/platform/files.h"
#include "tests/unit/file_text.h"
#include "game/call_flow.h"
#include "game/player_file.h"
#include "game/random.h"

namespace {

class HangUp : public ::testing::Test {
 protected:
  std::string dir;
  std::string old_cwd;
  ManualClock clock;
  TestLine* line = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/hang_up_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // the game runs in the door directory
    std::string players;
    encode_player(player("JOHN DOE", "Pie Man", 100), players);
    encode_player(player("ANN LEE", "Annie", 50), players);
    std::ofstream("PLAYER.DAT", std::ios::binary) << players;
    std::string state;
    encode_door_state(DoorState{}, state);
    std::ofstream("PUDBRAWL.DAT", std::ios::binary) << state;
    std::ofstream("DOOR.SYS", std::ios::binary)
        << "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJOHN DOE\r\n";
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
  static PlayerRecord player(const char* real_name, const char* alias, int score) {
    PlayerRecord p;
    set_text(p.real_name, real_name);
    set_text(p.alias, alias);
    p.score = static_cast<int16_t>(score);
    return p;
  }
  static PlayerRecord on_disk(const char* real_name) {
    for (const PlayerRecord& r : decode_players(read_file("PLAYER.DAT").value_or("")))
      if (text_of(r.real_name) == real_name) return r;
    ADD_FAILURE() << real_name << " is not in PLAYER.DAT";
    return {};
  }

  // John in the arena against Annie, on a line that sends nothing: the
  // caller has walked away, and the next wait for a key times out.
  void open_arena(Game& g) {
    g.door.attach_devices = false;
    g.door.clock = &clock;
    auto l = std::make_unique<TestLine>();
    line = l.get();
    g.door.line = std::move(l);
    g.door.console = std::make_unique<TestConsole>();
    ASSERT_EQ(door_open(g.door, "DOOR.SYS", std::string("STDIO")), 0);
    g.door_started = 1;
    g.config.win_score = "30000";
    g.config.floor_score = "-30000";
    FoodItem pie;
    pie.name = "Cream Pie";
    pie.hit_chance = 0;  // always a miss
    pie.damage = 10;
    g.cat.foods[1] = pie;
    load_caller_record(g);
    load_opponent(g, "Annie");
  }

  static int call_ends(const std::function<void()>& steps) {
    try {
      steps();
    } catch (const CallEnded& e) {
      return e.exit_code;
    }
    ADD_FAILURE() << "the call did not end";
    return -1;
  }
};

}  // namespace

// The caller is gone when the police officer's pause waits for him: the
// call ends at that pause, so neither the news line nor the officer's cost
// (nor the rest of that miss) is applied; only the thrown pie is gone.
TEST_F(HangUp, AtThePoliceOfficersPauseNeitherNewsNorCost) {
  Game g;
  open_arena(g);
  // A seed whose second draw sends the miss into a police officer.
  uint32_t seed = 0;
  for (;; ++seed) {
    Game probe;
    seed_random(probe, seed);
    random(probe, 100);
    if (random(probe, 100) < 2) break;
  }
  seed_random(g, seed);
  g.caller.food[1] = 1;
  EXPECT_EQ(call_ends([&] { throw_one(g, 1); }), 1);  // ends at the pause itself
  EXPECT_NE(line->output.find("OH NO!!!! Your food hits a Police Officer!"), std::string::npos);
  EXPECT_EQ(on_disk("ANN LEE").score, 50);
  const PlayerRecord john = on_disk("JOHN DOE");
  EXPECT_EQ(john.food[1], 0);
  EXPECT_EQ(john.score, 100);
  EXPECT_TRUE(decode_battles(read_file("BATTLE.DAT").value_or("")).empty());
  std::string news = read_file("DAILY.LOG").value_or("");
  EXPECT_EQ(news.find("POLICE OFFICER"), std::string::npos);
  EXPECT_EQ(news.find("MISSED"), std::string::npos);
}

// Whatever the activity, a call that ends with changes to the opponent in
// memory writes them with the caller's record.
TEST_F(HangUp, ExitSequenceWritesTheOpponentsUnsavedChanges) {
  Game g;
  open_arena(g);
  g.opponent.score = static_cast<int16_t>(g.opponent.score - 7);
  g.opponent.food[3] = 2;
  g.caller.score = static_cast<int16_t>(g.caller.score + 7);
  g.door.door_exit_reason = exit_carrier_lost;
  g.door.door_abort = 1;
  EXPECT_EQ(call_ends([&] { return_to_bbs(g, 1); }), 1);
  EXPECT_EQ(on_disk("ANN LEE").score, 43);
  EXPECT_EQ(on_disk("ANN LEE").food[3], 2);
  EXPECT_EQ(on_disk("JOHN DOE").score, 107);
}
