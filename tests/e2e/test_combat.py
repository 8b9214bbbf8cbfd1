"""Scripted callers in the arena: the list of opponents, single throws through
protection, misses, throw-all, long report lines, a hang-up in the middle of a
fight, and two nodes playing at once on the same door directory, where one
fights the other while the other shops; afterwards every point, dollar and
piece of food is accounted for.

The clock is 2026-12-16 10:00 UTC (libfaketime), so the random seed is fixed;
foods with a hit chance of 99 or 0 make hits and misses certain enough not to
depend on it, and the rest of the assertions follow what the screen says."""

import re
import unittest

import pudbrawl_harness as h

YESTERDAY = (15, 12, 126)
ARENA = "Enter your choice --->"
OFFER = "Would you like to leave a message?"
# The whole prompt under the list of opponents (its last word ends it).
LIST_PROMPT = re.compile(r"Enter player number, (More, )?(Relist, )?Quit: ")

# name,damage,cost,hit_chance: A hits (99), B never hits (0).
ITEMS = [
    "Rotten Tomato,2,1,99",
    "Ghost Pepper,10,1,0",
    "Cream Pie,5,4,75",
    "Jello Mold,7,6,70",
    "Meat Loaf,10,9,65",
    "Chili Dog,14,13,60",
    "Fruitcake,20,18,55",
    "Watermelon,28,25,50",
    "Pot Roast,38,35,45",
    "Wedding Cake,50,48,99",
]


def food(**counts):
    """A food array from {"a": 3, "j": 1, ...} (letters A..J are types 1..10)."""
    out = [0] * 11
    for key, value in counts.items():
        out[ord(key.upper()) - 64] = value
    return out


def player(real_name, alias, **fields):
    rec = dict(real_name=real_name, alias=alias, money=100, score=0,
               last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2])
    rec.update(fields)
    return rec


def john(**fields):
    return player("JOHN DOE", "Pie Man", **fields)


def ann(**fields):
    return player("ANN LEE", "Annie", **fields)


def daily_events(door):
    """DAILY.LOG without its day markers."""
    if not door.exists("DAILY.LOG"):
        return []
    return [line for line in door.text("DAILY.LOG").replace("\r", "").split("\n")
            if line and not line.startswith("DATE")]


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class ArenaTestCase(unittest.TestCase):
    config = {}

    def make_door(self, players, config=None, **kwargs):
        cfg = {17: "STDIO"}
        cfg.update(self.config)
        cfg.update(config or {})
        door = h.DoorDir(config=cfg, **kwargs)
        self.addCleanup(door.cleanup)
        door.write("ITEM.DAT", h.dos_text(ITEMS))
        door.write_players(players)
        return door

    def start(self, players, config=None):
        self.door = self.make_door(players, config)
        self.caller = self.door.start()
        self.caller.login(fast=True)
        return self.caller

    def press(self, keys, expect, caller=None, timeout=30.0):
        """Send keys, wait for `expect` after them; the text seen since."""
        caller = caller or self.caller
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def enter_arena(self, number=b"1", caller=None):
        self.press(b"F", LIST_PROMPT, caller)
        return self.press(number + b"\r", ARENA, caller)

    def leave_arena(self, caller=None):
        """X, and no private message for the opponent."""
        self.press(b"X", OFFER, caller)
        return self.press(b"N", h.MAIN_MENU, caller)

    def quit(self, caller=None):
        caller = caller or self.caller
        self.assertEqual(caller.quit(), 0, caller.report())


class OpponentList(ArenaTestCase):
    def test_eighteen_opponents_page_once_and_number_one_is_the_highest(self):
        others = [player(f"P{i:02d}", f"Player {i:02d}", score=10 * i) for i in range(1, 19)]
        others[0]["last_year"] = 9999  # reset below the floor: listed, its mark shown as stored
        self.start([john(score=55)] + others)
        first = self.press(b"F", LIST_PROMPT)
        self.assertIn("NAME                        SCORE           LAST PLAYED", first)
        self.assertNotIn("Pie Man", first)  # the caller is not offered
        self.assertRegex(first, r"1\. Player 18\s+180\s+12/15/26\b")
        self.assertRegex(first, r"18\. Player 01\s+10\s+12/15/9999")
        self.assertIn("Enter player number, More, Quit:", first)
        self.assertNotIn("Relist", first)
        # M: the screen is cleared and, the list having ended, M is gone.
        more = self.press(b"M\r", LIST_PROMPT)
        self.assertIn("Enter player number, Quit:", more)
        # 0 is out of range; the list starts again.
        out = self.press(b"0\r", "Press (Enter) to continue")
        self.assertIn("Number out of range.  Must be between 1 and 18", out)
        self.press(b"\r", LIST_PROMPT)
        arena = self.press(b"3\r", ARENA)
        self.assertIn("Name: Player 16", arena)
        self.leave_arena()
        self.quit()

    def test_relist_is_offered_above_twenty_and_quit_leaves(self):
        others = [player(f"P{i:02d}", f"Player {i:02d}", score=i) for i in range(1, 22)]
        self.start([john()] + others)
        first = self.press(b"F", LIST_PROMPT)
        self.assertIn("Enter player number, More, Relist, Quit:", first)
        again = self.press(b"r\r", LIST_PROMPT)
        self.assertIn("NAME", again)
        self.assertIn("1. Player 21", again)
        self.press(b"M\r", LIST_PROMPT)
        self.press(b"Q\r", h.MAIN_MENU)
        self.quit()

    def test_changing_opponent_and_quitting_the_list_keeps_the_same_one(self):
        self.start([john(), ann(score=9), player("BOB BAKER", "Bobby", score=5)])
        self.enter_arena(b"2")
        self.assertIn("Name: Bobby", self.caller.row(21))
        self.press(b"O", OFFER)
        self.press(b"N", LIST_PROMPT)
        self.press(b"Q\r", ARENA)
        self.assertIn("Name: Bobby", self.caller.row(21))
        self.leave_arena()
        self.quit()

    def test_only_player_is_told_so(self):
        self.start([john()])
        shown = self.press(b"F", "Press (Enter) to continue")
        self.assertIn("your the only player in PUDBRAWL right now", shown)
        self.press(b"\r", h.MAIN_MENU)
        self.quit()


class SingleThrows(ArenaTestCase):
    def test_hit_through_protection_that_is_used_up(self):
        # Paper Bib absorbs 10 %: a Wedding Cake (50) passes 45 and takes 5
        # points from a protection that has 3 left; the 2 short come off too.
        self.start([john(food=food(j=2)),
                    ann(score=30, protection_type=1, protection_strength=3)])
        self.enter_arena()
        shown = self.press(b"J", ARENA)
        self.assertIn("The Wedding Cake flies across the arena,", shown)
        self.assertIn("Your opponent has protection!", shown)
        self.assertIn("But it is used up with that throw!", shown)
        self.assertIn("Score:    -17", self.caller.row(22))
        self.leave_arena()
        self.quit()
        a = self.door.player("ANN LEE")
        self.assertEqual((a.score, a.protection_type, a.protection_strength), (-17, 0, 0))
        j = self.door.player("JOHN DOE")
        self.assertEqual((j.score, j.food[10]), (50, 1))
        reports = [(b.recipient, b.text) for b in self.door.battles()]
        self.assertEqual(reports, [
            ("ANN LEE", "Pie Man threw a Wedding Cake at you for 45 points"),
            ("ANN LEE", "-->Your Paper Bib absorbed 5 points"),
            ("ANN LEE", "-->Your protection was used up, better get some more!!!"),
        ])
        self.assertIn("Pie Man threw a Wedding Cake at Annie and HIT", daily_events(self.door))

    def test_a_victim_at_the_bottom_stays_there_and_is_reset_at_the_next_login(self):
        # -32760 less a Wedding Cake's 50 used to come round as +32726.
        self.start([john(food=food(j=1)), ann(score=-32760)])
        self.enter_arena()
        self.press(b"J", ARENA)
        self.assertIn("Score: -32768", self.caller.row(22))
        self.leave_arena()
        self.quit()
        self.assertEqual(self.door.player("ANN LEE").score, -32768)
        self.door.write("DOOR.SYS", h.door_sys(name="ANN LEE"))
        annie = self.door.start()
        annie.wait_for("for FAST login")
        annie.send("f")
        annie.wait_for("your score has gone below the acceptable")
        annie.send("\r")
        self.assertEqual(annie.wait_exit(), 0, annie.report())
        self.assertEqual(self.door.player("ANN LEE").score, 0)

    def test_miss_gives_the_victim_a_point_and_an_empty_type_changes_nothing(self):
        self.start([john(score=100, food=food(b=1)), ann(score=30)])
        self.enter_arena()
        since = self.caller.mark()
        self.caller.send(b"B")
        name, _ = self.caller.wait_new({"arena": ARENA, "police": "Press (Enter) to continue"}, since, 25)
        police = name == "police"
        if police:  # the officer's cost waits for Enter
            self.assertIn("Your food hits a Police Officer!", self.caller.output_since(since))
            self.press(b"\r", ARENA)
        self.leave_arena()
        # C: none left; nothing changes and nothing is reported.
        self.enter_arena()
        empty = self.press(b"C", "Press (Enter) to continue")
        self.assertIn("I'm sorry, your all out of Cream Pie", empty)
        self.assertIn("Try throwing something else", empty)
        self.press(b"\r", ARENA)
        self.leave_arena()
        self.quit()
        self.assertEqual(self.door.player("ANN LEE").score, 31)
        j = self.door.player("JOHN DOE")
        # A miss costs random(10 / 2) = 0..4; a police officer 1..25 more.
        self.assertTrue(100 - 4 - (25 if police else 0) <= j.score <= 100 - (1 if police else 0), j.score)
        self.assertEqual(j.food[2], 0)
        self.assertEqual([b.text for b in self.door.battles()],
                         ["Pie Man threw a Ghost Pepper at you and missed"])
        events = daily_events(self.door)
        self.assertEqual(events[-1], "Pie Man threw a Ghost Pepper at Annie and MISSED")
        self.assertEqual("Pie Man threw a Ghost Pepper at Annie and hit a POLICE OFFICER!!!" in events, police)

    def test_long_names_are_shortened_to_the_field_keeping_the_number(self):
        long_alias = "The Incredible Pie Flinger"  # 26 characters
        items = list(ITEMS)
        items[9] = "Three Tier Wedding C,50,48,99"  # 20-character name
        door = self.make_door([player("JOHN DOE", long_alias, food=food(j=3)), ann(score=500)])
        door.write("ITEM.DAT", h.dos_text(items))
        self.door, self.caller = door, door.start()
        self.caller.login(fast=True)
        self.enter_arena()
        self.press(b"\x0a", "Press any key")  # Ctrl-J: every Wedding Cake
        self.press(b" ", ARENA)
        self.leave_arena()
        self.quit()
        [report] = door.battles()
        self.assertLessEqual(len(report.text), 79)
        self.assertTrue(report.text.endswith("s at you for 150 points"), report.text)
        self.assertIn(" threw all their ", report.text)
        raw = door.read("BATTLE.DAT")
        self.assertEqual(len(raw), 106)
        self.assertEqual(raw[26 + len(report.text)], 0)


class ThrowAll(ArenaTestCase):
    def test_everything_thrown_is_accounted_for(self):
        held = food(a=3, b=2, c=4, e=2, g=1)
        self.start([john(score=200, food=held), ann(score=300)])
        self.enter_arena()
        shown = self.press(b"Z", "Press any key")
        hits, misses = map(int, re.search(r"You hit (\d+) times and missed (\d+) times", shown).groups())
        damage = int(re.search(r"You did (-?\d+) points of damage", shown).group(1))
        gained = int(re.search(r"You gained (-?\d+) points", shown).group(1))
        self.assertEqual(hits + misses, sum(held))
        self.assertGreaterEqual(hits, 3)  # the tomatoes hit at 99 %
        self.assertGreaterEqual(misses, 2)  # the peppers never do
        self.press(b"x", ARENA)
        self.leave_arena()
        self.quit()
        j, a = self.door.player("JOHN DOE"), self.door.player("ANN LEE")
        self.assertEqual(j.food, [0] * 11)
        self.assertEqual(j.score, 200 + gained)
        # A miss gives the victim a point and counts it in the damage shown.
        self.assertEqual(a.score, 300 - (damage - misses) + misses)
        self.assertEqual([b.text for b in self.door.battles()],
                         [f"Pie Man threw all their food at you for {damage} points"])
        self.assertEqual(daily_events(self.door), ["Pie Man threw all their food at Annie"])

    def test_an_empty_arsenal_shows_nothing(self):
        self.start([john(), ann()])
        self.enter_arena()
        since = self.caller.mark()
        self.caller.send(b"Z")
        self.caller.send(b"X")
        self.caller.wait_new({"offer": OFFER}, since, 15)
        self.caller.send(b"N")
        self.caller.wait_new({"menu": h.MAIN_MENU}, since, 15)
        self.assertNotIn("You hit", self.caller.output_since(since))
        self.quit()
        self.assertEqual(self.door.battles(), [])

    def test_an_empty_type_is_skipped_silently(self):
        self.start([john(food=food(a=1)), ann()])
        self.enter_arena()
        since = self.caller.mark()
        self.caller.send(b"\x03")  # Ctrl-C: no Cream Pie
        self.caller.send(b"\x01")  # Ctrl-A: one tomato
        self.caller.wait_new({"x": "Press any key"}, since, 15)
        self.assertNotIn("all out of", self.caller.output_since(since))
        self.press(b" ", ARENA)
        self.leave_arena()
        self.quit()
        self.assertEqual(len(self.door.battles()), 1)
        self.assertTrue(self.door.battles()[0].text.startswith("Pie Man threw all their Rotten Tomatos at you for"))


class HangUp(ArenaTestCase):
    def test_hangup_in_the_arena_keeps_both_sides_of_the_fight(self):
        self.start([john(food=food(j=2)), ann(score=100)])
        self.enter_arena()
        self.press(b"J", ARENA)
        self.caller.hangup()
        self.assertEqual(self.caller.wait_exit(), 1)
        j, a = self.door.player("JOHN DOE"), self.door.player("ANN LEE")
        self.assertEqual((j.score, j.food[10]), (50, 1))
        self.assertEqual(a.score, 50)
        self.assertEqual([b.text for b in self.door.battles()],
                         ["Pie Man threw a Wedding Cake at you for 50 points"])
        self.assertEqual(self.door.door_state().dropped_carriers, 1)


class TwoNodes(ArenaTestCase):
    """Two pudbrawl processes on one door directory: JOHN DOE fights ANN LEE
    while ANN LEE, on the other node, buys food and looks for money."""

    config = {1: "LINE"}  # the drop file is the second argument: one per node

    def node(self, door, name, number):
        # Each node's BBS writes its own DOOR.SYS in its own node directory.
        node_dir = door.path / f"NODE{number}"
        node_dir.mkdir()
        (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=number))
        caller = door.start(args=[str(node_dir / "DOOR.SYS")])
        caller.login(fast=True)
        return caller

    def test_fight_and_shopping_at_once_lose_nothing(self):
        door = self.make_door([john(score=40, food=food(a=6, b=3, j=2)),
                               ann(score=500, money=100, food=food(c=1))])
        self.door = door
        annie = self.node(door, "ANN LEE", 2)
        pieman = self.node(door, "JOHN DOE", 1)

        # John picks Annie: her record as it is now is his opponent slot.
        self.enter_arena(caller=pieman)
        one = self.press(b"J", ARENA, caller=pieman)
        self.assertIn("Wedding Cake flies", one)

        # Annie, on her node, buys 5 Jello Molds ($6 each) and searches her pockets.
        self.press(b"G", "Which item would you like to buy", caller=annie)
        self.press(b"4\r", "How many", caller=annie)
        bought = self.press(b"5\r", "Which item would you like to buy", caller=annie)
        self.assertNotIn("cannot afford", bought)
        self.press(b"Q\r", h.MAIN_MENU, caller=annie)
        self.press(b"L", "Abort your search", caller=annie)
        found = self.press(b"6", "Press (Enter) to continue", caller=annie)
        money_found = int(re.search(r"you find \$(\d+)!!!", found).group(1))
        self.press(b"\r", h.MAIN_MENU, caller=annie)

        # Meanwhile John throws everything else at her, then leaves the arena.
        summary = self.press(b"Z", "Press any key", caller=pieman)
        hits, misses = map(int, re.search(r"You hit (\d+) times and missed (\d+) times", summary).groups())
        damage = int(re.search(r"You did (-?\d+) points of damage", summary).group(1))
        gained = int(re.search(r"You gained (-?\d+) points", summary).group(1))
        self.assertEqual(hits + misses, 6 + 3 + 1)
        self.press(b" ", ARENA, caller=pieman)
        self.leave_arena(caller=pieman)

        # Annie leaves after John wrote her record; John quits last.
        self.quit(annie)
        self.quit(pieman)

        a, j = door.player("ANN LEE"), door.player("JOHN DOE")
        # Annie: her shopping and her search, and every point John took.
        self.assertEqual(a.money, 100 - 5 * 6 + money_found)
        self.assertEqual(a.food, food(c=1, d=5))
        self.assertEqual(a.score, 500 - 50 - (damage - misses) + misses)
        # John: all his food thrown, his score moved by the first hit and the rest.
        self.assertEqual(j.food, [0] * 11)
        self.assertEqual(j.score, 40 + 50 + gained)
        self.assertEqual(j.money, 100)
        self.assertEqual(len(door.players()), 2)
        self.assertEqual([b.text for b in door.battles()], [
            "Pie Man threw a Wedding Cake at you for 50 points",
            f"Pie Man threw all their food at you for {damage} points",
        ])

    def test_food_a_thief_took_meanwhile_is_not_thrown(self):
        # Annie fights Bob on node 1 while John, on node 2, robs her. A score
        # of 1000 makes every theft of John's succeed.
        door = self.make_door([ann(food=food(a=3, c=20)), john(score=1000), player("BOB POE", "Bob", score=5)])
        self.door = door
        annie = self.node(door, "ANN LEE", 1)
        pieman = self.node(door, "JOHN DOE", 2)

        def rob(kind):
            self.press(b"R", "     -----> ", caller=pieman)
            self.press(b"annie\r", "Do you mean Annie?", caller=pieman)
            self.press(b"Y", re.compile(r"\[Q\]uit\?\s*$", re.M), caller=pieman)
            self.press(b"F", "or X to take it all", caller=pieman)
            out = self.press(kind, "Press (Enter) to continue", caller=pieman)
            self.press(b"\r", h.MAIN_MENU, caller=pieman)
            return out

        self.enter_arena(b"2", caller=annie)  # 1 is John, 2 is Bob
        self.assertIn("Rotten Tomato flies", self.press(b"A", ARENA, caller=annie))
        self.assertEqual(door.player("ANN LEE").food[1], 2)  # the piece thrown is gone from disk at once

        # Part of her cream pies: the rest are thrown, and she is told.
        grabbed = int(re.search(r"You grab (\d+) Cream Pies", rob(b"C")).group(1))
        self.assertTrue(1 <= grabbed <= 20, grabbed)
        summary = self.press(b"\x03", "Press any key", caller=annie)  # Ctrl-C
        if grabbed < 20:
            told = "A thief got there first!  1 was taken." if grabbed == 1 else \
                f"A thief got there first!  {grabbed} were taken."
            self.assertIn(told, summary)
            hits, misses = map(int, re.search(r"You hit (\d+) times and missed (\d+) times", summary).groups())
            self.assertEqual(hits + misses, 20 - grabbed)
            self.press(b" ", ARENA, caller=annie)
        else:
            self.assertIn("I'm sorry, your all out of Cream Pie", summary)
            self.press(b"\r", ARENA, caller=annie)

        # Then everything she has left: the tomato she sees is not there.
        self.assertIn("wheel it away", rob(b"X"))
        gone = self.press(b"A", "Press (Enter) to continue", caller=annie)
        self.assertIn("A thief got there first!  2 were taken.", gone)
        self.assertIn("I'm sorry, your all out of Rotten Tomato", gone)
        self.press(b"\r", ARENA, caller=annie)
        self.assertRegex(annie.row(9), r"A\. Rotten Tomato\s*:0 ")
        self.leave_arena(caller=annie)
        self.quit(annie)
        self.quit(pieman)

        a, j = door.player("ANN LEE"), door.player("JOHN DOE")
        self.assertEqual(a.food, [0] * 11)
        self.assertEqual(j.food, food(a=2, c=grabbed))
        reports = [b.text for b in door.battles() if b.recipient == "BOB POE"]
        self.assertTrue(reports[0].startswith("Annie threw a Rotten Tomato at you"), reports)
        self.assertEqual(len(reports), 2 if grabbed < 20 else 1)


if __name__ == "__main__":
    unittest.main()
