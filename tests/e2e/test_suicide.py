"""Scripted callers and suicide: the confirmation, what goes with the player
(record, bank account, private messages), the bar in DEAD.DAT and the login
that refuses a dead caller or lets an expired one start over; two suicides
and a login at once on three nodes; a removal a crash interrupted, finished
by the next start."""

import unittest

import pudbrawl_harness as h
from test_messages import JOHN, ANN, BOB, MessagesTestCase, text_lines

DAY_START = 1797379200  # 2026-12-16 00:00 UTC, the harness clock's day
DAY = 86400
KILLED = "you're dead"
STILL_DEAD = "you're still dead"


def account(owner, cash=50, loan=0):
    return dict(owner_name=owner, cash=cash, account_number="12345", loan_owed=loan)


def dead_entries(door):
    lines = text_lines(door, "DEAD.DAT")
    return [(lines[i], int(lines[i + 1])) for i in range(0, len(lines) - 1, 2)]


class SuicideTestCase(MessagesTestCase):
    def kill(self, caller, keys=b"YES"):
        """K, then the confirmation keys; the text seen since."""
        self.press(caller, b"K", "So, do you want to go for it?")
        since = caller.mark()
        caller.send(keys)
        return since


class Suicide(SuicideTestCase):
    def test_wrong_or_small_letters_cancel_at_once(self):
        door = self.make_door([JOHN])
        john = self.call(door, "JOHN DOE")
        for keys in (b"yes", b"YEs", b"N"):
            with self.subTest(keys=keys):
                since = self.kill(john, keys[:1])
                if keys[:1] == b"Y":
                    john.send(keys[1:])
                john.wait_new({"menu": h.MAIN_MENU}, since)
                self.assertNotIn(KILLED, john.output_since(since))
        self.assertEqual(john.quit(), 0)
        self.assertIsNotNone(door.player("JOHN DOE"))
        self.assertFalse(door.exists("DEAD.DAT"))

    @h.each_terminal
    def test_yes_removes_player_account_and_messages_and_bars_the_caller(self, terminal):
        door = self.make_door([JOHN, ANN], config={22: "1"})
        door.write_bank([account("ANN SMITH"), account("JOHN DOE", loan=300)])
        door.write("IMESSAGE.DAT", "TO:JOHN DOE\r\nFROM:Cream Queen\r\nhi\r\n"
                                   "TO:ANN SMITH\r\nFROM:Pie Man\r\nyo\r\n")
        door.write("DEAD.DAT", "SOMEONE ELSE\r\n1\r\n")
        john = self.call(door, "JOHN DOE")
        since = self.kill(john)
        john.wait_new({"dead": KILLED}, since)
        john.wait_for(h.PAUSE)
        john.send(b"\r")
        self.assertEqual(john.wait_exit(), 0)

        self.assertEqual([p.real_name for p in door.players()], ["ANN SMITH"])
        self.assertEqual([a.owner_name for a in door.bank()], ["ANN SMITH"])
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), ["TO:ANN SMITH", "FROM:Pie Man", "yo"])
        # Released at 00:00:01 of the day after tomorrow: one day more.
        self.assertEqual(dead_entries(door), [("SOMEONE ELSE", 1), ("JOHN DOE", DAY_START + 1 + DAY)])
        # Each log gets the text with its own line end, then the log's.
        self.assertIn("\nPie Man committed suicide!  [R.I.P.]\n\n", door.text("DAILY.LOG"))
        self.assertIn("\n   Pie Man committed suicide!  [R.I.P.]\n\n", door.text("SYSOP.LOG"))
        self.assertFalse(door.exists("REMOVAL.PND"))

        # The next login, the same day, is refused; the entry stays.
        again = self.start(door, "JOHN DOE", terminal=terminal)
        again.wait_for("for FAST login")
        again.send(b"F")  # fast login does not skip the check
        again.wait_for(STILL_DEAD)
        self.assertEqual(again.row(6), " " * 32 + STILL_DEAD)
        again.wait_for(h.PAUSE)
        again.send(b"\r")
        self.assertEqual(again.wait_exit(), 0)
        self.assertEqual([p.real_name for p in door.players()], ["ANN SMITH"])
        self.assertEqual(len(dead_entries(door)), 2)

    def test_files_that_end_in_ctrl_z_take_the_new_entries_before_it(self):
        # DOS editors and COPY CON end a text file with Ctrl-Z, where readers stop.
        door = self.make_door([JOHN, ANN])
        door.write("DEAD.DAT", "SOMEONE ELSE\r\n1\r\n\x1a")
        door.write("DAILY.LOG", "DATE1\r\nold news\r\n\x1a")
        door.write("SYSOP.LOG", "old entry\r\n\x1a")
        john = self.call(door, "JOHN DOE")
        since = self.kill(john)
        john.wait_new({"dead": KILLED}, since)
        john.wait_for(h.PAUSE)
        john.send(b"\r")
        self.assertEqual(john.wait_exit(), 0)
        self.assertEqual(dead_entries(door), [("SOMEONE ELSE", 1), ("JOHN DOE", DAY_START + 1 + 3 * DAY)])
        for name, old in (("DAILY.LOG", "DATE1\r\nold news\r\n"), ("SYSOP.LOG", "old entry\r\n")):
            text = door.text(name)
            self.assertTrue(text.startswith(old), text)
            self.assertNotIn("\x1a", text)
            self.assertIn("Pie Man committed suicide!", text)
        again = self.start(door, "JOHN DOE")
        again.wait_for("for FAST login")
        again.send(b"F")
        again.wait_for(STILL_DEAD)
        again.wait_for(h.PAUSE)
        again.send(b"\r")
        self.assertEqual(again.wait_exit(), 0)

    def test_a_day_of_25_hours_still_bars_for_the_whole_next_day(self):
        # Berlin's clocks go back on 25 October 2026: a one-day bar from that
        # day runs through the 26th, as on any other day.
        door = self.make_door([JOHN], config={22: "1"})
        berlin = {"TZ": "Europe/Berlin"}
        john = self.call(door, "JOHN DOE", faketime="@2026-10-25 12:00:00", env=berlin)
        since = self.kill(john)
        john.wait_new({"dead": KILLED}, since)
        john.wait_for(h.PAUSE)
        john.send(b"\r")
        self.assertEqual(john.wait_exit(), 0)
        for day, barred in (("26", True), ("27", False)):
            with self.subTest(day=day):
                again = self.start(door, "JOHN DOE", faketime=f"@2026-10-{day} 12:00:00", env=berlin)
                again.wait_for("for FAST login")
                again.send(b"F")
                if barred:
                    again.wait_for(STILL_DEAD)
                    again.wait_for(h.PAUSE)
                    again.send(b"\r")
                    self.assertEqual(again.wait_exit(), 0)
                else:
                    again.wait_for("NEW PLAYER")  # let in, as a new player
                    self.assertNotIn(STILL_DEAD, again.output_text())
                    again.hangup()
                    again.wait_exit()

    def test_first_login_after_the_bar_starts_a_new_player(self):
        door = self.make_door([ANN])
        # JOHN's bar ended at midnight. The entry of a longer name beginning
        # with his still bars him (and is shown), but one expired entry lets
        # the caller in.
        door.write("DEAD.DAT", f"JOHN DOE\r\n{DAY_START}\r\nANN SMITH\r\n{DAY_START + DAY}\r\n"
                               f"JOHN DOEBERMAN\r\n{DAY_START + DAY}\r\n")
        john = self.start(door, "JOHN DOE")
        seen = john.login(fast=True)
        self.assertIn("alias", seen)
        self.assertEqual(john.output_text().count(STILL_DEAD), 1)
        self.assertEqual(john.quit(), 0)
        self.assertIsNotNone(door.player("JOHN DOE"))
        self.assertEqual(dead_entries(door), [("ANN SMITH", DAY_START + DAY),
                                              ("JOHN DOEBERMAN", DAY_START + DAY)])

    def test_hang_up_on_the_refusal_keeps_every_entry(self):
        door = self.make_door([])
        # One expired entry of JOHN's goes before anything is shown; the rest
        # stays whatever happens on the screens.
        kept = [f"JOHN DOE\r\n{DAY_START + DAY}\r\n", f"ANN SMITH\r\n{DAY_START + DAY}\r\n",
                f"BOB JONES\r\n{DAY_START}\r\n"]
        door.write("DEAD.DAT", kept[0] + f"JOHN DOE\r\n{DAY_START - 5}\r\n" + kept[1] + kept[2])
        john = self.start(door, "JOHN DOE")
        john.wait_for("for FAST login")
        john.send(b"x")
        john.wait_for(STILL_DEAD)
        john.hangup()
        self.assertEqual(john.wait_exit(), 1)
        self.assertEqual(door.text("DEAD.DAT"), "".join(kept).replace("\r", ""))

    def test_an_interrupted_removal_is_finished_by_the_next_start(self):
        door = self.make_door([JOHN, ANN])
        door.write_bank([account("JOHN DOE")])
        door.write("IMESSAGE.DAT", "TO:JOHN DOE\nFROM:Cream Queen\nhi\n")
        door.write("REMOVAL.PND", f"JOHN DOE\nJOHN DOE\nNAME\n{DAY_START + 1}\n")
        ann = self.call(door, "ANN SMITH")
        self.assertEqual(ann.quit(), 0)
        self.assertFalse(door.exists("REMOVAL.PND"))
        self.assertEqual([p.real_name for p in door.players()], ["ANN SMITH"])
        self.assertEqual(door.bank(), [])
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), [])
        self.assertEqual(dead_entries(door), [("JOHN DOE", DAY_START + 1)])
        # Logged under the removed player, not under ANN, who only finished it.
        log = door.text("SYSOP.LOG").split("\n")
        at = log.index("   Finished deleting JOHN DOE (the removal had been interrupted)")
        self.assertEqual(log[at - 2], "User's Real Name: JOHN DOE")


class AtOnce(SuicideTestCase):
    def test_two_suicides_and_a_login_lose_no_entry(self):
        carol = dict(JOHN, real_name="CAROL KING", alias="Sweet Tooth")
        door = self.make_door([JOHN, ANN, BOB, carol])
        # Bob's bar has run out: his login removes his entry while the others
        # add theirs.
        door.write("DEAD.DAT", f"BOB JONES\r\n{DAY_START - DAY}\r\nEARLIER ONE\r\n{DAY_START + DAY}\r\n")
        door.write("IMESSAGE.DAT", "TO:JOHN DOE\nFROM:x\na\nTO:ANN SMITH\nFROM:y\nb\nTO:CAROL KING\nFROM:z\nc\n")
        john, ann = self.call(door, "JOHN DOE"), self.call(door, "ANN SMITH")
        for caller in (john, ann):
            self.press(caller, b"K", "So, do you want to go for it?")
        bob = self.start(door, "BOB JONES")
        bob.wait_for("for FAST login")
        # All three at once.
        for caller in (john, ann):
            caller.send(b"YES")
        bob.send(b"F")
        for caller in (john, ann):
            caller.wait_for(KILLED)
            caller.wait_for(h.PAUSE)
            caller.send(b"\r")
        self.walk(bob, h.MAIN_MENU)
        self.assertEqual([c.wait_exit() for c in (john, ann)], [0, 0])
        self.assertEqual(bob.quit(), 0)

        self.assertEqual(sorted(dead_entries(door)),
                         [("ANN SMITH", DAY_START + 1 + 3 * DAY), ("EARLIER ONE", DAY_START + DAY),
                          ("JOHN DOE", DAY_START + 1 + 3 * DAY)])
        self.assertEqual(sorted(p.real_name for p in door.players()), ["BOB JONES", "CAROL KING"])
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), ["TO:CAROL KING", "FROM:z", "c"])


if __name__ == "__main__":
    unittest.main()
