// Rules of the call flow, the login gates and the main menu that need no
// caller: version text, time limit, logoff counters, aliases, banned names,
// the score-floor lockout, plays per day, the colour switch, menu keys.
#include <gtest/gtest.h>

#include "game/call_flow.h"
#include "game/login.h"
#include "game/main_menu.h"

TEST(VersionText, TakesFirstDigitToLastDigit) {
  EXPECT_EQ(version_from_revision("$Revision:   4.3  $"), "4.3");
  EXPECT_EQ(version_from_revision("$Revision: 12.0.7 $"), "12.0.7");
  EXPECT_EQ(version_from_revision("$Revision: $"), "");
}

TEST(TimeLimit, ZeroKeepsNegativeTakesOffPositiveCaps) {
  struct Case {
    int16_t allowed, limit, expected;
  } cases[] = {
      {60, 0, 60},   // BBS time
      {60, -5, 55},  // five minutes less than the BBS allows
      {60, 30, 30},  // at most 30
      {20, 30, 20},  // a cap above what the BBS allows changes nothing
      {3, -5, -2},   // below zero: door_check_time then ends the call
      {-32768, -1, -32768},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply_time_limit(c.allowed, c.limit), c.expected) << c.allowed << " " << c.limit;
}

TEST(LogoffCounters, EachReasonCountsItsOwnCounterOnly) {
  for (int reason = 0; reason <= 5; ++reason) {
    DoorState s;
    s.dropped_carriers = 10;
    s.keyboard_timeouts = 20;
    s.sysop_requests = 30;
    s.time_expired = 40;
    count_exit_reason(s, reason);
    EXPECT_EQ(s.dropped_carriers, reason == 1 ? 11 : 10);
    EXPECT_EQ(s.keyboard_timeouts, reason == 2 ? 21 : 20);
    EXPECT_EQ(s.sysop_requests, reason == 3 ? 31 : 30);
    EXPECT_EQ(s.time_expired, reason == 4 ? 41 : 40);
    EXPECT_EQ(s.total_uses, 0);
  }
}

TEST(LogoffCounters, SixteenBitCounterWraps) {
  DoorState s;
  s.dropped_carriers = 32767;
  count_exit_reason(s, 1);
  EXPECT_EQ(s.dropped_carriers, -32768);
}

TEST(Alias, EmptyLineGivesBbsNameLongLineIsCutTo26) {
  EXPECT_EQ(alias_from_input("", "JOHN DOE"), "JOHN DOE");
  EXPECT_EQ(alias_from_input("THE CHEF", "JOHN DOE"), "THE CHEF");
  EXPECT_EQ(alias_from_input("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "JOHN DOE"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// What other callers would see decides: blanks at the ends and control
// characters do not make a different alias, and a line of nothing but them
// is no alias at all.
TEST(Alias, BlanksAndControlCharactersNeitherMakeNorHideAnAlias) {
  EXPECT_EQ(alias_from_input("   ", "JOHN DOE"), "JOHN DOE");
  EXPECT_EQ(alias_from_input("  PIE\x1b MAN  ", "JOHN DOE"), "PIE MAN");
  EXPECT_EQ(alias_from_input("ABCDEFGHIJKLMNOPQRSTUVWXY Z", "JOHN DOE"), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_TRUE(same_alias("Pie Man", " PIE MAN "));
  EXPECT_TRUE(same_alias("PIE\aMAN", "pieman"));
  EXPECT_FALSE(same_alias("PIE MAN", "PIE  MAN"));
  EXPECT_FALSE(same_alias("PIE MAN", "PIE MANX"));
  // 0xFF is drawn as a blank: a look-alike, not a new alias.
  EXPECT_TRUE(same_alias("JOE\xff", "JOE"));
  EXPECT_TRUE(same_alias("\xff\xffjoe", "JOE"));
  EXPECT_TRUE(same_alias("JOE\xff" "BOB", "joe bob"));
  EXPECT_FALSE(same_alias("JOE\xff" "BOB", "JOEBOB"));
}

TEST(BadNames, ComparedOverTheCallersNameLengthIgnoringCase) {
  struct Case {
    const char* line;
    const char* name;
    bool banned;
  } cases[] = {
      {"JOHN SMITHSON\n", "JOHN SMITH", true},  // only the name's length counts
      {"john smith\n", "JOHN SMITH", true},
      {"JOHN SMITH\n", "JOHN SMITHSON", false},  // a shorter line never bans
      {"JOHN\n", "JOHN SMITH", false},
      {"JANE DOE\n", "JOHN SMITH", false},
      {" JOHN SMITH\n", "JOHN SMITH", false},  // the name must start the line
      {"ANYONE\n", "", false},                 // a nameless caller is not banned by every line
  };
  for (const Case& c : cases)
    EXPECT_EQ(bad_name_matches(c.line, c.name), c.banned) << c.line << "|" << c.name;
}

TEST(FloorLockout, ResetMarkComparesDayAndMonthOnly) {
  PlayerRecord r;
  r.last_day = 3;
  r.last_month = 5;
  r.last_year = 9999;
  EXPECT_TRUE(reset_today(r, 3, 5));   // reset today
  EXPECT_FALSE(reset_today(r, 4, 5));  // tomorrow
  EXPECT_FALSE(reset_today(r, 3, 6));
  r.last_year = 126;  // a real date: searched for money since
  EXPECT_FALSE(reset_today(r, 3, 5));
  r.last_year = 9998;  // hidden, not reset
  EXPECT_FALSE(reset_today(r, 3, 5));
}

TEST(PlaysPerDay, ZeroMeansNoLimitAndNothingChanges) {
  PlayerRecord r;
  r.plays_today = 7;
  r.plays_day = 2;
  EXPECT_FALSE(plays_exceeded(r, 0, 16));
  EXPECT_EQ(r.plays_today, 7);
  EXPECT_EQ(r.plays_day, 2);
}

TEST(PlaysPerDay, CountsCallsUntilTheLimitThenRefuses) {
  PlayerRecord r;
  r.plays_day = 16;
  r.plays_today = 0;
  EXPECT_FALSE(plays_exceeded(r, 2, 16));
  EXPECT_EQ(r.plays_today, 1);
  EXPECT_FALSE(plays_exceeded(r, 2, 16));
  EXPECT_EQ(r.plays_today, 2);
  EXPECT_TRUE(plays_exceeded(r, 2, 16));
  EXPECT_EQ(r.plays_today, 2);  // a refused call is not counted
}

TEST(PlaysPerDay, NewDayOfMonthStartsAFreshCountSameDayNextMonthDoesNot) {
  PlayerRecord r;
  r.plays_day = 5;
  r.plays_today = 3;
  EXPECT_FALSE(plays_exceeded(r, 3, 6));  // the 6th: a new count
  EXPECT_EQ(r.plays_day, 6);
  EXPECT_EQ(r.plays_today, 1);

  PlayerRecord next_month;
  next_month.plays_day = 5;
  next_month.plays_today = 3;
  // The 5th of the next month continues the old count (only the day is kept).
  EXPECT_TRUE(plays_exceeded(next_month, 3, 5));
}

TEST(ColourToggle, TwiceRestoresColourAndAnsiStaysOn) {
  int16_t color = 1, ansi = 0;
  toggle_colour_flags(color, ansi);
  EXPECT_EQ(color, 0);
  EXPECT_EQ(ansi, 1);  // cursor positioning stays on
  toggle_colour_flags(color, ansi);
  EXPECT_EQ(color, 1);
  EXPECT_EQ(ansi, 0);
  EXPECT_TRUE(color || ansi);
}

TEST(MenuKeys, OnlyTheMenusKeysAreAnswered) {
  for (char k : std::string("FGLCVSDEPBTRAK!QX")) EXPECT_TRUE(is_menu_key(k)) << k;
  for (int k : {int{'Z'}, int{'H'}, int{'f'}, int{' '}, 13, 27, 0, 256 * 0x3B})
    EXPECT_FALSE(is_menu_key(k)) << k;
}

TEST(StatusScreen, ProtectionTextNamesTypeAndPointsLeft) {
  Game g;
  g.cat.protections[3].name = "Rain Coat";
  g.caller.protection_type = 3;
  g.caller.protection_strength = 12;
  EXPECT_EQ(protection_text(g), "Rain Coat [12]");
  g.config.protection_disabled = 1;
  EXPECT_EQ(protection_text(g), "NONE");
  g.config.protection_disabled = 0;
  g.caller.protection_type = 0;
  EXPECT_EQ(protection_text(g), "NONE");
  g.caller.protection_type = 77;  // damaged record
  EXPECT_EQ(protection_text(g), "NONE");
}
