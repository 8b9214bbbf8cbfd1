"""PBMAINT and PBBULL run as the sysop runs them: the real programs in a door
directory built from the fixtures, the date fixed with libfaketime, the files
read back byte by byte. One test holds the door directory's lock the way a
running node does and checks that PBMAINT waits for it instead of rewriting
the player file under the node's feet."""

import fcntl
import os
import pty
import select
import subprocess
import time
import unittest
from pathlib import Path

import pyte

import pudbrawl_harness as h

TODAY = "@2026-12-16 10:00:00"  # a Wednesday; years since 1900: 126
BULLETINS = h.FIXTURES / "bulletins"


def tool_env(faketime: str | None = TODAY) -> dict:
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("FAKETIME") and k != "LD_PRELOAD"}
    env["TZ"] = "UTC"
    if faketime is not None:
        env["LD_PRELOAD"] = h.FAKETIME_LIB
        env["FAKETIME"] = faketime
    return env


def run_tool(door: h.DoorDir, name: str, *args: str) -> subprocess.CompletedProcess:
    """Run pbmaint or pbbull in the door directory with stdout on a pipe."""
    return subprocess.run([str(h.binary(name)), *args], cwd=door.path, env=tool_env(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def run_on_terminal(door: h.DoorDir, name: str, *args: str) -> tuple[int, pyte.Screen]:
    """Run a tool with stdout on an 80x25 pseudo-terminal and render what it drew."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([str(h.binary(name)), *args], cwd=door.path, env=tool_env(),
                            stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    data = bytearray()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the tool ended and closed the terminal
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    code = proc.wait(timeout=30)
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    stream.feed(data.decode("utf-8"))
    return code, screen


def player(alias: str, day: int, month: int, year: int, score: int = 10) -> h.Record:
    return h.PLAYER.new(real_name=alias.upper(), alias=alias, last_day=day, last_month=month,
                        last_year=year, score=score)


def needs(*programs):
    missing = [p for p in programs if not h.have_binary(p)]
    reason = "not built: " + ", ".join(missing) if missing else ""
    if not missing and h.FAKETIME_LIB is None:
        missing, reason = ["libfaketime"], "libfaketime is not installed"
    return unittest.skipIf(bool(missing), reason)


class DoorTest(unittest.TestCase):
    def setUp(self):
        self.door = h.DoorDir(config={5: "ANSI", 6: "PUDBULL.ANS", 7: "PUDBULL.TXT"}, drop=None)
        self.addCleanup(self.door.cleanup)


@needs("pbmaint")
class PbmaintPurge(DoorTest):
    def test_deletes_players_inactive_for_the_given_days(self):
        recent = player("Recent", 20, 11, 126)   # expires 20 December
        stale = player("Stale", 10, 11, 126)     # expired 10 December
        reset = player("Reset", 15, 12, 9999)    # score-reset marker: always deleted
        hidden = player("Hidden", 15, 12, 9998)  # hidden marker: always deleted
        today = player("Today", 16, 12, 126)
        self.door.write_players([recent, stale, reset, hidden, today])
        before = self.door.read("PLAYER.DAT")

        result = run_tool(self.door, "pbmaint", "30")

        self.assertEqual(result.returncode, 0, result.stdout)
        out = result.stdout.decode()
        self.assertIn("Deleting players older than 30 days", out)
        self.assertIn("Kept: 2    Deleted: 3", out)
        self.assertEqual(self.door.read("PLAYER.DAT"), before[0:112] + before[4 * 112:5 * 112])
        # Nothing but the lock file and the new PLAYER.DAT: no temporary left behind.
        leftovers = [p.name for p in self.door.path.iterdir() if p.name.startswith(".")]
        self.assertEqual(leftovers, [])

    def test_zero_days_deletes_everyone_and_keeps_the_old_file(self):
        self.door.write_players([player("Today", 16, 12, 126), player("Past", 1, 1, 126)])
        before = self.door.read("PLAYER.DAT")
        result = run_tool(self.door, "pbmaint", "0")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Kept: 0    Deleted: 2", result.stdout.decode())
        self.assertEqual(self.door.read("PLAYER.DAT"), b"")
        self.assertEqual(self.door.read("PLAYER.BAK"), before)

    def test_arguments_that_are_no_request_touch_nothing(self):
        """A typo never reads as "0 days" (which deletes everybody): anything but
        a number, LOG=number, --help or --version shows the usage on standard
        error and ends with 1 before any file is opened or created."""
        self.door.write_players([player("Today", 16, 12, 126), player("Past", 1, 1, 126)])
        self.door.write("DAILY.LOG", b"DATE1797379201\r\nnews\r\n")
        before = self.door.snapshot(ignore=())
        for args in (["-h"], ["--days=60"], ["sixty"], ["-5"], ["30days"], [""], ["LOG"],
                     ["LOG=ten"], ["LOG=-1"], ["30", "LOG=5"], ["--help", "x"], ["-"]):
            with self.subTest(args=args):
                result = run_tool(self.door, "pbmaint", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                err = result.stderr.decode()
                self.assertTrue(err.startswith("pbmaint: "), err)
                self.assertIn("Usage: pbmaint DAYS | LOG=LINES", err)
                self.assertEqual(self.door.snapshot(ignore=()), before)
        for args, code, said in ((["--help"], 0, "Usage: pbmaint DAYS | LOG=LINES"),
                                 (["--version"], 0, "pbmaint 1.1"),
                                 ([], 1, "usage: pbmaint [#] | [LOG=#]")):
            with self.subTest(args=args):
                result = run_tool(self.door, "pbmaint", *args)
                self.assertEqual(result.returncode, code)
                self.assertIn(said, result.stdout.decode())
                self.assertEqual(self.door.snapshot(ignore=()), before)

    def test_refuses_a_player_file_from_another_version(self):
        old = player("Ancient", 1, 1, 90)
        old.reserved = [0, 0, 0, 0, 0]
        self.door.write_players([old, player("Stale", 1, 1, 100)])
        before = self.door.snapshot()
        result = run_tool(self.door, "pbmaint", "30")
        self.assertEqual(result.returncode, 1)
        out = result.stdout.decode()
        self.assertIn("This player database is not from Pudbrawl version 1.3", out)
        self.assertIn("Cannot do maintenance operations on this database!!", out)
        after = self.door.snapshot()
        after.pop("PUDBRAWL.LCK", None)
        self.assertEqual(after, before)

    def test_usage_and_missing_player_file(self):
        result = run_tool(self.door, "pbmaint", "30")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Cannot open PLAYER.DAT\n", result.stdout.decode())
        self.assertNotIn("PLAYER.DAT.DAT", result.stdout.decode())
        self.door.write_players([])
        result = run_tool(self.door, "pbmaint")
        self.assertEqual(result.returncode, 1)
        self.assertIn("usage: pbmaint [#] | [LOG=#]", result.stdout.decode())

    def test_title_colours_and_positions_on_a_terminal(self):
        self.door.write_players([player("Recent", 10, 12, 126)])
        code, screen = run_on_terminal(self.door, "pbmaint", "30")
        self.assertEqual(code, 0)
        title = screen.buffer[2]  # row 3
        self.assertEqual("".join(title[c].data for c in range(25, 63)),
                         "Pudbrawl Inactive Player Utility (1.1)")
        self.assertEqual((title[25].fg, title[25].bold), ("cyan", True))     # colour 11
        self.assertEqual((title[58].fg, title[58].bold), ("cyan", False))    # colour 3
        rule = screen.buffer[3]  # row 4, colour 1
        self.assertEqual("".join(rule[c].data for c in range(25, 59)), "═" * 34)
        self.assertEqual((rule[25].fg, rule[25].bold), ("blue", False))
        self.assertEqual(screen.display[4][25:60], "Deleting players older than 30 days")
        kept = next(row for row in screen.display if "Kept:" in row)
        self.assertEqual(kept.strip(), "Kept: 1    Deleted: 0")


@needs("pbmaint")
class PbmaintLogTrim(DoorTest):
    LOG = b"DATE1797379201\r\nold one\r\nold two\r\nDATE1797465601\r\nday two a\r\n" \
          b"day two b\r\nday two c\r\n"

    def setUp(self):
        super().setUp()
        self.door.write_players([])
        self.door.write("DAILY.LOG", self.LOG)

    def test_trims_keeping_the_last_removed_day_marker_in_front(self):
        result = run_tool(self.door, "pbmaint", "LOG=2")
        self.assertEqual(result.returncode, 0)
        out = result.stdout.decode()
        self.assertIn("PUDBRAWL Daily Log Trim Utility (1.1)", out)
        self.assertIn("Trimming the log to 2 lines", out)
        self.assertIn("Removing 5 lines from the log", out)
        self.assertEqual(self.door.read("DAILY.LOG"),
                         b"DATE1797465601\r\nday two b\r\nday two c\r\n")
        self.assertEqual(self.door.read("DAILY.BAK"), self.LOG)

    def test_a_longer_limit_changes_nothing(self):
        result = run_tool(self.door, "pbmaint", "log=120")
        self.assertEqual(result.returncode, 0)
        self.assertIn("The Log is already shorter than you want", result.stdout.decode())
        self.assertEqual(self.door.read("DAILY.LOG"), self.LOG)
        result = run_tool(self.door, "pbmaint", "LOG=7")
        self.assertIn("Removing 0 lines from the log", result.stdout.decode())
        self.assertEqual(self.door.read("DAILY.LOG"), self.LOG)


@needs("pbmaint")
class PbmaintSharesTheLock(DoorTest):
    def test_waits_while_a_door_reads_the_players_then_goes_on(self):
        self.door.write_players([player("Recent", 10, 12, 126), player("Stale", 1, 1, 120)])
        before = self.door.read("PLAYER.DAT")
        # A node reading PLAYER.DAT holds the shared lock on PUDBRAWL.LCK (POSIX
        # record locks and the programs' open-file-description locks conflict).
        lock_fd = os.open(self.door.path / "PUDBRAWL.LCK", os.O_RDWR | os.O_CREAT, 0o666)
        self.addCleanup(os.close, lock_fd)
        fcntl.lockf(lock_fd, fcntl.LOCK_SH)
        proc = subprocess.Popen([str(h.binary("pbmaint")), "30"], cwd=self.door.path,
                                env=tool_env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        seen = bytearray()
        deadline = time.monotonic() + 20
        while b"waiting for it to finish" not in seen:
            self.assertLess(time.monotonic(), deadline, seen.decode(errors="replace"))
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 4096)
                self.assertTrue(chunk, "pbmaint ended instead of waiting: " + seen.decode())
                seen += chunk
        self.assertEqual(self.door.read("PLAYER.DAT"), before)
        fcntl.lockf(lock_fd, fcntl.LOCK_UN)
        rest, _ = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"Kept: 1    Deleted: 1", seen + rest)
        self.assertEqual(self.door.read("PLAYER.DAT"), before[:112])


@needs("pbbull")
class PbbullBulletins(DoorTest):
    FOUR = [("Alpha", 120), ("Bravo", -20), ("Charlie", 75), ("Delta", -3)]

    def setUp(self):
        super().setUp()
        self.door.write_players([player(a, 1, 12, 126, s) for a, s in self.FOUR])
        self.door.write_door_state(winner="BRAVO", game_won=1)

    def golden(self, name: str) -> bytes:
        return (BULLETINS / name).read_bytes()

    def test_ansi_and_plain_bulletins_with_a_negative_winner(self):
        result = run_tool(self.door, "pbbull", "PUDBRAWL.CFG")
        self.assertEqual(result.returncode, 0, result.stdout)
        out = result.stdout.decode()
        self.assertIn("Writing: PUDBULL.ANS  ( ANSI )", out)
        self.assertIn("Writing: PUDBULL.TXT  ( MONO )", out)
        self.assertEqual(self.door.read("PUDBULL.ANS"), self.golden("four_players.ans"))
        self.assertEqual(self.door.read("PUDBULL.TXT"), self.golden("four_players.txt"))

    def test_wildcat_format_writes_at_codes_and_no_plain_bulletin(self):
        self.door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", 5: "wildcat3",
                                                       6: "PUDBULL.WC3", 7: "PUDBULL.TXT"}))
        result = run_tool(self.door, "pbbull", "PUDBRAWL.CFG")
        self.assertEqual(result.returncode, 0)
        self.assertIn("( WILDCAT3 )", result.stdout.decode())
        self.assertEqual(self.door.read("PUDBULL.WC3"), self.golden("four_players.wc3"))
        self.assertFalse(self.door.exists("PUDBULL.TXT"))

    def test_an_alias_cannot_put_at_codes_into_the_bulletin(self):
        self.door.write_players([player("@X0C@CLS@@PAUSE@", 1, 12, 126, 500)])
        self.door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", 5: "WILDCAT3",
                                                       6: "PUDBULL.WC3", 7: "PUDBULL.TXT"}))
        self.assertEqual(run_tool(self.door, "pbbull", "PUDBRAWL.CFG").returncode, 0)
        # Each '@' doubled and the alias colour set again after it.
        self.assertIn(b"@1F@@@@1F@X0C@@@1F@CLS@@@1F@@@@1F@PAUSE@@@1F@                 @1B@",
                      self.door.read("PUDBULL.WC3"))

    def test_only_reads_the_game_files(self):
        before = self.door.snapshot()
        run_tool(self.door, "pbbull", "PUDBRAWL.CFG")
        after = self.door.snapshot()
        for name in ("PLAYER.DAT", "PUDBRAWL.DAT", "PUDBRAWL.CFG"):
            self.assertEqual(after[name], before[name])

    def test_configuration_errors(self):
        result = run_tool(self.door, "pbbull")
        self.assertEqual(result.returncode, 1)
        self.assertIn("I need the Pudbrawl Config file name on the command line",
                      result.stdout.decode())
        result = run_tool(self.door, "pbbull", "MISSING.CFG")
        self.assertEqual(result.returncode, 1)
        self.assertIn("MISSING.CFG does not exist in this directory", result.stdout.decode())


if __name__ == "__main__":
    unittest.main()
