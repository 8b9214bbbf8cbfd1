"""The door layer seen from outside: drop files, the caller's line, start-up
failures, hang-ups and signals, the idle timeout and the time limit, driven
through the real pudbrawl binary."""

import os
import pty
import random
import re
import signal
import termios
import unittest

import pudbrawl_harness as h

TODAY = dict(last_day=15, last_month=12, last_year=126)  # the day before the faked clock


class DoorTest(unittest.TestCase):
    def door(self, **kwargs) -> h.DoorDir:
        kwargs.setdefault("config", {})
        kwargs["config"].setdefault(17, "STDIO")
        door = h.DoorDir(**kwargs)
        self.addCleanup(door.cleanup)
        return door

    def returning_player(self, door, name="JOHN DOE", alias="Pie Thrower", **fields):
        door.write_players([dict(real_name=name, alias=alias, **TODAY, **fields)])

    def assert_no_crash(self, code, caller=None):
        detail = caller.report() if caller else ""
        self.assertIn(code, (0, 1), f"exit code {code} (negative = killed by a signal)\n{detail}")


class DropFileKinds(DoorTest):
    """Each drop-file kind starts a session and the caller's name reaches the game."""

    CASES = [
        ("DOOR.SYS", h.door_sys(name="JOHN DOE", node=7), "JOHN DOE"),
        ("DORINFO1.DEF", h.dorinfo_def(first="MARY", last="SMITH"), "MARY SMITH"),
        ("CALLINFO.BBS", h.callinfo_bbs(name="BOB JONES"), "BOB JONES"),
        ("PCBOARD.SYS", h.pcboard_sys_second(name="TOM GREEN", first="TOM"), "TOM GREEN"),
        ("PCBOARD.SYS", h.pcboard_sys_first(name="SUE BROWN", first="SUE"), "SUE BROWN"),
        ("GENERIC.SYS", h.generic_sys(), None),  # names no caller, says nothing of ANSI
    ]

    def test_each_kind_starts_a_session_with_the_callers_name(self):
        for drop_name, drop, name in self.CASES:
            with self.subTest(drop=drop_name, name=name):
                door = self.door(drop=drop, drop_name=drop_name)
                caller = door.start()
                caller.wait_for("for FAST login")
                since = caller.mark()
                caller.send(b"x")
                seen, since = caller.wait_new({"ansi": "Do you wish to continue?",
                                               "new": "NEW PLAYER"}, since)
                if seen == "ansi":
                    self.assertEqual(drop_name, "GENERIC.SYS", "only GENERIC.SYS lacks ANSI")
                    caller.send(b"Y")
                if name is None:
                    # A drop file that names nobody: turned away, never a nameless player.
                    caller.wait_for("did not tell Pudbrawl your user name")
                    caller.hangup()
                    self.assertEqual(caller.wait_exit(), 1)
                    self.assertFalse(door.exists("PLAYER.DAT") and len(door.read("PLAYER.DAT")))
                    continue
                if seen == "ansi":
                    caller.wait_new({"new": "NEW PLAYER"}, since)
                caller.send(b"\r")
                caller.wait_for("Please enter your alias")
                caller.send(b"\r")  # Enter: the BBS name becomes the alias
                if name:
                    caller.wait_for(re.compile(rf"You have entered {name}\s*for your alias"))
                else:
                    caller.wait_for("for your alias")
                caller.hangup()
                self.assertEqual(caller.wait_exit(), 1)

    def test_door_sys_node_shows_on_the_title_screen(self):
        door = self.door(drop=h.door_sys(node=7))
        caller = door.start()
        caller.wait_for("for FAST login")
        self.assertRegex(caller.screen_text(), r"node: 7")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1)

    def test_full_call_new_player_then_quit(self):
        """A new player picks an alias, reaches the menu and leaves with Q: exit 0,
        the record is in PLAYER.DAT and no logoff counter moved."""
        door = self.door()
        caller = door.start()
        seen = caller.login(fast=False, alias="Gravy Boat")
        self.assertIn("alias", seen)
        self.assertIn("Gravy Boat".upper(), caller.screen_text().upper())
        self.assertEqual(caller.quit(), 0)
        rec = door.player("JOHN DOE")
        self.assertIsNotNone(rec, door.players())
        self.assertEqual(rec.alias.upper(), "GRAVY BOAT")
        self.assertEqual(rec.money, 200)
        self.assertEqual(rec.reserved, [-1] * 5)
        state = door.door_state()
        self.assertEqual((state.dropped_carriers, state.keyboard_timeouts,
                          state.sysop_requests, state.time_expired), (0, 0, 0, 0))
        self.assertIn("Returning to", caller.output_text())
        self.assertIn("The Greasy Spoon BBS", caller.output_text())

    def test_drop_file_and_port_information_from_arguments_and_environment(self):
        cases = [
            ("LINE arguments", {1: "LINE", 17: "LINE"}, ["{dir}/DOOR.SYS", "STDIO"], {}),
            ("SET environment", {1: "SET", 17: "SET"}, [],
             {"DROPFILE": "{dir}/DOOR.SYS", "PORTINFO": "STDIO"}),
        ]
        for label, config, args, env in cases:
            with self.subTest(label):
                door = self.door(config=dict(config))
                fill = lambda s: s.replace("{dir}", str(door.path))
                caller = door.start(args=[fill(a) for a in args],
                                    env={k: fill(v) for k, v in env.items()})
                caller.wait_for("for FAST login")
                caller.hangup()
                self.assertEqual(caller.wait_exit(), 1)

    def test_pseudo_terminal_line_is_raw_and_restored(self):
        """On a pty the door puts the line in raw mode (single keys, no echo, no
        signal keys) and leaves the terminal settings as found after the call."""
        door = self.door()
        self.returning_player(door)
        # The modes a new terminal has, read from a fresh pty: by the time the
        # test could look at the caller's, the door may have made it raw.
        fresh_master, fresh_slave = pty.openpty()
        before = termios.tcgetattr(fresh_master)
        os.close(fresh_master)
        os.close(fresh_slave)
        caller = door.start(mode="pty")
        caller.login(fast=True)
        during = termios.tcgetattr(caller._master)
        self.assertEqual(during[3] & (termios.ECHO | termios.ICANON | termios.ISIG), 0)
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(termios.tcgetattr(caller._master), before)


class StartUpFailures(DoorTest):
    def seeded(self, **kwargs):
        """A door directory whose data files already exist, so that a run which
        touches nothing leaves the snapshot unchanged."""
        door = self.door(**kwargs)
        self.returning_player(door)
        door.write_bank([dict(owner_name="JOHN DOE", cash=50)])
        door.write_door_state(total_uses=5)
        return door

    def test_bad_drop_file_exits_1_and_touches_no_file(self):
        blank_pcb = bytearray(h.pcboard_sys_second())
        blank_pcb[9:29] = b" " * 20
        cases = [
            ("missing", "DOOR.SYS", None, {}),
            ("unknown kind", "USER.DAT", h.door_sys(), {}),
            ("one byte", "DOOR.SYS", b"X", {}),
            ("pcboard blank name area", "PCBOARD.SYS", bytes(blank_pcb), {}),
            ("malformed port information", "DOOR.SYS", h.door_sys(), {17: "PORT:3E8"}),
        ]
        for label, drop_name, drop, config in cases:
            with self.subTest(label):
                door = self.seeded(drop=drop, drop_name=drop_name, config=dict(config))
                before = door.snapshot(ignore=("PUDBRAWL.LCK", "SYSOP.LOG"))
                caller = door.start()
                self.assertEqual(caller.wait_exit(), 1, caller.report())
                self.assertEqual(door.snapshot(ignore=("PUDBRAWL.LCK", "SYSOP.LOG")), before)
                self.assertEqual(bytes(caller.raw_output), b"", "nothing is sent to the caller")
                # The sysop learns why, on the error output and in SYSOP.LOG.
                self.assertIn(b"the door could not start", bytes(caller.stderr_output))
                self.assertIn("The door could not start", door.text("SYSOP.LOG"))

    def test_startup_warnings_never_reach_a_caller_on_standard_output(self):
        """Line 1 says LINE but no second argument is given: the warning and its
        countdown go to standard error and SYSOP.LOG, not to the STDIO caller."""
        door = self.door(config={1: "LINE"})
        caller = door.start(faketime=h.DEFAULT_FAKETIME + " x60")
        self.assertEqual(caller.wait_exit(60), 1)
        self.assertEqual(bytes(caller.raw_output), b"")
        err = bytes(caller.stderr_output)
        self.assertIn(b"You indicated that you wanted me to get the Drop File", err)
        self.assertIn(b"Pausing for  0 more seconds", err)
        log = door.text("SYSOP.LOG")
        self.assertIn("no drop file in the second command-line argument", log)
        self.assertIn("The door could not start", log)

    def test_missing_configuration_file(self):
        """Nothing is touched but the call log, which says why the door ended."""
        door = self.door()
        quiet = ("PUDBRAWL.LCK", "PLAYERS.LCK", "SYSOP.LOG")
        before = door.snapshot(ignore=quiet)
        caller = door.start(argv=[str(door.path / "NOPE.CFG")])
        code = caller.wait_exit()
        self.assertEqual(code, 1)
        self.assertIn("does not exist in this directory", caller.output_text())
        self.assertIn("Program Terminating", caller.output_text())
        self.assertEqual(door.snapshot(ignore=quiet), before)
        self.assertIn("NOPE.CFG does not exist in this directory", door.text("SYSOP.LOG"))

    def test_no_argument_prints_usage(self):
        door = self.door()
        before = door.snapshot()
        result = h.run_program([str(h.binary())], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The proper syntax is PUDBRAWL <config file>", result.stdout)
        self.assertIn(b"<config file> is the complete path and name", result.stdout)
        self.assertEqual(door.snapshot(), before)

    def test_long_configuration_lines_do_not_crash(self):
        # A long line spills into the settings after it, so the port information
        # is garbage: a local DOOR.SYS keeps the session off the serial ports
        # (whose carrier a virtual machine may report as always present).
        long = "B" * 500
        cases = [
            ("long BBS name", {2: long}),
            ("long prize lines", {10: long, 11: long, 12: long}),
            ("every line long", {n: long for n in range(1, 27)}),
        ]
        for label, config in cases:
            with self.subTest(label):
                door = self.door(config=config, drop=h.door_sys(com=0))
                caller = door.start()
                caller.wait_until(lambda c: not c.running() or "for FAST login" in c.screen_text(),
                                  timeout=30, what="start-up or exit")
                caller.hangup()
                self.assert_no_crash(caller.wait_exit(30), caller)

    def test_garbage_drop_files_do_not_crash(self):
        rnd = random.Random(1234)
        noise = bytes(rnd.randrange(256) for _ in range(3000))
        long_lines = h.dos_text(["Z" * 500] * 60)
        cases = [
            ("DOOR.SYS", noise),
            ("DOOR.SYS", long_lines),
            ("DOOR.SYS", b"\r\n" * 3),
            ("DOOR.SYS", b"COM9:\r\n\x00\x1a\xff"),
            ("DORINFO1.DEF", noise),
            ("CALLINFO.BBS", long_lines),
            ("CALLINFO.BBS", h.callinfo_bbs(speed_code=9)),
            ("GENERIC.SYS", noise[:40]),
            ("PCBOARD.SYS", noise[:60]),
            ("PCBOARD.SYS", noise),
            ("PCBOARD.SYS", b"-1-1-1-1" + b"X" * 30),
        ]
        for drop_name, drop in cases:
            with self.subTest(drop=drop_name, size=len(drop), head=drop[:8]):
                door = self.door(drop=drop, drop_name=drop_name)
                caller = door.start()
                caller.wait_until(lambda c: not c.running() or "for FAST login" in c.screen_text(),
                                  timeout=30, what="start-up or exit")
                caller.hangup()
                self.assert_no_crash(caller.wait_exit(30), caller)


class LostCarrier(DoorTest):
    def test_hangup_and_signals_end_the_call_as_a_lost_carrier(self):
        """Closing the line, SIGHUP and SIGTERM all count one dropped carrier,
        exit with 1 and still save the caller's record."""
        ways = [
            ("hangup", lambda c: c.hangup()),
            ("SIGHUP", lambda c: c.signal(signal.SIGHUP)),
            ("SIGTERM", lambda c: c.signal(signal.SIGTERM)),
        ]
        for label, end_call in ways:
            with self.subTest(label):
                door = self.door(config={26: "3"})  # max plays: the call counts in the record
                self.returning_player(door, plays_today=0, plays_day=1)
                door.write_door_state(dropped_carriers=4, total_uses=9)
                caller = door.start()
                caller.login(fast=True)
                end_call(caller)
                self.assertEqual(caller.wait_exit(), 1)
                state = door.door_state()
                self.assertEqual(state.dropped_carriers, 5)
                self.assertEqual((state.keyboard_timeouts, state.time_expired), (0, 0))
                rec = door.player("JOHN DOE")
                self.assertEqual((rec.plays_today, rec.plays_day), (1, 16),
                                 "the caller's record is written on a lost carrier")
                self.assertEqual(len(door.players()), 1)

    def test_telnet_enter_behind_a_pipe_is_one_enter(self):
        """A telnet client on a plain pipe sends Enter as CR NUL or CR LF. The byte
        after the CR is not a key: a NUL taken as an extended-key prefix would eat
        the next key, here the Y that confirms the alias."""
        for enter in (b"\r\x00", b"\r\n"):
            with self.subTest(enter=enter):
                door = self.door()
                caller = door.start()
                caller.login(fast=True, answers={"Please enter your alias": b"Pie Man" + enter})
                self.assertEqual(door.player("JOHN DOE").alias, "PIE MAN")
                self.assertEqual(caller.quit(), 0)

    def test_binary_noise_from_the_caller(self):
        """Random bytes (NULs, escapes, high bytes) at the menu never crash the door;
        the data files stay whole records."""
        rnd = random.Random(99)
        for mode in ("pipe", "pty"):
            with self.subTest(mode=mode):
                door = self.door()
                self.returning_player(door)
                caller = door.start(mode=mode)
                caller.login(fast=True)
                for _ in range(8):
                    if not caller.running():
                        break
                    try:
                        caller.send(bytes(rnd.randrange(256) for _ in range(256)))
                    except AssertionError:
                        break  # the door left (the noise may hold Q or X)
                caller.hangup()
                self.assert_no_crash(caller.wait_exit(30), caller)
                self.assertEqual(len(door.read("PLAYER.DAT")) % 112, 0)
                self.assertEqual(len(door.read("PUDBRAWL.DAT")), 194)


class Timeouts(DoorTest):
    """The clock runs 60 times fast (libfaketime), so minutes pass in seconds."""

    FAST = h.DEFAULT_FAKETIME + " x60"

    def test_idle_caller_is_disconnected_after_five_minutes(self):
        door = self.door()
        self.returning_player(door)
        caller = door.start(faketime=self.FAST)
        caller.login(fast=True)
        mark = caller.mark()
        caller.wait_for("Automatic disconnect, Keyboard Timeout!", timeout=60, where="output")
        self.assertEqual(caller.wait_exit(), 1)
        bells = bytes(caller.raw_output[mark:]).count(b"\a")
        self.assertGreaterEqual(bells, 4, "BEL after 2, 3 and 4 idle minutes and with the message")
        state = door.door_state()
        self.assertEqual((state.keyboard_timeouts, state.dropped_carriers), (1, 0))

    def test_idle_goodbye_after_the_sponsor_screen_overlaps_nothing(self):
        door = self.door()
        self.returning_player(door)
        door.write("SPONSOR.DAT", h.dos_text(["Acme Pies", "and the Custard Co."]))
        caller = door.start(faketime=self.FAST)
        caller.login(fast=True)
        caller.wait_for("Automatic disconnect, Keyboard Timeout!", timeout=60, where="output")
        self.assertEqual(caller.wait_exit(), 1)
        rows = [r.strip() for r in caller.rows()]
        order = [rows.index(t) for t in ("Acme Pies", "and the Custard Co.", "For sponsoring Pudbrawl")]
        self.assertEqual(order, sorted(order))
        farewell = [i for i, r in enumerate(rows) if r.startswith("Returning to")]
        self.assertEqual(len(farewell), 1)
        self.assertGreater(farewell[0], order[-1])
        self.assertTrue(bytes(caller.raw_output).endswith(b"Keyboard Timeout!\r\n"))

    def test_time_limit_ends_the_call(self):
        cases = [
            ("one minute from the BBS", 1, "0"),
            ("configured limit below the BBS's time", 60, "1"),
            ("configured minutes less than the BBS allows", 3, "-2"),
        ]
        for label, minutes, limit in cases:
            with self.subTest(label):
                door = self.door(drop=h.door_sys(minutes=minutes), config={20: limit})
                self.returning_player(door)
                door.write_door_state(time_expired=2)
                caller = door.start(faketime=self.FAST)
                # The caller sits at the title screen: with the clock 60 times
                # fast, a scripted login could race the limit itself.
                caller.wait_for("time Expired!", timeout=60, where="output")
                self.assertEqual(caller.wait_exit(), 1)
                state = door.door_state()
                self.assertEqual((state.time_expired, state.keyboard_timeouts), (3, 0))


if __name__ == "__main__":
    unittest.main()
