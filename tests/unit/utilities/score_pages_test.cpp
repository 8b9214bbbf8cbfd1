// Tests of pbbull's score pages: the latest day of the news, escaping, the
// page options, and whole runs in a door directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "game/data/dates.h"
#include "temp_dir.h"
#include "utilities/pbbull/score_pages.h"

namespace {

// Builds a day-marker line ending in CR LF; joined with line() it makes the logs below, and text
// with no CR LF after it counts as an unfinished line.
std::string marker(uint64_t t) { return format_day_marker(t) + "\r\n"; }
std::string line(const std::string& s) { return s + "\r\n"; }

// Each case builds a log from markers and lines, then states which marker's day latest_news should
// pick and which events it should return.
TEST(ScorePagesNews, LatestDayWithEvents) {
  struct Case {
    const char* name;
    std::string log;
    std::optional<uint64_t> marker;  // of the day expected; unset with no events
    std::vector<std::string> events;
    // When set, latest_news must return nothing, and the marker and events of the case are not
    // checked.
    bool none = false;
  } cases[] = {
      {"last day with events", marker(100) + line("a") + marker(200) + line("b") + line("c"), 200, {"b", "c"}},
      {"an empty last day falls back", marker(100) + line("a") + marker(200), 100, {"a"}},
      {"a repeated marker is one day", marker(100) + line("a") + marker(100) + line("b"), 100, {"a", "b"}},
      {"events before any marker", line("x") + line("y"), std::nullopt, {"x", "y"}},
      {"a last line without its end is left out", marker(100) + line("a") + "half", 100, {"a"}},
      {"no event at all", marker(100) + marker(200), std::nullopt, {}, true},
      {"an empty log", "", std::nullopt, {}, true},
      {"a line longer than 79 is read as two", marker(1) + line(std::string(79, 'x') + "yz"), 1,
       {std::string(78, 'x'), "yz"}},
  };
  for (const Case& c : cases) {
    auto news = latest_news(c.log);
    if (c.none) {
      EXPECT_FALSE(news.has_value()) << c.name;
      // A case with no news has nothing to compare, so the loop moves on before dereferencing it.
      continue;
    }
    ASSERT_TRUE(news.has_value()) << c.name;
    // The marker is compared as an optional, so an unset expected marker needs news that has
    // events but no marker, as with events before any marker.
    EXPECT_EQ(news->marker, c.marker) << c.name;
    EXPECT_EQ(news->events, c.events) << c.name;
  }
}

// An alias or a news line is text on both pages, never markup or JSON.
TEST(ScorePagesEscaping, AliasesAndNewsAreNeverMarkup) {
  // The page is built by hand with no door directory, so the escaping is tested apart from reading
  // any files.
  ScorePage page;
  page.bbs_name = "<b>Board</b>";
  page.top = {{"<script>alert(1)</script>", 300, false},
              {"Tom & \"Jerry\" 'x'", 200, false},
              {"Caf\x82\x1b[2J\a\\", 100, true}};  // CP437 e-acute, an escape, a bell, a backslash
  page.winner = "Caf\x82\x1b[2J\a\\";
  // A news day with no marker, so it has events but no date.
  page.news = NewsDay{std::nullopt, {"<img src=x onerror=alert(1)> hit </li></ul>"}};

  // The HTML must show tags as entities, escape all of & < > " and ', drop the escape byte and the
  // bell while keeping the rest of the sequence as text, and show the CP437 byte as é.
  std::string html = html_page(page);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("Tom &amp; &quot;Jerry&quot; &#39;x&#39;"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt; hit &lt;/li&gt;&lt;/ul&gt;"), std::string::npos);
  EXPECT_NE(html.find("Café[2J\\"), std::string::npos);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_EQ(html.find('\a'), std::string::npos);
  EXPECT_NE(html.find("W I N N E R"), std::string::npos);

  std::string json = json_page(page);
  EXPECT_NE(json.find(R"("alias": "\u003cscript\u003ealert(1)\u003c/script\u003e")"), std::string::npos);
  EXPECT_NE(json.find(R"("alias": "Tom \u0026 \"Jerry\" 'x'")"), std::string::npos);
  EXPECT_NE(json.find(R"("winner": "Café[2J\\")"), std::string::npos);
  EXPECT_NE(json.find(R"("bbs": "\u003cb\u003eBoard\u003c/b\u003e")"), std::string::npos);
  EXPECT_EQ(json.find('<'), std::string::npos);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_EQ(json_string("a\x01\x7f"), R"("a\u0001\u007f")");
}

// Each row gives the arguments, the HTML and JSON files expected, the error text, and the
// arguments that are not options (rest), which are left for the configuration name.
TEST(ScorePagesOptions, Table) {
  struct Case {
    std::vector<std::string> args;
    std::string html, json, error;
    std::vector<std::string> rest;
  } cases[] = {
      {{"PUDBRAWL.CFG"}, "", "", "", {"PUDBRAWL.CFG"}},
      {{"--html", "a.html"}, "a.html", "", "", {}},
      {{"--json=b.json", "--html", "a.html", "X.CFG"}, "a.html", "b.json", "", {"X.CFG"}},
      {{"X.CFG", "--html"}, "", "", "--html needs a file name", {"X.CFG"}},
      {{"--json="}, "", "", "--json needs a file name", {}},
      {{"--html", "p", "--json", "p"}, "p", "p", "--html and --json need two different files", {}},
  };
  for (const Case& c : cases) {
    PageOptions o = parse_page_options(c.args);
    // The first argument labels a failing row; every row has at least one argument.
    EXPECT_EQ(o.html_file, c.html) << c.args.front();
    EXPECT_EQ(o.json_file, c.json) << c.args.front();
    EXPECT_EQ(o.error, c.error) << c.args.front();
    EXPECT_EQ(o.rest, c.rest) << c.args.front();
  }
}

struct Player {
  const char* alias;
  int score;
};

// This version always writes PUDBRAWL.DAT. With no winner it stores "NOBODY YET" and game_won 0,
// and the pages must read that as no winner.
void fill(const TempDir& dir, const std::vector<Player>& players, const char* winner) {
  std::string file;
  for (const Player& p : players) encode_player(test_player(p.alias, p.score), file);
  dir.write("PLAYER.DAT", file);
  DoorState state;
  set_text(state.winner, winner != nullptr ? winner : "NOBODY YET");
  state.game_won = winner != nullptr ? 1 : 0;
  std::string bytes;
  encode_door_state(state, bytes);
  dir.write("PUDBRAWL.DAT", bytes);
}

// Parses the options the way the program's command line would. It returns 0 on success and 1 on
// the errors tested below, and it copies the console output only when out is given.
int run_pages(const TempDir& dir, std::vector<std::string> args, std::string* out = nullptr) {
  UtilityConsole con;
  BullEnv env;
  env.dir = dir.path.string();
  int code = run_pbbull_with_pages(parse_page_options(args), env, con);
  if (out != nullptr) *out = con.out;
  return code;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one byte after each match, so overlapping matches count: "aa" occurs twice
  // in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ScorePagesRun, TopTenWithoutNegativesButTheWinnerAndTheLatestNews) {
  use_utc();
  TempDir dir;
  // By score the ten highest are Golf 1500, Delta 870, Juliett 610, Hotel 230, Foxtrot 44, Charlie
  // 12, India 9, Echo 0, Kilo -1 and Lima -3. Echo's zero is not negative, and the winner "KILO"
  // matches the alias "Kilo" despite the different case, so Kilo stays as rank 9.
  fill(dir, {{"Alfa", -5}, {"Bravo", -40}, {"Charlie", 12}, {"Delta", 870}, {"Echo", 0}, {"Foxtrot", 44},
             {"Golf", 1500}, {"Hotel", 230}, {"India", 9}, {"Juliett", 610}, {"Kilo", -1}, {"Lima", -3}},
       "KILO");
  // The two markers are 86400 seconds apart. Only the later day's event may appear, dated 12/15/26
  // in the HTML heading and 2026-12-15 in the JSON.
  dir.write("DAILY.LOG", marker(1797206401) + line("Golf threw a Pie at Bravo and HIT") + marker(1797292801) +
                             line("Kilo won $50 in the Pudbrawl Lottery"));
  std::string html_path = dir.file("scores.html"), json_path = dir.file("scores.json");
  std::string out;
  ASSERT_EQ(run_pages(dir, {"--html", html_path, "--json", json_path}, &out), 0) << out;
  EXPECT_NE(out.find("Writing: " + html_path + "  ( HTML )"), std::string::npos);

  std::string html = dir.read("scores.html");
  std::string json = dir.read("scores.json");
  // Twelve players: the ten highest (Alfa and Bravo drop out), of them Lima's
  // negative score is left out and Kilo's, the winner's, stays.
  EXPECT_EQ(count(html, "<td class=\"alias\">"), 9);
  EXPECT_EQ(count(json, "\"alias\""), 9);
  EXPECT_EQ(html.find("Alfa"), std::string::npos);
  EXPECT_EQ(html.find("Bravo"), std::string::npos);
  EXPECT_EQ(html.find("Lima"), std::string::npos);
  EXPECT_LT(html.find("Golf"), html.find("Delta"));
  EXPECT_LT(html.find("W I N N E R"), html.find(">Kilo<"));
  EXPECT_NE(json.find(R"({"rank": 1, "alias": "Golf", "score": 1500, "winner": false})"), std::string::npos);
  EXPECT_NE(json.find(R"({"rank": 9, "alias": "Kilo", "score": -1, "winner": true})"), std::string::npos);
  EXPECT_NE(json.find(R"("winner": "KILO")"), std::string::npos);
  // Only the latest day's news.
  EXPECT_NE(html.find("<h3>12/15/26</h3>"), std::string::npos);
  EXPECT_NE(html.find("<li>Kilo won $50 in the Pudbrawl Lottery</li>"), std::string::npos);
  EXPECT_EQ(html.find("threw a Pie"), std::string::npos);
  EXPECT_NE(json.find(R"("date": "2026-12-15")"), std::string::npos);
  // A page for the web server: readable by all as the umask allows, no
  // temporary file left beside it.
  struct stat st {};
  ASSERT_EQ(::stat(html_path.c_str(), &st), 0);
  // The umask can only be read by setting it, so the lambda sets it to 0 and restores the old
  // value. With a umask of 022 the expected mode is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
  // A leftover file whose name starts with a dot fails here.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// The directory has no PLAYER.DAT, PUDBRAWL.DAT or DAILY.LOG. Absent files are not errors: the run
// still succeeds with an empty top ten and null news and winner.
TEST(ScorePagesRun, EmptyDoorDirectoryAndNoWinnerYet) {
  TempDir dir;
  std::string json_path = dir.file("s.json");
  ASSERT_EQ(run_pages(dir, {"--json", json_path, "--html", dir.file("s.html")}), 0);
  std::string json = dir.read("s.json");
  EXPECT_NE(json.find("\"top_ten\": [],"), std::string::npos);
  EXPECT_NE(json.find("\"news\": null"), std::string::npos);
  EXPECT_NE(json.find("\"winner\": null"), std::string::npos);
  EXPECT_NE(dir.read("s.html").find("Nobody has played yet."), std::string::npos);

  fill(dir, {{"Solo", 10}}, nullptr);  // PUDBRAWL.DAT says NOBODY YET
  ASSERT_EQ(run_pages(dir, {"--json", json_path}), 0);
  json = dir.read("s.json");
  // game_won 0 means no winner, even though the stored winner text is not empty.
  EXPECT_NE(json.find("\"winner\": null"), std::string::npos);
  EXPECT_NE(json.find(R"("alias": "Solo", "score": 10, "winner": false)"), std::string::npos);
}

// With the configuration the bulletins are written too and line 2 names
// the board on the page.
TEST(ScorePagesRun, WithTheConfigurationTheBulletinsToo) {
  TempDir dir;
  fill(dir, {{"Solo", 10}}, nullptr);
  dir.write("PUDBRAWL.CFG", "LINE\r\nThe Greasy Spoon\r\nSysop\r\nX\r\nANSI\r\n" + dir.file("B.ANS") + "\r\n\r\n");
  ASSERT_EQ(run_pages(dir, {"--html", dir.file("s.html"), dir.file("PUDBRAWL.CFG")}), 0);
  EXPECT_TRUE(dir.exists("B.ANS"));
  EXPECT_NE(dir.read("s.html").find("<title>PUDBRAWL - Top 10 Scores - The Greasy Spoon</title>"),
            std::string::npos);
  std::string out;
  // A named configuration that is missing fails the whole run.
  EXPECT_EQ(run_pages(dir, {"--html", dir.file("s.html"), dir.file("NOPE.CFG")}, &out), 1);
  EXPECT_NE(out.find("does not exist"), std::string::npos);
}

// A data file that is there but cannot be read writes no page: the old page
// stays rather than one naming nobody. A page that cannot be written is an
// error too.
TEST(ScorePagesRun, FailedReadsAndWritesKeepTheOldPage) {
  TempDir dir;
  fill(dir, {{"Solo", 10}}, nullptr);
  dir.write("s.html", "old page");
  // Each data file in turn is replaced by a directory of the same name. Any real file is saved and
  // put back afterwards, so the next pass finds it in place; DAILY.LOG was never written, so there
  // is nothing to restore for it.
  for (const char* name : {"PLAYER.DAT", "DAILY.LOG"}) {
    std::filesystem::path saved = dir.path / "saved";
    if (std::filesystem::exists(dir.path / name)) std::filesystem::rename(dir.path / name, saved);
    std::filesystem::create_directory(dir.path / name);  // exists, but no read succeeds
    std::string out;
    EXPECT_EQ(run_pages(dir, {"--html", dir.file("s.html")}, &out), 1) << name;
    EXPECT_NE(out.find(std::string("Error reading ") + name), std::string::npos) << out;
    EXPECT_EQ(dir.read("s.html"), "old page") << name;
    std::filesystem::remove(dir.path / name);
    if (std::filesystem::exists(saved)) std::filesystem::rename(saved, dir.path / name);
  }
  std::string out;
  // An HTML page that cannot be written still lets the JSON page be written, but the run returns
  // 1.
  EXPECT_EQ(run_pages(dir, {"--html", dir.file("no/such/dir/s.html"), "--json", dir.file("s.json")}, &out), 1);
  EXPECT_NE(out.find("Error writing " + dir.file("no/such/dir/s.html")), std::string::npos);
  EXPECT_TRUE(dir.exists("s.json"));
}

}  // namespace
