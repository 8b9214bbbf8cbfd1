// Tests of PBMAINT: expiry dates, the version test, the purge, the log trim
// and whole runs in a throwaway door directory.
#include <gtest/gtest.h>

#include "door/platform/files.h"
#include "temp_dir.h"
#include "utilities/pbmaint/maint.h"

namespace {

struct CarryCase {
  int day, month, year, days;
  int want_day, want_month, want_year;
};

TEST(PbmaintExpiry, CarriesDaysWithTheFixedMonthTable) {
  const CarryCase cases[] = {
      {10, 1, 124, 30, 9, 2, 124},    // 10 January + 30: 9 February
      {31, 1, 124, 30, 2, 3, 124},    // 31 January + 30: 2 March, leap year too
      {31, 1, 123, 30, 2, 3, 123},    // the same in a common year
      {28, 2, 124, 1, 1, 3, 124},     // February is always 28 days
      {15, 12, 123, 20, 4, 1, 124},   // December carries into the next year
      {30, 4, 124, 1, 1, 5, 124},     // 30-day month
      {1, 1, 124, 0, 1, 1, 124},      // no days
      {1, 1, 124, 365, 1, 1, 125},    // a whole fixed year
      {5, 6, 124, -10, -5, 6, 124},   // negative days stay for the calendar to normalise
  };
  for (const CarryCase& c : cases) {
    auto got = carry_days(c.day, c.month, c.year, c.days);
    ASSERT_TRUE(got.has_value()) << c.day << "/" << c.month << " + " << c.days;
    EXPECT_EQ(got->day, c.want_day) << c.day << "/" << c.month << " + " << c.days;
    EXPECT_EQ(got->month, c.want_month) << c.day << "/" << c.month << " + " << c.days;
    EXPECT_EQ(got->year, c.want_year) << c.day << "/" << c.month << " + " << c.days;
  }
  EXPECT_FALSE(carry_days(1, 0, 124, 30).has_value());
  EXPECT_FALSE(carry_days(1, 13, 124, 30).has_value());
}

struct ExpiryCase {
  const char* what;
  int day, month, year, days;
  std::time_t moment;  // expected expiry, UTC; 0 = none
};

TEST(PbmaintExpiry, ExpiresAtOneSecondPastMidnightOfTheCarriedDay) {
  use_utc();
  const ExpiryCase cases[] = {
      {"10 Jan 2024 + 30", 10, 1, 124, 30, 1707436801},  // 2024-02-09 00:00:01
      {"31 Jan 2024 + 30", 31, 1, 124, 30, 1709337601},  // 2024-03-02 00:00:01
      {"31 Jan 2023 + 30", 31, 1, 123, 30, 1677715201},  // 2023-03-02 00:00:01
      {"after 2038", 1, 5, 139, 31, 2190499201},          // 2039-06-01 00:00:01
      {"day 0 normalised", 0, 1, 124, 4, 1704326401},     // 2024-01-04 00:00:01
  };
  for (const ExpiryCase& c : cases) {
    PlayerRecord r = test_player("X", 0, c.day, c.month, c.year);
    auto moment = expiry_moment(r, c.days);
    ASSERT_TRUE(moment.has_value()) << c.what;
    EXPECT_EQ(*moment, c.moment) << c.what;
    EXPECT_FALSE(player_expired(r, c.days, c.moment - 1)) << c.what;
    EXPECT_TRUE(player_expired(r, c.days, c.moment)) << c.what;
  }
}

TEST(PbmaintExpiry, MarkerYearsAndYearsBefore1970AreAlwaysDeleted) {
  use_utc();
  std::time_t long_ago = 0;  // 1970: anything with a moment would be kept
  struct Case {
    int year, days;
  } cases[] = {{9999, 32767}, {9998, 32767}, {9999, 0}, {69, 30}, {-1, 30}};
  for (const Case& c : cases) {
    PlayerRecord r = test_player("X", 0, 15, 6, c.year);
    EXPECT_FALSE(expiry_moment(r, c.days).has_value()) << c.year;
    EXPECT_TRUE(player_expired(r, c.days, long_ago)) << c.year;
  }
}

TEST(PbmaintExpiry, ImpossibleMonthIsKept) {
  use_utc();
  for (int month : {0, 13, -1}) {
    PlayerRecord r = test_player("X", 0, 1, month, 124);
    EXPECT_FALSE(player_expired(r, 0, 2000000000)) << month;
  }
}

TEST(PbmaintPurge, DayCountZeroDeletesEveryoneWhoPlayedBeforeNow) {
  use_utc();
  std::string file;
  encode_player(test_player("Today", 1, 9, 2, 124), file);
  // 2024-02-09 10:00: 0 days expires at 00:00:01 of the same day.
  PurgeResult r = purge_players(file, 0, 1707472800);
  EXPECT_EQ(r.kept, 0);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_TRUE(r.file.empty());
}

TEST(PbmaintPurge, KeepsRecordsByteForByteInTheirOrder) {
  use_utc();
  std::time_t now = 1707472800;  // 2024-02-09 10:00
  PlayerRecord a = test_player("Recent", 5, 1, 2, 124);
  PlayerRecord b = test_player("Stale", 6, 1, 12, 123);
  PlayerRecord c = test_player("Reset", -5, 8, 2, 9999);
  PlayerRecord d = test_player("Also recent", 7, 20, 1, 124);
  d.lottery_day = 2015;  // fields the purge must not touch
  d.food[3] = 12;
  std::string file;
  for (const PlayerRecord& p : {a, b, c, d}) encode_player(p, file);
  file += "partial";  // a torn trailing record is not a player
  PurgeResult r = purge_players(file, 30, now);
  ASSERT_FALSE(r.refused);
  EXPECT_EQ(r.kept, 2);
  EXPECT_EQ(r.deleted, 2);
  EXPECT_EQ(r.file, file.substr(0, 112) + file.substr(3 * 112, 112));
}

TEST(PbmaintPurge, VersionTestLooksAtOffsets92And110OfTheFirstRecord) {
  auto with = [](int16_t lottery_day, int16_t last_reserved) {
    PlayerRecord r = test_player("First", 1, 1, 1, 124);
    r.lottery_day = lottery_day;
    r.reserved = {0, 0, 0, 0, last_reserved};
    return r;
  };
  EXPECT_FALSE(passes_version_test(with(0, 0)));
  EXPECT_TRUE(passes_version_test(with(-1, 0)));
  EXPECT_TRUE(passes_version_test(with(0, -1)));

  std::string refused;
  encode_player(with(3, 0), refused);
  encode_player(test_player("Second", 1), refused);
  PurgeResult r = purge_players(refused, 30, 0);
  EXPECT_TRUE(r.refused);

  // Only the first record is tested.
  std::string accepted;
  encode_player(with(0, -1), accepted);
  encode_player(with(0, 0), accepted);
  EXPECT_FALSE(purge_players(accepted, 30, 0).refused);
  EXPECT_FALSE(purge_players("", 30, 0).refused);  // no record, nothing to test
}

TEST(PbmaintNumbers, LeadingDecimalNumber) {
  EXPECT_EQ(leading_number("30", -32768, 32767), 30);
  EXPECT_EQ(leading_number("12days", -32768, 32767), 12);
  EXPECT_EQ(leading_number("abc", -32768, 32767), 0);
  EXPECT_EQ(leading_number("", -32768, 32767), 0);
  EXPECT_EQ(leading_number("-4", -32768, 32767), -4);
  EXPECT_EQ(leading_number("99999999999999999999", -32768, 32767), 32767);
}

// A log of `n` numbered event lines.
std::string numbered_log(int n) {
  std::string log;
  for (int i = 1; i <= n; ++i) log += "line " + std::to_string(i) + "\n";
  return log;
}

TEST(PbmaintTrim, TrimmingToTheLogsLengthRemovesNothing) {
  std::string log = numbered_log(100);
  TrimResult same = trim_log(log, 100);
  EXPECT_FALSE(same.shorter);
  EXPECT_EQ(same.remove, 0);
  EXPECT_EQ(same.log, log);

  TrimResult longer = trim_log(log, 120);
  EXPECT_TRUE(longer.shorter);
  EXPECT_EQ(longer.count, 100);
}

TEST(PbmaintTrim, LastRemovedMarkerGoesInFront) {
  std::string log =
      "DATE1000\nold a\nDATE2000\nold b\nold c\nDATE3000\nnew a\nnew b\n";
  struct Case {
    int keep;
    std::string want;
  };
  const Case cases[] = {
      // The kept lines start under day 2000: its marker is put back.
      {4, "DATE2000\nold c\nDATE3000\nnew a\nnew b\n"},
      // Cut right after a marker: that marker is the one put back.
      {2, "DATE3000\nnew a\nnew b\n"},
      // The kept part starts with its own marker: the removed part's last
      // marker still comes first, and the kept one is not repeated.
      {3, "DATE2000\nDATE3000\nnew a\nnew b\n"},
      // Nothing removed, no marker added.
      {8, log},
  };
  for (const Case& c : cases) {
    TrimResult r = trim_log(log, c.keep);
    EXPECT_EQ(r.log, c.want) << "keep " << c.keep;
    EXPECT_EQ(r.remove, 8 - c.keep);
  }
}

TEST(PbmaintTrim, MarkersInAnyCaseAndDosLineEndsAreKept) {
  std::string log = "date500\r\nold\r\nnew\r\n";
  TrimResult r = trim_log(log, 1);
  EXPECT_EQ(r.log, "date500\r\nnew\r\n");
}

TEST(PbmaintTrim, LongLinesCountAsSeveralAndCtrlZEndsTheText) {
  std::string long_line(300, 'x');
  auto lines = split_log_lines(long_line + "\nshort\n\x1a" "after");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(lines[1].size(), 46u);  // the rest and its line end
  EXPECT_EQ(lines[2], "short\n");
  // CR LF reads as one character: 255 characters of text plus CR LF is one line.
  auto crlf = split_log_lines(std::string(254, 'y') + "\r\n");
  EXPECT_EQ(crlf.size(), 1u);
}

// A run of the whole program in a throwaway directory.
struct Outcome {
  int code;
  std::string out;
};
Outcome run(const TempDir& dir, std::vector<std::string> args, std::time_t now = 1707472800,
        bool ansi = false, int wait = 60) {
  UtilityConsole con;
  con.ansi = ansi;
  MaintEnv env;
  env.dir = dir.path.string();
  env.now = now;
  env.lock_wait_seconds = wait;
  int code = run_pbmaint(args, env, con);
  return {code, con.out};
}

TEST(PbmaintRun, MissingPlayerFileAndUsage) {
  TempDir dir;
  Outcome missing = run(dir, {"30"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("Cannot open PLAYER.DAT\n"), std::string::npos);

  dir.write("player.dat", "");  // found without regard to case
  Outcome usage = run(dir, {});
  EXPECT_EQ(usage.code, 1);
  EXPECT_NE(usage.out.find("usage: pbmaint [#] | [LOG=#]\n"), std::string::npos);
  EXPECT_NE(usage.out.find("     version: 1.1\n\n"), std::string::npos);
}

// Only the classic forms run; every other first argument (a typo, an
// option) is refused before anything is touched. "0" still means all.
TEST(PbmaintArgs, OnlyANumberOrLogEqualsANumberRuns) {
  using K = MaintRequest::Kind;
  struct Case {
    std::vector<std::string> args;
    K kind;
    int number;
  };
  const Case cases[] = {
      {{}, K::usage, 0},
      {{"--help"}, K::help, 0},
      {{"--version"}, K::version, 0},
      {{"30"}, K::purge, 30},
      {{"0"}, K::purge, 0},
      {{"99999999999"}, K::purge, 32767},
      {{"LOG=500"}, K::trim, 500},
      {{"log=0"}, K::trim, 0},
      {{"-h"}, K::refused, 0},
      {{"--days=60"}, K::refused, 0},
      {{"sixty"}, K::refused, 0},
      {{"-5"}, K::refused, 0},
      {{"30days"}, K::refused, 0},
      {{""}, K::refused, 0},
      {{"LOG"}, K::refused, 0},
      {{"LOG="}, K::refused, 0},
      {{"LOG=-5"}, K::refused, 0},
      {{"LOGS=5"}, K::refused, 0},
      {{"30", "LOG=5"}, K::refused, 0},
      {{"--help", "30"}, K::refused, 0},
  };
  for (const Case& c : cases) {
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " ..." : "");
    MaintRequest r = parse_pbmaint_args(c.args);
    EXPECT_EQ(r.kind, c.kind) << shown;
    if (c.kind == K::purge || c.kind == K::trim) {
      EXPECT_EQ(r.number, c.number) << shown;
    }
    EXPECT_EQ(r.error.empty(), c.kind != K::refused) << shown;
  }
}

TEST(PbmaintRun, PurgeReplacesThePlayerFileAndCounts) {
  use_utc();
  TempDir dir;
  std::string file;
  encode_player(test_player("Recent", 1, 1, 2, 124), file);
  encode_player(test_player("Stale", 1, 1, 10, 123), file);
  dir.write("PLAYER.DAT", file);
  Outcome r = run(dir, {"30"}, 1707472800, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(dir.read("PLAYER.DAT"), file.substr(0, 112));
  EXPECT_EQ(dir.read("PLAYER.BAK"), file);  // the file before the deletion
  // Title at column 26, row 3 in light cyan; the count in yellow.
  EXPECT_NE(r.out.find("\x1b[3;26H\x1b[0;1;36mPudbrawl Inactive Player Utility\x1b[0;36m (1.1)"),
            std::string::npos);
  EXPECT_NE(r.out.find("\x1b[5;26H\x1b[0;1;37mDeleting players older than 30 days\n\n\r"),
            std::string::npos);
  EXPECT_NE(r.out.find("\x1b[0;1;33m                               Kept: 1    Deleted: 1\n"),
            std::string::npos);
}

// A node playing a stale player holds his claim: PBMAINT keeps him, and
// deletes him once the node is gone.
TEST(PbmaintRun, PlayerInTheGameIsLeftAlone) {
  use_utc();
  TempDir dir;
  std::string file;
  encode_player(test_player("Stale", 1, 1, 10, 123), file);
  encode_player(test_player("Also stale", 1, 1, 10, 123), file);
  dir.write("PLAYER.DAT", file);
  {
    PlayerClaim node(dir.path.string());
    ASSERT_EQ(node.try_claim("stale"), ClaimResult::claimed);
    Outcome r = run(dir, {"30"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(dir.read("PLAYER.DAT"), file.substr(0, 112));
    EXPECT_NE(r.out.find("Kept: 1    Deleted: 1\n"), std::string::npos);
    EXPECT_NE(r.out.find("(1 playing now, not deleted)"), std::string::npos);
  }
  Outcome after = run(dir, {"30"});
  EXPECT_NE(after.out.find("Kept: 0    Deleted: 1\n"), std::string::npos);
  EXPECT_EQ(dir.read("PLAYER.DAT"), "");
}

// A player whose name another player's would share a hash slot with is his
// own player: the one on a node stays, the other, stale, goes.
TEST(PbmaintRun, APlayerOnANodeHidesNoOtherPlayer) {
  use_utc();
  TempDir dir;
  std::string file;
  encode_player(test_player("ZBDHIVRVUEDO", 1, 1, 10, 123), file);  // the pair of the claim tests
  encode_player(test_player("PYXTRDXWTONE", 1, 1, 10, 123), file);
  dir.write("PLAYER.DAT", file);
  PlayerClaim node(dir.path.string());
  ASSERT_EQ(node.try_claim("ZBDHIVRVUEDO"), ClaimResult::claimed);
  Outcome r = run(dir, {"30"});
  EXPECT_NE(r.out.find("Kept: 1    Deleted: 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("PLAYER.DAT"), file.substr(0, 112));
}

TEST(PbmaintRun, RefusedFileIsLeftAlone) {
  TempDir dir;
  PlayerRecord old = test_player("Ancient", 1, 1, 1, 90);
  old.reserved = {0, 0, 0, 0, 0};
  std::string file;
  encode_player(old, file);
  dir.write("PLAYER.DAT", file);
  Outcome r = run(dir, {"0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("This player database is not from Pudbrawl version 1.3"), std::string::npos);
  EXPECT_EQ(dir.read("PLAYER.DAT"), file);
}

TEST(PbmaintRun, LogTrimKeepsABackupAndReportsTheCount) {
  TempDir dir;
  dir.write("PLAYER.DAT", "");
  std::string log = "DATE1\na\nb\nDATE2\nc\n";
  dir.write("daily.log", log);
  Outcome r = run(dir, {"log=2"}, 0, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(dir.read("daily.log"), "DATE1\nDATE2\nc\n");
  EXPECT_EQ(dir.read("DAILY.BAK"), log);
  EXPECT_NE(r.out.find("\x1b[3;24H\x1b[0;1;36mPUDBRAWL Daily Log Trim Utility"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[6;26H\x1b[0;1;37mTrimming the log to 2 lines"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b[7;25H\x1b[0;1;37mRemoving 3 lines from the log"), std::string::npos);

  Outcome shorter = run(dir, {"LOG=50"});
  EXPECT_EQ(shorter.code, 0);
  EXPECT_NE(shorter.out.find("The Log is already shorter than you want"), std::string::npos);
  EXPECT_EQ(dir.read("daily.log"), "DATE1\nDATE2\nc\n");
}

TEST(PbmaintRun, LogWithoutEqualsIsRefusedAndTouchesNothing) {
  TempDir dir;
  dir.write("PLAYER.DAT", "");
  dir.write("DAILY.LOG", "x\n");
  dir.write("DAILY.BAK", "last backup\n");
  Outcome r = run(dir, {"LOG"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("DAILY.BAK"), "last backup\n");
  EXPECT_EQ(dir.read("DAILY.LOG"), "x\n");
}

TEST(PbmaintRun, GivesUpWhenADoorHoldsTheLockTooLong) {
  TempDir dir;
  std::string file;
  encode_player(test_player("Stale", 1, 1, 1, 100), file);
  dir.write("PLAYER.DAT", file);
  DirLock door(dir.path.string());
  ASSERT_TRUE(door.try_acquire(LockMode::shared));  // a node reading the players
  Outcome r = run(dir, {"30"}, 1707472800, false, 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("waiting for it to finish"), std::string::npos);
  EXPECT_NE(r.out.find("nothing was done"), std::string::npos);
  EXPECT_EQ(dir.read("PLAYER.DAT"), file);
}

}  // namespace
