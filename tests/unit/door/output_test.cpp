// Terminal output: colours, cursor, the local echo, and door_show_file.
#include <functional>

#include "door_fixture.h"

class Output : public DoorFixture {};

TEST_F(Output, SetColorSendsTheTableEntryOrSevenAndSetsTheLocalAttribute) {
  struct Case { int code; int16_t color; const char* sent; int attribute; } cases[] = {
      {12, 1, "\x1b[1;31m", 12}, {17, 1, "\x1b[0;37m", 7}, {-1, 1, "\x1b[0;37m", 7},
      {1, 1, "\x1b[34;40m", 1},  {16, 1, "\x1b[0;30;47m", 16}, {0, 1, "\x1b[0m", 0},
      {12, 0, "", 7},            {12, 2, "\x1b[0;37m", 7},  // bit 0 clear: code 7, still sent
  };
  open_caller();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    s.color_enabled = c.color;
    door_clear_screen(s);  // the terminal's colour is not known after a clear
    sent().clear();
    door_set_color(s, c.code);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(s.local_attribute, c.attribute);
  }
}

// A colour code goes out only when the caller's terminal may have another
// colour: after text, cursor moves and line clears it is still known; after
// any other escape sequence, a clear or dropped output it is not.
TEST_F(Output, SetColorSkipsTheCodeTheTerminalAlreadyHas) {
  open_caller();
  const std::string yellow = "\x1b[1;33m";
  struct Step {
    const char* what;
    std::function<void()> between;
    bool resent;
  } steps[] = {
      {"nothing between", [] {}, false},
      {"text and a newline",
       [&] {
         door_print(s, "abc");
         door_newline(s);
       },
       false},
      {"cursor moves and line clears",
       [&] {
         door_goto(s, 3, 4);
         door_clear_line(s, 5);
         door_clear_eol(s);
       },
       false},
      {"another colour", [&] { door_set_color(s, 10); }, true},
      {"a clear", [&] { door_clear_screen(s); }, true},
      {"an escape sequence in text", [&] { door_print_ansi(s, "\x1b[0m"); }, true},
      {"an escape sequence in plain text", [&] { door_print(s, "\x1b[5m"); }, true},
  };
  door_set_color(s, 14);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    sent().clear();
    door_set_color(s, 14);
    EXPECT_EQ(sent(), step.resent ? yellow : "");
    EXPECT_EQ(s.local_attribute, 14);
  }
  // With colour off every code is 7: a second one sends nothing.
  s.color_enabled = 2;
  door_set_color(s, 12);
  sent().clear();
  door_set_color(s, 14);
  EXPECT_EQ(sent(), "");
}

// A line that counts its writes.
class CountingLine : public TestLine {
 public:
  int writes = 0;
  int write(std::string_view bytes) override {
    ++writes;
    return TestLine::write(bytes);
  }
};

// Output is sent when the door waits, not call by call: a screen of many
// pieces reaches the line in one write, unchanged; a full queue goes out
// without waiting, and door_close sends the rest.
TEST_F(Output, OutputGoesOutInOneWriteWhenTheDoorWaits) {
  DoorSession fresh;
  fresh.attach_devices = false;
  fresh.clock = &clock;
  auto l = std::make_unique<CountingLine>();
  CountingLine* caller = l.get();
  fresh.line = std::move(l);
  ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys()), std::string("STDIO")), 0);
  door_sleep(fresh, 1);
  caller->output.clear();
  caller->writes = 0;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    door_goto(fresh, 1 + i % 20, 1);
    door_set_color(fresh, 9 + i % 2);
    door_print(fresh, "row");
    expected += "\x1b[" + std::to_string(1 + i % 20) + ";1H" + (i % 2 ? "\x1b[1;32m" : "\x1b[1;34m") + "row";
  }
  EXPECT_EQ(caller->output, "");  // nothing yet
  door_sleep(fresh, 10);
  EXPECT_EQ(caller->output, expected);
  EXPECT_EQ(caller->writes, 1);

  caller->output.clear();
  door_print(fresh, std::string(5000, 'x'));  // more than the queue holds
  EXPECT_EQ(caller->output.size(), 5000u);
  caller->output.clear();
  door_print(fresh, "bye");
  door_close(fresh);
  EXPECT_EQ(caller->output.substr(0, 3), "bye");
}

TEST_F(Output, GotoSendsOnlyInsideTheScreenAndWithAnsi) {
  struct Case { int row, col; int16_t ansi; const char* sent; } cases[] = {
      {25, 80, 1, "\x1b[25;80H"}, {1, 1, 1, "\x1b[1;1H"}, {26, 1, 1, ""}, {1, 81, 1, ""},
      {0, 5, 1, ""},              {5, 0, 1, ""},          {5, 5, 0, ""},
  };
  open_caller();
  for (const auto& c : cases) {
    s.ansi_enabled = c.ansi;
    sent().clear();
    door_goto(s, c.row, c.col);
    EXPECT_EQ(sent(), c.sent) << c.row << "," << c.col;
  }
}

TEST_F(Output, ClearScreenWithoutAnsiSendsFormFeedAndClearsOnlyTheLocalWindow) {
  open_caller({{20, "NG"}, {39, "N"}});
  ASSERT_EQ(s.ansi_enabled, 0);
  door_clear_screen(s);
  EXPECT_EQ(sent(), "\f");
  EXPECT_EQ(shown().find("\x1b[2J"), std::string::npos);  // lines 24/25 stay
  EXPECT_NE(shown().find("\x1b[23;1H\x1b[2K"), std::string::npos);
}

TEST_F(Output, EveryClearSentToTheCallerHomesTheCursor) {
  // xterm-like terminals leave the cursor where it was on ESC[2J.
  open_caller();
  door_clear_screen(s);
  EXPECT_EQ(sent(), "\x1b[2J\x1b[H");
  sent().clear();
  door_print_ansi(s, "a\x1b[2");  // a display file sent byte by byte
  door_print_ansi(s, "J\x1b[1J\x1b\x1b[2Jb");
  EXPECT_EQ(sent(), "a\x1b[2J\x1b[H\x1b[1J\x1b\x1b[2J\x1b[Hb");
}

TEST_F(Output, PrintfKeepsAtMost81Characters) {
  open_caller();
  door_printf(s, "%s", std::string(200, 'x').c_str());
  EXPECT_EQ(sent(), std::string(81, 'x'));
}

TEST_F(Output, PrintEchoShowsEscapesAsGlyphsInTheLocalAttribute) {
  open_caller();
  door_set_color(s, 14);
  shown().clear();
  door_print(s, "\x1b[2J\xC9");
  EXPECT_EQ(sent().substr(sent().size() - 5), "\x1b[2J\xC9");
  EXPECT_EQ(shown(), "\x1b[0;93;40m←[2J╔");  // no ESC reaches the sysop's terminal
}

TEST_F(Output, AnsiEchoKeepsTheCursorInsideTheWindow) {
  open_caller();
  door_print_ansi(s, "\x1b[25;10Hx\x1b[25;1Hy\x1b[1;23r\x1b" "c\x1b[6n");
  // Row 25 becomes 23; the window scrolls once for the first such move only.
  EXPECT_EQ(shown(), "\x1b[23;1H\n\x1b[23;10Hx\x1b[23;1Hy");
}

TEST_F(Output, LocalEchoStopsWithLocalDisplayOff) {
  open_caller({{6, "N"}});
  door_print(s, "hidden");
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(sent(), "hidden");
}

// ---- door_show_file ----

class ShowFile : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    open_caller();
    s.page_length = 0;
  }
  // door_show_file's output after its leading CR LF.
  std::string show(const std::string& bytes) {
    EXPECT_EQ(door_show_file(s, write_file("SHOW.TXT", bytes)), 0);
    EXPECT_EQ(sent().substr(0, 2), "\r\n");
    return sent().substr(2);
  }
};

TEST_F(ShowFile, TransformsBytesTheClassicWay) {
  struct Case { const char* name; std::string file; uint8_t page; std::string sent; } cases[] = {
      {"tab is one space", "a\tb\r\n", 0, "a b\r\n"},
      {"lone LF sent as CR LF", "x\ny\r\nz", 0, "x\r\ny\r\nz"},
      {"Ctrl-Z hides the rest of its chunk (nonstop)", "ab\x1A" "cd\n", 0, "ab"},
      {"Ctrl-Z hides only itself (paged)", std::string("ab\x1A") + "cd\n", 50, "abcd\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.page_length = c.page;
    sent().clear();
    EXPECT_EQ(show(c.file), c.sent);
  }
}

TEST_F(ShowFile, MissingFileReturnsOneAfterTheErrorText) {
  EXPECT_EQ(door_show_file(s, dir + "/NOPE.TXT"), 1);
  EXPECT_EQ(sent(), "\r\nERROR: Unable to open file!\a\r\n");
  // A directory of that name cannot be shown either.
  std::filesystem::create_directory(dir + "/SBULL.BBS");
  sent().clear();
  EXPECT_EQ(door_show_file(s, dir + "/sbull.bbs"), 1);
  EXPECT_EQ(sent(), "\r\nERROR: Unable to open file!\a\r\n");
}

TEST_F(ShowFile, FindsTheFileWithoutRegardToCase) {
  write_file("SBULL.BBS", "hello");
  EXPECT_EQ(door_show_file(s, dir + "/sbull.bbs"), 0);
  EXPECT_EQ(sent(), "\r\nhello");
}

std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "L" + std::to_string(i) + "\r\n";
  return out;
}

// A caller who answers each More prompt only once it has been shown.
class AnsweringLine : public TestLine {
 public:
  std::vector<std::string> answers;
  size_t given = 0;
  int read(char* buf, int max) override {
    if (input.empty() && given < answers.size() &&
        static_cast<size_t>(occurrences(output, "More: ")) > given)
      input = answers[given++];
    return TestLine::read(buf, max);
  }
};

TEST_F(ShowFile, MorePromptAnswers) {
  struct Case { std::vector<std::string> answers; int prompts; bool last_line_shown; } cases[] = {
      {{"\r", "\r", "\r"}, 3, true},      // Enter continues page by page
      {{"y\r", "yes\r", "\r"}, 3, true},  // any other word continues
      {{"ns\r"}, 1, true},                 // nonstop: no more prompts
      {{"n\r"}, 1, false},                 // N stops
      {{"no\r"}, 1, false},                // a word beginning with N stops
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers[0]);
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    auto l = std::make_unique<AnsweringLine>();
    AnsweringLine* caller = l.get();
    caller->answers = c.answers;
    fresh.line = std::move(l);
    ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys()), std::string("STDIO")), 0);
    fresh.page_length = 3;
    caller->output.clear();
    EXPECT_EQ(door_show_file(fresh, write_file("SHOW.TXT", numbered_lines(10))), 0);
    door_flush(fresh);
    const std::string& sent = caller->output;
    EXPECT_EQ(count(sent, "More: "), c.prompts);
    EXPECT_EQ(sent.find("L10\r\n") != std::string::npos, c.last_line_shown);
    EXPECT_NE(sent.find("L3\r\n\x1b[1;33mMore: \x1b[1;32m (Enter) or (Y)es, (N)o, (NS)nonstop? "),
              std::string::npos);
    EXPECT_EQ(fresh.door_abort, 0);
  }
}

TEST_F(ShowFile, LongLinesCountOneLinePer82Bytes) {
  s.page_length = 2;
  std::string sent = show(std::string(400, 'A'));
  size_t more = sent.find("\x1b[1;33mMore: ");
  ASSERT_NE(more, std::string::npos);
  EXPECT_EQ(more, 164u);
}

TEST_F(ShowFile, NsAsTheLastInputSkipsPagingAndEmptiesTheBuffer) {
  s.page_length = 3;
  std::snprintf(s.input_buffer.data(), s.input_buffer.size(), "NS;X");
  std::string sent = show(numbered_lines(10));
  EXPECT_EQ(count(sent, "More: "), 0);
  EXPECT_EQ(door_input_text(s), "");
}

// A caller whose bytes arrive once `after` bytes have been sent to them.
class LateInputLine : public TestLine {
 public:
  std::string later;
  size_t after = 0;
  int read(char* buf, int max) override {
    if (!later.empty() && output.size() >= after) {
      input += later;
      later.clear();
    }
    return TestLine::read(buf, max);
  }
};

TEST_F(ShowFile, CtrlKFromTheCallerStopsTheDisplay) {
  for (uint8_t page : {0, 50}) {
    SCOPED_TRACE(page);
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    auto l = std::make_unique<LateInputLine>();
    LateInputLine* caller = l.get();
    fresh.line = std::move(l);
    ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys()), std::string("STDIO")), 0);
    fresh.page_length = page;
    caller->output.clear();
    caller->later = "\x0B";
    caller->after = 100;
    door_show_file(fresh, write_file("SHOW.TXT", std::string(20000, 'B')));
    // The Ctrl-K comes once the caller saw the first of it; the rest is dropped.
    EXPECT_GT(caller->output.size(), 100u);
    EXPECT_LT(caller->output.size(), 5000u);
    EXPECT_EQ(fresh.output_aborted, 0);  // cleared when the display ends
  }
}

// A sysop who presses `key` once the More prompt has reached the caller.
class KeyAtMoreConsole : public TestConsole {
 public:
  const TestLine* watched = nullptr;
  int key = 0;
  int read_key() override {
    if (key != 0 && watched && watched->output.find("More: ") != std::string::npos) {
      int k = key;
      key = 0;
      return k;
    }
    return TestConsole::read_key();
  }
};

TEST_F(ShowFile, UnusedLocalExtendedKeyAtTheMorePromptIsNoAnswer) {
  DoorSession fresh;
  fresh.attach_devices = false;
  fresh.clock = &clock;
  auto l = std::make_unique<AnsweringLine>();
  AnsweringLine* caller = l.get();
  caller->answers = {"n\r"};
  fresh.line = std::move(l);
  auto c = std::make_unique<KeyAtMoreConsole>();
  c->watched = caller;
  c->key = 0x4800;  // cursor up: not a sysop key
  fresh.console = std::move(c);
  ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys()), std::string("STDIO")), 0);
  fresh.page_length = 3;
  caller->output.clear();
  EXPECT_EQ(door_show_file(fresh, write_file("SHOW.TXT", numbered_lines(10))), 0);
  door_flush(fresh);
  // The arrow key is not an empty answer: the prompt waits on and the N stops.
  EXPECT_EQ(count(caller->output, "More: "), 1);
  EXPECT_EQ(caller->output.find("L4\r\n"), std::string::npos);
}
