"""Scripted callers in the lottery: single tickets drawn digit by digit, blocks,
the tax man, the daily limit, a hang-up at every kind of prompt, the jackpot
announcement, and several players buying tickets on one door directory at the
same moment. Whatever the draws, every ticket dollar must be in the stored
jackpot or paid out as a prize, and the screen must tell what the files say."""

import re
import unittest

import pudbrawl_harness as h
from test_nodes import Step, player, press, quit_game, together, walk_login

TODAY = (16, 12, 126)
TODAY_CODE = 12 * 1000 + 16
ENTRY = re.compile(r"uit\?\s*$")  # the lottery's B/O/Q line is waiting
PICK = "Please enter a 4 digit number: "
ANOTHER = "Do you wish to buy another ticket?"
DRAWN = re.compile(r"The Randomly generated numbers are: (\d)(\d)(\d)(\d)")
SINGLE_END = re.compile(r"(You have \$(-?\d+) left|You now have \$(-?\d+))")
HOW_MANY = "How many do you want to buy?"
SUMMARY = re.compile(r"You spent \$(\d+), and won \$(\d+)\.  You now have \$(-?\d+)\.")
HITS = re.compile(r"You hit 1 number (\d+) times.*You hit 2 number (\d+) times.*"
                  r"You hit 3 number (\d+) times.*You hit the JACKPOT (\d+) times", re.S)
PRIZE = {0: 0, 1: 1, 2: 15, 3: 50}
# A clock that stands still (the door's ticks still run): the seed, and so
# every draw of a call, is the same in every run.
FROZEN = dict(faketime="2026-12-16 10:00:00", env={"FAKETIME_DONT_FAKE_MONOTONIC": "1"})


def matches(picked, drawn):
    return sum(1 for a, b in zip(picked, drawn) if a == b)


def lottery_player(**fields):
    rec = player("JOHN DOE", "Pie Man", when=TODAY, money=100)
    rec.update(fields)
    return rec


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class LotteryTestCase(unittest.TestCase):
    def make_door(self, players, jackpot=100, config=None):
        door = h.DoorDir(config={17: "STDIO", **(config or {})})
        self.addCleanup(door.cleanup)
        door.write_players(players)
        door.write_door_state(jackpot=jackpot)
        return door

    def start(self, door, **kwargs):
        caller = door.start(**kwargs)
        caller.login(fast=True)
        return caller

    # A single ticket, and a block of three: the keys from the lottery's
    # entry to its number prompt.
    TICKET_KINDS = (("single", [b"O"]), ("block", [b"B", b"3\r"]))

    def at_number_prompt(self, door, keys):
        """A caller on `door` taken to the lottery's number prompt by `keys`."""
        caller = self.start(door)
        press(caller, b"T", ENTRY)
        for key in keys:
            caller.send(key)
        caller.wait_for(PICK, where="output")
        return caller

    def single(self, caller, picked):
        """One single ticket from the pick prompt; (drawn digits, text shown)."""
        caller.wait_for(PICK, where="output")
        out = press(caller, picked, re.compile(re.escape(ANOTHER) + "|Press \\(Enter\\) to continue"))
        drawn = DRAWN.search(out).group(1, 2, 3, 4)
        self.assertRegex(out, SINGLE_END)
        return "".join(drawn), out


class SingleTickets(LotteryTestCase):
    @h.each_terminal
    def test_ticket_is_stored_whatever_the_draw(self, terminal):
        door = self.make_door([lottery_player(money=10)], jackpot=500)
        caller = self.start(door, terminal=terminal)
        entry = press(caller, b"T", ENTRY)
        self.assertIn("You may win up to $500 in the Pudbrawl Lottery", entry)
        self.assertIn("Match all 4 digits and win $500 in cash!!!", entry)
        self.assertEqual(caller.find("You may win up to $500"), (9, 17))
        caller.send(b"O")
        caller.wait_for("The current jackpot is $500")
        self.assertEqual(caller.find("The current jackpot is $500"), (8, 26))
        self.assertEqual(caller.find(PICK.rstrip()), (10, 21))

        drawn, out = self.single(caller, "1x2y34")  # keys other than digits are ignored
        self.assertIn(PICK + "1234", caller.output_text())
        m = matches("1234", drawn)
        money = 10 - 1 + (PRIZE[m] if m < 4 else 501)
        if m == 0:
            self.assertIn("I'm sorry, you did not match any numbers", out)
            self.assertIn(f"You have ${money} left", out)
        else:
            self.assertIn(f"You matched {m} numbers!!!", out)
            self.assertIn(f"You now have ${money}", out)
        caller.wait_for(ANOTHER)
        # The ticket is on disk before the next question: money, count, and
        # the dollar of a losing ticket in the stored jackpot.
        rec = door.player("JOHN DOE")
        state = door.door_state()
        self.assertEqual((rec.money, rec.lottery_tickets, rec.lottery_day), (money, 1, TODAY_CODE))
        self.assertEqual(state.jackpot, max(100, 501 - (PRIZE[m] if m < 4 else 501)))
        if m:
            self.assertEqual((state.last_lotto_winner, state.lotto_winners, state.last_lotto_prize),
                             ("JOHN DOE", 1, money - 9))
        else:
            self.assertEqual((state.last_lotto_winner, state.lotto_winners), ("NOBODY YET", 0))
        press(caller, b"N", h.MAIN_MENU)
        quit_game(caller)

    def test_daily_limit_refuses_and_starts_again_the_next_day(self):
        door = self.make_door([lottery_player(lottery_day=TODAY_CODE, lottery_tickets=3),
                               player("JANE ROE", "Soup Queen", when=TODAY, money=2,
                                      lottery_day=TODAY_CODE - 1, lottery_tickets=3)],
                              config={18: "3"})
        caller = self.start(door)
        refused = press(caller, b"T", "Press (Enter) to continue")
        self.assertIn("I'm sorry, but you have bought enough tickets for now", refused)
        self.assertNotIn("Tickets cost $1 each", refused)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)

        # Yesterday's three tickets do not count; $2 buys two, then money runs out.
        door.write("DOOR.SYS", h.door_sys(name="JANE ROE"))
        caller = self.start(door)
        press(caller, b"T", ENTRY)
        caller.send(b"O")
        self.single(caller, "5555")
        rec = door.player("JANE ROE")
        self.assertEqual((rec.lottery_tickets, rec.lottery_day), (1, TODAY_CODE))
        press(caller, b"Y", PICK)
        self.single(caller, "5555")
        rec = door.player("JANE ROE")
        self.assertEqual(rec.lottery_tickets, 2)
        if rec.money < 1:
            press(caller, b"\r", h.MAIN_MENU)  # no question of another ticket
        else:
            press(caller, b"N", h.MAIN_MENU)
        quit_game(caller)

    def test_hang_up_before_the_number_is_complete_buys_nothing(self):
        for kind, keys in self.TICKET_KINDS:
            with self.subTest(kind):
                door = self.make_door([lottery_player(money=10)], jackpot=300)
                caller = self.at_number_prompt(door, keys)
                press(caller, b"12", "12")
                caller.hangup()
                self.assertEqual(caller.wait_exit(), 1)
                rec = door.player("JOHN DOE")
                self.assertEqual((rec.money, rec.lottery_tickets), (10, 0))
                self.assertEqual(door.door_state().jackpot, 300)

    def test_hang_up_while_the_digits_are_shown_keeps_the_whole_ticket(self):
        door = self.make_door([lottery_player(money=10)], jackpot=300)
        caller = self.start(door)
        press(caller, b"T", ENTRY)
        press(caller, b"O", PICK)
        press(caller, b"9876", "The Randomly generated numbers are: ")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1)
        rec = door.player("JOHN DOE")
        state = door.door_state()
        self.assertEqual(rec.lottery_tickets, 1)
        # Paid and drawn: whatever it won came out of the jackpot.
        if state.jackpot == 100:
            self.assertGreaterEqual(rec.money, 9 + 50)
        else:
            self.assertEqual(rec.money + state.jackpot, 10 + 300)

    def test_jackpot_on_a_single_ticket_is_announced_and_a_block_jackpot_is_not(self):
        # With the clock standing still a call draws the same digits every
        # time: the first call learns them, the second picks them.
        def call(picked, jackpot):
            door = self.make_door([lottery_player(money=10)], jackpot=jackpot)
            door.write("BM.MSG", "an earlier broadcast\r\n")
            caller = self.start(door, **FROZEN)
            press(caller, b"T", ENTRY)
            caller.send(b"O")
            drawn, out = self.single(caller, picked)
            caller.wait_for(ANOTHER)
            press(caller, b"N", h.MAIN_MENU)
            quit_game(caller)
            return door, drawn, out

        _, drawn, _ = call("0000", 700)
        door, again, out = call(drawn, 700)
        self.assertEqual(again, drawn)
        self.assertIn("You matched 4 numbers!!!", out)
        self.assertIn("You have won THE JACKPOT!!!!", out)
        self.assertIn("You now have $710", out)  # $9 and the jackpot with this ticket's dollar
        state = door.door_state()
        self.assertEqual((state.jackpot, state.last_lotto_winner, state.last_lotto_prize, state.lotto_winners),
                         (100, "JOHN DOE", 701, 1))
        self.assertEqual(door.text("BM.MSG").split("\n")[:5],
                         ["Pie Man", "won", "The Pudbrawl Lottery", "J A C K P O T", "Valued at $701"])
        self.assertEqual(door.text("bm.sav"), "an earlier broadcast\r\n")
        self.assertIn("***** Pie Man won $701 (THE JACKPOT) in the Pudbrawl Lottery *****",
                      door.text("DAILY.LOG"))

        # Pockets that cannot hold it all take what fits; the rest stays in the
        # jackpot, and the screen, the news and the broadcast give what was paid.
        door = self.make_door([lottery_player(money=32500)], jackpot=700)
        caller = self.start(door, **FROZEN)
        press(caller, b"T", ENTRY)
        caller.send(b"O")
        _, out = self.single(caller, drawn)
        self.assertIn("You have won $268 of THE JACKPOT!!!!", out)
        self.assertIn("You now have $32767", out)
        caller.wait_for(ANOTHER)
        press(caller, b"N", h.MAIN_MENU)
        quit_game(caller)
        self.assertEqual((door.door_state().jackpot, door.door_state().last_lotto_prize), (701 - 268, 268))
        self.assertEqual(door.text("BM.MSG").split("\n")[4], "Valued at $268")
        self.assertIn("***** Pie Man won $268 (THE JACKPOT) in the Pudbrawl Lottery *****",
                      door.text("DAILY.LOG"))

        # The same number on a block of one: the jackpot is paid, but nobody is
        # named and nothing is announced.
        door = self.make_door([lottery_player(money=10)], jackpot=700)
        caller = self.start(door, **FROZEN)
        press(caller, b"T", ENTRY)
        press(caller, b"B", HOW_MANY)
        press(caller, b"1\r", PICK)
        out = press(caller, drawn.encode(), SUMMARY)
        self.assertIn("You spent $1, and won $701.  You now have $710.", out)
        # From $700 on the tax man always comes, and his share goes into the
        # jackpot that was just emptied.
        caller.wait_for("Press (Enter) to continue")
        taxed = press(caller, b"\r", "Press (Enter) to continue")
        tax = int(re.search(r"So your tax will be \$(\d+)\.\.\.", taxed).group(1))
        state = door.door_state()
        self.assertEqual((state.jackpot, state.last_lotto_winner, state.lotto_winners),
                         (100 + tax, "NOBODY YET", 0))
        self.assertEqual(door.player("JOHN DOE").money, 710 - tax)
        self.assertFalse(door.exists("BM.MSG"))


class Blocks(LotteryTestCase):
    def test_block_answers_and_a_block_that_pays(self):
        door = self.make_door([lottery_player(money=200)], jackpot=5000, config={18: "5"})
        caller = self.start(door)
        press(caller, b"T", ENTRY)
        out = press(caller, b"B", HOW_MANY)
        self.assertIn("You can afford up to 5 tickets", out)
        for answer, message in ((b"1000\r", "I'm not really sure you mean that...try again"),
                                (b"6\r", "Buying that many would exceed your daily limit..."),
                                (b"-5\r", "Buying that many would exceed your daily limit...")):
            out = press(caller, answer, "Press (Enter) to continue")
            self.assertIn(message, out)
            press(caller, b"\r", HOW_MANY)
        press(caller, b"0\r", h.MAIN_MENU)  # nothing bought
        self.assertEqual(door.player("JOHN DOE").money, 200)

        press(caller, b"T", ENTRY)
        press(caller, b"B", HOW_MANY)
        press(caller, b"5\r", PICK)
        out = press(caller, b"4242", "Press (Enter) to continue")
        spent, won, now = map(int, SUMMARY.search(out).groups())
        one, two, three, four = map(int, HITS.search(out).groups())
        self.assertEqual((spent, now), (5, 200 - 5 + won))
        self.assertEqual(one + two + three + four <= 5, True)
        if four == 0:
            self.assertEqual(won, one + 15 * two + 50 * three)
        rec, state = door.player("JOHN DOE"), door.door_state()
        self.assertEqual((rec.money, rec.lottery_tickets), (now, 5))
        if four == 0:
            self.assertEqual(state.jackpot, 5000 + 5 - won)
        self.assertIn(f"Pie Man won ${won} in the Pudbrawl Lottery (block ticket sale)", door.text("DAILY.LOG"))
        # The limit is reached: no offer of another block.
        self.assertNotIn("Do you want to buy another block", out)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)

    def test_tax_man_takes_his_share_into_the_jackpot(self):
        # 999 tickets win far more than $700 whatever the draws, and from $700
        # on the tax man always comes.
        door = self.make_door([lottery_player(money=2000)], jackpot=20000, config={18: "1000", 24: "YES"})
        caller = self.start(door)
        press(caller, b"T", ENTRY)
        press(caller, b"B", HOW_MANY)
        press(caller, b"999\r", PICK)
        out = press(caller, b"1234", "Press (Enter) to continue", timeout=60)
        spent, won, now = map(int, SUMMARY.search(out).groups())
        four = int(HITS.search(out).group(4))
        self.assertGreaterEqual(won, 700)
        taxed = press(caller, b"\r", "Press (Enter) to continue")
        self.assertIn("Greetings, I'm the tax man...", taxed)
        self.assertIn(f"Looks like you won ${won}...", taxed)
        tax = int(re.search(r"So your tax will be \$(\d+)\.\.\.", taxed).group(1))
        self.assertTrue(int(won * 0.33) - 1 <= tax <= int(won * 0.60) + 1, (won, tax))
        self.assertIn(f"You now have ${now - tax} left", taxed)
        rec, state = door.player("JOHN DOE"), door.door_state()
        self.assertEqual(rec.money, 2000 - 999 + won - tax)
        if four == 0:
            self.assertEqual(state.jackpot, 20000 + 999 - won + tax)
        press(caller, b"\r", re.compile("Do you want to buy another block of tickets\\? $", re.M))
        press(caller, b"N", h.MAIN_MENU)
        quit_game(caller)


class Thefts(LotteryTestCase):
    def test_money_a_thief_took_meanwhile_buys_no_ticket(self):
        # Another node's thief empties the pockets while the caller picks the
        # number of a single ticket or of a block of three.
        for kind, keys in self.TICKET_KINDS:
            with self.subTest(kind):
                door = self.make_door([lottery_player(money=5)], jackpot=300)
                caller = self.at_number_prompt(door, keys)
                door.write_players([lottery_player(money=0)])
                out = press(caller, b"4242", "Press (Enter) to continue")
                self.assertIn("A thief got there first!  Your money was taken.", out)
                rec = door.player("JOHN DOE")
                self.assertEqual((rec.money, rec.lottery_tickets), (0, 0))
                self.assertEqual(door.door_state().jackpot, 300)
                caller.hangup()
                caller.wait_exit()


class SeveralNodes(LotteryTestCase):
    def test_every_ticket_dollar_reaches_the_jackpot(self):
        names = [("JOHN DOE", "Pie Man"), ("JANE ROE", "Soup Queen"), ("BOB POE", "Jello Bob")]
        door = self.make_door([player(n, a, when=TODAY, money=100) for n, a in names], jackpot=5000,
                              config={1: "LINE", 18: "20", 24: "NO"})
        callers = []
        for i, (name, _) in enumerate(names, start=1):
            node_dir = door.path / f"NODE{i}"
            node_dir.mkdir()
            (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=i))
            callers.append(door.start(args=[str(node_dir / "DOOR.SYS")]))
        in_menu = Step(len(callers))
        shown = {}
        jackpots = []

        def play(caller, name):
            walk_login(caller)
            in_menu.wait()
            press(caller, b"T", ENTRY)
            caller.send(b"O")
            prizes = 0
            for n in range(6):
                drawn, out = self.single(caller, "1234")
                m = matches("1234", drawn)
                if m == 4:  # the jackpot as this node found it
                    jackpots.append(name)
                    prizes += int(re.search(r"You now have \$(\d+)", out).group(1)) - (100 - 1 - n + prizes)
                else:
                    prizes += PRIZE[m]
                press(caller, b"Y" if n < 5 else b"N", PICK if n < 5 else h.MAIN_MENU)
            # And a block of 10 on top.
            press(caller, b"T", ENTRY)
            press(caller, b"B", HOW_MANY)
            press(caller, b"10\r", PICK)
            out = press(caller, b"5678", re.compile(r"Do you want to buy another block of tickets\? $", re.M))
            _, won, _ = map(int, SUMMARY.search(out).groups())
            if int(HITS.search(out).group(4)):
                jackpots.append(name)
            press(caller, b"N", h.MAIN_MENU)
            shown[name] = 100 - 16 + prizes + won
            quit_game(caller)

        together(*[lambda c=c, n=n: play(c, n) for c, (n, _) in zip(callers, names)])
        records = {n: door.player(n) for n, _ in names}
        for name, _ in names:
            self.assertEqual((records[name].money, records[name].lottery_tickets), (shown[name], 16), name)
        total = sum(r.money for r in records.values()) + door.door_state().jackpot
        if jackpots:  # each jackpot won let the floor add up to $100
            self.assertTrue(300 + 5000 <= total <= 300 + 5000 + 100 * len(jackpots), total)
        else:
            self.assertEqual(total, 300 + 5000)


if __name__ == "__main__":
    unittest.main()
