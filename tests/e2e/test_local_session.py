"""The sysop's console: a local session on the sysop's own terminal (a local
drop file, no port information, --console naming the terminal, as the README
starts it), and the set-ups where whoever is on the door's standard input may
be a caller, whose bytes must never act as the sysop's keys (F5 is a shell)."""
import os
import pty
import termios
import unittest

import pudbrawl_harness as h

F5, F8 = b"\x1b[15~", b"\x1b[19~"


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class LocalSession(unittest.TestCase):
    def test_local_call_on_the_sysops_terminal(self):
        """The title and status screens arrive as UTF-8 box drawing in colour, the
        status area holds lines 24 and 25, the terminal is raw during the call and
        restored afterwards, and Q ends with exit code 0."""
        door = h.DoorDir(config={17: "NONE"}, drop=h.door_sys(com=0, name="DEMO CALLER"))
        self.addCleanup(door.cleanup)
        # The modes a new terminal has (read from a fresh pty: the door may
        # already have made its own raw by the time the test could look).
        fresh_master, fresh_slave = pty.openpty()
        before = termios.tcgetattr(fresh_master)
        os.close(fresh_master)
        os.close(fresh_slave)
        caller = door.start(mode="pty", encoding="utf-8", console=True, controlling=True)

        caller.login(fast=True, alias="Pie Man")
        shown = caller.output_text()
        self.assertIn("for FAST login", shown)
        self.assertIn("┌─┐", shown)  # the title's line drawing, as UTF-8
        self.assertIn("DEMO CALLER", caller.row(24))
        during = termios.tcgetattr(caller._master)
        self.assertEqual(during[3] & (termios.ECHO | termios.ICANON | termios.ISIG), 0)

        self.assertRegex(caller.row(6), r"╔═+╗")
        self.assertIn("PIE MAN", caller.row(7))
        self.assertEqual(caller.color_at(7, 9), 14)  # the F of [F]ight in yellow
        self.assertIn("PUD-BRAWL", caller.row(25))

        self.assertEqual(caller.quit(), 0)
        self.assertEqual(termios.tcgetattr(caller._master), before)
        self.assertEqual(door.player("DEMO CALLER").alias, "PIE MAN")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class CallerNeverTheSysop(unittest.TestCase):
    """The sysop's shell key writes a marker file; a caller's F5 and F8 must reach
    the game as plain bytes."""

    def door(self, **kwargs):
        door = h.DoorDir(**kwargs)
        self.addCleanup(door.cleanup)
        door.write_players([dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15,
                                 last_month=12, last_year=126)])
        shell = door.write("shell.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/SHELL.RAN\"\n")
        shell.chmod(0o755)
        self.env = {"SHELL": str(shell), "COMSPEC": str(shell)}
        return door

    def test_local_drop_file_without_a_named_console_does_not_start(self):
        """A BBS that writes COM0 for every caller, port information NONE: on a
        pipe, on a pty and on a pty that is the door's controlling terminal, the
        door refuses to start, tells the sysop why on stderr, and sends nothing."""
        for mode, controlling in (("pipe", False), ("pty", False), ("pty", True)):
            with self.subTest(mode=mode, controlling=controlling):
                door = self.door(config={17: "NONE"}, drop=h.door_sys(com=0))
                door.write_bank([])
                quiet = ("PUDBRAWL.LCK", "SYSOP.LOG")
                before = door.snapshot(ignore=quiet)
                caller = door.start(mode=mode, controlling=controlling, env=self.env)
                try:
                    caller.send(F5 + F8)
                except AssertionError:
                    pass  # the door has already gone
                self.assertEqual(caller.wait_exit(), 1)
                self.assertIn(b"--console=/dev/tty", bytes(caller.stderr_output))
                # On a pty the terminal itself echoes the keys: the door sent nothing.
                self.assertEqual(bytes(caller.raw_output).replace(b"^[[15~^[[19~", b""), b"")
                self.assertEqual(door.snapshot(ignore=quiet), before)
                self.assertIn("no sysop's terminal was named", door.text("SYSOP.LOG"))
                self.assertFalse(door.exists("SHELL.RAN"))

    def test_caller_on_the_doors_own_terminal_has_no_sysop_keys(self):
        """STDIO on the caller's pty, which is the door's controlling terminal (as
        a BBS starts a native door): F5 and F8 from the caller run no shell and do
        not end the call, and naming that terminal as the console is refused."""
        door = self.door(config={17: "STDIO"})
        caller = door.start(mode="pty", controlling=True, env=self.env)
        caller.login(fast=True)
        caller.send(F5 + F8 + b"\x1bh")
        self.assertEqual(caller.quit(), 0)
        self.assertFalse(door.exists("SHELL.RAN"))
        self.assertEqual(door.door_state().sysop_requests, 0)

        refused = door.start(mode="pty", controlling=True, env=self.env,
                             options=["--console=/dev/tty"])
        self.assertEqual(refused.wait_exit(), 1)
        self.assertIn(b"is the caller's line", bytes(refused.stderr_output))
        self.assertEqual(bytes(refused.raw_output), b"")

    def test_named_console_takes_the_sysops_keys_and_the_callers_stay_plain(self):
        """STDIO caller on a pipe, the sysop's console on its own terminal: the
        caller's F8 is nothing, the console shows the status area, and F8 there
        ends the call as the sysop's request."""
        door = self.door(config={17: "STDIO"})
        console = h.SysopConsole(rows=40)  # the status area takes the terminal's last lines
        self.addCleanup(console.close)
        caller = door.start(env=self.env, options=[console.option])
        caller.login(fast=True)
        console.wait_for("PUD-BRAWL")
        self.assertIn("JOHN DOE", console.row(39))
        self.assertIn("PUD-BRAWL", console.row(40))
        console.wait_for("Your Status")  # the whole game screen above it
        self.assertEqual(console.find("Your Status"), caller.find("Your Status"))
        console.send("Alt-H")
        console.wait_for("F5=Shell")
        console.send("Alt-H")
        console.wait_for("DTE Baud")
        self.assertIn("DTE Baud", console.row(39))
        self.assertIn("Line   : STDIO (no modem)", console.row(40))
        # A pipe has no modem lines: none is shown as a reading.
        self.assertIn("CTS: - DCD: -", console.row(39))
        self.assertIn("DSR: - DTR: -", console.row(40))
        caller.send(F8)
        console.send("F8")
        caller.wait_for("Sysop has requested your return", where="output")
        self.assertEqual(caller.wait_exit(), 1)
        self.assertEqual(door.door_state().sysop_requests, 1)
        self.assertFalse(door.exists("SHELL.RAN"))


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class Farewell(unittest.TestCase):
    FAREWELL = "Returning to The Greasy Spoon BBS"

    def start(self, terminal):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        door.write_players([dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15,
                                 last_month=12, last_year=126)])
        console = h.SysopConsole()
        self.addCleanup(console.close)
        caller = door.start(terminal=terminal, options=[console.option])
        caller.login(fast=True)
        h.reach_menu(caller)
        return caller, console

    @h.each_terminal
    def test_farewell_starts_its_own_line_after_the_menu_prompt(self, terminal):
        """The sysop's F8 at the menu skips the message offer: the farewell starts
        on the line below the prompt, whole, on both screens; after Q and the
        declined offer it stays where it always was, at the start of line 10."""
        caller, console = self.start(terminal)
        console.send("F8")
        self.assertEqual(caller.wait_exit(), 1)
        console.wait_for("Sysop has requested")
        for screen in (caller, console):
            row, col = screen.find(self.FAREWELL) or (0, 0)
            self.assertEqual(col, 1, screen.dump())
            self.assertTrue(screen.row(row - 1).endswith("X >"), screen.dump())

        caller, _ = self.start(terminal)
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(caller.find(self.FAREWELL), (10, 1), caller.dump())


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class ScreenComesBack(unittest.TestCase):
    """The sysop's shell (F5) and chat (F10) draw over the game's screen; when
    they end, the screen the caller was on is there again."""

    def start(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        door.write_players([dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15,
                                 last_month=12, last_year=126)])
        shell = door.write("shell.sh", "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
                                       "21 22 23 24 25; do echo shell output $i; done\n")
        shell.chmod(0o755)
        console = h.SysopConsole()
        self.addCleanup(console.close)
        caller = door.start(options=[console.option], env={"SHELL": str(shell), "COMSPEC": str(shell)})
        caller.login(fast=True)
        h.reach_menu(caller)
        console.wait_for("F,G,L,C,V")
        return caller, console

    def assert_menu_screen(self, screen):
        """The status screen, whole and in colour, wherever the sysop's messages
        have scrolled it (they are printed below the prompt, as they always were)."""
        row, col = screen.find("Your Status") or (0, 0)
        self.assertEqual(col, 51, screen.dump())
        self.assertTrue(screen.row(row + 16).endswith("X >"), screen.dump())
        self.assertEqual(screen.color_at(row + 1, 9), 14, screen.dump())  # the F of [F]ight

    def test_shell_and_chat_give_the_screen_back(self):
        caller, console = self.start()
        console.send("F5")
        console.wait_for("Sysop has returned")
        self.assertNotIn("shell output", console.screen_text())
        self.assert_menu_screen(console)
        self.assertIn("PUD-BRAWL", console.row(25))  # the status area is back too

        console.send("F10")
        caller.wait_for("Sysop chat active")
        console.wait_for("Sysop chat active")
        caller.send("hello sysop")
        console.wait_for("hello sysop")
        console.send("Esc")
        caller.wait_for("Sysop chat ended")
        console.wait_for("Sysop chat ended")
        for screen in (caller, console):
            self.assertNotIn("hello sysop", screen.screen_text())
            self.assert_menu_screen(screen)
        self.assertEqual(caller.quit(), 0)


if __name__ == "__main__":
    unittest.main()
