// scores_reports_test.cpp - battle-report records and their removal, the
// texts of a win (WINNER art, PUDBRAWL.WIN, LASTWIN.DAT) and BANK.DAT's
// find and store rules.
#include <gtest/gtest.h>

#include "activities/bank_file.h"
#include "activities/battle_reports.h"
#include "activities/scores.h"

namespace {
// Shorthand so each record list below fits on a line; both texts go straight to battle_record.
BattleRecord rec(const char* to, const char* text) { return battle_record(to, text); }
}  // namespace

TEST(BattleRecord, TextIsCutToItsFieldAndNulTerminated) {
  BattleRecord r = battle_record("JOHN DOE", std::string(120, 'x'));
  EXPECT_EQ(text_of(r.text).size(), 79u);
  EXPECT_EQ(r.text[79], '\0');
  std::string bytes;
  encode_battle(r, bytes);
  // 106 bytes are 26 for the recipient field and 80 for the text, so the text's terminator sits at
  // offset 26 + 79 = 105.
  ASSERT_EQ(bytes.size(), 106u);
  EXPECT_EQ(bytes.substr(0, 8), "JOHN DOE");
  EXPECT_EQ(bytes[26 + 79], '\0');
}

TEST(BattleReports, ColourByPrefix) {
  struct Case {
    const char* text;
    int colour;
  } cases[] = {
      {"-->Your RAINCOAT absorbed 16 points", 3},
      {"  **BOB stole $20 from you", 13},
      {"  **", 13},
      {"BOB threw a PIE at you for 10 points", 15},
      {"->", 15},
      {" **x", 15},
      {"", 15},
  };
  // Only "-->" gives 3 and only a leading "  **" (two blanks) gives 13; "->", " **x" with one
  // blank and the empty text all fall back to 15.
  for (const Case& c : cases) EXPECT_EQ(report_color(c.text), c.colour) << c.text;
}

TEST(BattleReports, RecipientComparedWithoutCase) {
  std::vector<BattleRecord> file = {rec("JOHN DOE", "a"), rec("ANN", "b"), rec("john doe", "c")};
  std::vector<BattleRecord> mine = reports_for(file, "John Doe");
  ASSERT_EQ(mine.size(), 2u);
  // Matches come back in file order, so the second one is the lower-case "john doe" record.
  EXPECT_EQ(text_of(mine[1].text), "c");
}

TEST(BattleReports, RemovalKeepsOthersAndLinesAppendedMeanwhile) {
  std::vector<BattleRecord> first = {rec("JOHN", "hit 1"), rec("ANN", "x"), rec("JOHN", "hit 1"),
                                     rec("JOHN", "hit 2")};
  std::vector<BattleRecord> shown = reports_for(first, "JOHN");
  // Meanwhile ANN read hers (and the file was rewritten), and another node
  // appended one more identical line for JOHN and one for BOB.
  std::vector<BattleRecord> fresh = {rec("JOHN", "hit 1"), rec("JOHN", "hit 1"), rec("JOHN", "hit 2"),
                                     rec("JOHN", "hit 1"), rec("BOB", "y")};
  // Each shown record cancels one equal fresh record: shown holds "hit 1" twice and "hit 2" once,
  // fresh holds "hit 1" three times, so one "hit 1" survives along with BOB's line.
  std::vector<BattleRecord> kept = without_consumed(fresh, shown);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(text_of(kept[0].recipient), "JOHN");
  EXPECT_EQ(text_of(kept[0].text), "hit 1");
  EXPECT_EQ(text_of(kept[1].recipient), "BOB");
}

TEST(WinnerArt, LinesAreBuiltFromThePattern) {
  std::vector<std::string> art = winner_art();
  ASSERT_EQ(art.size(), 5u);
  for (const std::string& line : art) {
    EXPECT_EQ(line.substr(0, 13), std::string(13, ' '));
    EXPECT_EQ(line.substr(13, 7), "\x1b[0;36m");
    // 13 blanks plus the 7-byte colour sequence put the first pattern byte at offset 20.
    EXPECT_EQ(static_cast<unsigned char>(line[20]), 0xB1);
  }
  // The gaps of lines 2 and 4 are cursor moves, not blanks.
  EXPECT_NE(art[1].find("\x1b[6C"), std::string::npos);
  EXPECT_NE(art[3].find("\x1b[6C"), std::string::npos);
  // The first line has no gap, so no 6-column cursor move appears in it.
  EXPECT_EQ(art[0].find("\x1b[6C"), std::string::npos);
  // A run of full blocks follows one bold sequence.
  EXPECT_EQ(winner_art_line("#@@@ #"),
            std::string(13, ' ') + "\x1b[0;36m\xB1\x1b[1m\xDB\xDB\xDB \x1b[0;36m\xB1");
}

TEST(WinNotice, CentredLinesCountTheirLineEnds) {
  std::string text = win_notice_text("Wed Dec 16 10:00:00 2026", "ZAPPER", "JOHN DOE");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  // Fifteen lines and start landing on the text's end mean the notice ends with a line end and
  // nothing trails it.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(lines[2], "                                   HEY SYSOP!");
  // "Pudbrawl was won on " + 24 + 1 line end = 45 -> 40 - 22 = 18 blanks.
  EXPECT_EQ(lines[9], std::string(18, ' ') + "Pudbrawl was won on Wed Dec 16 10:00:00 2026");
  // "by ZAPPER, who is really JOHN DOE." = 34 + 3 line ends = 37 -> 22 blanks.
  EXPECT_EQ(lines[11], std::string(22, ' ') + "by ZAPPER, who is really JOHN DOE.");
  // The notice closes with three blank lines.
  EXPECT_TRUE(lines[12].empty() && lines[13].empty() && lines[14].empty());
}

TEST(LastWin, WrittenAndReadBack) {
  std::string text = last_win_text("Wed Dec 16 10:00:00 2026", "ZAPPER");
  // The winner's name comes first and the date second, each ended by a bare line feed.
  EXPECT_EQ(text, "ZAPPER\nWed Dec 16 10:00:00 2026\n");
  LastWinLines l = parse_last_win(text);
  EXPECT_TRUE(l.has_first);
  EXPECT_EQ(l.first, "ZAPPER");
  // first_had_end records that the name line was closed by a line end.
  EXPECT_TRUE(l.first_had_end);
  EXPECT_TRUE(l.has_second);
  EXPECT_EQ(l.second, "Wed Dec 16 10:00:00 2026");
}

TEST(LastWin, DosLineEndsOneLineAndEmpty) {
  // The carriage return before each line feed is dropped from both lines.
  LastWinLines dos = parse_last_win("ZAPPER\r\nWed Dec 16 10:00:00 2026\r\n");
  EXPECT_EQ(dos.first, "ZAPPER");
  EXPECT_EQ(dos.second, "Wed Dec 16 10:00:00 2026");
  LastWinLines one = parse_last_win("ZAPPER\n");
  EXPECT_TRUE(one.has_first);
  EXPECT_FALSE(one.has_second);
  // An empty text yields no first line at all.
  EXPECT_FALSE(parse_last_win("").has_first);
}

TEST(Centre, ColumnIsFortyLessHalfTheLength) {
  // The column is 40 minus half the length, halved with integer division: 19 gives 40 - 9 = 31, 7
  // gives 40 - 3 = 37.
  EXPECT_EQ(centre_column(19), 31);
  EXPECT_EQ(centre_column(7), 37);
  EXPECT_EQ(centre_column(0), 40);
}

namespace {
BankAccount account(const char* owner, int cash) {
  BankAccount a;
  set_text(a.owner_name, owner);
  // The cash is narrowed to the record's 16-bit field.
  a.cash = static_cast<int16_t>(cash);
  return a;
}
}  // namespace

TEST(BankFile, FindIsCaseBlindAndTakesTheFirst) {
  std::vector<BankAccount> file = {account("ANN", 1), account("JOHN DOE", 2), account("JOHN DOE", 3)};
  // The lookup ignores case, and of the two JOHN DOE records the earlier index 1 wins over index
  // 2.
  EXPECT_EQ(find_account(file, "john doe"), 1);
  // Whole names are compared, so the prefix "JOHN" finds nothing and -1 comes back; an empty file
  // gives -1 too.
  EXPECT_EQ(find_account(file, "JOHN"), -1);
  EXPECT_EQ(find_account({}, "ANN"), -1);
}

TEST(BankFile, StoreReplacesEveryRecordOfTheOwnerOrAppends) {
  std::vector<BankAccount> file = {account("JOHN DOE", 2), account("ANN", 1), account("john doe", 3)};
  std::vector<BankAccount> stored = store_account(file, account("JOHN DOE", 9));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].cash, 9);
  EXPECT_EQ(stored[1].cash, 1);
  // Both the upper- and lower-case JOHN DOE records take the new cash of 9, while ANN's record
  // between them keeps its place and value.
  EXPECT_EQ(stored[2].cash, 9);
  std::vector<BankAccount> appended = store_account(file, account("BOB", 5));
  ASSERT_EQ(appended.size(), 4u);
  // With no record of the owner, the new account goes at the end.
  EXPECT_EQ(text_of(appended[3].owner_name), "BOB");
}
