// The news reader on a test line: the paging prompt after 18 lines with Q
// back to the menu, and a damaged DAILY.LOG (a very long line, NUL bytes,
// binary garbage) read without harm.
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

namespace {

class NewsReader : public ::testing::Test {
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
  static std::string marker(int day) { return format_day_marker(static_cast<uint64_t>(day_start(124, 5, day))); }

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

TEST_F(NewsReader, PagesAfterEighteenLinesAndQGoesBackToTheMenu) {
  std::string log = marker(20) + "\n";
  for (int i = 1; i <= 30; ++i) log += "event " + std::to_string(i) + "\n";
  write("DAILY.LOG", log);
  Game g;
  open(g, "5/20/124\rQ");
  read_news(g);  // returns to the menu at the Q
  const std::string& out = line->output;
  EXPECT_NE(out.find("5/20/124"), std::string::npos);
  EXPECT_NE(out.find("event 17\r\n"), std::string::npos);  // the header and 17 events fill the page
  EXPECT_EQ(out.find("event 18"), std::string::npos);
  EXPECT_NE(out.find("Press any key for more, Q to Quit"), std::string::npos);
  EXPECT_EQ(out.find("Slow news day"), std::string::npos);
  EXPECT_EQ(g.door.door_abort, 0);
}

TEST_F(NewsReader, DamagedLogIsReadWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 400; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  garbage.erase(std::remove(garbage.begin(), garbage.end(), '\x1a'), garbage.end());  // Ctrl-Z ends a DOS text
  std::string log = marker(20) + "\n" + std::string(300, 'L') + "\n" + std::string("bad\0byte", 8) + "\n" +
                    std::string(1, '\0') + "\n" + garbage + "\n" + "DATE\n" + "DATEnonsense\n" + marker(21) +
                    "\nlast event\n";
  write("DAILY.LOG", log);
  Game g;
  // Each page prompt gets a space; Enter ends the listing.
  open(g, "5/20/124\r" + std::string(20, ' ') + "\r");
  read_news(g);
  const std::string& out = line->output;
  EXPECT_NE(out.find("5/21/124"), std::string::npos);
  EXPECT_NE(out.find("last event"), std::string::npos);
  // A line is shown up to its first NUL, as the classic text reader printed it.
  EXPECT_NE(out.find("bad\r\n"), std::string::npos);
  EXPECT_EQ(out.find('\0'), std::string::npos);
  EXPECT_EQ(g.door.door_abort, 0);
}

}  // namespace
