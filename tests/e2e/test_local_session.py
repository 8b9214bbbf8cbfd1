"""The sysop's local session: the door plays on its own terminal (a local drop
file, no port information), as the README's first command starts it."""
import termios
import unittest

import pudbrawl_harness as h


class LocalSession(unittest.TestCase):
    def test_local_call_on_the_sysops_terminal(self):
        """The title and status screens arrive as UTF-8 box drawing in colour, the
        status area holds lines 24 and 25, the terminal is raw during the call and
        restored afterwards, and Q ends with exit code 0."""
        door = h.DoorDir(config={17: "NONE"}, drop=h.door_sys(com=0, name="DEMO CALLER"))
        self.addCleanup(door.cleanup)
        caller = door.start(mode="pty", encoding="utf-8")
        before = termios.tcgetattr(caller._master)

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


if __name__ == "__main__":
    unittest.main()
