// The bank and the loan shark: their arithmetic, and BANK.DAT's merge.
#include "activities/bank.h"

#include <gtest/gtest.h>

#include "activities/bank_file.h"
#include "activities/loans.h"

namespace {

BankAccount account(const char* owner, int cash) {
  BankAccount a;
  set_text(a.owner_name, owner);
  a.cash = static_cast<int16_t>(cash);
  return a;
}

TEST(Bank, ClosesOnSixDrawsInAHundred) {
  EXPECT_TRUE(bank_closes(0));
  EXPECT_TRUE(bank_closes(5));
  EXPECT_FALSE(bank_closes(6));
  EXPECT_FALSE(bank_closes(99));
  EXPECT_STREQ(closed_excuse(1), "Today is the International Pudbrawl Bank Holiday");
  EXPECT_STREQ(closed_excuse(10), "We're all out of food today");
  EXPECT_STREQ(closed_excuse(0), "");
  EXPECT_STREQ(closed_excuse(11), "");
}

TEST(Bank, TypedAmounts) {
  struct Case {
    long amount;
    std::size_t typed, max;
    int held;
    bool ok;
  } cases[] = {
      {0, 1, 4, 100, true},     // $0 is accepted
      {100, 3, 4, 100, true},   // all of it
      {101, 3, 4, 100, false},  // more than held
      {-1, 2, 4, 100, false},   // negative
      {50, 5, 4, 9999, false},  // "00050": too long, even if small
      {999, 3, 3, 999, true},   // food: three characters
      {1000, 4, 3, 5000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(amount_ok(c.amount, c.typed, c.max, c.held), c.ok) << c.amount << " of " << c.held;

  EXPECT_EQ(check_opening_cash(49, 200), OpeningCash::below_minimum);
  EXPECT_EQ(check_opening_cash(0, 10), OpeningCash::below_minimum);  // the minimum is tested first
  EXPECT_EQ(check_opening_cash(50, 50), OpeningCash::ok);
  EXPECT_EQ(check_opening_cash(51, 50), OpeningCash::over_money);
}

TEST(Bank, WithdrawalClosesOnlyBelowBothMinimums) {
  // Cash: closes when the food is below 20 and less than $25 would remain.
  EXPECT_FALSE(cash_withdrawal_closes(100, 0, 75));
  EXPECT_TRUE(cash_withdrawal_closes(100, 0, 76));
  EXPECT_FALSE(cash_withdrawal_closes(100, 20, 100));
  EXPECT_TRUE(cash_withdrawal_closes(100, 19, 100));
  // Food: closes when the cash is below $25 and fewer than 20 pieces remain.
  EXPECT_FALSE(food_withdrawal_closes(0, 30, 10));
  EXPECT_TRUE(food_withdrawal_closes(0, 30, 11));
  EXPECT_FALSE(food_withdrawal_closes(25, 30, 30));
  EXPECT_TRUE(food_withdrawal_closes(24, 30, 30));
}

TEST(Bank, PaymentsComeFromThePocketFirst) {
  struct Case {
    int money, amount, pocket, account;
  } cases[] = {
      {80, 50, 50, 0},                    // the pocket alone
      {50, 50, 50, 0},                    // all the pocket, nothing from the account
      {49, 50, 49, 1},                    // one dollar short: $1 from the account
      {0, 50, 0, 50},  {-10, 50, 0, 50},  // a debt in the pocket is never "paid" into
  };
  for (const Case& c : cases) {
    Payment p = pocket_first(c.money, c.amount);
    EXPECT_EQ(p.from_pocket, c.pocket) << c.money;
    EXPECT_EQ(p.from_account, c.account) << c.money;
  }
}

TEST(Bank, InterestChanceGrowsWithTheChecks) {
  EXPECT_FALSE(interest_due(2, 0));  // never before the third check
  EXPECT_TRUE(interest_due(3, 4));   // 5 in 100 at the third
  EXPECT_FALSE(interest_due(3, 5));
  EXPECT_TRUE(interest_due(4, 9));  // 10 in 100 at the fourth
  EXPECT_FALSE(interest_due(21, 99));
  EXPECT_TRUE(interest_due(22, 99));  // certain from the 22nd
}

TEST(Bank, InterestIsRoundedDownAtLeastOneDollarAndNeverWraps) {
  struct Case {
    int rate, cash, interest;
  } cases[] = {
      {1, 1, 1},                          // $1 at any rate earns $1
      {10, 1, 1},      {7, 99, 6},        // 693 / 100
      {10, 1000, 100}, {10, 32000, 767},  // capped: the balance reaches 32767, not 35200
      {1, 32767, 0},                      // a full account earns nothing more
      {10, 3276, 327},                    // the product 32760 is formed in full
  };
  for (const Case& c : cases)
    EXPECT_EQ(interest_amount(c.rate, c.cash), c.interest) << c.rate << "% of $" << c.cash;
}

TEST(Bank, SixteenBitAmountsFit) {
  EXPECT_TRUE(fits(32000, 767));
  EXPECT_FALSE(fits(32000, 768));
  EXPECT_TRUE(fits(0, 0));
  int16_t food[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 32767};
  std::array<int16_t, 11> all{};
  std::copy(std::begin(food), std::end(food), all.begin());
  EXPECT_EQ(food_total(all), 32767 + 45);  // counted without wrapping
}

TEST(BankFile, StoreMergesThisCallsChangesIntoTheRecordOnDisk) {
  // This call read $100 and deposited $50; meanwhile the record on disk was
  // changed to $30 by someone else. The deposit lands on what is there.
  BankAccount base = account("JOHN DOE", 100);
  BankAccount working = base;
  working.cash = 150;
  working.food[3] = 7;
  working.loan_owed = 56;
  BankAccount disk = account("JOHN DOE", 30);
  disk.food[3] = 2;
  disk.interest_visits = 4;
  std::vector<BankAccount> file = {account("ANN", 9), disk};
  std::vector<BankAccount> stored = store_account(file, base, working);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].cash, 9);
  EXPECT_EQ(stored[1].cash, 80);
  EXPECT_EQ(stored[1].food[3], 9);
  EXPECT_EQ(stored[1].loan_owed, 56);       // changed here: this call's value
  EXPECT_EQ(stored[1].interest_visits, 4);  // not changed here: the disk's

  // Nothing on disk: appended as it is.
  stored = store_account({account("ANN", 9)}, BankAccount{}, working);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].cash, 150);
}

TEST(BankFile, MergedAmountsStayWithinSixteenBits) {
  BankAccount base = account("JOHN DOE", 0);
  BankAccount working = base;
  working.cash = 30000;
  BankAccount disk = account("JOHN DOE", 30000);
  EXPECT_EQ(merge_account(disk, base, working).cash, 32767);
  working.cash = -5;  // never stored by the bank; a damaged value holds at 0
  EXPECT_EQ(merge_account(account("JOHN DOE", 2), base, working).cash, 0);
}

TEST(BankFile, RemoveDropsEveryRecordOfTheOwner) {
  std::vector<BankAccount> file = {account("JOHN DOE", 1), account("ANN", 2), account("john doe", 3)};
  std::vector<BankAccount> left = remove_account(file, "John Doe");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(text_of(left[0].owner_name), "ANN");
  EXPECT_EQ(remove_account(file, "BOB").size(), 3u);
}

TEST(Loans, AmountsRatesAndTheServicesPatience) {
  EXPECT_EQ(loan_amount('A'), 50);
  EXPECT_EQ(loan_amount('J'), 500);
  EXPECT_EQ(loan_amount('K'), 0);
  EXPECT_EQ(loan_amount('Q'), 0);
  EXPECT_EQ(loan_interest(50, 13), 6);  // $56 owed: rounded down
  EXPECT_EQ(loan_interest(500, 26), 130);
  EXPECT_EQ(loan_interest(50, 12), 6);
  // Open while fewer than two offers were shown; then 1 in 10, 2 in 10 ...
  for (int r = 1; r <= 10; ++r) {
    EXPECT_FALSE(loan_service_refuses(r, 0));
    EXPECT_FALSE(loan_service_refuses(r, 1));
    EXPECT_EQ(loan_service_refuses(r, 2), r == 1);
    EXPECT_TRUE(loan_service_refuses(r, 11));
  }
}

TEST(Loans, DueDatesAreCalendarDays) {
  struct Case {
    GameDate from;
    int days;
    GameDate due;
  } cases[] = {
      {{16, 12, 126}, 1, {17, 12, 126}},  {{31, 12, 126}, 1, {1, 1, 127}},  // into the next year
      {{25, 2, 128}, 5, {1, 3, 128}},                                       // 2028 is a leap year
      {{25, 2, 100}, 5, {1, 3, 100}},                                       // and so is 2000
      {{25, 2, 0}, 5, {2, 3, 0}},                                           // 1900 is not
      {{29, 3, 126}, 1, {30, 3, 126}},  // a daylight-saving weekend in Europe
      {{16, 12, 126}, 10, {26, 12, 126}},
  };
  for (const Case& c : cases) {
    GameDate d = date_after(c.from, c.days);
    EXPECT_EQ(d.day, c.due.day) << c.from.day << "/" << c.from.month << " + " << c.days;
    EXPECT_EQ(d.month, c.due.month);
    EXPECT_EQ(d.year_since_1900, c.due.year_since_1900);
    EXPECT_EQ(day_number(c.due) - day_number(c.from), c.days);
  }
  EXPECT_EQ(day_number(GameDate{1, 1, 70}), 0);
  // Out-of-range dates from a damaged file run over as the calendar does.
  EXPECT_EQ(day_number(GameDate{30, 2, 126}), day_number(GameDate{2, 3, 126}));
  EXPECT_EQ(day_number(GameDate{1, 13, 126}), day_number(GameDate{1, 1, 127}));
  EXPECT_EQ(day_number(GameDate{0, 1, 127}), day_number(GameDate{31, 12, 126}));
}

TEST(Loans, PenaltiesHoldWithinSixteenBits) {
  EXPECT_EQ(overdue_penalty(1), 100);
  EXPECT_EQ(overdue_penalty(327), 32700);
  EXPECT_EQ(overdue_penalty(328), 32767);
  EXPECT_EQ(overdue_penalty(100000), 32767);
  EXPECT_EQ(doubled_penalty(300), 600);
  EXPECT_EQ(doubled_penalty(20000), 32767);
  EXPECT_EQ(score_after_penalty(100, 300), -200);
  EXPECT_EQ(score_after_penalty(-32000, 32767), -32768);
}

}  // namespace
