"""Scripted callers at the bank (main menu key A) and with Guido's loans: what
the screens say, and what BANK.DAT, PLAYER.DAT and SYSOP.LOG hold afterwards.

The random draws come from the clock (libfaketime). The harness starts the
clock at 10:00:00, whose draws (and those of 10:00:01, should start-up slip
into the next second) keep the bank open; where a draw decides an outcome
the tests check what must hold for every draw, or start the clock at a
second whose draws lead where the test goes and try again if start-up
slipped past it."""

import fcntl
import os
import re
import struct
import threading
import unittest

import pudbrawl_harness as h

# The faked clock (harness default) is 16 December 2026: 126 years since 1900.
TODAY = (16, 12, 126)
YESTERDAY = (15, 12, 126)

BALANCE = re.compile(r"Your current balance is.*\[Q\]uit\Z", re.S)
NUMBER_PROMPT = re.compile(r"Please enter your account number\s*--->\s*\Z")
PAUSE = h.PAUSE


def player(real_name="JOHN DOE", alias="Pie Man", money=200, food=None, **fields):
    rec = dict(real_name=real_name, alias=alias, money=money, score=0,
               food=food or [0] * 11,
               last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2],
               plays_day=TODAY[0], plays_today=0)
    rec.update(fields)
    return rec


def account(owner="JOHN DOE", number="24680", cash=100, food=None, **fields):
    rec = dict(owner_name=owner, account_number=number, cash=cash, food=food or [0] * 11)
    rec.update(fields)
    return rec


def food(**counts):
    """A food array from {"a": 10, "c": 3, ...} (menu letters)."""
    out = [0] * 11
    for key, value in counts.items():
        out[ord(key.upper()) - ord("A") + 1] = value
    return out


def sysop_texts(door):
    """The third line of each SYSOP.LOG entry (the event itself), without the
    call log's one entry per call."""
    if not door.exists("SYSOP.LOG"):
        return []
    lines = door.text("SYSOP.LOG").split("\n")
    texts = [lines[i + 2].strip() for i, line in enumerate(lines)
             if line.startswith("User's Real Name:") and i + 2 < len(lines)]
    return [t for t in texts if not t.startswith("Call by ")]


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class BankTestCase(unittest.TestCase):
    def start(self, players, bank=None, faketime=h.DEFAULT_FAKETIME, config=None, fast=True,
              answers=None, terminal="ansi", login=True):
        self.door = h.DoorDir(config={17: "STDIO", **(config or {})})
        self.addCleanup(self.door.cleanup)
        self.door.write_players(players)
        if bank is not None:
            self.door.write_bank(bank)
        self.caller = self.door.start(faketime=faketime, terminal=terminal)
        if login:
            self.seen = self.caller.login(fast=fast, answers=answers)
        return self.caller

    def login_until(self, text, fast=True):
        """Walks the login screens until `text` shows, and stops there."""
        since = 0
        while True:
            name, since = self.caller.wait_new(
                {"stop": text, "title": "for FAST login", "pause": PAUSE}, since, 30)
            if name == "stop":
                return
            self.caller.send({"title": b"F" if fast else b"x", "pause": b"\r"}[name])

    def press(self, keys, expect, timeout=10.0):
        """Send keys and wait for `expect` (text or regex) in what follows; the
        text seen since the keys."""
        since = self.caller.mark()
        self.caller.send(keys)
        self.caller.wait_new({"x": expect}, since, timeout)
        return self.caller.output_since(since)

    def line(self, text, expect):
        return self.press(text.encode("cp437") + b"\r", expect)

    def to_atm(self, number):
        self.press(b"A", NUMBER_PROMPT)
        return self.line(number, BALANCE)

    def deposit(self, kind, amount, letter=None, expect=BALANCE):
        self.press(b"D", re.compile(r"Would you like to Deposit.*uit\Z", re.S))
        if kind == "cash":
            self.press(b"C", "How much would you like to deposit?")
        else:
            self.press(b"F", "Enter the letter of the food you wish to deposit:")
            self.press(letter.encode(), "how many do you want to deposit?")
        return self.line(str(amount), expect)

    def withdraw(self, kind, amount, letter=None, expect=BALANCE):
        self.press(b"W", re.compile(r"Would you like to Withdrawl.*uit\Z", re.S))
        if kind == "cash":
            self.press(b"C", "How much would you like to withdrawl?")
        else:
            self.press(b"F", "Enter the letter of the food you wish to withdrawl:")
            self.press(letter.encode(), "How many do you want to withdrawl?")
        return self.line(str(amount), expect)

    def quit(self):
        self.assertEqual(self.caller.quit(), 0)

    def record(self, name="JOHN DOE"):
        return self.door.player(name)

    def accounts(self):
        return {a.owner_name: a for a in self.door.bank()}


class Opening(BankTestCase):
    @h.each_terminal
    def test_open_with_money_after_one_wrong_number_then_bank_at_the_atm(self, terminal):
        self.start([player(money=200, food=food(a=12))], terminal=terminal)
        self.press(b"A", "Do you wish to open an account?")
        self.assertEqual(self.caller.row(7)[3:], "║ The Pudbrawl First National Bank (PBFNB) is here to help you save    ║")
        self.assertEqual(self.caller.find("YOU MUST REMEMBER"), (17, 6))
        self.assertEqual(self.caller.find("You have $200 and 12 pieces of food."), (22, 22))
        shown = self.press(b"Y", PAUSE)
        number = re.search(r"Your account number is: (\d{5})", shown).group(1)
        self.press(b"\r", "Enter your account number:")
        wrong = "99999" if number != "99999" else "00000"
        again = self.line(wrong, PAUSE)
        self.assertIn("That number does not match your account number.", again)
        self.assertIn(f"Your account number is: {number}", self.press(b"\r", PAUSE))
        self.press(b"\r", "Enter your account number:")
        # Money is offered ($195 after the fee), food is not (12 pieces).
        choice = self.line(number, "uit?")
        self.assertIn("Do you wish to open your account with [M]oney, or [Q]uit?", choice)
        self.press(b"M", "[Q=Quit]")
        self.assertIn("The minimum deposit is $50", self.line("49", PAUSE))
        self.press(b"\r", "--->")
        self.assertIn("Nice try, you only have $195!!", self.line("196", PAUSE))
        self.press(b"\r", "--->")
        confirm = self.line("120", "Do you wish to open this account?")
        self.assertIn(f"Your account number will be: {number}", confirm)
        self.assertIn("Your beginning cash balance will be: $120", confirm)
        self.press(b"Y", h.MAIN_MENU)

        self.assertEqual(len(self.door.read("BANK.DAT")), 97)
        acct = self.door.bank()[0]
        self.assertEqual((acct.owner_name, acct.account_number, acct.cash), ("JOHN DOE", number, 120))
        self.assertEqual(acct.food, [0] * 11)
        self.assertEqual(self.record().money, 75)

        # The ATM on the next call: deposits and withdrawals of cash and
        # food, $0 accepted.
        self.quit()
        self.caller = self.door.start(terminal=terminal)
        self.caller.login(fast=True)
        screen = self.to_atm(number)
        self.assertIn("Your cash on hand is $75", screen)
        self.assertRegex(self.caller.row(10), r"CASH: \$120\s+AMOUNT OWED: \$0$")
        self.deposit("cash", 25)
        self.deposit("cash", 0)
        self.deposit("food", 10, "A")
        self.withdraw("cash", 45)
        self.withdraw("food", 4, "A")
        self.assertRegex(self.caller.row(12), r"A\. Rotten Tomato\s*:6 ")
        err = self.withdraw("food", 0, "A", expect=PAUSE)
        self.assertIn("Error on input...", err)
        self.press(b"\r", BALANCE)
        self.press(b"Q", h.MAIN_MENU)
        self.quit()

        acct = self.door.bank()[0]
        self.assertEqual((acct.cash, acct.food[1]), (100, 6))
        rec = self.record()
        self.assertEqual((rec.money, rec.food[1]), (95, 6))
        # Byte-exact: the packed words at odd offsets, food[0] and the tail zero.
        raw = self.door.read("BANK.DAT")
        self.assertEqual(len(raw), 97)
        self.assertEqual(struct.unpack_from("<h", raw, 26)[0], 100)
        self.assertEqual(struct.unpack_from("<h", raw, 28)[0], 0)
        self.assertEqual(struct.unpack_from("<h", raw, 30)[0], 6)
        self.assertEqual(raw[50:65], number.encode() + b"\0" * 10)
        self.assertEqual(raw[77:97], b"\0" * 20)
        self.assertEqual(sysop_texts(self.door), [
            "Pie Man opened an account with $120",
            "Pie Man Deposited $25", "Pie Man Deposited $0",
            "Pie Man Deposited 10 Rotten Tomato",
            "Pie Man Withdrew $45", "Pie Man Withdrew 4 Rotten Tomato",
        ])

    def test_open_with_food_and_the_number_keeps_its_leading_zero(self):
        # 00:00:18 draws an open bank and an account number beginning with 0.
        for attempt in range(3):
            self.start([player(money=10, food=food(a=25, c=9))], faketime="@2026-12-16 00:00:18")
            self.press(b"A", "Do you wish to open an account?")
            shown = self.press(b"Y", PAUSE)
            number = re.search(r"Your account number is: (\d{5})", shown).group(1)
            if number.startswith("0"):
                break
            self.caller.hangup()
            self.caller.wait_exit()
        self.assertTrue(number.startswith("0"), "start-up never drew a leading zero")
        self.press(b"\r", "Enter your account number:")
        choice = self.line(number, "uit?")
        self.assertIn("[F]ood, or [Q]uit?", choice)
        self.assertNotIn("[M]oney", choice)
        self.press(b"F", "Enter the letter of the food you wish to deposit")
        self.press(b"B", "I'm sorry, you don't have any of those")
        self.press(b"\r", "Enter the letter of the food you wish to deposit")
        self.press(b"A", "How many would you like to deposit?")
        self.assertIn("Bad Input", self.line("26", PAUSE))
        self.press(b"\r", "Enter the letter of the food you wish to deposit")
        self.press(b"A", "How many would you like to deposit?")
        self.line("25", "Enter the letter of the food you wish to deposit")
        self.press(b"C", "How many would you like to deposit?")
        confirm = self.line("5", "Do you wish to open this account?")
        self.assertIn("Your beginning cash balance will be: $0", confirm)
        self.press(b"Y", h.MAIN_MENU)

        # Typed without its leading zero the number is wrong.
        self.press(b"A", NUMBER_PROMPT)
        self.assertIn("SECURITY VIOLATION", self.line(number[1:], PAUSE))
        self.press(b"\r", NUMBER_PROMPT)
        self.line(number, BALANCE)
        self.press(b"Q", h.MAIN_MENU)
        self.quit()
        acct = self.door.bank()[0]
        self.assertEqual((acct.account_number, acct.cash, acct.food), (number, 0, food(a=25, c=5)))
        rec = self.record()
        self.assertEqual((rec.money, rec.food), (5, food(c=4)))

    def test_the_fee_is_kept_or_returned_as_the_caller_leaves(self):
        # (keys after the memory test, the money left of $200)
        cases = [
            (b"Q", 200),           # quit at the choice of deposit: returned
            (b"MQ\r", 195),        # quit at the amount: kept
        ]
        for keys, money in cases:
            with self.subTest(keys=keys):
                self.start([player(money=200)])
                self.press(b"A", "Do you wish to open an account?")
                number = re.search(r"is: (\d{5})", self.press(b"Y", PAUSE)).group(1)
                self.press(b"\r", "Enter your account number:")
                self.line(number, "uit?")
                self.press(keys, h.MAIN_MENU)
                self.quit()
                self.assertEqual(self.record().money, money)
                self.assertEqual(self.door.bank(), [])

    def test_hang_up_before_the_final_yes_keeps_only_the_fee(self):
        for stage in ("memory test", "confirmation"):
            with self.subTest(stage=stage):
                self.start([player(money=200, food=food(d=40))])
                self.press(b"A", "Do you wish to open an account?")
                number = re.search(r"is: (\d{5})", self.press(b"Y", PAUSE)).group(1)
                self.press(b"\r", "Enter your account number:")
                if stage == "confirmation":
                    self.line(number, "uit?")
                    self.press(b"F", "Enter the letter of the food")
                    self.press(b"D", "How many would you like to deposit?")
                    self.line("35", "Do you wish to open this account?")
                self.caller.hangup()
                self.assertEqual(self.caller.wait_exit(), 1)
                rec = self.record()
                self.assertEqual((rec.money, rec.food), (195, food(d=40)))
                self.assertEqual(self.door.bank(), [])

    def test_not_enough_to_open(self):
        self.start([player(money=54, food=food(a=29))])
        shown = self.press(b"A", "Press any key")
        self.assertIn("You have $54 and 29 pieces of food.", shown)
        self.assertIn("You do not have enough money or food to open an account", shown)
        self.press(b"x", h.MAIN_MENU)
        self.quit()
        self.assertEqual(self.door.bank(), [])


class Atm(BankTestCase):
    def test_four_wrong_numbers_seize_the_account(self):
        # (pocket, account, loan, answer) -> (pocket, account cash, record kept)
        cases = [
            (30, 100, 0, b"Y", 0, 80, True),     # the $50 deal, pocket first
            (10, 100, 0, b"N", 10, None, False),  # seized and deleted
            (10, 100, 75, b"N", 0, 0, True),      # with a loan: emptied, kept
        ]
        for money, cash, loan, answer, money_after, cash_after, kept in cases:
            with self.subTest(money=money, loan=loan, answer=answer):
                self.start([player(money=money, food=food(b=3))],
                           bank=[account(cash=cash, food=food(a=40), loan_owed=loan,
                                         loan_due_day=1, loan_due_month=1, loan_due_year=127)])
                self.press(b"A", NUMBER_PROMPT)
                for _ in range(3):
                    self.assertIn("invalid account number...please re-enter", self.line("13579", PAUSE))
                    self.press(b"\r", NUMBER_PROMPT)
                seized = self.line("13579", "Do we have a deal?")
                self.assertIn("all contents of this account have been seized", seized)
                out = self.press(answer, PAUSE)
                if answer == b"Y":
                    self.assertIn("Good, your account number is 24680", out)
                elif loan:
                    self.assertIn("but you still owe 75 so I can't close your account", out)
                self.press(b"\r", h.MAIN_MENU)
                self.quit()
                rec = self.record()
                self.assertEqual(rec.money, money_after)
                self.assertEqual(rec.food, food(b=3) if not loan else [0] * 11)
                accts = self.accounts()
                self.assertEqual("JOHN DOE" in accts, kept)
                if kept:
                    self.assertEqual(accts["JOHN DOE"].cash, cash_after)
                    self.assertEqual(accts["JOHN DOE"].loan_owed, loan)

    def test_pay_back_then_close_by_withdrawing(self):
        self.start([player(money=20)],
                   bank=[account(cash=100, loan_owed=56, loan_interest=6, loan_due_day=20,
                                 loan_due_month=12, loan_due_year=126),
                         account(owner="ANN LEE", number="11111", cash=7)])
        screen = self.to_atm("24680")
        self.assertIn("AMOUNT OWED: $56     DUE: 12/20/26", screen)
        self.assertIn("[P]ay back a loan,", screen)
        # Closing is refused while the loan is outstanding.
        self.withdraw("cash", 90, expect="Do you wish to proceed?")
        out = self.press(b"Y", PAUSE)
        self.assertIn("You cannot close your account while you have an outstanding loan", out)
        self.press(b"\r", BALANCE)
        # The pocket pays first: $20, then $36 from the account.
        out = self.press(b"P", PAUSE)
        self.assertIn("you loan has been paid off", out)
        self.press(b"\r", BALANCE)
        self.assertIn("Your cash on hand is $0", self.caller.screen_text())
        self.assertRegex(self.caller.row(10), r"CASH: \$ 64\s+AMOUNT OWED: \$0$")
        # Leaving less than $25 and 20 pieces closes the account: all of it.
        self.withdraw("cash", 50, expect="Do you wish to proceed?")
        self.press(b"Y", h.MAIN_MENU)
        self.quit()
        self.assertEqual(self.record().money, 64)
        self.assertEqual(list(self.accounts()), ["ANN LEE"])
        self.assertEqual(sysop_texts(self.door),
                         ["Pie Man paid off their loan", "Pie Man closed their bank account"])

    def test_hang_up_at_an_amount_moves_nothing(self):
        self.start([player(money=200)], bank=[account(cash=100)])
        self.to_atm("24680")
        self.press(b"D", "uit")
        self.press(b"C", "How much would you like to deposit?")
        self.caller.send(b"150")
        self.caller.hangup()
        self.assertEqual(self.caller.wait_exit(), 1)
        self.assertEqual((self.record().money, self.door.bank()[0].cash), (200, 100))
        self.assertEqual(sysop_texts(self.door), [])

    def test_interest_and_sixteen_bit_limits(self):
        # 21 checks already: the next is certain to pay, at 1 to 10 per cent,
        # which would take $32700 past 32767: the balance stops at 32767.
        self.start([player(money=32700, food=food(a=5))],
                   bank=[account(cash=32700, food=food(a=32767), interest_visits=21)])
        self.to_atm("24680")
        self.assertIn("Your account cannot hold that much!", self.deposit("cash", 100, expect=PAUSE))
        self.press(b"\r", BALANCE)
        self.assertIn("Your account cannot hold that much!", self.deposit("food", 1, "A", expect=PAUSE))
        self.press(b"\r", BALANCE)
        self.assertIn("Your pockets cannot hold that much!", self.withdraw("cash", 100, expect=PAUSE))
        self.press(b"\r", BALANCE)
        self.deposit("cash", 0)
        out = self.press(b"Q", PAUSE)
        self.assertRegex(out, r"accrued (\d+)% interest on your account")
        self.assertIn("$67 has been added to your account making your balance $32767", out)
        self.press(b"\r", h.MAIN_MENU)
        self.quit()
        acct = self.door.bank()[0]
        self.assertEqual((acct.cash, acct.food[1], acct.interest_visits), (32767, 32767, 0))
        self.assertEqual(self.record().money, 32700)
        self.assertEqual(sysop_texts(self.door)[-1], "Pie Man earned $67 in bank interest")

    def test_a_full_account_earns_no_interest_and_keeps_its_count(self):
        # The check is certain to pay, but $32767 has no room for a dollar.
        self.start([player()], bank=[account(cash=32767, interest_visits=21)])
        self.to_atm("24680")
        self.deposit("cash", 0)
        out = self.press(b"Q", h.MAIN_MENU)
        self.assertNotIn("interest", out)
        self.quit()
        acct = self.door.bank()[0]
        self.assertEqual((acct.cash, acct.interest_visits), (32767, 22))
        self.assertEqual(sysop_texts(self.door), ["Pie Man Deposited $0"])

    def test_no_interest_without_a_transaction_and_no_loans_when_off(self):
        self.start([player()], bank=[account(cash=500, interest_visits=21)], config={23: "NO"})
        screen = self.to_atm("24680")
        self.assertNotIn("Take out a", screen)
        self.assertRegex(self.caller.row(19), r"^\s+\[Q\]uit$")
        self.press(b"L", BALANCE)  # ignored: drawn again
        self.press(b"Q", h.MAIN_MENU)
        self.quit()
        self.assertEqual(self.door.bank()[0].interest_visits, 21)
        self.assertEqual(sysop_texts(self.door), [])


    def test_paying_back_a_loan_that_held_back_the_win_wins(self):
        self.start([player(money=100, score=6000)],
                   bank=[account(cash=0, loan_owed=56, loan_due_day=20, loan_due_month=12,
                                 loan_due_year=126)])
        self.to_atm("24680")
        self.press(b"P", PAUSE)
        self.press(b"\r", "Congratulations, you are the new")
        self.caller.wait_for(PAUSE)
        self.caller.send(b"\r")
        self.assertEqual(self.caller.wait_exit(), 0)
        self.assertEqual(self.door.door_state().game_won, 1)
        self.assertEqual((self.record().money, self.door.bank()[0].loan_owed), (44, 0))

    def test_the_pockets_merge_with_what_another_node_left_on_disk(self):
        # While the caller stands at the ATM, a thief on another node takes
        # $170 from the record on disk: a deposit of $50 the caller no longer
        # has is refused, a smaller one is made from what is left.
        self.start([player(money=200)], bank=[account(cash=100)])
        self.to_atm("24680")
        fd = os.open(self.door.path / "PUDBRAWL.LCK", os.O_RDWR | os.O_CREAT, 0o666)
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX)
            self.door.write_players([player(money=30)])
        finally:
            fcntl.lockf(fd, fcntl.LOCK_UN)
            os.close(fd)
        refused = self.deposit("cash", 50, expect=PAUSE)
        self.assertIn("A thief got there first!  The bank could not record that transaction", refused)
        self.assertEqual((self.record().money, self.door.bank()[0].cash), (30, 100))
        self.press(b"\r", BALANCE)
        self.deposit("cash", 20)
        self.assertIn("Your cash on hand is $10", self.caller.screen_text())
        self.press(b"Q", h.MAIN_MENU)
        self.quit()
        self.assertEqual((self.record().money, self.door.bank()[0].cash), (10, 120))


class Closed(BankTestCase):
    @h.each_terminal
    def test_a_closed_bank_stays_closed_with_its_excuse(self, terminal):
        # 00:00:00 draws a closed bank and the seventh excuse.
        for attempt in range(3):
            self.start([player()], bank=[account()], faketime="@2026-12-16 00:00:00", terminal=terminal)
            first = self.press(b"A", PAUSE)
            if "We're Closed" in first:
                break
            self.caller.hangup()
            self.caller.wait_exit()
        self.assertIn("It's national NOSE DROPS DAY", first)
        self.assertEqual(self.caller.find("It's national NOSE DROPS DAY"), (8, 26))
        self.assertEqual(self.caller.find("We're Closed"), (10, 34))
        self.press(b"\r", h.MAIN_MENU)
        again = self.press(b"A", PAUSE)
        self.assertIn("It's national NOSE DROPS DAY", again)
        self.press(b"\r", h.MAIN_MENU)
        self.quit()


class Loans(BankTestCase):
    def test_a_loan_on_the_terms_shown(self):
        self.start([player(money=100)], bank=[account(cash=100)])
        self.to_atm("24680")
        self.press(b"L", "Please press the letter of the loan amount you want:")
        terms = self.press(b"C", "do you want to borrow the money, or what?")
        amount, rate, term, days = re.search(
            r"I will loan you \$(\d+) at (\d+)% interest for (\d+) (days?)", terms).groups()
        amount, rate, term = int(amount), int(rate), int(term)
        self.assertEqual(amount, 150)
        self.assertTrue(12 <= rate <= 26 and 1 <= term <= 10)
        self.assertEqual(days, "day" if term == 1 else "days")
        owed = amount + amount * rate // 100
        due_day = TODAY[0] + term  # mid-December: never past the month's end
        self.assertIn(f"Therefore, you will owe me ${owed} on 12/{due_day}/26", terms)
        self.press(b"Y", PAUSE)
        self.press(b"\r", BALANCE)
        self.assertIn(f"AMOUNT OWED: ${owed}     DUE: 12/{due_day}/26", self.caller.screen_text())
        self.press(b"Q", h.MAIN_MENU)
        self.quit()
        acct = self.door.bank()[0]
        self.assertEqual((acct.loan_owed, acct.loan_interest), (owed, owed - amount))
        self.assertEqual((acct.loan_due_day, acct.loan_due_month, acct.loan_due_year), (due_day, 12, 126))
        self.assertEqual(self.record().money, 250)
        self.assertEqual(sysop_texts(self.door),
                         [f"Pie Man took out a loan for ${owed} due 12/{due_day}/126"])


class Collector(BankTestCase):
    def loan(self, day, **fields):
        return account(cash=40, loan_owed=112, loan_interest=12, loan_due_day=day,
                       loan_due_month=12, loan_due_year=126, **fields)

    def test_due_today_only_warns_and_before_nothing(self):
        for day, warned in ((16, True), (17, False)):
            with self.subTest(due=day):
                self.start([player(money=90, score=50, food=food(a=3))], bank=[self.loan(day)])
                shown = self.caller.output_text()
                self.assertEqual("You owe $112, and it is due today!" in shown, warned)
                self.assertNotIn("Hold it right there buddy!", shown)
                self.quit()
                rec = self.record()
                self.assertEqual((rec.money, rec.score, rec.food), (90, 50, food(a=3)))
                self.assertEqual(self.door.bank()[0].loan_owed, 112)

    def test_overdue_costs_everything_at_every_login_fast_or_not(self):
        # Three days after the due day; 10:00:00 draws no bargain.
        for fast, terminal in ((True, "ansi"), (False, "vt100")):
            with self.subTest(fast=fast):
                self.start([player(money=90, score=50, food=food(a=3))], bank=[self.loan(13)],
                           faketime="@2026-12-16 10:00:00", fast=fast, terminal=terminal,
                           login=False)
                self.login_until("and 300 points", fast)
                self.assertEqual(self.caller.find("Hold it right there buddy!"), (7, 27))
                self.assertEqual(self.caller.find("You own $112, and its past due!"), (13, 25))
                self.caller.wait_for(PAUSE)
                since = self.caller.mark()
                self.caller.send(b"\r")
                self.caller.login(since=since)
                shown = self.caller.output_text()
                self.assertIn("Your loan was due 3 days ago!", shown)
                self.assertIn("You own $112, and its past due!", shown)
                self.assertIn("You lost all your food, all your money and 300 points", shown)
                self.quit()
                rec = self.record()
                self.assertEqual((rec.money, rec.score, rec.food), (0, -250, [0] * 11))
                acct = self.door.bank()[0]
                self.assertEqual((acct.loan_owed, acct.cash), (112, 40))
                self.assertEqual(sysop_texts(self.door),
                                 ["Pie Man got caught by Guido for being overdue on their loan"])

    def bargain(self, faketime, answer):
        """Logs in at a second whose first draw offers the bargain; the output."""
        for attempt in range(3):
            self.start([player(money=90, score=50, food=food(a=3))], bank=[self.loan(15)],
                       faketime=faketime,
                       answers={"Do you agree to take out my sister...and treat her right?": answer})
            if "Do you agree to take out my sister...and treat her right?" in self.seen:
                return self.caller.output_text()
            self.caller.quit()
        self.fail("start-up never drew the bargain")

    def test_refusing_the_bargain_doubles_the_penalty(self):
        shown = self.bargain("@2026-12-16 10:00:29", b"N")
        self.assertIn("Your loan was due 1 day ago!", shown)
        self.assertIn("You lost all your food, all your money and 200 points", shown)
        self.quit()
        rec = self.record()
        self.assertEqual((rec.money, rec.score, rec.food), (0, -150, [0] * 11))
        self.assertEqual(self.door.bank()[0].loan_owed, 212)

    def test_the_bargain_cancels_the_loan_and_may_pay_for_the_date(self):
        # 10:00:35: the bargain, then Guido's gift of $58.
        shown = self.bargain("@2026-12-16 10:00:35", b"Y")
        self.assertIn("Good, now remember, treat her right!", shown)
        gift = int(re.search(r"hands you \$(\d+)", shown).group(1)) if "hands you" in shown else 0
        self.assertNotIn("You lost all your food", shown)
        self.quit()
        rec = self.record()
        self.assertEqual((rec.money, rec.score, rec.food), (90 + gift, 50, food(a=3)))
        acct = self.door.bank()[0]
        self.assertEqual((acct.loan_owed, acct.loan_due_day), (0, 15))
        expected = ["Guido canceled Pie Man's loan for a date with his sister"]
        if gift:
            expected.append(f"Guido gave Pie Man ${gift} for the date")
        expected.append("Pie Man got caught by Guido for being overdue on their loan")
        self.assertEqual(sysop_texts(self.door), expected)


class TwoNodes(BankTestCase):
    def test_two_nodes_banking_at_once_lose_nothing(self):
        names = [("JOHN DOE", "Pie Man", "24680"), ("ANN LEE", "Tart", "13579")]
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        door.write_players([player(n, a, money=500, food=food(a=100)) for n, a, _ in names])
        door.write_bank([account(n, num, cash=500, food=food(a=100)) for n, _, num in names])
        callers = []
        for i, (name, _, _) in enumerate(names, start=1):
            node = door.path / f"NODE{i}"
            node.mkdir()
            (node / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=i))
            callers.append(door.start(args=[str(node / "DOOR.SYS")]))
        errors = []

        def bank(caller, number):
            try:
                caller.login(fast=True, timeout=60)
                self.press_on(caller, b"A", NUMBER_PROMPT)
                self.press_on(caller, number.encode() + b"\r", BALANCE)
                for i in range(6):
                    for keys, prompt in ((b"D", "uit"), (b"C", "deposit?"), (b"%d\r" % (10 + i), BALANCE),
                                         (b"W", "uit"), (b"F", "withdrawl: "), (b"A", "withdrawl?"),
                                         (b"%d\r" % (i + 1), BALANCE)):
                        self.press_on(caller, keys, prompt)
                self.press_on(caller, b"Q", h.MAIN_MENU)
                self.assertEqual(caller.quit(timeout=60), 0)
            except BaseException as e:  # noqa: B902 - reported below
                errors.append(e)

        threads = [threading.Thread(target=bank, args=(c, num), daemon=True)
                   for c, (_, _, num) in zip(callers, names)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(180)
        if errors:
            raise errors[0]
        accts = {a.owner_name: a for a in door.bank()}
        self.assertEqual(len(door.read("BANK.DAT")), 2 * 97)
        for name, _, _ in names:
            rec, acct = door.player(name), accts[name]
            # $75 deposited and 21 pieces withdrawn by each, both sides kept.
            self.assertEqual((rec.money, acct.cash), (425, 575), name)
            self.assertEqual((rec.food[1], acct.food[1]), (121, 79), name)
        self.assertEqual(len(sysop_texts(door)), 24)

    def press_on(self, caller, keys, expect, timeout=60.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)


if __name__ == "__main__":
    unittest.main()
