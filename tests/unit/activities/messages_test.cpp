// messages_test.cpp - the message editor's wrap rules, IMESSAGE.DAT's
// messages (and the forged "TO:" line), the broadcast's date rule, the dead
// list's rules and the note behind a player's removal.
#include "activities/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "activities/dead_list.h"
#include "activities/line_editor.h"
#include "activities/message_file.h"
#include "activities/player_removal.h"

namespace {

// Types the keys; the lines the editor stored, in order.
std::vector<std::string> type(LineEditor& e, std::string_view keys) {
  std::vector<std::string> stored;
  for (char c : keys) {
    EditorStep step = editor_key(e, static_cast<unsigned char>(c));
    if (step.stored) stored.push_back(*step.stored);
  }
  return stored;
}

std::string line_in_hand(const LineEditor& e) {
  return std::string(e.buffer.data(), static_cast<std::size_t>(e.column));
}

}  // namespace

TEST(LineEditor, FullLineBreaksAtTheLastSpaceKeepingIt) {
  LineEditor e;
  std::string words = std::string(60, 'a') + " " + std::string(14, 'b');  // 75 columns
  EditorStep last;
  for (char c : words) last = editor_key(e, c);
  EXPECT_EQ(last.answer, EditorAnswer::wrapped);
  ASSERT_TRUE(last.stored);
  EXPECT_EQ(*last.stored, std::string(60, 'a') + " ");
  // On the screen: the word is erased, the line ended, the word drawn again.
  EXPECT_EQ(last.echo, "b");
  EXPECT_EQ(last.erase, 14);
  EXPECT_TRUE(last.newline);
  EXPECT_EQ(last.carried, std::string(14, 'b'));
  EXPECT_EQ(line_in_hand(e), std::string(14, 'b'));
  EXPECT_EQ(e.word_length, 0);
}

TEST(LineEditor, CarriedWordContinuedToTheEndStaysBehindAsItsOwnLine) {
  LineEditor e;
  type(e, std::string(70, 'a') + " " + "cdef");  // wraps, "cdef" carried
  ASSERT_EQ(line_in_hand(e), "cdef");
  // Only what is typed after the wrap counts as the word in hand.
  std::vector<std::string> stored = type(e, std::string(71, 'g'));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], "cdef");
  EXPECT_EQ(line_in_hand(e), std::string(71, 'g'));
}

TEST(LineEditor, LineWithoutASpaceIsStoredWhole) {
  LineEditor e;
  std::vector<std::string> stored = type(e, std::string(75, 'x') + "y");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], std::string(75, 'x'));
  EXPECT_EQ(line_in_hand(e), "y");
}

TEST(LineEditor, BackspaceStaysOnItsLineAndShortensTheWord) {
  LineEditor e;
  type(e, std::string(70, 'a') + " xyz");
  EXPECT_EQ(e.column, 74);
  // Two backspaces: the word in hand is now "x".
  EditorStep bs = editor_key(e, editor_backspace);
  EXPECT_EQ(bs.erase, 1);
  editor_key(e, editor_delete);  // DEL does the same
  EXPECT_EQ(e.word_length, 1);
  std::vector<std::string> stored = type(e, "pqrs");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], std::string(70, 'a') + " ");
  EXPECT_EQ(line_in_hand(e), "xpqrs");

  LineEditor fresh;
  type(fresh, "ab\r");
  EditorStep at_start = editor_key(fresh, editor_backspace);
  EXPECT_EQ(at_start.erase, 0);
  EXPECT_EQ(fresh.column, 0);
  EXPECT_EQ(type(fresh, "c\r"), std::vector<std::string>{"c"});
}

TEST(LineEditor, EnterEscAndCtrlX) {
  LineEditor e;
  EXPECT_EQ(type(e, "hello\r\r"), (std::vector<std::string>{"hello", ""}));
  // ESC at the start of a line stores an empty last line.
  EditorStep esc = editor_key(e, editor_save);
  EXPECT_EQ(esc.answer, EditorAnswer::save);
  ASSERT_TRUE(esc.stored);
  EXPECT_EQ(*esc.stored, "");
  // ESC ends the line in hand; Ctrl-X drops it and empties the editor.
  EXPECT_EQ(type(e, "bye\x1b"), std::vector<std::string>{"bye"});
  type(e, "abc def");
  EditorStep abort = editor_key(e, editor_abort);
  EXPECT_EQ(abort.answer, EditorAnswer::abort);
  EXPECT_FALSE(abort.stored);
  EXPECT_EQ(e.column, 0);
  EXPECT_EQ(e.word_length, 0);
}

TEST(LineEditor, ControlCharactersAreNeverStored) {
  LineEditor e;
  // An escape sequence: ESC saves (its own meaning), the rest is plain text.
  std::vector<std::string> stored = type(e, std::string("red\x07\x01\x1b") + "[31mX");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], "red");
  EXPECT_EQ(line_in_hand(e), "[31mX");
  EXPECT_TRUE(editor_text_key(0x82));  // a CP437 letter
  EXPECT_FALSE(editor_text_key(0x7f));
  EXPECT_FALSE(editor_text_key(0x9b + 256));
}

TEST(MessageFile, TypedToLineCannotStartAMessage) {
  std::vector<std::string> typed = {"hello", "to:ANN SMITH", "TO:", "\x01odd", "bye"};
  std::string bytes = encode_new_message("JOHN DOE", "Pie Man", typed);
  // Every line that begins with TO: in the file starts a message: only one.
  MessageFile file = parse_messages(bytes);
  ASSERT_EQ(file.messages.size(), 1u);
  EXPECT_TRUE(messages_to(file, "ANN SMITH").empty());
  const PrivateMessage& m = file.messages[0];
  EXPECT_EQ(m.to_line, "TO:JOHN DOE");
  ASSERT_EQ(m.lines.size(), 6u);
  EXPECT_EQ(m.lines[0], "FROM:Pie Man");
  for (std::size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(typed_text_line(m.lines[i + 1]), typed[i]);
  EXPECT_EQ(m.lines[1], "hello");  // ordinary lines are stored as typed
}

TEST(MessageFile, ReadsTheClassicFileAndRewritesItUnchanged) {
  std::string classic = "junk before\r\nTO:JOHN DOE\r\nFROM:Ann\r\nhi\r\n\r\nto:bob\r\nFROM:Jo\r\n";
  MessageFile file = parse_messages(classic);
  EXPECT_EQ(file.preamble, std::vector<std::string>{"junk before"});
  ASSERT_EQ(file.messages.size(), 2u);
  EXPECT_EQ(file.messages[0].lines, (std::vector<std::string>{"FROM:Ann", "hi", ""}));
  EXPECT_EQ(messages_to(file, "BOB").size(), 1u);  // "to:" in any case
  EXPECT_EQ(messages_to(file, "john doe").size(), 1u);
  EXPECT_EQ(encode_messages(file), classic);
  // Removing a message keeps the rest byte for byte.
  remove_messages_to(file, "JOHN DOE");
  EXPECT_EQ(encode_messages(file), "junk before\r\nto:bob\r\nFROM:Jo\r\n");
}

TEST(MessageFile, ReaderRemovesOnlyWhatItShowed) {
  MessageFile first =
      parse_messages(encode_new_message("JOHN", "A", {"one"}) + encode_new_message("ANN", "B", {"x"}) +
                     encode_new_message("JOHN", "C", {"two"}));
  std::vector<PrivateMessage> shown = messages_to(first, "JOHN");
  ASSERT_EQ(shown.size(), 2u);
  // Meanwhile another node stored one more for JOHN, equal to the first.
  MessageFile now = parse_messages(encode_messages(first) + encode_new_message("JOHN", "A", {"one"}));
  remove_consumed(now, shown);
  ASSERT_EQ(now.messages.size(), 2u);
  EXPECT_EQ(now.messages[0].to_line, "TO:ANN");
  EXPECT_EQ(now.messages[1].lines, (std::vector<std::string>{"FROM:A", "one"}));

  EXPECT_TRUE(remove_messages_to(now, "john"));
  ASSERT_EQ(now.messages.size(), 1u);
  EXPECT_FALSE(remove_messages_to(now, "JOHN"));
}

TEST(Broadcast, ShownWhenWrittenOnOrAfterTheLastPlay) {
  const GameDate written{16, 12, 126};
  struct Case {
    int day, month, year;
    bool shown;
  } cases[] = {
      {16, 12, 126, true},  // played today: still shown
      {15, 12, 126, true}, {17, 12, 126, false}, {1, 1, 127, false},
      {31, 12, 125, true}, {16, 12, 9999, true},                       // the reset mark is no date
      {31, 2, 126, true},  {0, 12, 126, true},   {29, 2, 128, false},  // 2028 has a 29th
      {29, 2, 127, true},                                              // 2027 has not
  };
  for (const Case& c : cases)
    EXPECT_EQ(broadcast_is_new(written, c.day, c.month, c.year), c.shown)
        << c.day << "/" << c.month << "/" << c.year;
}

TEST(DeadList, BarredFromTheDayOfTheSuicideThroughTheLastDay) {
  const GameDate day{16, 12, 126};
  const DeadEntry e = dead_entry("JOHN DOE", dead_release_time(day, 1));
  DeadList list{{e}, {}};
  struct Case {
    GameDate login;
    bool barred;
  } cases[] = {{{16, 12, 126}, true}, {{17, 12, 126}, true}, {{18, 12, 126}, false}, {{1, 1, 127}, false}};
  for (const Case& c : cases) {
    DeadVerdict v = dead_verdict(list, "John Doe", dead_check_time(c.login));
    EXPECT_EQ(v.barred(), c.barred) << c.login.day;
    EXPECT_EQ(v.expired.size(), c.barred ? 0u : 1u);
  }
}

// Days are calendar days: a bar across the autumn clock change (a day of 25
// hours) or the spring one (23 hours) ends at the same local time as any other.
TEST(DeadList, DaysAreCountedOnTheCalendarAcrossClockChanges) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct Case {
    GameDate suicide;
    int days;
    GameDate free_from;
  } cases[] = {
      {{25, 10, 126}, 1, {27, 10, 126}},  // the day the clocks go back
      {{24, 10, 126}, 3, {28, 10, 126}},
      {{29, 3, 126}, 1, {31, 3, 126}},    // the day they go forward
      {{31, 12, 126}, 1, {2, 1, 127}},
  };
  for (const Case& c : cases) {
    DeadList list{{dead_entry("JOHN DOE", dead_release_time(c.suicide, c.days))}, {}};
    GameDate last = c.free_from;
    --last.day;  // the last day barred
    EXPECT_TRUE(dead_verdict(list, "JOHN DOE", dead_check_time(last)).barred()) << c.suicide.day;
    EXPECT_FALSE(dead_verdict(list, "JOHN DOE", dead_check_time(c.free_from)).barred()) << c.suicide.day;
  }
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DeadList, NamesMatchByTheCallersLength) {
  DeadEntry e{"JOHN SMITHSON", "99999999999"};
  EXPECT_TRUE(dead_entry_matches(e, "john smith"));
  EXPECT_FALSE(dead_entry_matches(e, "JOHN SMITHSONS"));
  EXPECT_FALSE(dead_entry_matches(e, ""));
  EXPECT_EQ(dead_entry_time(DeadEntry{"X", "  -12x"}), -12);
  EXPECT_EQ(dead_entry_time(DeadEntry{"X", "garbage"}), 0);
}

TEST(DeadList, ExpiredEntryLetsInAndGoesAloneWithTheOthersKept) {
  DeadList list = parse_dead_list("ANN\n5000000000\nJOHN\n100\nJOHN\n5000000000\nBOB\n100\nHALF");
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.stray, std::vector<std::string>{"HALF"});
  DeadVerdict v = dead_verdict(list, "JOHN", 1000);
  EXPECT_EQ(v.barring.size(), 1u);
  ASSERT_EQ(v.expired.size(), 1u);
  EXPECT_FALSE(v.barred());  // one expired entry lets the caller in
  // Meanwhile another node added an entry; only JOHN's expired one goes.
  DeadList now = parse_dead_list(encode_dead_list(list) + "CAROL\n5000000000\n");
  remove_dead_entries(now, v.expired);
  EXPECT_EQ(encode_dead_list(now), "ANN\n5000000000\nJOHN\n5000000000\nBOB\n100\nHALF\nCAROL\n5000000000\n");
}

TEST(PlayerRemoval, NoteReadsBackAndDamageIsRefused) {
  PlayerRemoval r;
  r.real_name = "JOHN DOE";
  r.match = "Pie Man";
  r.match_alias = true;
  r.dead_until = 1797465601;
  auto back = parse_removal(encode_removal(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->real_name, "JOHN DOE");
  EXPECT_EQ(back->match, "Pie Man");
  EXPECT_TRUE(back->match_alias);
  EXPECT_EQ(back->dead_until, r.dead_until);

  r.dead_until.reset();
  r.match_alias = false;
  back = parse_removal(encode_removal(r));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->dead_until);
  EXPECT_FALSE(back->match_alias);

  for (const char* damaged :
       {"", "JOHN\n", "JOHN\nJOHN\nMAYBE\n\n", "\nJOHN\nNAME\n\n", "JO\x1b[2JHN\nJOHN\nNAME\n\n"})
    EXPECT_FALSE(parse_removal(damaged)) << damaged;
}

TEST(PlayerRemoval, QueueReadsBackAndADamagedEntryCostsOnlyItself) {
  PlayerRemoval zap;
  zap.real_name = "JOE";
  zap.match = "kim";
  zap.match_alias = true;
  PlayerRemoval other = zap;
  other.real_name = other.match = "ANN LEE";
  other.match_alias = false;
  RemovalQueue back = parse_removal_queue(encode_removal_queue({zap, other}));
  ASSERT_EQ(back.removals.size(), 2u);
  EXPECT_EQ(back.damaged, 0);
  EXPECT_EQ(encode_removal_queue(back.removals), encode_removal_queue({zap, other}));
  EXPECT_TRUE(parse_removal_queue("").removals.empty());

  struct Case {
    const char* text;
    std::size_t kept;
    int damaged;
  } cases[] = {
      {"JOE\r\nkim\r\nALIAS\r\n\r\n\x1a", 1, 0},                   // edited under DOS
      {"JOE\nkim\nMAYBE\n\nANN LEE\nANN LEE\nNAME\n\n", 1, 1},        // the next entry is still read
      {"JOE\nkim\n\nANN LEE\nANN LEE\nNAME\n\n", 1, 1},                // a line lost
      {"JOE\nJOE\nNAME\n1797465601\n\n", 0, 1},                        // a suicide's note is not ZAP!'s
      {"JOE\nkim\nALIAS", 1, 0},                                       // no line end at the end
  };
  for (const Case& c : cases) {
    RemovalQueue q = parse_removal_queue(c.text);
    EXPECT_EQ(q.removals.size(), c.kept) << c.text;
    EXPECT_EQ(q.damaged, c.damaged) << c.text;
  }
}

TEST(PlayerRemoval, TakesTheRecordsOfItsNameOrAlias) {
  PlayerRecord kim, joe;
  set_text(kim.real_name, "KIM");
  set_text(kim.alias, "Kimmy");
  set_text(joe.real_name, "JOE");
  set_text(joe.alias, "Kim");
  PlayerRemoval r;
  r.real_name = "JOE";
  r.match = "kim";
  r.match_alias = true;
  EXPECT_TRUE(removal_covers(r, kim));
  EXPECT_TRUE(removal_covers(r, joe));
  r.match_alias = false;
  EXPECT_TRUE(removal_covers(r, kim));
  EXPECT_FALSE(removal_covers(r, joe));
}
