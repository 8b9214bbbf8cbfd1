// Data-layer screens on a test line: the news reader's paging prompt after
// 18 lines with Q back to the menu, a damaged DAILY.LOG (a very long line,
// NUL bytes, binary garbage) read without harm, and a new player's record
// with its date of last play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "door/console.h"
#include "door/line.h"
#include "door/platform/clock.h"
#include "game/data/dates.h"
#include "game/logs.h"
#include "game/player_file.h"

namespace {

class CallerLine : public ::testing::Test {
 protected:
  std::string dir;
  std::string old_cwd;
  ManualClock clock;  // 1 June 2024, 12:00
  TestLine* line = nullptr;

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char tmpl[] = "/tmp/news_reader_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    write("DOOR.SYS", "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nJOHN DOE\r\n");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string marker(int day) {
    return format_day_marker(static_cast<uint64_t>(day_start(124, 5, day)));
  }

  // A caller on the test line who will send `keys`.
  void open(Game& g, const std::string& keys) {
    g.door.attach_devices = false;
    g.door.clock = &clock;
    auto l = std::make_unique<TestLine>();
    line = l.get();
    line->input = keys;
    g.door.line = std::move(l);
    g.door.console = std::make_unique<TestConsole>();
    ASSERT_EQ(door_open(g.door, "DOOR.SYS", std::string("STDIO")), 0);
    g.door_started = 1;
  }
};

TEST_F(CallerLine, NewsReaderPagesAfterEighteenLinesAndQGoesBackToTheMenu) {
  std::string log = marker(20) + "\n";
  for (int i = 1; i <= 30; ++i) log += "event " + std::to_string(i) + "\n";
  write("DAILY.LOG", log);
  Game g;
  open(g, "5/20/2024\rQ");
  read_news(g);  // returns to the menu at the Q
  door_flush(g.door);
  const std::string& out = line->output;
  EXPECT_NE(out.find("5/20/24\r\n"), std::string::npos);   // the day header, two-digit year
  EXPECT_NE(out.find("event 17\r\n"), std::string::npos);  // the header and 17 events fill the page
  EXPECT_EQ(out.find("event 18"), std::string::npos);
  EXPECT_NE(out.find("Press any key for more, Q to Quit"), std::string::npos);
  EXPECT_EQ(out.find("Slow news day"), std::string::npos);
  EXPECT_EQ(g.door.door_abort, 0);
}

TEST_F(CallerLine, NewsReaderDamagedLogIsReadWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 400; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  garbage.erase(std::remove(garbage.begin(), garbage.end(), '\x1a'),
                garbage.end());  // Ctrl-Z ends a DOS text
  std::string log = marker(20) + "\n" + std::string(300, 'L') + "\n" + std::string("bad\0byte", 8) + "\n" +
                    std::string(1, '\0') + "\n" + garbage + "\n" + "DATE\n" + "DATEnonsense\n" + marker(21) +
                    "\nlast event\n";
  write("DAILY.LOG", log);
  Game g;
  // Each page prompt gets a space; Enter ends the listing.
  open(g, "5/20/124\r" + std::string(20, ' ') + "\r");
  read_news(g);
  door_flush(g.door);
  const std::string& out = line->output;
  EXPECT_NE(out.find("5/21/24\r\n"), std::string::npos);
  EXPECT_NE(out.find("last event"), std::string::npos);
  // A line is shown up to its first NUL, as the classic text reader printed it.
  EXPECT_NE(out.find("bad\r\n"), std::string::npos);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  EXPECT_EQ(g.door.door_abort, 0);
}

TEST_F(CallerLine, NewPlayerDateOfLastPlay) {
  struct Case {
    int year, month, day;
    const char* first_day_money;
    int last_day, last_month, last_year;
  } cases[] = {
      {2024, 6, 15, "YES", 14, 6, 124},
      {2024, 3, 1, "YES", 1, 2, 124},    // the 1st gives the 1st of the month before
      {2024, 1, 1, "", 1, 1, 123},       // the 1st of January gives last year's
      {2024, 1, 1, "no", 1, 1, 124},     // NO in any case: today
      {2024, 6, 15, "NO ", 14, 6, 124},  // only the whole word counts
  };
  for (const Case& c : cases) {
    clock.base = WallTime{c.year, c.month, c.day, 12, 0, 0};
    Game g;
    open(g, std::string(8, '\r'));
    g.config.first_day_money = c.first_day_money;
    g.config.starting_money = "250";
    g.door.caller.caller_name = "John Doe";
    new_player_record(g);
    const PlayerRecord& r = g.scan;
    EXPECT_EQ(r.last_day, c.last_day) << c.month << "/" << c.day << " " << c.first_day_money;
    EXPECT_EQ(r.last_month, c.last_month) << c.month << "/" << c.day;
    EXPECT_EQ(r.last_year, c.last_year) << c.month << "/" << c.day;
    EXPECT_EQ(text_of(r.real_name), "JOHN DOE");
    EXPECT_EQ(r.money, 250);
    EXPECT_EQ(r.lottery_day, 0);
    EXPECT_EQ(r.reserved[4], -1);
  }
}

}  // namespace

// find_opponent offers every other player whose alias holds the text, skipping
// the caller's own; keys other than Y and N are ignored; declining the first
// offers the next; a text matching only the caller answers "no such player".
TEST_F(CallerLine, FindOpponentAsksAboutEachOtherMatchingPlayer) {
  auto player = [](const char* real_name, const char* alias) {
    PlayerRecord p;
    set_text(p.real_name, real_name);
    set_text(p.alias, alias);
    return p;
  };
  write("PLAYER.DAT", encode_players({player("JOHN DOE", "Pie Thrower"), player("ANN", "Pie Queen"),
                                      player("CAL", "Soup Slinger"), player("BOB", "pie king")}));

  Game g;
  open(g, "xNy");
  set_text(g.caller.alias, "PIE THROWER");
  EXPECT_EQ(find_opponent(g, "PIE"), 1);
  EXPECT_EQ(text_of(g.opponent.alias), "pie king");
  EXPECT_EQ(text_of(g.opponent.real_name), "BOB");
  door_flush(g.door);
  const std::string& out = line->output;
  EXPECT_NE(out.find("Pie Queen"), std::string::npos);
  EXPECT_EQ(out.find("Pie Thrower"), std::string::npos);
  EXPECT_EQ(out.find("Soup Slinger"), std::string::npos);
  EXPECT_EQ(out.find("no such player"), std::string::npos);

  Game g2;
  open(g2, "\r");
  set_text(g2.caller.alias, "Pie Thrower");
  EXPECT_EQ(find_opponent(g2, "THROWER"), 0);
  door_flush(g2.door);
  EXPECT_NE(line->output.find("                                 no such player"), std::string::npos);
  EXPECT_EQ(line->output.find("Do you mean"), std::string::npos);
}
