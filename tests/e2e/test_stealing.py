"""Scripted callers stealing: the spy offer and report, money and food thefts
whatever the draws, the cops' screen, the victim's battle report at the next
login, and two thieves on one victim at once on one door directory. Every
dollar and piece taken must be in the thief's record and gone from the
victim's, and the screen, the battle report and SYSOP.LOG must tell the same
story."""

import re
import unittest

import pudbrawl_harness as h
from test_nodes import Step, player, press, quit_game, together, walk_login

TODAY = (16, 12, 126)
NAME_PROMPT = "     -----> "
CHOICE = re.compile(r"\[Q\]uit\?\s*$", re.M)
SUCCESS_ROW = "█▄▄▄ █  █ █    █    █▄   █▄▄▄ █▄▄▄"
BUSTED_ROW = "█▄█▄ █  █ █▄▄▄   █   █▄    █  █"
PAUSE = "Press (Enter) to continue"
FOODS = ["Rotten Tomato", "Soggy Spaghetti", "Cream Pie", "Jello Mold", "Meat Loaf", "Chili Dog",
         "Fruitcake", "Watermelon", "Pot Roast", "Wedding Cake"]


def food(**counts):
    """A food array from {"a": 3, "j": 1} (letters A..J are types 1..10)."""
    out = [0] * 11
    for key, value in counts.items():
        out[ord(key) - ord("a") + 1] = value
    return out


def thief(**fields):
    rec = player("JOHN DOE", "Pie Man", when=TODAY, money=100, score=0)
    rec.update(fields)
    return rec


def victim(**fields):
    rec = player("JANE ROE", "Soup Queen", when=TODAY, money=500, score=0)
    rec.update(fields)
    return rec


def reports_for(door, name):
    return [b.text for b in door.battles() if b.recipient.upper() == name]


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class StealingTestCase(unittest.TestCase):
    def make_door(self, players, config=None):
        door = h.DoorDir(config={17: "STDIO", **(config or {})})
        self.addCleanup(door.cleanup)
        door.write_players(players)
        return door

    def start(self, door, **kwargs):
        caller = door.start(**kwargs)
        caller.login(fast=True)
        return caller

    def choose_victim(self, caller, text=b"soup"):
        """R, no spy, the victim by part of the name: at the F/M/Q question."""
        press(caller, b"R", NAME_PROMPT)
        press(caller, text + b"\r", "Do you mean Soup Queen?")
        return press(caller, b"Y", CHOICE)


class MoneyTheft(StealingTestCase):
    @h.each_terminal
    def test_money_theft_and_the_victims_report(self, terminal):
        door = self.make_door([thief(), victim()])
        caller = self.start(door, terminal=terminal)
        out = press(caller, b"R", NAME_PROMPT)
        self.assertIn("You currently do not have a spy.  Spys cost $150.", out)
        self.assertIn("You currently cannot afford one.", out)
        press(caller, b"soup\r", "Do you mean Soup Queen?")
        press(caller, b"Y", CHOICE)
        self.assertEqual(caller.find("Soup Queen"), (7, 35))
        self.assertEqual(caller.find("Do you wish to steal [F]ood or [M]oney, or [Q]uit?"), (10, 18))
        out = press(caller, b"M", "How much do you want to steal? ")
        self.assertIn("You see that this player has $500", out)
        # Four digits against $500: refused even with a leading zero.
        out = press(caller, b"0100\r", "Bad input...Try again")
        self.assertEqual(caller.find("Bad input...Try again"), (10, 30))
        out = press(caller, b"100\r", PAUSE)
        # 100 of 500 with a score of 0: chance 80 (81 in 101).
        if SUCCESS_ROW in out:
            self.assertIn("wallet sticking out of his pocket.  You grab it and run...", out)
            expected = ((200, 0), 400, "  ** Pie Man has stolen $100 from you", "Pie Man stole $100 from Soup Queen")
        else:
            self.assertIn("You lose 200 points for your bad judgement", out)
            expected = ((100, -200), 500, "  ** Pie Man tried to steal your money, but failed",
                        "Pie Man tried to steal Soup Queen's money, but failed")
        # On disk before the caller goes on.
        john, jane = door.player("JOHN DOE"), door.player("JANE ROE")
        self.assertEqual(((john.money, john.score), jane.money), expected[:2])
        self.assertEqual(reports_for(door, "JANE ROE"), [expected[2]])
        self.assertIn(expected[3], door.text("SYSOP.LOG"))
        self.assertNotIn("Soup Queen", door.text("DAILY.LOG"))
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)

        # The victim reads it at her next login, in the stealing colour.
        door.write("DOOR.SYS", h.door_sys(name="JANE ROE"))
        jane_caller = door.start(terminal=terminal)
        jane_caller.login(fast=False)
        self.assertIn(expected[2].strip(), jane_caller.output_text())
        self.assertEqual(reports_for(door, "JANE ROE"), [])
        quit_game(jane_caller)

    def test_full_pockets_are_told_so_and_take_nothing(self):
        # A score of 1000 makes every theft succeed; the thief has no room left.
        door = self.make_door([thief(score=1000, money=32767, food=food(c=32767)),
                               victim(food=food(c=20))])
        caller = self.start(door)
        for keys in ((b"M", b"1\r"), (b"F", b"C")):
            with self.subTest(keys=keys):
                press(caller, b"R", "Would you like to hire one?")  # rich enough for a spy
                press(caller, b"N", NAME_PROMPT)
                press(caller, b"soup\r", "Do you mean Soup Queen?")
                press(caller, b"Y", CHOICE)
                press(caller, keys[0], "How much do you want to steal? " if keys[0] == b"M" else "or X to take it all")
                out = press(caller, keys[1], PAUSE)
                self.assertIn("Your pockets are too full", out)
                self.assertNotIn("does not have", out)
                press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)
        john, jane = door.player("JOHN DOE"), door.player("JANE ROE")
        self.assertEqual((john.money, john.food[3], jane.money, jane.food[3]), (32767, 32767, 500, 20))
        self.assertEqual(reports_for(door, "JANE ROE"), [])

    def test_amount_answers(self):
        door = self.make_door([thief(), victim(money=50)])
        caller = self.start(door)
        self.choose_victim(caller)
        press(caller, b"M", "How much do you want to steal? ")
        out = press(caller, b"0\r", PAUSE)
        self.assertIn("Thats not very daring of you to try and steal ZERO dollars", out)
        press(caller, b"\r", h.MAIN_MENU)
        self.choose_victim(caller)
        press(caller, b"M", "How much do you want to steal? ")
        out = press(caller, b"51\r", PAUSE)  # two digits, as many as $50: read, then refused
        self.assertIn("Oops, that player does not have that much money", out)
        press(caller, b"\r", h.MAIN_MENU)
        self.assertEqual(door.battles(), [])
        quit_game(caller)

    def test_caught_with_the_cops_screen_and_without_colour(self):
        # All of $10 with a score of -50: chance -5, so the thief is always caught.
        door = self.make_door([thief(score=-50), victim(money=10)])
        door.write("cop.ans", "\x1b[1;34mPOLICE POLICE POLICE\r\n")
        caller = self.start(door)
        self.choose_victim(caller)
        press(caller, b"M", "How much do you want to steal? ")
        press(caller, b"10\r", PAUSE)
        self.assertIsNotNone(caller.find("POLICE POLICE POLICE"))
        self.assertEqual(caller.find("The cops grab you"), (14, 2))
        self.assertEqual(caller.find("and take you away"), (15, 2))
        self.assertEqual(caller.find("You lose 20 points"), (17, 2))
        self.assertEqual(door.player("JOHN DOE").score, -70)
        press(caller, b"\r", h.MAIN_MENU)

        # With colour off the plain text and the BUSTED banner are shown.
        press(caller, b"C", h.MAIN_MENU)
        self.choose_victim(caller)
        press(caller, b"M", "How much do you want to steal? ")
        out = press(caller, b"10\r", PAUSE)
        self.assertNotIn("POLICE", out)
        self.assertIn("Wait, he sees you! You're...", out)
        self.assertIn(BUSTED_ROW, out)
        self.assertIn("You lose 20 points for your bad judgement", out)
        self.assertEqual(door.player("JOHN DOE").score, -90)
        self.assertEqual(door.player("JANE ROE").money, 10)
        self.assertEqual(reports_for(door, "JANE ROE"), ["  ** Pie Man tried to steal your money, but failed"] * 2)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)


class FoodTheft(StealingTestCase):
    def test_food_the_victim_lacks_and_food_she_has(self):
        door = self.make_door([thief(food=food(a=5)), victim(food=food(c=20, e=3))])
        caller = self.start(door)
        self.choose_victim(caller)
        out = press(caller, b"F", "or X to take it all")
        self.assertIn("C. Cream Pie", out)
        self.assertIn("E. Meat Loaf", out)
        self.assertNotIn("A. Rotten Tomato", out)

        # A food she does not have: she is told even if the thief gets away.
        out = press(caller, b"b", PAUSE)
        self.assertIn("Oops, looks like this player does not have any Soggy Spaghettis", out)
        self.assertEqual(reports_for(door, "JANE ROE"),
                         ["  ** Pie Man tried to steal a Soggy Spaghetti, but you don't have any"])
        after = press(caller, b"\r", PAUSE)
        if BUSTED_ROW in after:
            self.assertIn("However, this player catches you trying and you're...", after)
            loss = int(re.search(r"You lose (\d+) points for bad judgement", after).group(1))
            self.assertTrue(1 <= loss <= 10)
            self.assertEqual(reports_for(door, "JANE ROE")[-1], "  ** but you caught him trying!!! BUSTED!!!")
        else:
            self.assertEqual(len(reports_for(door, "JANE ROE")), 1)
            loss = 0
        press(caller, b"\r", h.MAIN_MENU)  # the second pause comes either way
        self.assertEqual(door.player("JOHN DOE").score, -loss)

        # Cream pies: however many are taken, none is lost or made.
        self.choose_victim(caller)
        press(caller, b"F", "or X to take it all")
        out = press(caller, b"C", PAUSE)
        john, jane = door.player("JOHN DOE"), door.player("JANE ROE")
        self.assertEqual(john.food[3] + jane.food[3], 20)
        if SUCCESS_ROW in out:
            grabbed = int(re.search(r"You grab (\d+) Cream Pies", out).group(1))
            self.assertEqual((john.food[3], jane.food[3]), (grabbed, 20 - grabbed))
            self.assertIn(f"  ** Pie Man has stolen {grabbed} Cream Pies", reports_for(door, "JANE ROE"))
            self.assertIn(f"Pie Man stole {grabbed} Cream Pies from Soup Queen", door.text("SYSOP.LOG"))
        else:
            self.assertIn("You swiftly run up to the cart, but you're spotted.", out)
            self.assertEqual(jane.food[3], 20)
        self.assertEqual(john.food[1], 5)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)

    def test_taking_it_all_with_a_low_score_always_fails(self):
        door = self.make_door([thief(score=100), victim(food=food(c=20, e=3))])
        caller = self.start(door)
        self.choose_victim(caller)
        press(caller, b"F", "or X to take it all")
        out = press(caller, b"X", PAUSE)
        self.assertIn("You swiftly run up to the cart, but you're spotted.  You're...", out)
        loss = int(re.search(r"You lose (\d+) points for bad judgement", out).group(1))
        self.assertTrue(0 <= loss <= 50, loss)
        self.assertEqual(door.player("JOHN DOE").score, 100 - loss)
        self.assertEqual(door.player("JANE ROE").food, food(c=20, e=3))
        self.assertIn("Pie Man tried to steal all of Soup Queen's food, but failed", door.text("SYSOP.LOG"))
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)


class Spies(StealingTestCase):
    def test_hiring_and_using_a_spy(self):
        door = self.make_door([thief(money=200, food=food(a=2, b=3)), victim(food=food(j=7))])
        caller = self.start(door)
        out = press(caller, b"R", "Would you like to hire one?")
        self.assertIn("your chance of stealing things successfully by 10%.", out)
        press(caller, b"y", "Do you wish to use your spy?")
        john = door.player("JOHN DOE")
        self.assertEqual((john.money, john.spy), (50, 1))
        self.assertIn("Pie Man (JOHN DOE) just hired a SPY!", door.text("SYSOP.LOG"))
        out = press(caller, b"Y", PAUSE)
        self.assertIn("Name                            Money        Food", out)
        self.assertRegex(out, r"Pie Man\s+\$50\s+5")
        self.assertRegex(out, r"Soup Queen\s+\$500\s+7")
        # An empty name: back to the menu, with no hint about the score list.
        press(caller, b"\r", NAME_PROMPT)
        out = press(caller, b"\r", PAUSE)
        self.assertNotIn("iew Player Scores", out)
        press(caller, b"\r", h.MAIN_MENU)
        # With a spy the offer is never made again.
        out = press(caller, b"R", "Do you wish to use your spy?")
        self.assertNotIn("Spys cost", out)
        press(caller, b"N", NAME_PROMPT)
        press(caller, b"\r", PAUSE)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)

    def test_money_a_thief_took_meanwhile_does_not_hire_a_spy(self):
        door = self.make_door([thief(money=200), victim()])
        caller = self.start(door)
        press(caller, b"R", "Would you like to hire one?")
        # Another node's thief takes $100 while the caller reads the offer.
        door.write_players([thief(money=100), victim()])
        out = press(caller, b"y", NAME_PROMPT)
        self.assertIn("A thief got there first!  You currently cannot afford one.", out)
        press(caller, b"\r", PAUSE)
        press(caller, b"\r", h.MAIN_MENU)
        quit_game(caller)
        john = door.player("JOHN DOE")
        self.assertEqual((john.money, john.spy), (100, 0))


class TwoThieves(StealingTestCase):
    def test_two_thieves_on_one_victim_take_each_dollar_and_piece_once(self):
        # Scores of 1000 make every theft succeed: each thief asks for most of
        # what the victim showed, and what the first takes is not there for
        # the second.
        start_food = food(c=20, e=3, j=1)
        people = [thief(score=1000, money=10), player("BOB POE", "Jello Bob", when=TODAY, money=10, score=1000),
                  victim(money=100, food=start_food)]
        door = self.make_door(people, config={1: "LINE"})
        callers = []
        for i, name in enumerate(("JOHN DOE", "BOB POE"), start=1):
            node_dir = door.path / f"NODE{i}"
            node_dir.mkdir()
            (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=i))
            callers.append(door.start(args=[str(node_dir / "DOOR.SYS")]))
        asking, took, food_shown = Step(2), Step(2), Step(2)
        taken = {}

        def rob(caller, wanted):
            walk_login(caller)
            press(caller, b"R", NAME_PROMPT)
            press(caller, b"soup\r", "Do you mean Soup Queen?")
            press(caller, b"Y", CHOICE)
            press(caller, b"M", "How much do you want to steal? ")
            asking.wait()  # both have seen $100
            out = press(caller, wanted + b"\r", PAUSE)
            self.assertIn(SUCCESS_ROW, out, caller.report())
            press(caller, b"\r", h.MAIN_MENU)
            took.wait()
            # Then everything at once: both saw the food before either took it.
            press(caller, b"R", NAME_PROMPT)
            press(caller, b"soup\r", "Do you mean Soup Queen?")
            press(caller, b"Y", CHOICE)
            press(caller, b"F", "or X to take it all")
            food_shown.wait()
            out = press(caller, b"X", PAUSE)
            taken[caller] = out
            press(caller, b"\r", h.MAIN_MENU)
            quit_game(caller)

        together(lambda: rob(callers[0], b"80"), lambda: rob(callers[1], b"90"))
        john, bob, jane = door.player("JOHN DOE"), door.player("BOB POE"), door.player("JANE ROE")
        # Money: all of it, and only once.
        self.assertEqual(jane.money, 0)
        self.assertEqual(john.money + bob.money, 120)
        self.assertEqual(sorted([john.money - 10, bob.money - 10]) in ([10, 90], [20, 80]), True,
                         (john.money, bob.money))
        money_reports = sorted(t for t in reports_for(door, "JANE ROE") if "$" in t)
        self.assertEqual(money_reports, sorted([f"  ** Pie Man has stolen ${john.money - 10} from you",
                                                f"  ** Jello Bob has stolen ${bob.money - 10} from you"]))
        # Food: every piece went to exactly one of them.
        for t in range(1, 11):
            self.assertEqual(john.food[t] + bob.food[t] + jane.food[t], start_food[t], FOODS[t - 1])
        self.assertEqual(jane.food, [0] * 11)
        emptied = [out for out in taken.values() if "does not have any food" in out]
        wheeled = [out for out in taken.values() if "wheel it away" in out]
        self.assertEqual((len(emptied), len(wheeled)), (1, 1))
        self.assertEqual(sum(1 for t in reports_for(door, "JANE ROE") if t.endswith("has stolen all your food!")), 1)

    def test_two_thieves_and_a_banking_victim_account_for_every_dollar_and_piece(self):
        # The victim stands at the ATM putting money and cream pies in the
        # bank while two thieves rob her pockets: what the bank refuses, what
        # the thieves cannot find and what they take must add up.
        people = [thief(score=1000, money=10), player("BOB POE", "Jello Bob", when=TODAY, money=10, score=1000),
                  victim(money=300, food=food(c=20))]
        door = self.make_door(people, config={1: "LINE", 21: "YES"})
        door.write_bank([dict(owner_name="JANE ROE", account_number="24680", cash=100, food=[0] * 11)])
        callers = []
        for i, name in enumerate(("JOHN DOE", "BOB POE", "JANE ROE"), start=1):
            node_dir = door.path / f"NODE{i}"
            node_dir.mkdir()
            (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=i))
            callers.append(door.start(args=[str(node_dir / "DOOR.SYS")]))
        ready = Step(3)
        balance = re.compile(r"Your current balance is.*\[Q\]uit\Z", re.S)

        def rob(caller, wanted):
            walk_login(caller)
            press(caller, b"R", NAME_PROMPT)
            press(caller, b"soup\r", "Do you mean Soup Queen?")
            press(caller, b"Y", CHOICE)
            out = press(caller, b"M", "How much do you want to steal? ")
            self.assertIn("You see that this player has $300", out)
            ready.wait()  # she is at the ATM, her $300 in both thieves' eyes
            press(caller, wanted + b"\r", PAUSE)
            press(caller, b"\r", h.MAIN_MENU)
            # Rich enough now, he is offered a spy and declines.
            out = press(caller, b"R", re.compile(re.escape(NAME_PROMPT) + "|Would you like to hire one\\?"))
            if "hire one" in out:
                press(caller, b"N", NAME_PROMPT)
            press(caller, b"soup\r", "Do you mean Soup Queen?")
            press(caller, b"Y", CHOICE)
            out = press(caller, b"F", re.compile(r"or X to take it all|does not have any food"))
            if "or X to take it all" in out:
                press(caller, b"X", PAUSE)
            press(caller, b"\r", h.MAIN_MENU)
            quit_game(caller)

        def bank(caller):
            walk_login(caller)
            press(caller, b"A", re.compile(r"Please enter your account number\s*--->\s*\Z"))
            press(caller, b"24680\r", balance)
            ready.wait()
            for i in range(4):
                for kind, keys in (("cash", b"C"), ("food", b"F")):
                    press(caller, b"D", re.compile(r"Would you like to Deposit.*uit\Z", re.S))
                    if kind == "cash":
                        press(caller, keys, "How much would you like to deposit?")
                        amount = b"40\r"
                    else:
                        press(caller, keys, "Enter the letter of the food you wish to deposit:")
                        since = caller.mark()
                        caller.send(b"C")
                        name, _ = caller.wait_new({"ok": "how many do you want to deposit?", "none": PAUSE},
                                                  since, 60)
                        if name == "none":  # the thieves left her no cream pies
                            press(caller, b"\r", balance)
                            continue
                        amount = b"2\r"
                    since = caller.mark()
                    caller.send(amount)
                    name, _ = caller.wait_new({"ok": balance, "refused": PAUSE}, since, 60)
                    if name == "refused":
                        press(caller, b"\r", balance)
            press(caller, b"Q", h.MAIN_MENU)
            quit_game(caller)

        together(lambda: rob(callers[0], b"100"), lambda: rob(callers[1], b"150"), lambda: bank(callers[2]))
        john, bob, jane = door.player("JOHN DOE"), door.player("BOB POE"), door.player("JANE ROE")
        acct = door.bank()[0]
        self.assertGreaterEqual(jane.money, 0)
        self.assertEqual(john.money + bob.money + jane.money + acct.cash, 10 + 10 + 300 + 100)
        self.assertEqual(john.food[3] + bob.food[3] + jane.food[3] + acct.food[3], 20)
        self.assertGreaterEqual(jane.food[3], 0)
        # What each thief was told he took is what he has.
        reports = reports_for(door, "JANE ROE")
        for alias, rec in (("Pie Man", john), ("Jello Bob", bob)):
            dollars = sum(int(m.group(1)) for t in reports
                          for m in [re.fullmatch(r"  \*\* " + alias + r" has stolen \$(\d+) from you", t)] if m)
            self.assertEqual(rec.money, 10 + dollars, alias)
        self.assertEqual(len(door.read("BANK.DAT")), 97)


if __name__ == "__main__":
    unittest.main()
