"""Scripted callers for scores and winning: the score list, battle reports at
login, the last champion and prize screens, the win and what the next callers
meet, the sysop's reset, the win refused for an unpaid loan, and the score
floor. The clock is 2026-12-16 10:00 UTC (libfaketime)."""

import re
import unittest

import pudbrawl_harness as h
from test_combat import ARENA, ITEMS, LIST_PROMPT, ann, food, john, player

PAUSE = "Press (Enter) to continue"
REPORT_PAGE = "press any key [Q=Quit]"


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class ScoresTestCase(unittest.TestCase):
    def make_door(self, players, config=None):
        cfg = {17: "STDIO"}
        cfg.update(config or {})
        door = h.DoorDir(config=cfg)
        self.addCleanup(door.cleanup)
        door.write("ITEM.DAT", h.dos_text(ITEMS))
        door.write_players(players)
        return door

    def press(self, caller, keys, expect, timeout=30.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def walk_to_menu(self, caller, since, alias=""):
        """From `since`, answer pauses, the alias and its confirmation until the
        main menu shows."""
        answers = {"pause": b"\r", "alias": alias.encode() + b"\r", "confirm": b"Y"}
        prompts = {"menu": h.MAIN_MENU, "pause": PAUSE, "alias": "Please enter your alias",
                   "confirm": "Is this what you want?"}
        while True:
            name, since = caller.wait_new(prompts, since, 30)
            if name == "menu":
                return
            caller.send(answers[name])

    def to_menu(self, caller, keys=b"\r"):
        """Send keys at a pause and walk on to the main menu."""
        since = caller.mark()
        caller.send(keys)
        self.walk_to_menu(caller, since)

    def slow_login(self, door, expect, **kwargs):
        """Start a caller who declines the fast login; wait for `expect`."""
        caller = door.start(**kwargs)
        caller.wait_for("for FAST login")
        return caller, self.press(caller, b"x", expect)


class ScoreList(ScoresTestCase):
    @h.each_terminal
    def test_highest_first_hiding_reset_players_paged_at_eighteen_rows(self, terminal):
        others = [player(f"P{i:02d}", f"Player {i:02d}", score=100 * i) for i in range(1, 21)]
        others[19]["last_year"] = 9999  # Player 20, the highest: reset, hidden
        others[17]["last_year"] = 9998  # Player 18: hidden too
        door = self.make_door([john(score=150)] + others)
        caller = door.start(terminal=terminal)
        caller.login(fast=True)
        page = self.press(caller, b"V", "Press any key for more [Q = Quit]:")
        self.assertIn("NAME                         SCORE         LAST PLAYED", page)
        self.assertNotIn("Player 20", page)
        self.assertNotIn("Player 18", page)
        self.assertRegex(page, r"Player 19\s+1900\s+12/15/26\b")
        self.assertEqual(caller.row(2), "    %-26s   %6d          12/15/26" % ("Player 19", 1900))
        # 18 rows counted, two of them hidden: 16 names on the first page,
        # down to Player 03 (Pie Man's 150 sits between 02 and 01).
        self.assertIn("Player 03", page)
        self.assertNotIn("Player 02", page)
        self.assertLess(page.index("Player 19"), page.index("Player 17"))
        rest = self.press(caller, b" ", PAUSE)
        self.assertIn("Player 02", rest)
        self.assertIn("Pie Man", rest)
        self.assertIn("Player 01", rest)
        self.assertNotIn("Press any key for more", rest)
        self.press(caller, b"\r", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)

    def test_quit_at_the_page_prompt(self):
        others = [player(f"P{i:02d}", f"Player {i:02d}", score=i) for i in range(1, 20)]
        door = self.make_door([john()] + others)
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"V", "Press any key for more [Q = Quit]:")
        rest = self.press(caller, b"q", PAUSE)
        self.assertNotIn("Player 01", rest)
        self.press(caller, b"\r", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)


def reports(door, lines_for_john, others=()):
    recs = [dict(recipient="john doe", text=t) for t in lines_for_john]
    recs[3:3] = [dict(recipient="ANN LEE", text=t) for t in others]
    door.write_battles(recs)


class BattleReports(ScoresTestCase):
    LINES = [f"Annie threw a Cream Pie at you for {i} points" for i in range(1, 17)]
    LINES[1] = "-->Your Paper Bib absorbed 2 points"
    LINES[2] = "  **Annie stole $20 from you"

    def test_lines_are_paged_coloured_and_removed_others_stay(self):
        door = self.make_door([john(), ann()])
        reports(door, self.LINES, others=["for Ann 1", "for Ann 2"])
        caller, first = self.slow_login(door, REPORT_PAGE)
        self.assertIn("The following happened to you since your last call:", first)
        # Fourteen lines (rows 8 to 21), then the prompt.
        self.assertIn("for 14 points", caller.row(21))
        self.assertNotIn("for 15 points", first)
        self.assertEqual(caller.color_at(9, 6), 3)    # "-->" follow-up
        self.assertEqual(caller.color_at(10, 8), 13)  # "  **" stealing
        self.assertEqual(caller.color_at(8, 6), 15)
        rest = self.press(caller, b" ", PAUSE)
        self.assertIn("for 15 points", rest)
        self.assertIn("for 16 points", rest)
        self.assertNotIn("for Ann", rest)
        self.assertNotIn("╒═╕", rest)  # no NOTHING banner
        self.to_menu(caller)
        self.assertEqual([(b.recipient, b.text) for b in door.battles()],
                         [("ANN LEE", "for Ann 1"), ("ANN LEE", "for Ann 2")])
        self.assertEqual(caller.quit(), 0)

    def test_quit_drops_the_rest_of_the_callers_lines(self):
        door = self.make_door([john(), ann()])
        reports(door, self.LINES, others=["for Ann"])
        caller, _ = self.slow_login(door, REPORT_PAGE)
        rest = self.press(caller, b"Q", PAUSE)
        self.assertNotIn("for 15 points", rest)
        self.to_menu(caller)
        self.assertEqual([b.text for b in door.battles()], ["for Ann"])
        self.assertEqual(caller.quit(), 0)

    def test_hangup_during_the_display_keeps_every_line(self):
        door = self.make_door([john(), ann()])
        reports(door, self.LINES, others=["for Ann"])
        before = door.read("BATTLE.DAT")
        caller, _ = self.slow_login(door, REPORT_PAGE)
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1)
        self.assertEqual(door.read("BATTLE.DAT"), before)

    def test_nothing_to_report(self):
        door = self.make_door([john(), ann()])
        reports(door, [], others=["for Ann"])
        caller, shown = self.slow_login(door, PAUSE)
        self.assertIn("Battle Report", shown)
        self.assertIn("╒═╕ ╤ ╒══╕ ╒═╤═╕", caller.row(10))
        self.to_menu(caller)
        self.assertEqual([b.text for b in door.battles()], ["for Ann"])
        self.assertEqual(caller.quit(), 0)


class LoginScreens(ScoresTestCase):
    @h.each_terminal
    def test_last_champion_and_prize_notice(self, terminal):
        door = self.make_door([john()], config={10: "A free T-shirt", 11: "and a mug"})
        door.write("LASTWIN.DAT", "ZAPPER\nWed Dec 16 10:00:00 2026\n")
        caller, _ = self.slow_login(door, "The Last Pudbrawl Champion was:", terminal=terminal)
        caller.wait_for(PAUSE)
        self.assertEqual(caller.find("ZAPPER"), (5, 37))  # 40 - (6 + line end) / 2
        self.assertEqual(caller.find("Wed Dec 16 10:00:00"), (9, 31))
        self.assertNotIn("2026", caller.screen_text())
        self.press(caller, b"\r", re.compile(r"Battle Report.*Press \(Enter\)", re.S))
        prize = self.press(caller, b"\r", re.compile(r"offering such a prize.*Press \(Enter\)", re.S))
        self.assertIn("The prize that you are playing for is:", prize)
        self.assertIn("A free T-shirt", prize)
        self.assertIn("and a mug", prize)
        self.to_menu(caller)
        self.assertEqual(caller.quit(), 0)

    def test_champion_file_with_one_line(self):
        door = self.make_door([john()])
        door.write("LASTWIN.DAT", "ZAPPER\n")
        caller, _ = self.slow_login(door, "The Last Pudbrawl Champion was:")
        caller.wait_for(PAUSE)
        self.assertNotIn("That game was won", caller.screen_text())
        self.to_menu(caller)
        self.assertEqual(caller.quit(), 0)


class Winning(ScoresTestCase):
    WIN = {8: "40", 10: "A free T-shirt"}

    def throw_the_cake(self, door, expect):
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"F", LIST_PROMPT)
        self.press(caller, b"1\r", ARENA)
        return caller, self.press(caller, b"J", expect)

    def test_win_closes_the_game_until_the_sysop_resets_it(self):
        door = self.make_door([john(food=food(j=2)), ann(score=10)], config=self.WIN)
        caller, shown = self.throw_the_cake(door, "please notify the sysop")
        self.assertIn("Congratulations, you are the new", shown)
        self.assertIn("You have won:", shown)
        self.assertIn("A free T-shirt", shown)
        raw = bytes(caller.raw_output)
        self.assertIn(b"\x1b[0;36m\xb1\x1b[1m\xdb\xdb\x1b[6C", raw)  # the WINNER art
        caller.wait_for(PAUSE)
        caller.send(b"\r")
        self.assertEqual(caller.wait_exit(), 0)

        state = door.door_state()
        self.assertEqual((state.game_won, state.winner), (1, "Pie Man"))
        self.assertEqual(len(state.won_date), 24)
        self.assertEqual(door.text("LASTWIN.DAT"), f"Pie Man\n{state.won_date}\n")
        win = door.text("PUDBRAWL.WIN").split("\n")
        self.assertIn("HEY SYSOP!", win[2])
        self.assertIn(f"Pudbrawl was won on {state.won_date}", win[9])
        self.assertIn("by Pie Man, who is really JOHN DOE.", win[11])
        self.assertEqual(door.player("JOHN DOE").score, 50)
        self.assertEqual(door.player("ANN LEE").score, -40)

        # The next caller is told and turned away.
        annie_drop = h.door_sys(name="ANN LEE")
        door.write("DOOR.SYS", annie_drop)
        annie = door.start()
        annie.wait_for("for FAST login")
        told = self.press(annie, b"F", PAUSE)
        self.assertIn("The current game has been won!", told)
        self.assertIn("Pie Man", told)
        annie.send(b"\r")
        self.assertEqual(annie.wait_exit(), 0)

        # The sysop resets it and starts as the first player.
        door.write("DOOR.SYS", h.door_sys(name="IMA SYSOP"))
        sysop = door.start()
        sysop.wait_for("for FAST login")
        self.press(sysop, b"F", PAUSE)
        self.press(sysop, b"\r", "to reset the game,")
        self.press(sysop, b"r", "To do this, type YES.")
        reset = self.press(sysop, b"yes\r", "any other key to start as a new player")
        self.assertIn("Deleting Player file", reset)
        self.assertIn("Deleting DEAD.DAT", reset)
        self.assertFalse(door.exists("PUDBRAWL.WIN"))
        self.assertTrue(door.exists("LASTWIN.DAT"))
        since = sysop.mark()
        sysop.send(b" ")
        self.walk_to_menu(sysop, since, alias="Boss")
        self.assertEqual([p.real_name for p in door.players()], ["IMA SYSOP"])
        self.assertEqual(door.door_state().game_won, 0)
        self.assertEqual(sysop.quit(), 0)

    def test_score_equal_to_the_winning_score_does_not_win(self):
        door = self.make_door([john(score=-10, food=food(j=1)), ann()], config=self.WIN)
        caller, _ = self.throw_the_cake(door, ARENA)
        self.press(caller, b"X", "Would you like to leave a message?")
        self.press(caller, b"N", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(door.door_state().game_won, 0)
        self.assertEqual(door.player("JOHN DOE").score, 40)

    def test_unpaid_loan_refuses_the_win_and_the_fight_goes_on(self):
        door = self.make_door([john(food=food(j=2)), ann(score=10)], config=self.WIN)
        door.write_bank([dict(owner_name="JOHN DOE", cash=5, loan_owed=75,
                              loan_due_day=31, loan_due_month=12, loan_due_year=126)])
        caller, shown = self.throw_the_cake(door, PAUSE)
        self.assertIn("I'm sorry, you would have won", shown)
        self.assertIn("but you have not paid your loan back yet", shown)
        self.assertIn("You owe $75", shown)
        self.press(caller, b"\r", ARENA)
        self.assertIn("Pie Man", caller.screen_text())
        self.press(caller, b"X", "Would you like to leave a message?")
        self.press(caller, b"N", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(door.door_state().game_won, 0)
        self.assertEqual(door.player("JOHN DOE").score, 50)
        self.assertEqual(door.player("ANN LEE").score, -40)
        self.assertFalse(door.exists("LASTWIN.DAT"))


    def test_refused_win_ends_throw_all_at_once(self):
        door = self.make_door([john(food=food(j=3)), ann(score=10)], config=self.WIN)
        door.write_bank([dict(owner_name="JOHN DOE", loan_owed=75,
                              loan_due_day=31, loan_due_month=12, loan_due_year=126)])
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"F", LIST_PROMPT)
        self.press(caller, b"1\r", ARENA)
        shown = self.press(caller, b"\x0a", PAUSE)  # Ctrl-J: every Wedding Cake
        self.assertIn("You owe $75", shown)
        after = self.press(caller, b"\r", ARENA)
        self.assertNotIn("You hit", after)
        self.press(caller, b"X", "Would you like to leave a message?")
        self.press(caller, b"N", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)
        # The first cake won; the other two were never thrown, and no summary
        # report or news line was written.
        self.assertEqual(door.player("JOHN DOE").food[10], 2)
        self.assertEqual(door.player("ANN LEE").score, -40)
        self.assertEqual(door.battles(), [])
        self.assertEqual(door.door_state().game_won, 0)


class ScoreFloor(ScoresTestCase):
    def test_below_the_floor_at_login_resets_player_and_bank(self):
        door = self.make_door([john(score=-501, money=300, food=food(a=4, j=2),
                                    protection_type=2, protection_strength=30), ann()])
        door.write_bank([dict(owner_name="ANN LEE", cash=9),
                         dict(owner_name="JOHN DOE", cash=100, food=food(c=7), loan_owed=20,
                              loan_due_day=31, loan_due_month=12, loan_due_year=126)])
        caller = door.start()
        caller.wait_for("for FAST login")
        shown = self.press(caller, b"F", PAUSE)
        self.assertIn("your score has gone below the acceptable", shown)
        self.assertIn("I'll give you a ZERO score and take away all your food and money", shown)
        caller.send(b"\r")
        self.assertEqual(caller.wait_exit(), 0)
        j = door.player("JOHN DOE")
        self.assertEqual((j.score, j.money, j.food, j.protection_type, j.protection_strength),
                         (0, 0, [0] * 11, 0, 0))
        self.assertEqual((j.last_day, j.last_month, j.last_year), (16, 12, 9999))
        bank = {b.owner_name: b for b in door.bank()}
        self.assertEqual((bank["JOHN DOE"].cash, bank["JOHN DOE"].food, bank["JOHN DOE"].loan_owed),
                         (0, [0] * 11, 20))
        self.assertEqual(bank["ANN LEE"].cash, 9)

        # Turned away for the rest of the day.
        again = door.start()
        again.wait_for("for FAST login")
        self.press(again, b"F", "play again until tomorrow")

    def test_falling_below_the_floor_in_throw_all_keeps_the_victims_points(self):
        door = self.make_door([john(score=0, food=food(b=6)), ann(score=0)], config={9: "0"})
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"F", LIST_PROMPT)
        self.press(caller, b"1\r", ARENA)
        # Ghost Peppers never hit; a miss costs 0 to 4 points.
        self.press(caller, b"Z", "your score has gone below the acceptable")
        caller.wait_for(PAUSE)
        caller.send(b"\r")
        self.assertEqual(caller.wait_exit(), 0)
        j, a = door.player("JOHN DOE"), door.player("ANN LEE")
        self.assertEqual((j.score, j.food, j.last_year), (0, [0] * 11, 9999))
        # Every miss before the reset gave Annie her point.
        self.assertTrue(1 <= a.score <= 6, a.score)
        # The reset ends throw-all before its summary and report.
        self.assertEqual(door.battles(), [])


if __name__ == "__main__":
    unittest.main()


class LargeRoster(ScoresTestCase):
    """A roster far larger than the door's memory: PLAYER.DAT is read in pieces,
    never held whole."""

    def test_two_hundred_thousand_players_in_twelve_megabytes(self):
        door = self.make_door([], config={26: "5"})  # five plays a day: each login is counted
        filler = h.PLAYER.encode(player("SOMEONE", "Someone", score=5))
        tops = {37_000: ("TOP A", "Top A", 900), 120_000: ("TOP B", "Top B", 700),
                150_000: ("TOP C", "Top C", 800), 199_998: ("TOP D", "Top D", 600)}
        body = bytearray(filler * 200_000)
        for at, (name, alias, score) in tops.items():
            size = h.PLAYER.size
            body[at * size:(at + 1) * size] = h.PLAYER.encode(player(name, alias, score=score))
        body += h.PLAYER.encode(john(score=150))  # the caller, last of all
        door.write("PLAYER.DAT", bytes(body))
        # The data segment, heap and private mappings together: far less than
        # the 22 MB file.
        caller = door.start(program="/usr/bin/prlimit",
                            argv=["--data=12582912", str(h.binary()), str(door.config_path())])
        caller.login(fast=True)
        page = self.press(caller, b"V", "Press any key for more [Q = Quit]:")
        order = [page.index(alias) for alias in ("Top A", "Top C", "Top B", "Top D", "Pie Man")]
        self.assertEqual(order, sorted(order))
        self.assertIn("Someone", page)
        self.press(caller, b"q", PAUSE)
        self.press(caller, b"\r", h.MAIN_MENU)
        # The count on the configuration's second page and the look-up of a
        # private message's addressee read the file in pieces too.
        self.press(caller, b"E", "to quit")
        self.assertRegex(self.press(caller, b" ", PAUSE), r"Total Number of Players:\s+200001")
        self.press(caller, b"\r", h.MAIN_MENU)
        self.press(caller, b"P", "-----> ")
        self.press(caller, b"top c\r", "Do you mean Top C?")
        self.assertIn("no such player", self.press(caller, b"N", PAUSE))
        self.press(caller, b"\r", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0)
        with open(door.file("PLAYER.DAT"), "rb") as f:
            f.seek(-h.PLAYER.size, 2)
            me = h.PLAYER.decode(f.read())
        self.assertEqual(me.real_name, "JOHN DOE")
        self.assertEqual((me.plays_day, me.plays_today), (16, 1))
        self.assertEqual(door.file("PLAYER.DAT").stat().st_size, 200_001 * h.PLAYER.size)
