"""Scripted callers over the data layer: the news reader with its day
markers, the share test's counter while another program holds the door
directory's lock, the FILE SHARE VIOLATION screen, and the files a first
start creates."""

import calendar
import fcntl
import os
import unittest

import pudbrawl_harness as h

TODAY_YEAR = 126  # the harness clock: 16 December 2026, 10:00 UTC


def marker(day: int, month: int = 12, year: int = 2026) -> str:
    """The day marker of 00:00:01 on that day (the harness runs in UTC)."""
    return "DATE%d" % calendar.timegm((year, month, day, 0, 0, 1, 0, 0, 0))


def player(**fields):
    values = dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15, last_month=12,
                  last_year=TODAY_YEAR, score=120, money=77)
    values.update(fields)
    return values


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class DataLayerTest(unittest.TestCase):
    def start_at_menu(self, records=None):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        door.write_players(records if records is not None else [player()])
        caller = door.start()
        caller.login(fast=True)
        return door, caller

    def back_to_menu(self, caller):
        """Enter at the continue prompt, then wait for the status screen."""
        since = caller.mark()
        caller.send("\r")
        caller.wait_new({"menu": h.MAIN_MENU}, since)

    def hold_lock(self, door):
        """Another program's exclusive hold of PUDBRAWL.LCK (a classic record
        lock, which conflicts with the door's own locks)."""
        fd = os.open(door.path / "PUDBRAWL.LCK", os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.lockf(fd, fcntl.LOCK_EX)
        return fd

    def test_first_start_creates_the_data_files(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        caller = door.start()
        caller.login(fast=True, alias="CUSTARD")
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(door.read("BANK.DAT"), b"")
        self.assertEqual(len(door.players()), 1)
        state = door.door_state()
        self.assertEqual(state.total_uses, 0)  # the first login is not counted
        self.assertEqual(state.jackpot, 100)
        self.assertEqual(state.won_date, "NEVER")
        self.assertEqual(door.text("DAILY.LOG"), marker(16) + "\n")
        self.assertTrue(door.exists("PUDBRAWL.LCK"))

    @h.each_terminal
    def test_news_from_a_date_with_a_quiet_day(self, terminal):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        door.write_players([player()])
        log = [marker(12), "too early to be shown", marker(13), "PIE MAN hit JELLY with a pie",
               marker(13), "JELLY robbed PIE MAN", marker(14), marker(15), "The tax man came"]
        door.write("DAILY.LOG", "\r\n".join(log) + "\r\n")
        caller = door.start(terminal=terminal)
        caller.login(fast=True)
        caller.send("D")
        caller.wait_for("Please enter the date")
        caller.type_line("12/13/26")
        caller.wait_for("Press (Enter) to continue")
        rows = [r.rstrip() for r in caller.rows()]
        shown = [r for r in rows if r.strip()][:8]
        # Years as two digits, never the stored 126.
        self.assertEqual(shown, ["12/13/26", "PIE MAN hit JELLY with a pie", "JELLY robbed PIE MAN",
                                 "12/14/26", "  Nothing happened today", "12/15/26",
                                 "The tax man came", "12/16/26"])
        self.assertNotIn("too early", caller.screen_text())
        self.assertNotIn("Slow news day", caller.screen_text())
        self.back_to_menu(caller)
        self.assertEqual(caller.quit(), 0)

    def test_news_answers_for_bad_and_future_dates(self):
        door, caller = self.start_at_menu()
        # Two and four digits name the same year; three are years since 1900.
        for typed, expected in (("13-1-26", "makes no sense"), ("12/17/26", "in the future"),
                                ("12/17/2026", "in the future"), ("12/16/2026", "Slow news day"),
                                ("12/16/126", "Slow news day"), ("", "Slow news day")):
            caller.send("D")
            caller.wait_for("Please enter the date")
            caller.type_line(typed)
            caller.wait_for(expected)
            self.back_to_menu(caller)
        self.assertEqual(caller.quit(), 0)

    def test_share_counter_counts_while_the_directory_is_locked(self):
        door, caller = self.start_at_menu()
        fd = self.hold_lock(door)
        try:
            since = caller.mark()
            caller.send("D")
            caller.wait_for("Please enter the date")
            caller.type_line("")
            caller.wait_for("retry: 2")
            self.assertEqual(caller.row(1)[69:78], "retry: 2")
        finally:
            os.close(fd)  # the other program lets go
        caller.wait_for("Press (Enter) to continue")
        out = caller.output_since(since)
        self.assertIn("retry: 1", out)
        self.back_to_menu(caller)
        self.assertEqual(caller.quit(), 0)

    def test_share_violation_screen_after_sixty_tries(self):
        door, caller = self.start_at_menu()
        fd = self.hold_lock(door)
        try:
            caller.send("D")
            caller.wait_for("Please enter the date")
            caller.type_line("")
            caller.wait_for("FILE SHARE VIOLATION", timeout=90)
            self.assertIn("retry: 60", caller.output_text())
        finally:
            os.close(fd)
        rows = caller.rows()
        top = next(i for i, r in enumerate(rows) if "╔" in r)
        self.assertEqual(rows[top].rstrip(), " " * 20 + "╔" + "═" * 39 + "╗")
        self.assertEqual(rows[top + 2].rstrip(),
                         " " * 20 + "║│ A FILE SHARE VIOLATION has occured. │║")
        self.assertIn("The Pudbrawl Patrol", rows[top + 16])
        # The box reaches row 23, where the prompt is written over its bottom.
        self.assertEqual(top, 4)
        self.assertTrue(rows[top + 18].startswith(" " * 20 + "╚═════ Press (Enter) to continue:"))
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 1)
        self.assertEqual(door.player("JOHN DOE").money, 77)  # the record is still written


if __name__ == "__main__":
    unittest.main()
