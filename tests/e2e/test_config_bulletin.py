"""Scripted callers at the two read-only screens of the main menu: the
configuration (E, two pages) and the sysop's bulletin (S, colour or plain)."""

import unittest

import pudbrawl_harness as h

TODAY_DAY = 16


def john(**fields):
    rec = dict(real_name="JOHN DOE", alias="Pie Man", money=100, last_day=15, last_month=12,
               last_year=126, lottery_day=TODAY_DAY)
    rec.update(fields)
    return rec


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class ScreensTestCase(unittest.TestCase):
    def start(self, players, config=None, terminal="ansi", files=None, state=None):
        cfg = {17: "STDIO"}
        cfg.update(config or {})
        self.door = h.DoorDir(config=cfg)
        self.addCleanup(self.door.cleanup)
        self.door.write_players(players)
        if state:
            self.door.write_door_state(**state)
        for name, data in (files or {}).items():
            self.door.write(name, data)
        self.caller = self.door.start(terminal=terminal)
        self.caller.login(fast=True)
        return self.caller

    def press(self, keys, expect, timeout=15.0):
        since = self.caller.mark()
        self.caller.send(keys)
        self.caller.wait_new({"x": expect}, since, timeout)
        return self.caller.output_since(since)


class Configuration(ScreensTestCase):
    @h.each_terminal
    def test_both_pages(self, terminal):
        others = [dict(real_name=f"P{i}", alias=f"P{i}") for i in range(3)]
        c = self.start([john(lottery_tickets=2)] + others, config={25: "0", 26: "4"}, terminal=terminal,
                       state=dict(total_uses=41, start_date="Mon Jan  5 09:00:00 2026"))
        self.press(b"E", "to quit")
        self.assertEqual(c.row(2), " " * 22 + "G A M E   C O N F I G U R A T I O N")
        self.assertEqual(c.row(4), " " * 10 + "Version: 4.3")
        self.assertEqual(c.row(6), "          FOOD                          DAMAGE  COST      HIT")
        self.assertEqual(c.row(7), "        " + "Rotten Tomato".ljust(30) + "    2      $1       85%")
        self.assertEqual(c.row(19), "        greater than 5000.")
        self.assertEqual(c.row(21), "        goes below -500.")
        self.assertEqual(c.row(23), " " * 18 + "Press any key for the next page, [Q] to quit")
        self.press(b" ", h.PAUSE)
        self.assertEqual(c.row(6), " " * 15 + "Number of Lottery Tickets per day: 5")
        self.assertEqual(c.row(7), " " * 15 + "Allow Stealing: YES")
        self.assertEqual(c.row(8), " " * 15 + "Cost to Hire a Spy: Not Allowed")
        self.assertEqual(c.row(9), " " * 15 + "Starting Money: $200")
        self.assertEqual(c.row(10), " " * 15 + "Is Lottery Tax Man Enabled: YES")
        self.assertEqual(c.row(12), " " * 15 + "Number of Lottery Tickets you have left today: 3")
        self.assertEqual(c.row(13), " " * 15 + "Maximum number of plays per day: 4")
        self.assertEqual(c.row(14), " " * 15 + "Total Number of Players: 4")
        self.assertEqual(c.row(16), " " * 15 + "Total number of Door Uses: 42")
        self.assertEqual(c.row(18), " " * 15 + "The Game was Started: Mon Jan  5 09:00:00 2026")
        self.press(b"\r", h.MAIN_MENU)
        self.assertEqual(c.quit(), 0)

    def test_q_skips_the_second_page_and_no_tickets_left_is_none(self):
        c = self.start([john(lottery_tickets=5)], config={25: "150"})
        self.press(b"E", "to quit")
        out = self.press(b"q", h.MAIN_MENU)
        self.assertNotIn("Total Number of Players", out)
        self.press(b"E", "to quit")
        page = self.press(b"x", h.PAUSE)
        self.assertIn("Number of Lottery Tickets you have left today: NONE", page)
        self.assertIn("Cost to Hire a Spy: $150", page)
        self.press(b"\r", h.MAIN_MENU)
        self.assertEqual(c.quit(), 0)


class Bulletin(ScreensTestCase):
    def test_colour_version_plain_version_and_none(self):
        cases = [  # (files, colour on, shown)
            ({"SBULL.SCR": "\x1b[1;31mCOLOUR BULLETIN\r\n", "SBULL.BBS": "PLAIN BULLETIN\r\n"}, True,
             "COLOUR BULLETIN"),
            ({"SBULL.SCR": "\x1b[1;31mCOLOUR BULLETIN\r\n", "SBULL.BBS": "PLAIN BULLETIN\r\n"}, False,
             "PLAIN BULLETIN"),
            ({"SBULL.BBS": "PLAIN BULLETIN\r\n"}, True, "PLAIN BULLETIN"),
            ({"SBULL.SCR": "COLOUR BULLETIN\r\n"}, False, "There is no Sysop's bulletin at this time"),
        ]
        for files, colour, shown in cases:
            with self.subTest(files=sorted(files), colour=colour):
                c = self.start([john()], files=files)
                if not colour:
                    self.press(b"C", h.MAIN_MENU)  # colour off
                out = self.press(b"S", h.PAUSE)
                self.assertIn(shown, out)
                self.press(b"\r", h.MAIN_MENU)
                self.assertEqual(c.quit(), 0)


if __name__ == "__main__":
    unittest.main()
