"""The harness itself, without the game: terminal rendering of CP437 byte
streams, record layouts, drop-file builders and the process plumbing (with a
small stand-in program). A failure here is a harness fault, not a game fault."""

import os
import struct
import sys
import tempfile
import unittest
from pathlib import Path

import pudbrawl_harness as h


class TerminalRendering(unittest.TestCase):
    def term(self, data: bytes) -> h.TerminalModel:
        t = h.TerminalModel()
        t.feed(data)
        return t

    def test_cp437_box_drawing_bytes_render_as_glyphs(self):
        t = self.term(b"\x1b[2J\x1b[1;1H\xc9\xcd\xcd\xbb\r\n\xba\xb0\xb1\xba\r\n\xc8\xcd\xcd\xbc"
                      b"\r\n\xda\xc4\xbf\xb3\xc0\xd9\xdb\xfe\x9c")
        self.assertEqual(t.row(1), "╔══╗")
        self.assertEqual(t.row(2), "║░▒║")
        self.assertEqual(t.row(3), "╚══╝")
        self.assertEqual(t.row(4), "┌─┐│└┘█■£")

    def test_cursor_positioning_and_clear_screen_homes_cursor(self):
        t = self.term(b"junk on row one\x1b[10;20HHere\x1b[25;75Hend")
        self.assertEqual(t.find("Here"), (10, 20))
        self.assertEqual(t.find("end"), (25, 75))
        t.feed(b"\x1b[2Jx")
        self.assertEqual(t.row(1), "x")
        self.assertEqual(t.row(10), "")
        self.assertEqual(t.cursor(), (1, 2))

    def test_vt100_clear_screen_leaves_the_cursor_and_each_terminal_runs_both(self):
        t = h.TerminalModel("vt100")
        t.feed(b"\x1b[10;20HHere\x1b[2Jx")
        self.assertEqual(t.row(10), " " * 23 + "x")
        self.assertEqual(t.cursor(), (10, 25))
        seen = []

        class Probe(unittest.TestCase):
            @h.each_terminal
            def test_it(self, terminal):
                seen.append(terminal)
                self.assertEqual(terminal, "ansi")  # fails in the vt100 subTest only

        result = unittest.TestResult()
        Probe("test_it").run(result)
        self.assertEqual(seen, ["ansi", "vt100"])
        self.assertEqual(len(result.failures), 1)
        self.assertIn("vt100", str(result.failures[0][0]))

    def test_sgr_colours_map_to_dos_colour_codes(self):
        # ANSI.SYS style: 1 = bright, 30..37 = colour; DOS code = colour + 8 if bright
        t = self.term(b"\x1b[0;1;33mY\x1b[0;34mB\x1b[1;37mW\x1b[0;32mg\x1b[1;31mR"
                      b"\x1b[0;1;35;44mM\x1b[0mn")
        self.assertEqual([t.color_at(1, c) for c in range(1, 8)], [14, 1, 15, 2, 12, 13, 7])
        self.assertEqual(t.bg_at(1, 6), 1)
        self.assertEqual(t.bg_at(1, 7), 0)
        self.assertTrue(t.attrs_at(1, 1)["bold"])
        self.assertEqual(t.attrs_at(1, 2)["fg"], "blue")

    def test_clear_to_end_of_line_and_cursor_save_restore(self):
        t = self.term(b"abcdefgh\x1b[1;4H\x1b[K\x1b[5;5H\x1b[sXY\x1b[uZ")
        self.assertEqual(t.row(1), "abc")
        self.assertEqual(t.row(5), "    ZY")

    def test_crlf_and_backspace(self):
        t = self.term(b"one\r\ntwo\x08\x08X\r\n")
        self.assertEqual(t.row(1), "one")
        self.assertEqual(t.row(2), "tXo")
        self.assertEqual(t.cursor(), (3, 1))

    def test_strip_ansi(self):
        self.assertEqual(h.strip_ansi("\x1b[0;1;33mHi\x1b[2J\x1b[10;1Hthere\x1b[K"), "Hithere")


class RecordLayouts(unittest.TestCase):
    def test_player_record_offsets(self):
        data = h.PLAYER.encode(real_name="JOHN DOE", alias="Pie Man", score=-5, money=321,
                               food=[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], plays_day=16)
        self.assertEqual(len(data), 112)
        self.assertEqual(data[0:9], b"JOHN DOE\0")
        self.assertEqual(data[26:34], b"Pie Man\0")
        self.assertEqual(struct.unpack_from("<h", data, 62)[0], -5)
        self.assertEqual(struct.unpack_from("<h", data, 66)[0], 1)
        self.assertEqual(struct.unpack_from("<h", data, 84)[0], 10)
        self.assertEqual(struct.unpack_from("<h", data, 86)[0], 321)
        self.assertEqual(struct.unpack_from("<h", data, 100)[0], 16)
        self.assertEqual(struct.unpack_from("<5h", data, 102), (-1,) * 5)
        rec = h.PLAYER.decode(data)
        self.assertEqual((rec.real_name, rec.alias, rec.score, rec.food[10]),
                         ("JOHN DOE", "Pie Man", -5, 10))

    def test_door_state_bank_battle_sizes_and_odd_offsets(self):
        ds = h.DOOR_STATE.encode(dropped_carriers=3, jackpot=250)
        self.assertEqual(len(ds), 194)
        self.assertEqual(struct.unpack_from("<h", ds, 2)[0], 3)
        self.assertEqual(struct.unpack_from("<h", ds, 184)[0], 250)
        self.assertEqual(ds[38:45], b"nobody\0")
        self.assertEqual(h.DOOR_STATE.decode(ds).won_date, "NEVER")
        bank = h.BANK.encode(owner_name="JOHN DOE", cash=500, loan_owed=77, loan_interest=-2)
        self.assertEqual(len(bank), 97)
        self.assertEqual(struct.unpack_from("<h", bank, 67)[0], 77)
        self.assertEqual(struct.unpack_from("<h", bank, 75)[0], -2)
        self.assertEqual(bank[50:56], b"12345\0")
        battle = h.BATTLE.encode(recipient="JOHN DOE", text="x" * 200)
        self.assertEqual(len(battle), 106)
        self.assertEqual(battle[26:105], b"x" * 79)
        self.assertEqual(battle[105], 0)

    def test_file_of_records_ignores_trailing_partial_record(self):
        data = h.PLAYER.encode_file([{"real_name": "A"}, {"real_name": "B"}]) + b"\1\2\3"
        self.assertEqual([r.real_name for r in h.PLAYER.decode_file(data)], ["A", "B"])


class Fixtures(unittest.TestCase):
    def test_config_has_26_lines_and_overrides(self):
        lines = h.config_lines({17: "STDIO", 2: "My BBS"})
        self.assertEqual(len(lines), 26)
        self.assertEqual((lines[1], lines[16]), ("My BBS", "STDIO"))
        self.assertEqual(len(h.config_lines({20: None})), 19)
        raw = h.config_text({1: "DOOR.SYS"})
        self.assertEqual(raw.count(b"\r\n"), 26)
        self.assertTrue(raw.startswith(b"DOOR.SYS\r\n"))

    def test_item_dat_has_ten_short_lines(self):
        lines = h.fixture_bytes("ITEM.DAT").split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines) - 1, 10)
        for line in lines[:-1]:
            self.assertLess(len(line) + 1, 30)
            self.assertEqual(line.count(b","), 3)

    def test_door_sys_lines(self):
        lines = h.door_sys(name="MARY ANN SMITH", minutes=17).split(b"\r\n")
        self.assertEqual(len(lines) - 1, 52)
        self.assertEqual(lines[0], b"COM1:")
        self.assertEqual(lines[9], b"MARY ANN SMITH")
        self.assertEqual(lines[18], b"17")
        self.assertEqual(lines[19], b"GR")
        self.assertEqual(lines[38], b"Y")
        self.assertEqual(h.door_sys(com=0).split(b"\r\n")[0], b"COM0:")
        self.assertEqual(h.door_sys(lines=31).count(b"\r\n"), 31)

    def test_pcboard_layouts(self):
        first = h.pcboard_sys_first(name="JOHN DOE")
        self.assertEqual(len(first), 128)
        self.assertNotEqual(first[114], ord(":"))
        self.assertEqual(first[14:39], b"JOHN DOE".ljust(25))
        self.assertEqual(h.mbf_single(1.0), b"\x00\x00\x00\x81")
        self.assertEqual(h.mbf_single(36000.0), b"\x00\xa0\x0c\x90")
        second = h.pcboard_sys_second(node_word=300)
        self.assertEqual(second[114], ord(":"))
        self.assertEqual(len(second), 131)
        self.assertEqual(struct.unpack_from("<H", second, 129)[0], 300)
        self.assertEqual(len(h.pcboard_sys_second(ansi=None)), 128)

    def test_door_dir_builds_and_cleans_up(self):
        door = h.DoorDir(config={17: "STDIO"})
        try:
            for name in ("PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT", "DOOR.SYS"):
                self.assertTrue(door.exists(name.lower()), name)
            self.assertEqual(h.config_lines({17: "STDIO"})[16], "STDIO")
            door.write_players([{"real_name": "JOHN DOE", "alias": "Pie Man"}])
            self.assertEqual(door.player("john doe").alias, "Pie Man")
            self.assertIsNone(door.door_state())
        finally:
            door.cleanup()
        self.assertFalse(door.path.exists())


# A stand-in for the door: prints the (faked) clock and CP437 bytes, tells
# whether it has a terminal and a controlling terminal, echoes keys, and ends
# with code 3 on end of file.
STAND_IN = r"""
import os, sys, time
out = sys.stdout.buffer
if os.isatty(0):
    import tty as t; t.setraw(0)
def tty():
    try:
        os.close(os.open('/dev/tty', os.O_RDWR)); return 'ctty'
    except OSError:
        return 'no-ctty'
out.write(b'\x1b[2J\x1b[1;1H' + time.strftime('%Y-%m-%d %H:%M').encode()
          + b' \xc9\xcd\xbb ' + (b'tty ' if os.isatty(0) else b'pipe ') + tty().encode() + b'\r\n')
out.flush()
while True:
    b = os.read(0, 1)
    if not b:
        sys.exit(3)
    if b == b'\r':
        out.write(b'\r\n[enter]\r\n')
    else:
        out.write(b'\x1b[1;33m' + b + b'\x1b[0m')
    out.flush()
"""


class ProcessPlumbing(unittest.TestCase):
    def run_stand_in(self, mode):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        caller = door.start(program=sys.executable, argv=["-c", STAND_IN], mode=mode)
        caller.wait_for("2026-12-16 10:0")
        self.assertEqual(caller.row(1)[17:20], "╔═╗")
        self.assertIn("no-ctty", caller.row(1))
        caller.type_line("hi")
        caller.wait_for("[enter]")
        self.assertEqual(caller.row(2), "hi")
        self.assertEqual(caller.color_at(2, 1), 14)
        caller.hangup()
        return caller, caller.wait_exit(10)

    def test_pipe_line(self):
        caller, code = self.run_stand_in("pipe")
        self.assertIn("pipe", caller.row(1))
        self.assertEqual(code, 3)

    def test_pty_line(self):
        caller, code = self.run_stand_in("pty")
        self.assertIn("tty", caller.row(1))
        self.assertIn(code, (3, 1, -1))  # EOF or EIO on the hung-up line, or SIGHUP

    def test_wait_for_reports_screen_when_program_ends(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        caller = door.start(program=sys.executable, argv=["-c", "print('bye')"])
        with self.assertRaises(h.HarnessTimeout) as ctx:
            caller.wait_for("never shown", timeout=10)
        self.assertIn("bye", str(ctx.exception))
        self.assertEqual(caller.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
