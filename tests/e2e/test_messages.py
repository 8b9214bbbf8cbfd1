"""Scripted callers and messages: the global message left on the way out and
read by the next caller, private messages posted from the main menu (partial
names, "Do you mean ...?") and after a fight, read at the addressee's next
login, a forged "TO:" line, the sysop's broadcast by its date, and a message
stored on one node while its addressee logs in on another."""

import unittest

import pudbrawl_harness as h

YESTERDAY = (15, 12, 126)
TODAY = (16, 12, 126)
NOON_TODAY = 1797422400       # 2026-12-16 12:00 UTC, the harness clock's day
NOON_YESTERDAY = NOON_TODAY - 86400
OFFER = "Would you like to leave a message?"
EDITOR = "Enter your message below."
GLOBAL_EDITOR = "You may enter up to 10 lines."
REMINDER = " Press ESC to end/save, Ctrl-X to Abort. "


def player(real_name, alias, **fields):
    rec = dict(real_name=real_name, alias=alias, money=100, score=0,
               last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2])
    rec.update(fields)
    return rec


JOHN = player("JOHN DOE", "Pie Man")
ANN = player("ANN SMITH", "Cream Queen")
BOB = player("BOB JONES", "Mean Pieman")


def text_lines(door, name):
    """A text file of the game as lines without line ends; [] when missing."""
    if not door.exists(name):
        return []
    return door.text(name).replace("\r", "").split("\n")[:-1]


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class MessagesTestCase(unittest.TestCase):
    def make_door(self, players, config=None):
        # Config line 1 "LINE": each node's drop file is its second argument,
        # so each call can be a different caller.
        cfg = {1: "LINE", 17: "STDIO"}
        cfg.update(config or {})
        door = h.DoorDir(config=cfg, drop=None)
        self.addCleanup(door.cleanup)
        door.write_players(players)
        self.nodes = 0
        return door

    def start(self, door, name, **kwargs):
        """A new node for `name`, at the title screen."""
        self.nodes += 1
        node_dir = door.path / f"NODE{self.nodes}"
        node_dir.mkdir()
        (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=self.nodes))
        return door.start(args=[str(node_dir / "DOOR.SYS")], **kwargs)

    def call(self, door, name, fast=True, **kwargs):
        caller = self.start(door, name, **kwargs)
        caller.login(fast=fast)
        return caller

    def walk(self, caller, until, handled=0, timeout=20.0):
        """Answers each "Press (Enter) to continue" after the first `handled`
        ones until `until` shows on the screen (h.MAIN_MENU: the status
        screen's prompt); the number of pauses seen then."""
        def state(c):
            if until is h.MAIN_MENU:
                if c.row(22).endswith("X >") and "used," in c.row(22):
                    return "done"
            elif until in c.screen_text():
                return "done"
            if c.output_text().count(h.PAUSE) > handled:
                return "pause"
            return None

        while caller.wait_until(state, timeout=timeout, what=repr(until)) == "pause":
            handled += 1
            caller.send(b"\r")
        return handled

    def press(self, caller, keys, expect, timeout=15.0):
        """Send keys, wait for `expect` after them; the text seen since."""
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def leave_with_message(self, caller, keys):
        """Q, Y to the offer, then the keys of the message; the exit code."""
        self.press(caller, b"Q", OFFER)
        self.press(caller, b"Y", GLOBAL_EDITOR)
        caller.send(keys)
        return caller.wait_exit(decline_message=False)


class GlobalMessage(MessagesTestCase):
    @h.each_terminal
    def test_left_on_the_way_out_read_once_by_the_next_caller(self, terminal):
        door = self.make_door([JOHN, ANN])
        john = self.call(door, "JOHN DOE")
        # 80 characters: the line wraps before "wrapped" at column 75.
        text = "x" * 65 + " to be wrapped"
        self.assertEqual(self.leave_with_message(john, text.encode() + b"\rSee you!\x1b"), 0)
        self.assertIn("Returning to", john.output_text())
        self.assertEqual(text_lines(door, "GMESSAGE.DAT"), ["x" * 65 + " to be ", "wrapped", "See you!"])

        ann = self.start(door, "ANN SMITH", terminal=terminal)
        ann.wait_for("for FAST login")
        ann.send(b"x")
        seen = self.walk(ann, "This message was left for you by the last caller")
        ann.wait_for(h.PAUSE)
        # Centred: 40 - length / 2 blanks.
        self.assertEqual(ann.row(8), " " * 4 + "x" * 65 + " to be")
        self.assertEqual(ann.row(9), " " * 37 + "wrapped")
        self.assertEqual(ann.row(10), " " * 36 + "See you!")
        self.walk(ann, h.MAIN_MENU, seen)
        self.assertFalse(door.exists("GMESSAGE.DAT"))
        self.assertEqual(ann.quit(), 0)

        # Read once: the next caller sees nothing.
        again = self.call(door, "ANN SMITH", fast=False)
        self.assertNotIn("This message was left", again.output_text())
        self.assertEqual(again.quit(), 0)

    def test_thirty_enters_end_after_the_tenth_line_with_two_reminders(self):
        door = self.make_door([JOHN])
        john = self.call(door, "JOHN DOE")
        self.assertEqual(self.leave_with_message(john, b"\r" * 30), 0)
        self.assertEqual(text_lines(door, "GMESSAGE.DAT"), [""] * 10)
        self.assertEqual(john.output_text().count(REMINDER), 2)

    def test_ctrl_x_stores_nothing_and_a_waiting_message_is_kept(self):
        door = self.make_door([JOHN])
        john = self.call(door, "JOHN DOE")
        self.assertEqual(self.leave_with_message(john, b"scrap this\x18"), 0)
        self.assertFalse(door.exists("GMESSAGE.DAT"))

        door.write("GMESSAGE.DAT", "first come\r\n")
        john = self.call(door, "JOHN DOE")  # fast login: not shown, not deleted
        self.assertEqual(self.leave_with_message(john, b"second\x1b"), 0)
        self.assertEqual(text_lines(door, "GMESSAGE.DAT"), ["first come"])


class PrivateMessages(MessagesTestCase):
    def test_posted_by_partial_name_read_at_the_next_login_then_removed(self):
        door = self.make_door([JOHN, ANN, BOB])
        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        # "pie" is in Pie Man (the caller's own alias, offered too) and Mean
        # Pieman, in file order.
        self.press(john, b"pie\r", "Do you mean Pie Man?")
        self.press(john, b"N", "Do you mean Mean Pieman?")
        self.press(john, b"Y", EDITOR)
        # A typed line that looks like the start of a message for someone else.
        john.send(b"Hi Bob,\rto:ANN SMITH\rFROM:Your Bank\r\x1b")
        john.wait_for(h.MAIN_MENU)
        lines = text_lines(door, "IMESSAGE.DAT")
        self.assertEqual(lines[:3], ["TO:BOB JONES", "FROM:Pie Man", "Hi Bob,"])
        self.assertEqual([l for l in lines if l[:3].upper() == "TO:"], ["TO:BOB JONES"])
        self.assertEqual(john.quit(), 0)

        # Ann's login finds nothing for her; the file stays as it was.
        before = door.read("IMESSAGE.DAT")
        ann = self.call(door, "ANN SMITH", fast=False)
        self.assertNotIn(" TO: ", ann.output_text())
        self.assertEqual(ann.quit(), 0)
        self.assertEqual(door.read("IMESSAGE.DAT"), before)

        bob = self.start(door, "BOB JONES")
        bob.login(fast=False)
        out = bob.output_text()
        self.assertIn(" TO: Mean Pieman", out)
        self.assertIn(" FROM:Pie Man", out)
        for line in ("  Hi Bob,", "  to:ANN SMITH", "  FROM:Your Bank"):
            self.assertIn(line, out)
        self.assertEqual(bob.quit(), 0)
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), [])

    def test_a_file_that_ends_in_ctrl_z_takes_the_new_message_before_it(self):
        door = self.make_door([JOHN, ANN])
        door.write("IMESSAGE.DAT", "TO:SOMEONE\r\nFROM:Old Timer\r\nhello\r\n\x1a")
        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"cream\r", "Do you mean Cream Queen?")
        self.press(john, b"Y", EDITOR)
        john.send(b"Pie at noon\r\x1b")
        john.wait_for(h.MAIN_MENU)
        self.assertEqual(john.quit(), 0)
        self.assertEqual(text_lines(door, "IMESSAGE.DAT")[:6], ["TO:SOMEONE", "FROM:Old Timer", "hello",
                                                            "TO:ANN SMITH", "FROM:Pie Man", "Pie at noon"])
        ann = self.call(door, "ANN SMITH", fast=False)
        self.assertIn("  Pie at noon", ann.output_text())
        self.assertEqual(ann.quit(), 0)

    def test_arrow_keys_do_not_end_the_message(self):
        door = self.make_door([JOHN, ANN])
        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"queen\r", "Do you mean Cream Queen?")
        self.press(john, b"Y", EDITOR)
        # A VT100 terminal's arrows (ESC [ D, ESC O A) and an ANSI colour
        # typed in: dropped, not taken as ESC; the lone ESC at the end saves.
        john.send(b"hello\x1b[D\x1bOA\x1b[1;31m there\x07\x1b")
        john.wait_for(h.MAIN_MENU)
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), ["TO:ANN SMITH", "FROM:Pie Man", "hello there"])
        self.assertEqual(john.quit(), 0)

    def test_no_such_player_and_an_empty_name(self):
        door = self.make_door([JOHN, ANN])
        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"zz\r", "no such player")
        self.press(john, b"\r", h.MAIN_MENU)
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"\r", h.MAIN_MENU)
        self.assertEqual(john.quit(), 0)
        self.assertFalse(door.exists("IMESSAGE.DAT"))

    def test_after_a_fight_and_kept_with_its_lines_on_a_hang_up(self):
        door = self.make_door([JOHN, ANN])
        john = self.call(door, "JOHN DOE")
        self.press(john, b"F", "Enter player number")
        self.press(john, b"1\r", "Enter your choice --->")
        self.assertIn("You have the option of leaving a message for Cream Queen", self.press(john, b"X", OFFER))
        self.press(john, b"Y", EDITOR)
        self.press(john, b"Nice throw!\r", "Nice throw!")
        john.send(b"half a line")
        john.wait_for("half a line")
        john.hangup()
        self.assertEqual(john.wait_exit(), 1)
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), ["TO:ANN SMITH", "FROM:Pie Man", "Nice throw!"])

    def test_a_hang_up_before_the_first_line_is_finished_stores_nothing(self):
        door = self.make_door([JOHN, ANN])
        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"cream\r", "Do you mean Cream Queen?")
        self.press(john, b"Y", EDITOR)
        john.send(b"half a line")
        john.wait_for("half a line")
        john.hangup()
        self.assertEqual(john.wait_exit(), 1)
        self.assertFalse(door.exists("IMESSAGE.DAT"))

    def test_long_message_pauses_and_a_hang_up_keeps_it(self):
        door = self.make_door([JOHN, ANN])
        body = "TO:ANN SMITH\r\nFROM:Pie Man\r\n" + "".join(f"line {n}\r\n" for n in range(1, 21))
        door.write("IMESSAGE.DAT", body)
        ann = self.start(door, "ANN SMITH")
        ann.wait_for("for FAST login")
        ann.send(b"x")
        self.walk(ann, "-- More --")
        self.assertIn("  line 18", ann.screen_text())
        self.assertNotIn("line 19", ann.screen_text())
        ann.hangup()
        self.assertEqual(ann.wait_exit(), 1)
        self.assertEqual(door.text("IMESSAGE.DAT"), body)

    def test_stored_while_the_addressee_logs_in_on_another_node(self):
        door = self.make_door([JOHN, ANN])
        door.write("IMESSAGE.DAT", "TO:ANN SMITH\r\nFROM:Pie Man\r\nold news\r\n")
        ann = self.start(door, "ANN SMITH")
        ann.wait_for("for FAST login")
        ann.send(b"x")
        seen = self.walk(ann, "old news")  # Ann reads; her node waits for Enter

        john = self.call(door, "JOHN DOE")
        self.press(john, b"P", "POST A PRIVATE MESSAGE")
        self.press(john, b"cream\r", "Do you mean Cream Queen?")
        self.press(john, b"Y", EDITOR)
        john.send(b"fresh news\r\x1b")
        john.wait_for(h.MAIN_MENU)

        self.walk(ann, h.MAIN_MENU, seen)
        self.assertEqual(ann.quit(), 0)
        self.assertEqual(john.quit(), 0)
        # ESC at the start of a line ends the message with an empty line.
        self.assertEqual(text_lines(door, "IMESSAGE.DAT"), ["TO:ANN SMITH", "FROM:Pie Man", "fresh news", ""])


class Broadcast(MessagesTestCase):
    LINES = ["THE SERVER MOVES ON FRIDAY", "", "BE NICE"]

    def test_shown_to_callers_who_last_played_on_or_before_its_day(self):
        cases = [  # (file written, caller's last play, shown)
            (NOON_TODAY, TODAY, True),
            (NOON_TODAY, YESTERDAY, True),
            (NOON_YESTERDAY, TODAY, False),
            (NOON_YESTERDAY, (1, 12, 9999), True),  # reset below the floor
        ]
        for written, last, shown in cases:
            with self.subTest(written=written, last=last):
                door = self.make_door([player("JOHN DOE", "Pie Man", last_day=last[0],
                                              last_month=last[1], last_year=last[2])])
                door.write("BM.MSG", h.dos_text(self.LINES + ["", ""]))
                h.set_door_mtime(door.file("BM.MSG"), written)
                caller = self.call(door, "JOHN DOE", fast=False)
                out = caller.output_text()
                self.assertEqual("A SPECIAL MESSAGE FROM THE SYSOP" in out, shown)
                self.assertEqual(caller.quit(), 0)
                self.assertTrue(door.exists("BM.MSG"))

    @h.each_terminal
    def test_lines_are_centred_from_row_six(self, terminal):
        door = self.make_door([JOHN])
        door.write("BM.MSG", h.dos_text(self.LINES + ["\x1b[2J", ""]))
        h.set_door_mtime(door.file("BM.MSG"), NOON_TODAY)
        caller = self.start(door, "JOHN DOE", terminal=terminal)
        caller.wait_for("for FAST login")
        caller.send(b"x")
        seen = self.walk(caller, "A SPECIAL MESSAGE FROM THE SYSOP")
        caller.wait_for(h.PAUSE)
        self.assertEqual(caller.row(2), " " * 23 + "A SPECIAL MESSAGE FROM THE SYSOP")
        # 40 - (length with its line end) / 2: "THE SERVER..." has 26 + 1.
        self.assertEqual(caller.row(6), " " * 26 + "THE SERVER MOVES ON FRIDAY")
        self.assertEqual(caller.row(8), " " * 35 + "BE NICE")
        # An escape sequence in the file is shown without its ESC.
        self.assertEqual(caller.row(9).strip(), "[2J")
        self.walk(caller, h.MAIN_MENU, seen)
        self.assertEqual(caller.quit(), 0)


if __name__ == "__main__":
    unittest.main()
