"""The sysop's record of every call: one SYSOP.LOG entry per call naming the
caller, the node, when it began and ended and how it ended, and for every
abnormal end a line on standard error too, including a lock file that cannot
be opened. Also configuration lines longer than their field, and --check."""

import os
import re
import unittest

import pudbrawl_harness as h

CALL_LINE = re.compile(r"Call by (?P<name>.*) on node (?P<node>\S+) from (?P<start>.{24}) "
                       r"to (?P<end>.{24}): (?P<how>.*)")


def call_lines(door: h.DoorDir) -> list[dict]:
    """The call log's entries in SYSOP.LOG, parsed."""
    if not door.exists("SYSOP.LOG"):
        return []
    out = []
    lines = door.text("SYSOP.LOG").split("\n")
    for i, line in enumerate(lines):
        m = CALL_LINE.fullmatch(line.strip())
        if m:
            out.append(dict(m.groupdict(), header=lines[i - 2].rstrip("\r"), when=lines[i - 1].strip()))
    return out


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class CallLog(unittest.TestCase):
    def door(self, **kwargs) -> h.DoorDir:
        door = h.DoorDir(**kwargs)
        self.addCleanup(door.cleanup)
        return door

    def test_each_way_a_call_ends_leaves_one_entry(self):
        door = self.door(drop=h.door_sys(node=3))
        ends = (("quit", lambda c: c.quit(), 0),
                ("carrier lost", lambda c: (c.hangup(), c.wait_exit())[1], 1))
        for how, end, code in ends:
            with self.subTest(how):
                caller = door.start()
                caller.login(fast=True, alias="Pie Man")
                self.assertEqual(end(caller), code, caller.report())
                entry = call_lines(door)[-1]
                self.assertEqual(entry["how"], how)
                self.assertEqual((entry["name"], entry["node"]), ("JOHN DOE", "3"))
                self.assertEqual(entry["header"], "User's Real Name: JOHN DOE")
                self.assertEqual(entry["end"], entry["when"])  # the entry's own time is the end
                self.assertRegex(entry["start"], r"^Wed Dec 16 10:00:\d\d 2026$")  # libfaketime's day
                said = bytes(caller.stderr_output).decode()
                if code:
                    self.assertIn("Call by JOHN DOE on node 3", said)
                    self.assertIn(": carrier lost", said)
                else:
                    self.assertNotIn("Call by", said)  # a normal end says nothing there
        self.assertEqual(len(call_lines(door)), 2)

    def test_a_lock_file_that_cannot_be_opened_is_named(self):
        """A PUDBRAWL.LCK that cannot be opened ended the door with exit code 1
        and not a word anywhere."""
        door = self.door()
        os.symlink("no-such-directory/PUDBRAWL.LCK", door.path / "PUDBRAWL.LCK")
        caller = door.start()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        said = bytes(caller.stderr_output).decode()
        self.assertIn("PUDBRAWL.LCK cannot be opened: No such file or directory", said)
        [entry] = call_lines(door)
        self.assertEqual(entry["how"], "error: PUDBRAWL.LCK cannot be opened: No such file or directory")

    def test_start_up_errors_are_logged(self):
        door = self.door(items=False)
        caller = door.start()
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        [entry] = call_lines(door)
        self.assertEqual(entry["how"], "error: ITEM.DAT does not exist")
        self.assertIn("error: ITEM.DAT does not exist", bytes(caller.stderr_output).decode())
        door.write("ITEM.DAT", h.fixture_bytes("ITEM.DAT"))
        missing = door.start(argv=["NOPE.CFG"])
        self.assertEqual(missing.wait_exit(), 1)
        self.assertEqual(call_lines(door)[-1]["how"], "error: NOPE.CFG does not exist in this directory")
        self.assertIn("NOPE.CFG does not exist", bytes(missing.stderr_output).decode())


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class LongConfigurationLines(unittest.TestCase):
    def test_a_long_line_is_cut_named_and_never_read_as_the_next(self):
        """The BBS name 200 characters long: the game keeps 64 of them and line 3
        stays the sysop's name (the rest of line 2 used to become line 3, and
        every later setting moved down a line); the sysop is told."""
        door = h.DoorDir(config={2: "B" * 200})
        self.addCleanup(door.cleanup)
        caller = door.start()
        caller.login(fast=True, alias="Pie Man")
        self.assertEqual(caller.quit(), 0, caller.report())
        self.assertIn("Returning to " + "B" * 64, caller.output_text())
        self.assertNotIn("B" * 65, caller.output_text())
        said = bytes(caller.stderr_output).decode()
        self.assertIn("PUDBRAWL.CFG: line 2 (the BBS's name) is longer than the 64 characters", said)
        self.assertIn("line 2 (the BBS's name) is longer", door.text("SYSOP.LOG"))
        checked = h.run_program([str(h.binary()), "--check", "PUDBRAWL.CFG"], cwd=door.path)
        self.assertRegex(checked.stdout.decode(), r'\n  3 +sysop\'s name +"Ima Sysop"\n')

    def test_check_shows_the_settings_and_the_problems(self):
        door = h.DoorDir(config={9: "-500 is enough", 26: "3"}, defense=False)
        self.addCleanup(door.cleanup)
        before = door.snapshot(ignore=())
        result = h.run_program([str(h.binary()), "--check", "PUDBRAWL.CFG"], cwd=door.path)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertRegex(out, r"\n  9 +floor score +-500\n")
        self.assertRegex(out, r"\n  26 +plays a day +3\n")
        self.assertIn("warning: line 9 (the floor score) is longer than its 13 characters", out)
        self.assertIn("Protections: none (no DEFENSE.DAT", out)
        self.assertEqual(door.snapshot(ignore=()), before, "--check writes nothing")
        door.write("ITEM.DAT", b"garbage\r\n")
        result = h.run_program([str(h.binary()), "--check", "PUDBRAWL.CFG"], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("error: Error in reading ITEM.DAT", result.stdout.decode())
        result = h.run_program([str(h.binary()), "--check", "MISSING.CFG"], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("error: MISSING.CFG does not exist", result.stdout.decode())


if __name__ == "__main__":
    unittest.main()
