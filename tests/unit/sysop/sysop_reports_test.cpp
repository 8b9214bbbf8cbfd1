// The sysop's reports and ZAP! rules: bank leaders, the list line and the
// printouts, and which players a name matches.
#include "sysop/sysop_reports.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sysop/player_removal.h"

namespace {

// Fills only the owner and the two amounts; the casts narrow them to the record's 16-bit fields,
// so the cases keep to small values.
BankAccount account(const char* owner, int cash, int owed) {
  BankAccount a;
  set_text(a.owner_name, owner);
  a.cash = static_cast<int16_t>(cash);
  a.loan_owed = static_cast<int16_t>(owed);
  return a;
}

// Sets only the two names; every other field keeps whatever a default-constructed record holds.
PlayerRecord named(const char* real_name, const char* alias) {
  PlayerRecord r;
  set_text(r.real_name, real_name);
  set_text(r.alias, alias);
  return r;
}

}  // namespace

// Counts keep only whole records of 112 and 97 bytes: 112*3+111 = 447 bytes gives 3 players, and
// 96 bytes is short of one account.
TEST(SysopReports, CountsAreWholeRecordsOfTheFileSize) {
  EXPECT_EQ(player_count(0), 0);
  EXPECT_EQ(player_count(112 * 3 + 111), 3);
  EXPECT_EQ(account_count(97 * 2), 2);
  EXPECT_EQ(account_count(96), 0);
}

TEST(SysopReports, BankLeadersAreTheFirstOfTheHighestAboveZero) {
  struct Case {
    const char* what;
    std::vector<BankAccount> accounts;
    bool has_depositor;
    const char* depositor;
    int deposit, loans;
    const char* borrower;
    int owed;
  };
  // In the tie case B and C both hold 9, so the earlier B leads; B, C and D owe something, so
  // loans is 3 and D leads with 7. In the negative case A's -3 and -2 count for nothing, so only
  // B's 1 counts.
  const Case cases[] = {
      {"none", {}, false, "", 0, 0, "", 0},
      {"all empty", {account("A", 0, 0), account("B", 0, 0)}, false, "", 0, 0, "", 0},
      {"ties go to the earlier",
       {account("A", 5, 0), account("B", 9, 4), account("C", 9, 4), account("D", 1, 7)},
       true,
       "B",
       9,
       3,
       "D",
       7},
      {"negative amounts never lead", {account("A", -3, -2), account("B", 0, 1)}, false, "", 0, 1, "B", 1},
  };
  for (const Case& c : cases) {
    BankSummary s = summarize_bank(c.accounts);
    EXPECT_EQ(s.has_depositor, c.has_depositor) << c.what;
    EXPECT_EQ(s.depositor, c.depositor) << c.what;
    EXPECT_EQ(s.deposit, c.deposit) << c.what;
    EXPECT_EQ(s.loans, c.loans) << c.what;
    EXPECT_EQ(s.borrower, c.borrower) << c.what;
    EXPECT_EQ(s.owed, c.owed) << c.what;
  }
}

// The alias is cut to 20 characters and the real name to 25. Year 105 shows as " 5" from its last
// two digits, while 9999 is printed whole.
TEST(SysopReports, ListLineFieldsCutPaddedAndTwoDigitYears) {
  PlayerRecord r = named("A VERY LONG REAL NAME INDEED", "An Alias Longer Than Twenty");
  r.last_month = 3;
  r.last_day = 4;
  r.last_year = 105;
  r.money = 7;
  r.score = -120;
  EXPECT_EQ(player_list_line(r),
            "An Alias Longer Than  A VERY LONG REAL NAME IND    3/ 4/ 5  $7        -120");
  r.last_year = 9999;  // a reset shows its mark
  EXPECT_NE(player_list_line(r).find(" 3/ 4/9999  "), std::string::npos);
}

TEST(SysopReports, PrintoutsEndInAFormFeed) {
  PlayerRecord r = named("ANN LEE", "Annie");
  r.last_month = 12;
  r.last_day = 15;
  r.last_year = 126;
  r.money = 42;
  r.score = 9;
  r.food[1] = 3;
  r.food[10] = 12;
  const std::string list = player_list_printout({r, r});
  EXPECT_EQ(list.substr(0, list.find('\n')), player_list_heading);
  // The heading plus one line per record gives three newlines, and the form feed comes after the
  // last of them.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3);
  EXPECT_EQ(list.back(), '\f');

  Catalogues cat;
  // The food names fill slots 1 to 10, the indexes the record's food counts use.
  for (std::size_t i = 1; i <= 10; ++i) cat.foods[i].name = "Food " + std::to_string(i);
  const std::string one = player_display_printout(r, cat);
  EXPECT_EQ(one.substr(0, 56), "\n\n\n\n\n                          PUDBRAWL PLAYER LISTING\n\n");
  EXPECT_NE(one.find("   ALIAS: Annie                          REAL NAME: ANN LEE                   \n\n"),
            std::string::npos);
  EXPECT_NE(one.find("   LAST PLAYED: 12/15/26      MONEY: $42     SCORE: 9     \n\n"), std::string::npos);
  EXPECT_NE(one.find("                             Food 1.....3\n"), std::string::npos);
  EXPECT_TRUE(one.ends_with("Food 10.....12\n\f"));
}

TEST(Zap, WholeNamesInAnyCaseAndTheLastMatchWins) {
  const std::vector<PlayerRecord> players = {named("KIM", "Kimmy"), named("JOHN DOE", "Pie Man"),
                                             named("JOE", "Kim")};
  // "kim" matches the real name of the first player and the alias of the third, and the later
  // match is returned.
  EXPECT_EQ(last_player_named(players, "kim"), &players[2]);
  EXPECT_EQ(last_player_named(players, "PIE MAN"), &players[1]);
  EXPECT_EQ(last_player_named(players, "john"), nullptr);  // a part of a name is no match
  EXPECT_EQ(last_player_named(players, ""), nullptr);
}
