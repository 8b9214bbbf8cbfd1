"""Scripted callers at the main menu: the status screen as drawn, the colour
toggle, leaving with Q or X, keys that do nothing, and a caller who hangs up."""

import re
import unittest

import pudbrawl_harness as h
from pudbrawl_harness import reach_menu

TODAY_DAY, TODAY_YEAR = 16, 126
CLEAR = b"\x1b[2J"
SGR = re.compile(rb"\x1b\[[0-9;]*m")
CURSOR_MOVE = re.compile(rb"\x1b\[\d+;\d+H")


def player(**fields):
    values = dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15, last_month=12,
                  last_year=TODAY_YEAR, score=120, money=77)
    values.update(fields)
    return values


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class MenuTest(unittest.TestCase):
    def start_at_menu(self, config=None, drop=b"", defense=True, records=None, mode="pipe",
                      terminal="ansi"):
        door = h.DoorDir(config=config, drop=drop, defense=defense)
        self.addCleanup(door.cleanup)
        door.write_players(records if records is not None else [player()])
        caller = door.start(mode=mode, terminal=terminal)
        caller.wait_for("for FAST login")
        caller.send("f")
        reach_menu(caller)
        return door, caller

    def mark(self, caller) -> int:
        with caller._lock:
            return len(caller.raw_output)

    def since(self, caller, mark: int) -> bytes:
        with caller._lock:
            return bytes(caller.raw_output[mark:])

    def wait_redrawn(self, caller, mark: int) -> bytes:
        """Waits for a whole new status screen after the mark; its bytes."""
        def drawn(c):
            out = self.since(c, mark)
            return CLEAR in out and out.endswith(b" > ")
        caller.wait_until(drawn, what="the status screen drawn again")
        return self.since(caller, mark)

    @h.each_terminal
    def test_status_screen_layout(self, terminal):
        door, caller = self.start_at_menu(records=[player(protection_type=3, protection_strength=12,
                                                          spy=1)], terminal=terminal)
        # The title from column 22 on rows 2 to 4.
        self.assertEqual(caller.row(2)[:21].strip(), "")
        self.assertNotEqual(caller.row(2)[21], " ")
        self.assertEqual(caller.row(6), "     ╔" + "═" * 24 + "╗  ┌" + "─" * 13 + "┤  Your Status  ├"
                         + "─" * 13 + "┐")
        self.assertEqual(caller.row(7), "     ║ [F]ight another player ║  │ Name: "
                         + "PIE MAN".ljust(30) + "      │")
        self.assertEqual(caller.row(8), "     ║ [G]o to the store      ║  │ Score: 120   "
                         "        Money:    $77        │")
        self.assertEqual(caller.row(9), "     ║ [L]ook for some money  ║  │ Rotten Tomato   :0   "
                         "Soggy Spaghetti :0   │")
        self.assertEqual(caller.row(14), "     ║ [E]xamine configuration║  │ Protection: "
                         + "Garbage Can Lid [12]".ljust(30) + "│")
        self.assertEqual(caller.row(15), "     ║ [P]ost a message       ║  │ Spy: " + "True".ljust(37) + "│")
        self.assertEqual(caller.row(16), "     ║ [B]uy & Sell Protection║  └" + "─" * 43 + "┘")
        self.assertEqual(caller.row(17), "     ║ [T]ry the Lottery      ║  ╔" + "═" * 19 + "╗")
        self.assertEqual(caller.row(18), "     ║ [R]ob another player   ║  ║ [A]TM - The Bank  ║")
        self.assertEqual(caller.row(19), "     ║ [X] Exit to BBS        ║  ║ [K]ill Yourself   ║")
        self.assertEqual(caller.row(20), "     ╚" + "═" * 24 + "╝  ╚" + "═" * 19 + "╝")
        self.assertRegex(caller.row(22), r"^\(\d+ used, \d+ left\)  F,G,L,C,V,S,D,E,P,B,T,R,A,K,X >$")
        # Colours of a menu entry and of the status panel.
        self.assertEqual([caller.color_at(7, c) for c in (6, 8, 9, 10, 11, 31)], [9, 15, 14, 15, 10, 9])
        self.assertEqual(caller.color_at(7, 34), 13)
        self.assertEqual(caller.color_at(7, 36), 11)
        self.assertEqual(caller.color_at(7, 42), 15)
        self.assertEqual(caller.color_at(14, 48), 12)
        # No sbull.scr or sbull.bbs: the S entry is dimmed.
        self.assertEqual([caller.color_at(12, c) for c in (8, 9, 10, 11)], [7, 7, 7, 2])
        caller.send("Q")
        self.assertEqual(caller.wait_exit(), 0)

    @h.each_terminal
    def test_optional_rows_follow_the_configuration(self, terminal):
        # No spies (stealing off forces spy cost 0), no bank, no suicide, no
        # lottery, no DEFENSE.DAT.
        door, caller = self.start_at_menu(config={18: "0", 19: "NO", 21: "NO", 22: "0"},
                                          defense=False, terminal=terminal)
        self.assertEqual(caller.row(14), "     ║ [E]xamine configuration║  │ Protection: "
                         + "NONE".ljust(30) + "│")
        self.assertEqual(caller.row(15), "     ║ [P]ost a message       ║  └" + "─" * 43 + "┘")
        self.assertEqual(caller.row(16), "     ║ [X] Exit to BBS        ║")
        self.assertEqual(caller.row(17), "     ╚" + "═" * 24 + "╝")
        self.assertEqual(caller.row(18), "")
        self.assertRegex(caller.row(22), r"\)  F,G,L,C,V,S,D,E,P,X >$")
        # B with protection disabled, A with the bank off: the screen again.
        for key in "BA":
            mark = self.mark(caller)
            caller.send(key)
            self.wait_redrawn(caller, mark)
        caller.send("X")
        self.assertEqual(caller.wait_exit(), 0)

    @h.each_terminal
    def test_sysop_gets_the_sysop_entry(self, terminal):
        door, caller = self.start_at_menu(drop=h.door_sys(name="IMA SYSOP"),
                                          records=[player(real_name="IMA SYSOP", alias="BOSS")],
                                          terminal=terminal)
        self.assertEqual(caller.row(19), "     ║ [!] Sysop Menu         ║  ║ [K]ill Yourself   ║")
        self.assertEqual(caller.color_at(19, 9), 12)
        self.assertRegex(caller.row(22), r"A,K,!,X >$")
        col = caller.row(22).index("!") + 1
        self.assertEqual(caller.color_at(22, col), 4)
        caller.send("Q")
        self.assertEqual(caller.wait_exit(), 0)

    def test_colour_toggle_keeps_cursor_positioning(self):
        door, caller = self.start_at_menu()
        mark = self.mark(caller)
        caller.send("c")
        plain = self.wait_redrawn(caller, mark)
        self.assertIsNone(SGR.search(plain), plain[:300])
        self.assertIsNotNone(CURSOR_MOVE.search(plain))
        self.assertIn("Name: PIE MAN", caller.row(7))
        mark = self.mark(caller)
        caller.send("C")
        coloured = self.wait_redrawn(caller, mark)
        self.assertIsNotNone(SGR.search(coloured))
        self.assertEqual(caller.color_at(7, 9), 14)
        caller.send("Q")
        self.assertEqual(caller.wait_exit(), 0)

    def test_other_keys_are_ignored_without_a_redraw(self):
        door, caller = self.start_at_menu()
        mark = self.mark(caller)
        caller.send("Z!")  # unknown key; sysop key for a caller who is not
        caller.send("q")
        self.assertEqual(caller.wait_exit(), 0)
        out = self.since(caller, mark)
        # ! draws the screen again; Z draws nothing (the way out clears once).
        self.assertEqual(out.count(CLEAR), 2)

    def test_quit_returns_to_bbs_with_exit_code_0_and_no_counter_change(self):
        door, caller = self.start_at_menu()
        door_state = door.door_state()
        caller.send("Q")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertIn("Returning to The Greasy Spoon BBS", caller.output_text())
        after = door.door_state()
        for counter in ("dropped_carriers", "keyboard_timeouts", "sysop_requests", "time_expired"):
            self.assertEqual(after[counter], door_state[counter], counter)
        self.assertEqual(door.player("JOHN DOE").alias, "PIE MAN")

    def test_sponsor_screen_shows_first_ten_lines(self):
        door, caller = self.start_at_menu()
        door.write("sponsor.dat", h.dos_text([f"Sponsor {n}" for n in range(1, 13)]))
        caller.send("X")
        caller.wait_for(h.NEXT_CALLER_OFFER)
        caller.send("N")
        caller.wait_for("Would like to thank")
        caller.wait_for("For sponsoring Pudbrawl")
        text = caller.screen_text()
        self.assertIn("Sponsor 10", text)
        self.assertNotIn("Sponsor 11", text)
        row, col = caller.find("Sponsor 1")
        self.assertEqual(col, 40 - len("Sponsor 1") // 2 + 1)
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertIn("Returning to The Greasy Spoon BBS", caller.output_text())

    def test_carrier_loss_counts_a_dropped_carrier_and_saves_the_record(self):
        door, caller = self.start_at_menu(config={26: "5"})
        before = door.door_state()
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        after = door.door_state()
        self.assertEqual(after.dropped_carriers, before.dropped_carriers + 1)
        for counter in ("keyboard_timeouts", "sysop_requests", "time_expired"):
            self.assertEqual(after[counter], before[counter], counter)
        # The plays counter changed in memory at login reached the file.
        rec = door.player("JOHN DOE")
        self.assertEqual((rec.plays_day, rec.plays_today), (TODAY_DAY, 1))

    def test_hang_up_on_a_pseudo_terminal_line(self):
        door, caller = self.start_at_menu(config={26: "5"}, mode="pty")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        self.assertEqual(door.door_state().dropped_carriers, 1)
        self.assertEqual(door.player("JOHN DOE").plays_today, 1)

    def test_time_limit_caps_the_minutes(self):
        for limit, left in (("5", 5), ("-5", 55)):
            with self.subTest(limit=limit):
                door, caller = self.start_at_menu(config={20: limit})
                self.assertRegex(caller.row(22), rf"^\(\d+ used, {left} left\)")
                caller.send("Q")
                self.assertEqual(caller.wait_exit(), 0)

    def test_time_limit_beyond_the_bbs_time_ends_the_call_at_once(self):
        door = h.DoorDir(config={20: "-61"})
        self.addCleanup(door.cleanup)
        caller = door.start()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        self.assertNotIn("for FAST login", caller.output_text())
        # Hung up before the game's state existed: no half-filled PUDBRAWL.DAT.
        self.assertIsNone(door.door_state())

    def test_hang_up_on_the_first_title_screen_counts_into_existing_state(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        door.write_door_state(dropped_carriers=2, time_expired=3)
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        state = door.door_state()
        self.assertEqual((state.dropped_carriers, state.time_expired, state.total_uses), (3, 3, 0))
        self.assertEqual(state.winner, "NOBODY YET")

    def test_carrier_loss_on_sponsor_screen_ends_once(self):
        door, caller = self.start_at_menu()
        door.write_door_state(dropped_carriers=7)
        door.write("sponsor.dat", h.dos_text(["Joe's Diner"]))
        caller.send("Q")
        caller.wait_for(h.NEXT_CALLER_OFFER)
        caller.send("N")
        caller.wait_for("For sponsoring Pudbrawl")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        self.assertEqual(door.door_state().dropped_carriers, 8)


if __name__ == "__main__":
    unittest.main()
