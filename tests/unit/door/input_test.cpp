// Input, the line editor, and the session watch (idle, time, carrier, keys).
#include "door/terminal_guard.h"
#include "door_fixture.h"

class Input : public DoorFixture {};

TEST_F(Input, InputLineEditsAndUpperCases) {
  struct Case { const char* typed; const char* line; } cases[] = {
      {"abc\r", "ABC"},
      {"ab\bc\r", "AC"},
      {"ab\x7f\x7f" "d\r", "D"},          // DEL acts as backspace
      {"\b\bx\r", "X"},                   // backspace on an empty line does nothing
      {"a\x01\x1b" "b\tc\r", "ABC"},      // control characters never enter the line
      {"Hello, World 1\r", "HELLO, WORLD 1"},
      {"\r", ""},
  };
  open_caller();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    line->input = c.typed;
    door_input_line(s);
    EXPECT_EQ(door_input_text(s), c.line);
    EXPECT_EQ(s.scan_code, 0);
  }
}

TEST_F(Input, BackspaceEchoesOnlyWhenSomethingIsErased) {
  open_caller();
  line->input = "\ba\b\r";
  door_input_line(s);
  EXPECT_EQ(sent(), "a\b \b");
}

TEST_F(Input, ALineKeeps127CharactersAndRefusesTheRestWithBel) {
  open_caller();
  line->input = std::string(130, 'q') + "\r";
  door_input_line(s);
  EXPECT_EQ(door_input_text(s), std::string(127, 'Q'));
  EXPECT_EQ(count(sent(), "\a"), 3);
  EXPECT_EQ(count(shown(), "\a"), 3);
  s.local_quiet = 1;
  shown().clear();
  line->input = std::string(128, 'q') + "\r";
  door_input_line(s);
  EXPECT_EQ(count(shown(), "\a"), 0);
}

TEST_F(Input, CallerExtendedKeyIsEnterWithTheScanCode) {
  open_caller();
  line->input = std::string("ab\0\x48", 4);
  door_input_line(s);
  EXPECT_EQ(door_input_text(s), "AB");
  EXPECT_EQ(s.scan_code, 0x4800);

  line->input = std::string("\0\x0E\x50", 3);  // 0x0E keeps the NUL pending
  EXPECT_EQ(door_get_key(s), 13);
  EXPECT_EQ(s.scan_code, 0x5000);
  EXPECT_EQ(s.key_source, 2);
}

// A console whose key arrives only once the clock has reached `at_ms`.
class LateConsole : public TestConsole {
 public:
  LateConsole(ManualClock& c, int64_t at, int key) : clock_(c), at_(at), key_(key) {}
  int read_key() override {
    if (key_ < 0 || clock_.now_ms < at_) return -1;
    int k = key_;
    key_ = -1;
    return k;
  }
 private:
  ManualClock& clock_;
  int64_t at_;
  int key_;
};

TEST_F(Input, LocalExtendedKeyEndsTheLineAsTyped) {
  auto late = std::make_unique<LateConsole>(clock, 500, 0x4800);
  s.console = std::move(late);
  console = nullptr;
  ASSERT_EQ(open("DOOR.SYS", door_sys()), 0);
  line->input = "abc";
  door_input_line(s);
  EXPECT_EQ(door_input_text(s), "ABC");
  EXPECT_EQ(s.scan_code, 0x4800);
}

TEST_F(Input, PauseWaitsForEnterAndErasesThePrompt) {
  open_caller();
  line->input = "xyz \r";
  door_pause(s);
  EXPECT_EQ(sent().substr(0, 28), " Press (Enter) to continue: ");
  EXPECT_EQ(count(sent(), " \x1b[2D"), 29);
  EXPECT_EQ(s.door_abort, 0);
}

TEST_F(Input, NextWordWalksSpacesAndSemicolons) {
  open_caller();
  line->input = "ns;two  three\r";
  door_input_line(s);
  std::vector<std::string> words;
  while (door_next_word(s)) words.emplace_back(door_word(s));
  EXPECT_EQ(words, (std::vector<std::string>{"NS", "TWO", "THREE"}));
  EXPECT_EQ(door_next_word(s), 0);
  EXPECT_EQ(door_input_text(s), "");
}

TEST_F(Input, TypeAheadAbove768BytesWaitsOnTheLineAndIsNotLost) {
  open_caller();
  std::string typed;
  for (int i = 0; i < 1100; ++i) typed += static_cast<char>('a' + i % 26);
  line->input = typed;
  std::string got;
  got += static_cast<char>(door_get_key(s));
  // The queue stopped taking at 768 bytes; the rest still waits on the line.
  EXPECT_EQ(line->input.size(), 1100u - 768u);
  while (got.size() < typed.size() && !s.door_abort) got += static_cast<char>(door_get_key(s));
  EXPECT_EQ(got, typed);
}

// ---- the watch ----

TEST_F(Input, FiveIdleMinutesEndTheCallWithBellsOnTheWay) {
  open_caller();
  EXPECT_EQ(door_get_key(s), 1);
  EXPECT_EQ(s.door_exit_reason, exit_keyboard_timeout);
  // Bells after idle minutes 2, 3, 4 and with the disconnect at 5.
  EXPECT_EQ(count(sent(), "\a"), 4);
  // 5 minutes of 59 "seconds" of 19 ticks at 18.2 ticks a second.
  EXPECT_NEAR(static_cast<double>(clock.now_ms), 5 * 59 * 19 * 10000.0 / 182, 100);
}

// A clock that counts the door's sleeps.
class CountingClock : public ManualClock {
 public:
  int waits = 0;
  int wait(pollfd* fds, int count, int timeout_ms) override {
    ++waits;
    return ManualClock::wait(fds, count, timeout_ms);
  }
};

// An idle caller costs a wake only when something is due: the status
// clock's refresh and the idle bells, which fall on the same counted minute
// ends; the seconds between are counted on waking, not slept one by one.
TEST_F(Input, AnIdleCallerWakesTheDoorOnlyWhenSomethingIsDue) {
  CountingClock counting;
  s.clock = &counting;
  open_caller();
  EXPECT_EQ(door_get_key(s), 1);
  EXPECT_EQ(s.door_exit_reason, exit_keyboard_timeout);
  EXPECT_EQ(count(sent(), "\a"), 4);
  EXPECT_LE(counting.waits, 6);  // five counted minutes

}

TEST_F(Input, ACallerWhoseTimeRunsOutIdleIsWokenAtThatMinute) {
  CountingClock counting;
  counting.set_time(10, 0, 30);
  s.clock = &counting;
  open_caller({{19, "1"}});
  EXPECT_EQ(door_get_key(s), 1);
  EXPECT_EQ(s.door_exit_reason, exit_time_expired);
  EXPECT_EQ(counting.local_time().minute, 2);
  EXPECT_EQ(counting.local_time().second, 0);
  EXPECT_LE(counting.waits, 3);
}

TEST_F(Input, KeysRestartTheIdleCount) {
  open_caller();
  door_sleep(s, 4 * 60 * 1000);
  line->input = "k";
  EXPECT_EQ(door_get_key(s), 'k');
  door_sleep(s, 4 * 60 * 1000);
  EXPECT_EQ(s.door_abort, 0);
}

TEST_F(Input, TimeRunsOutAcrossMidnight) {
  clock.set_time(23, 50);
  open_caller({{19, "20"}});
  clock.set_time(0, 0);
  EXPECT_EQ(door_minutes_used(s), 10);
  clock.set_time(0, 10, 59);
  EXPECT_EQ(door_check_time(s), 0);
  EXPECT_EQ(s.door_abort, 0);
  clock.set_time(0, 11);
  line->input = "x";
  EXPECT_EQ(door_get_key(s), 1);
  EXPECT_EQ(s.door_exit_reason, exit_time_expired);
}

TEST_F(Input, LineGoneEndsTheCallAsCarrierLost) {
  open_caller();
  line->gone = true;
  EXPECT_EQ(door_get_key(s), 1);
  EXPECT_EQ(s.door_exit_reason, exit_carrier_lost);
  EXPECT_EQ(s.remote_off, 1);
}

TEST_F(Input, FailedWriteEndsTheCallAsCarrierLost) {
  open_caller();
  line->gone = true;
  door_print(s, "hello");
  door_flush(s);  // the write that fails
  EXPECT_EQ(s.door_abort, 1);
  EXPECT_EQ(s.remote_off, 1);
  EXPECT_EQ(s.door_exit_reason, exit_carrier_lost);
}

TEST_F(Input, SampledCarrierNeedsTenMisses) {
  line->sampled = true;
  open_caller();
  line->carrier_on = false;
  // Samples at ticks 10, 19, ..., 91: the tenth miss comes at 91 ticks (5 s).
  door_sleep(s, 4990);
  EXPECT_EQ(s.door_abort, 0);
  door_sleep(s, 20);
  EXPECT_EQ(s.door_abort, 1);
  EXPECT_EQ(s.door_exit_reason, exit_carrier_lost);
}

TEST_F(Input, HangupSignalFlagEndsTheCallAsCarrierLost) {
  open_caller();
  door_signal_hangup = 1;
  door_sleep(s, 100);
  door_signal_hangup = 0;
  EXPECT_EQ(s.door_abort, 1);
  EXPECT_EQ(s.door_exit_reason, exit_carrier_lost);
}

TEST_F(Input, SysopKeys) {
  struct Case { int key; int16_t abort; int16_t reason; int delivered; } cases[] = {
      {3, 1, exit_normal, 1},               // Ctrl-C: the break key
      {0x4200, 1, exit_sysop_request, 1},   // F8
      {0x3D00, 0, exit_normal, 0x3D00},     // F3 with DOOR.SYS reaches the game
      {'a', 0, exit_normal, 'a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    auto con = std::make_unique<TestConsole>();
    con->keys.push_back(c.key);
    fresh.console = std::move(con);
    ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", door_sys()), std::string("STDIO")), 0);
    EXPECT_EQ(door_get_key(fresh), c.delivered);
    EXPECT_EQ(fresh.door_abort, c.abort);
    EXPECT_EQ(fresh.door_exit_reason, c.reason);
  }
}

TEST_F(Input, CallerBytesNeverActAsSysopKeys) {
  open_caller();
  line->input = "\x1b[19~q";  // what F8 sends on a terminal, then a key
  EXPECT_EQ(door_get_key(s), 'q');
  EXPECT_EQ(s.door_abort, 0);
  EXPECT_EQ(s.scan_code, 0);
}

TEST_F(Input, ACallersTerminalKeysMeanNothingAndALoneEscIsEsc) {
  open_caller();
  // Up, Down, End, F2 and Left as xterm, PuTTY and SyncTERM send them: no key
  // reaches the game, none is Enter, and Left types nothing into a line.
  line->input = "\x1b[A\x1bOB\x1b[4~\x1b[K\x1bOQ\x1b[12~pie\x1b[Dman\r";
  door_input_line(s);
  EXPECT_EQ(door_input_text(s), "PIEMAN");
  EXPECT_EQ(sent(), "pieman");
  // A lone ESC is ESC once the wait has passed; the key after it is its own.
  line->input = "\x1b";
  int64_t before = clock.now_ms;
  EXPECT_EQ(door_get_key(s), 0x1b);
  EXPECT_GE(clock.now_ms - before, 50);
  EXPECT_LT(clock.now_ms - before, 200);
  line->input = "\x1bY";  // ESC and a key in one read (typed fast, or pasted)
  EXPECT_EQ(door_get_key(s), 0x1b);
  EXPECT_EQ(door_get_key(s), 'Y');
}

TEST_F(Input, EnterIsOneEnterAtEveryPromptHoweverItIsSent) {
  open_caller();
  for (const std::string& enter : {std::string("\r"), std::string("\n"), std::string("\r\n"), std::string("\r\0", 2)}) {
    SCOPED_TRACE(enter.size());
    line->input = "ab" + enter + "y";
    door_input_line(s);
    EXPECT_EQ(door_input_text(s), "AB");
    EXPECT_EQ(door_get_key(s), 'y');  // the next prompt gets the next key, not half an Enter
  }
}

// ---- door_close ----

TEST_F(Input, CloseShowsTheReasonToTheCallerOnce) {
  open_caller();
  s.exit_color = 7;
  s.door_exit_reason = exit_keyboard_timeout;
  door_close(s);
  EXPECT_EQ(sent(), "\r\n\x1b[0;37m\r\n\aAutomatic disconnect, Keyboard Timeout!\r\n");
  EXPECT_TRUE(line->released);
  door_close(s);
  EXPECT_EQ(count(sent(), "Automatic"), 1);
}

TEST_F(Input, CloseAfterCarrierLossShowsTheTextLocallyOnly) {
  open_caller({{6, "N"}});
  s.door_exit_reason = exit_sysop_request;
  line->gone = true;
  door_print(s, "x");
  door_close(s);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(s.door_exit_reason, exit_carrier_lost);
  EXPECT_EQ(s.local_display, 1);
  EXPECT_NE(shown().find("\r\n\aCARRIER LOST!!"), std::string::npos);
}

TEST_F(Input, EmptiedExitTextZeroSendsNothingButTheNewline) {
  open_caller();
  s.exit_messages[0].clear();
  s.color_enabled = 0;
  door_close(s);
  EXPECT_EQ(sent(), "\r\n");
}
