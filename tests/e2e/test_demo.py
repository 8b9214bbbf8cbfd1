"""The demo door directory as a new user meets it through demo/play.sh: the
data files are what the generator writes with the game's codecs, the demo
caller comes back to battle reports, finds opponents and throws food at once,
and --fresh starts the game over."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import pudbrawl_harness as h

DEMO = h.REPO / "demo"
GENERATED = ("PLAYER.DAT", "BATTLE.DAT", "DAILY.LOG")
LIST_PROMPT = re.compile(r"Enter player number, (More, )?(Relist, )?Quit: ")
ARENA = "Enter your choice --->"


def demo_copy() -> Path:
    """demo/ and samples/ copied beside each other, as play.sh expects them."""
    root = Path(tempfile.mkdtemp(prefix="pudbrawl-demo-"))
    shutil.copytree(DEMO, root / "demo", ignore=shutil.ignore_patterns("run", "run.new"))
    shutil.copytree(h.REPO / "samples", root / "samples")
    return root


def leave(caller: h.Caller) -> int:
    """Q from the main menu, through the message offer and a sponsor screen;
    the exit code."""
    since = caller.mark()
    caller.send(b"Q")
    while True:
        name, since = caller.wait_new({"offer": "Would you like to leave a message?",
                                       "sponsor": "For sponsoring Pudbrawl",
                                       "bye": "Returning to"}, since, 15)
        if name == "bye":
            return caller.wait_exit()
        caller.send(b"N" if name == "offer" else b"\r")


@unittest.skipUnless(h.have_binary("pb_demo_data"), "pb_demo_data is not built")
class DemoFiles(unittest.TestCase):
    def test_committed_files_are_the_generators_output(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([str(h.binary("pb_demo_data")), out], check=True)
            for name in GENERATED:
                self.assertEqual((Path(out) / name).read_bytes(), (DEMO / name).read_bytes(),
                                 f"demo/{name} is stale: run build/pb_demo_data demo")

    def test_every_battle_report_is_for_a_player_and_every_alias_is_unique(self):
        players = h.PLAYER.decode_file((DEMO / "PLAYER.DAT").read_bytes())
        names = {p.real_name for p in players}
        self.assertGreaterEqual(len(players), 5)
        self.assertEqual(len({p.alias for p in players}), len(players))
        battles = h.BATTLE.decode_file((DEMO / "BATTLE.DAT").read_bytes())
        self.assertTrue(all(b.recipient in names for b in battles))
        self.assertIn("DEMO CALLER", names)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class DemoPlay(unittest.TestCase):
    def setUp(self):
        self.root = demo_copy()
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.run_dir = self.root / "demo" / "run"

    def play(self, *args) -> h.Caller:
        caller = h.Caller(self.root, list(args), mode="pty", encoding="utf-8",
                          program=self.root / "demo" / "play.sh",
                          env={"PUDBRAWL_BIN": str(h.binary())})
        self.addCleanup(caller.close)
        return caller

    def press(self, caller, keys, expect, timeout=30.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def test_demo_caller_reads_reports_and_throws_food_at_once(self):
        caller = self.play("--fresh")
        caller.login(fast=False)
        shown = caller.output_text()
        self.assertIn("CAKE QUEEN threw a Cream Pie at you for 5 points", shown)
        self.assertIn("ANNIE OAKLEAF threw all their Jello Molds at you for 14 points", shown)

        opponents = self.press(caller, b"F", LIST_PROMPT)
        self.assertNotIn("your the only player", opponents)
        self.assertRegex(opponents, r"1\. CAKE QUEEN\s+510")
        self.assertRegex(opponents, r"4\. BIG BOB\s+95")
        arena = self.press(caller, b"4\r", ARENA)
        self.assertIn("Name: BIG BOB", arena)
        since = caller.mark()
        caller.send(b"A")
        name, _ = caller.wait_new({"arena": ARENA, "police": "Press (Enter) to continue"}, since, 30)
        if name == "police":
            self.press(caller, b"\r", ARENA)
        self.press(caller, b"X", "Would you like to leave a message?")  # for BIG BOB: no
        self.press(caller, b"N", h.MAIN_MENU)
        self.assertEqual(leave(caller), 0, caller.report())

        players = {p.real_name: p for p in h.PLAYER.decode_file((self.run_dir / "PLAYER.DAT").read_bytes())}
        self.assertEqual(players["DEMO CALLER"].food[1], 11)
        battles = h.BATTLE.decode_file((self.run_dir / "BATTLE.DAT").read_bytes())
        self.assertNotIn("DEMO CALLER", [b.recipient for b in battles])
        self.assertTrue(any(b.recipient == "BOB SMITH" and b.text.startswith("CHEF DEMO threw a Rotten Tomato")
                            for b in battles), battles)

        # The game is kept between runs; --fresh puts the demo files back.
        env = dict(os.environ, PUDBRAWL_BIN="/bin/true")
        script = str(self.root / "demo" / "play.sh")
        subprocess.run([script], env=env, check=True)
        self.assertNotEqual((self.run_dir / "BATTLE.DAT").read_bytes(), (DEMO / "BATTLE.DAT").read_bytes())
        subprocess.run([script, "--fresh"], env=env, check=True)
        for name in GENERATED:
            self.assertEqual((self.run_dir / name).read_bytes(), (DEMO / name).read_bytes())
        self.assertTrue((self.run_dir / "sbull.bbs").exists())


if __name__ == "__main__":
    unittest.main()
