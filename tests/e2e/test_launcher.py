"""pudbrawl-node, the per-connection launcher of the socat, inetd, systemd and
SSH set-ups: the caller's name (asked and cleaned, or given) and its
password, a free node with its own DOOR.SYS, configurations that would make
nodes share a drop file refused, busy nodes, the prompts' idle limit, and
callers playing at once through the socat recipe with real telnet clients.

The mechanics are checked with a stand-in door that reports what it was
given; the socat tests run the real door."""

import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import pudbrawl_harness as h

SETUPS = h.REPO / "setups"
LAUNCHER = h.BIN_DIR / "pudbrawl-node"
# The password a first call chooses in the stand-in tests (typed twice).
CHOSEN = b"pw\rpw\r"

# Writes what the launcher gave it into report.txt, reads one line from the
# caller and ends with exit code 3.
STAND_IN = """#!/bin/sh
{
  echo "args=$*"
  echo "cwd=$(pwd)"
  echo "node=$PUDBRAWL_NODE"
  echo "portinfo=$PORTINFO"
  echo "dropfile=$DROPFILE"
  echo "lines=$(wc -l < "$DROPFILE")"
  tr -d '\\r' < "$DROPFILE" | sed -n '1p;4p;10p;19p' | sed 's/^/drop=/'
  IFS= read -r rest && echo "rest=$rest"
} > report.txt
exit 3
"""


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(h.have_binary("pudbrawl-node"), "pudbrawl-node is not built")
class LauncherCase(unittest.TestCase):
    def setUp(self):
        self.door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(self.door.cleanup)
        self.stand_in = self.door.write("stand-in", STAND_IN)
        self.stand_in.chmod(0o755)

    def launch(self, keys: bytes, *options, door_options=(), umask=None):
        if self.door.exists("report.txt"):
            self.door.file("report.txt").unlink()
        argv = [str(LAUNCHER), "-p", str(self.stand_in), *options, str(self.door.path)]
        if door_options:
            argv += ["--", *door_options]
        return subprocess.run(argv, input=keys, capture_output=True, timeout=30,
                              preexec_fn=None if umask is None else (lambda: os.umask(umask)),
                              env={k: v for k, v in os.environ.items()
                                   if k not in ("DROPFILE", "PORTINFO", "SSH_CLIENT")})

    def first_call(self, name_keys: bytes, rest: bytes = b"", *options, **kw):
        """A call under a name nobody has used: the name, a password chosen."""
        if self.door.exists("PASSWORD.DAT"):
            self.door.file("PASSWORD.DAT").unlink()
        return self.launch(name_keys + CHOSEN + rest, *options, **kw)

    def report(self) -> dict:
        out = {}
        for line in self.door.text("report.txt").splitlines():
            key, _, value = line.partition("=")
            out.setdefault(key, []).append(value)
        return out


class Names(LauncherCase):
    def test_typed_names_are_cleaned(self):
        cases = [
            (b"Ann Lee\r", "Ann Lee"),
            # a telnet client's options before the first line, blanks, a tab
            (b"\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0\xff\xfd\x03  Ann \t  Lee  \r", "Ann Lee"),
            (b"\r\x1b[A\rBob\r", "Bob"),  # empty and escape-only tries ask again
            (b"Bartholomew Fitzgerald-Smythe III\r", "Bartholomew Fitzgerald-Sm"),
            (b"Annx\x08e Lee\n", "Anne Lee"),  # backspace; LF alone ends the line too
        ]
        for keys, name in cases:
            with self.subTest(name=name):
                done = self.first_call(keys, b"next keys\n")
                self.assertEqual(done.returncode, 3, done.stderr)
                r = self.report()
                self.assertEqual(r["drop"][2], name)
                self.assertEqual(r["rest"], ["next keys"])  # typed-ahead keys stay for the door

    def test_typed_characters_are_echoed_and_passwords_are_not(self):
        done = self.first_call(b"Ann\x7fe\r", b"", door_options=["--telnet"])
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn(b"Your name: Ann\b \be\r\n", done.stdout)
        # The telnet client is asked to leave the echo to this end.
        self.assertTrue(done.stdout.startswith(b"\xff\xfb\x01\xff\xfb\x03"), done.stdout)
        self.assertNotIn(b"pw", done.stdout)
        self.assertEqual(self.report()["drop"][2], "Ane")

    def test_a_3000_byte_name_is_cut_at_40_and_answered(self):
        keys = b"A" * 39 + b" " + b"B" * 2960 + b"\r"
        done = self.first_call(keys, b"next keys\n")
        self.assertEqual(done.returncode, 3, done.stderr)
        echoed = done.stdout.split(b"Your name: ")[1].split(b"\r\n")[0]
        self.assertEqual(echoed, b"A" * 39 + b" ")
        self.assertIn(b"New password: ", done.stdout)
        self.assertEqual(self.report()["drop"][2], "A" * 25)
        self.assertEqual(self.report()["rest"], ["next keys"])

    def test_every_enter_ends_one_line(self):
        """CR, LF, CR LF and CR NUL each end a line once: the password chosen
        is the one typed, and the keys after it are the door's."""
        for enter in [b"\r", b"\n", b"\r\n", b"\r\0"]:
            with self.subTest(enter=enter):
                if self.door.exists("PASSWORD.DAT"):
                    self.door.file("PASSWORD.DAT").unlink()
                done = self.launch(b"Ann" + enter + b"pie" + enter + b"pie" + enter + b"next keys\n")
                self.assertEqual(done.returncode, 3, done.stderr)
                self.assertEqual(self.report()["rest"], ["next keys"])
                done = self.launch(b"ANN\rpie" + enter + b"next keys\n")
                self.assertEqual(done.returncode, 3, done.stderr)
                self.assertEqual(self.report()["rest"], ["next keys"])

    def test_sysop_names_are_refused_and_three_tries_end_the_call(self):
        done = self.launch(b"ima SYSOP\rSysop\r\r")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.count(b"That name is kept for the sysop."), 2)
        self.assertIn(b"Goodbye.", done.stdout)
        self.assertFalse(self.door.exists("report.txt"))

    def test_a_given_name_asks_nothing_and_may_be_the_sysop(self):
        done = self.launch(b"", "-u", "Ima Sysop", door_options=["--utf8"])
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertNotIn(b"Your name", done.stdout)
        self.assertNotIn(b"assword", done.stdout)
        self.assertEqual(self.report()["drop"][2], "Ima Sysop")
        self.assertFalse(self.door.exists("PASSWORD.DAT"))


class Passwords(LauncherCase):
    def test_a_returning_caller_gives_the_chosen_password(self):
        done = self.first_call(b"Ann Lee\r")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn(b"This name is new here.", done.stdout)
        line = self.door.text("PASSWORD.DAT")
        self.assertRegex(line, r"^ANN LEE:\$y\$[./0-9A-Za-z$]+\n$")
        done = self.launch(b"ann lee\rpw\r")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(self.report()["drop"][2], "ann lee")
        self.assertEqual(self.door.text("PASSWORD.DAT"), line)  # unchanged
        self.assertFalse(self.door.exists("PLAYER.DAT"))

    def test_choosing_wants_the_same_password_twice(self):
        done = self.launch(b"Ann\r\rone\rtwo\rthree\rthree\r")  # empty, then two that differ
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertEqual(done.stdout.count(b"The two were not the same."), 1)
        self.assertEqual(self.launch(b"Ann\rthree\r").returncode, 3)

    def test_three_wrong_passwords_end_the_call_and_are_logged(self):
        self.assertEqual(self.first_call(b"Ann Lee\r").returncode, 3)
        done = self.launch(b"Ann Lee\rguess-one\rguess-two\rguess-three\rpw\r")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout.count(b"Wrong password."), 3)
        self.assertIn(b"Goodbye.", done.stdout)
        self.assertFalse(self.door.exists("report.txt"))
        log = self.door.text("SYSOP.LOG")
        self.assertRegex(log, r"User's Real Name: ANN LEE\n   \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n"
                              r"   Three wrong passwords at the launcher on node 1; call ended\n")
        self.assertIn(b"three wrong passwords for ANN LEE", done.stderr)
        for name in ["SYSOP.LOG", "PASSWORD.DAT"]:
            self.assertNotIn("guess", self.door.text(name))
        self.assertNotIn(b"guess", done.stderr + done.stdout)

    def test_the_sysop_resets_a_password_and_the_next_call_chooses_again(self):
        self.assertEqual(self.first_call(b"Bob\r").returncode, 3)
        self.assertEqual(self.launch(b"Ann Lee\r" + CHOSEN).returncode, 3)
        self.assertIn("ANN LEE:", self.door.text("PASSWORD.DAT"))
        done = subprocess.run([str(LAUNCHER), "--reset-password", "ann lee", str(self.door.path)],
                              capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("ANN LEE:", self.door.text("PASSWORD.DAT"))
        self.assertIn("BOB:", self.door.text("PASSWORD.DAT"))
        self.assertIn("Password reset by the sysop", self.door.text("SYSOP.LOG"))
        done = self.launch(b"Ann Lee\rnew\rnew\r")
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn(b"This name is new here.", done.stdout)
        # No such name: nothing changes; the door directory defaults to the current one.
        before = self.door.read("PASSWORD.DAT")
        done = subprocess.run([str(LAUNCHER), "--reset-password", "Carol"], cwd=self.door.path,
                              capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"CAROL has no password", done.stderr)
        self.assertEqual(self.door.read("PASSWORD.DAT"), before)

    def test_an_unreadable_password_file_turns_the_caller_away(self):
        """Never taken for an empty file, which would let anyone choose anew."""
        self.door.file("PASSWORD.DAT").mkdir()
        done = self.launch(b"Ann\rpw\rpw\r")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"Sorry, the game cannot be played just now.", done.stdout)
        self.assertNotIn(str(self.door.path).encode(), done.stdout)
        self.assertIn(b"PASSWORD.DAT", done.stderr)
        self.assertFalse(self.door.exists("report.txt"))


class Prompts(LauncherCase):
    def test_no_key_for_the_idle_time_ends_the_call(self):
        for keys in [b"", b"Ann\r", b"Ann\rpw\r"]:
            with self.subTest(keys=keys):
                argv = [str(LAUNCHER), "-T", "1", "-p", str(self.stand_in), str(self.door.path)]
                proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                proc.stdin.write(keys)
                proc.stdin.flush()  # and left open: the caller is silent, not gone
                proc.wait(timeout=20)
                out, err = proc.stdout.read(), proc.stderr.read()
                proc.stdin.close()
                proc.stdout.close()
                proc.stderr.close()
                self.assertEqual(proc.returncode, 1, err)
                self.assertTrue(out.endswith(b"No key for 1 seconds. Goodbye.\r\n"), out)
                self.assertIn(b"no key for 1 seconds", err)
                self.assertFalse(self.door.exists("report.txt"))

    def test_help_version_and_wrong_options(self):
        cases = [
            (["--help"], 0, "stdout", "usage: pudbrawl-node"),
            (["-h"], 0, "stdout", "--reset-password NAME"),
            (["--version"], 0, "stdout", "pudbrawl-node 4.3"),
            (["--bogus", "/tmp"], 1, "stderr", "unknown option --bogus"),
            (["-x", "/tmp"], 1, "stderr", "unknown option -x"),
            (["-n"], 1, "stderr", "option -n wants a value"),
            (["-n", "many", "/tmp"], 1, "stderr", "-n wants a number"),
            ([], 1, "stderr", "which door directory?"),
        ]
        for args, code, where, text in cases:
            with self.subTest(args=args):
                done = subprocess.run([str(LAUNCHER), *args], input=b"", capture_output=True, timeout=30)
                self.assertEqual(done.returncode, code, done)
                self.assertIn(text.encode(), getattr(done, where))
                if code:
                    self.assertIn(b"usage: pudbrawl-node", done.stderr)
                    self.assertEqual(done.stdout, b"")
                else:
                    self.assertEqual(done.stderr, b"")

    def test_signals_reach_the_door_and_its_exit_code_comes_back(self):
        self.door.write("stand-in", "#!/bin/sh\n"
                        "trap 'echo got-hup > report.txt; exit 5' HUP\n"
                        "echo started > report.txt\n"
                        "while :; do sleep 0.05; done\n")
        argv = [str(LAUNCHER), "-u", "Ann", "-p", str(self.stand_in), str(self.door.path)]
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not self.door.exists("report.txt"):
            self.assertLess(time.monotonic(), deadline, "the door did not start")
            time.sleep(0.05)
        drop = self.door.path / "nodes" / "node1" / "DOOR.SYS"
        self.assertTrue(drop.exists())
        proc.send_signal(signal.SIGHUP)
        proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 5)
        self.assertEqual(self.door.text("report.txt").strip(), "got-hup")
        self.assertFalse(drop.exists())


class Nodes(LauncherCase):
    def test_the_door_gets_its_node_drop_file_and_arguments(self):
        done = self.first_call(b"Ann Lee\r\n", b"", "-t", "45", door_options=["--utf8", "--telnet"])
        self.assertEqual(done.returncode, 3, done.stderr)
        r = self.report()
        drop = self.door.path / "nodes" / "node1" / "DOOR.SYS"
        cfg = self.door.config_path()
        # The door learns each caller's encoding unless told otherwise; the
        # sysop's own --utf8 comes after and is the one the door takes.
        self.assertEqual(r["args"], [f"--charset=auto --utf8 --telnet {cfg} {drop} STDIO"])
        self.assertEqual(r["cwd"], [str(self.door.path)])
        self.assertEqual((r["node"], r["portinfo"], r["dropfile"]), (["1"], ["STDIO"], [str(drop)]))
        for chosen in ("cp437", "auto:utf8"):
            done = self.first_call(b"Ann Lee\r\n", b"", "-C", chosen)
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertEqual(self.report()["args"], [f"--charset={chosen} {cfg} {drop} STDIO"])
        done = self.launch(b"", "-C", "latin1")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"-C wants auto, auto:utf8, cp437 or utf8, not 'latin1'", done.stderr)
        self.assertEqual(r["lines"], ["52"])
        self.assertEqual(r["drop"], ["COM1:", "1", "Ann Lee", "45"])
        self.assertFalse(drop.exists())  # removed when the call ended

    def test_a_busy_node_is_skipped_and_all_busy_turns_the_caller_away(self):
        nodes = self.door.path / "nodes"
        nodes.mkdir()
        with open(nodes / "node1.lock", "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # node 1 is playing
            done = self.first_call(b"Ann\r\n", b"", "-n", "2")
            self.assertEqual(done.returncode, 3, done.stderr)
            self.assertEqual(self.report()["node"], ["2"])
            done = self.launch(b"Ann\r\npw\r\n", "-n", "1")
            self.assertEqual(done.returncode, 1)
            # Said before anything is asked.
            self.assertEqual(done.stdout, b"\r\nAll 1 nodes are in use. Please call again later.\r\n")
            self.assertFalse(self.door.exists("report.txt"))
        done = self.launch(b"Ann\r\npw\r\n", "-n", "1")  # free again once the holder is gone
        self.assertEqual(done.returncode, 3, done.stderr)

    def test_the_door_directory_stays_group_writable(self):
        done = self.first_call(b"Ann\r", b"", umask=0o022)
        self.assertEqual(done.returncode, 3, done.stderr)
        nodes = self.door.path / "nodes"
        for path, mode in [(nodes, 0o770), (nodes / "node1", 0o770), (nodes / "node1.lock", 0o660),
                           (self.door.file("PASSWORD.DAT"), 0o660)]:
            with self.subTest(path=path.name):
                self.assertEqual(path.stat().st_mode & 0o777, mode)

    def test_configurations_that_would_share_a_drop_file_or_a_port_are_refused(self):
        cases = [({1: "DOOR.SYS"}, b"line 1"), ({17: "NONE"}, b"line 17"), ({17: "COM1"}, b"line 17")]
        for overrides, complaint in cases:
            with self.subTest(overrides=overrides):
                cfg = {1: "LINE", 17: "STDIO"}
                cfg.update(overrides)
                self.door.write("PUDBRAWL.CFG", h.config_text(cfg))
                done = self.launch(b"Ann\r\n")
                self.assertEqual(done.returncode, 1)
                self.assertIn(complaint, done.stderr)
                # The caller gets one plain line; the reason is the sysop's.
                self.assertEqual(done.stdout, b"\r\nSorry, the game cannot be played just now. "
                                              b"Please call again later.\r\n")

    def test_line_or_set_on_line_17_takes_the_given_port_information(self):
        """DOOR.SYS names the COM port of the line; STDIO stays COM1."""
        cases = [(17, "LINE", "PORT:/dev/ttyS1", "PORT:/dev/ttyS1", "COM2:"),
                 (17, "SET", "COM2", "COM2", "COM2:"),
                 (17, "LINE", "COM4", "COM4", "COM4:"),
                 (17, "LINE", "PORT:/dev/ttyUSB0", "PORT:/dev/ttyUSB0", "COM1:"),
                 (17, "STDIO", "COM2", "STDIO", "COM1:")]
        for line, value, given, portinfo, com in cases:
            with self.subTest(given=given, line17=value):
                self.door.write("PUDBRAWL.CFG", h.config_text({1: "SET", line: value}))
                done = self.launch(b"", "-u", "Ann", "-P", given)
                self.assertEqual(done.returncode, 3, done.stderr)
                self.assertEqual(self.report()["portinfo"], [portinfo])
                self.assertEqual(self.report()["drop"][0], com)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(Path("/usr/bin/socat").exists(), "socat is not installed")
class SocatRecipe(unittest.TestCase):
    """Two callers at once through setups/socat/pudbrawl-socat.sh, the real door
    behind it; a third finds both nodes busy."""

    def serve(self, door, *door_options):
        port = free_port()
        env = dict(os.environ, PUDBRAWL_LAUNCHER=str(LAUNCHER),
                   PATH=f"{h.BIN_DIR}:{os.environ['PATH']}")
        argv = [str(SETUPS / "socat" / "pudbrawl-socat.sh"), "-p", str(port), "-b", "127.0.0.1",
                "-n", "2", str(door.path)]
        if door_options:
            argv += ["--", *door_options]
        server = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  start_new_session=True)

        def stop():
            os.killpg(server.pid, 15)
            server.wait(timeout=10)
        self.addCleanup(stop)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("socat did not listen")
                time.sleep(0.05)
        # The probe's launcher took node 1 for a moment: wait until it is free.
        lock = door.path / "nodes" / "node1.lock"
        while True:
            if lock.exists():
                with open(lock, "a") as held:
                    try:
                        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
                        return port
                    except BlockingIOError:
                        pass
            self.assertLess(time.monotonic(), deadline, "the probe's launcher kept node 1")
            time.sleep(0.05)

    def connect(self, door, port, program="/usr/bin/socat", mode="pipe"):
        argv = (["-", f"TCP:127.0.0.1:{port}"] if mode == "pipe" else ["127.0.0.1", str(port)])
        caller = h.Caller(door.path, argv, program=program, mode=mode, faketime=None)
        self.addCleanup(caller.close)
        return caller

    def choose_password(self, caller, password):
        caller.wait_for("New password:", where="output")
        caller.type_line(password)
        caller.wait_for("The same again:", where="output")
        caller.type_line(password)

    def play_two_at_once(self, door, port, **client):
        ann = self.connect(door, port, **client)
        ann.wait_for("Your name:", where="output")
        bob = self.connect(door, port, **client)
        bob.wait_for("Your name:", where="output")
        # Both nodes are taken at the prompts: a third caller is told at once.
        third = self.connect(door, port, **client)
        third.wait_for("All 2 nodes are in use. Please call again later.", where="output")
        self.assertNotIn("Your name", third.output_text())

        ann.type_line("Ann Lee")
        bob.type_line("Bob Smith")
        self.choose_password(ann, "cream pie")
        self.choose_password(bob, "custard")
        ann.login(fast=True, alias="Annie")
        bob.login(fast=True, alias="Bobby")

        nodes = door.path / "nodes"
        drops = {}
        for n in (1, 2):
            lines = (nodes / f"node{n}" / "DOOR.SYS").read_bytes().decode("cp437").split("\r\n")
            drops[lines[9]] = lines[3]
        self.assertEqual(sorted(drops), ["Ann Lee", "Bob Smith"])
        self.assertEqual(sorted(drops.values()), ["1", "2"])

        for caller in (ann, bob):
            since = caller.mark()
            caller.send(b"Q")
            caller.wait_new({"offer": h.NEXT_CALLER_OFFER}, since, 15)
            caller.send(b"N")
            caller.wait_new({"bye": "Returning to"}, since, 15)
        deadline = time.monotonic() + 15
        while (nodes / "node1" / "DOOR.SYS").exists() or (nodes / "node2" / "DOOR.SYS").exists():
            self.assertLess(time.monotonic(), deadline, "the drop files stayed after the calls")
            time.sleep(0.05)
        self.assertEqual(door.player("ANN LEE").alias, "ANNIE")
        self.assertEqual(door.player("BOB SMITH").alias, "BOBBY")

    def test_two_callers_on_raw_sockets_play_at_once(self):
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        self.play_two_at_once(door, self.serve(door))

    @unittest.skipUnless(Path("/usr/bin/telnet").exists(), "telnet is not installed")
    def test_two_telnet_clients_play_at_once(self):
        """The telnet client starts in line mode with its own echo; the
        launcher takes the echo over for the name, the door (--telnet) puts
        the client in character mode for the game."""
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        port = self.serve(door, "--telnet")
        self.play_two_at_once(door, port, program="/usr/bin/telnet", mode="pty")

    @unittest.skipUnless(Path("/usr/bin/telnet").exists(), "telnet is not installed")
    def test_telnet_callers_prove_their_names(self):
        """Ann chooses a password and plays; meanwhile a second telnet caller
        tries her name with three wrong passwords and is sent away; Ann calls
        again with hers. No password is shown, logged or stored in clear."""
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        port = self.serve(door, "--telnet")
        telnet = {"program": "/usr/bin/telnet", "mode": "pty"}
        secret, guesses = "Pie-in-the-sky 42", ["guess-one-7", "Pie-in-the-sky 41", "zq9-wrong"]

        ann = self.connect(door, port, **telnet)
        ann.wait_for("Your name:", where="output")
        ann.type_line("Ann Lee")
        self.choose_password(ann, secret)
        ann.login(fast=True, alias="Annie")

        mallory = self.connect(door, port, **telnet)
        mallory.wait_for("Your name:", where="output")
        mallory.type_line("ann lee")
        since = 0
        for guess in guesses:
            _, since = mallory.wait_new({"asked": "Password:"}, since, 15)
            mallory.type_line(guess)
        mallory.wait_for("Wrong password. Goodbye.", where="output", timeout=20)
        mallory.wait_until(lambda c: c.eof, 15, "the connection to end")
        self.assertNotIn("for FAST login", mallory.output_text())
        self.assertEqual(mallory.output_text().count("Wrong password."), 3)

        log = door.text("SYSOP.LOG")
        self.assertIn("User's Real Name: ANN LEE\n", log)
        self.assertIn("   Three wrong passwords at the launcher on node 2 from 127.0.0.1", log)
        self.assertRegex(door.text("PASSWORD.DAT"), r"^ANN LEE:\$y\$\S+\n$")

        self.assertEqual(ann.quit(), 0, ann.report())
        ann = self.connect(door, port, **telnet)
        ann.wait_for("Your name:", where="output")
        ann.type_line("Ann Lee")
        ann.wait_for("Password:", where="output")
        ann.type_line(secret)
        ann.login(fast=True)
        self.assertEqual(ann.quit(), 0, ann.report())
        self.assertEqual(door.player("ANN LEE").alias, "ANNIE")

        shown = [c.output_text() for c in (ann, mallory)]
        stored = [p.read_bytes().decode("cp437") for p in door.path.rglob("*") if p.is_file()]
        for text in [secret, *guesses]:
            for where in shown + stored:
                self.assertNotIn(text, where)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class SshForcedCommand(unittest.TestCase):
    """setups/ssh/pudbrawl-ssh as sshd runs it: on the caller's pty, the name
    from the key's command line or the account, the caller's own command
    ignored."""

    def start(self, door, *args, options=""):
        env = {"PUDBRAWL_DOOR": str(door.path), "PUDBRAWL_LAUNCHER": str(LAUNCHER),
               "PUDBRAWL_OPTIONS": options, "PATH": f"{h.BIN_DIR}:{os.environ['PATH']}",
               "USER": "root", "SSH_CLIENT": "192.0.2.7 50000 22",
               "SSH_ORIGINAL_COMMAND": "touch hacked"}
        caller = h.Caller(door.path, list(args), program=SETUPS / "ssh" / "pudbrawl-ssh",
                          mode="pty", env=env)
        self.addCleanup(caller.close)
        return caller

    def test_the_keys_name_plays_on_the_pty_and_the_callers_command_is_ignored(self):
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        for args, name in [(("Ann Lee",), "Ann Lee"), ((), "root")]:
            with self.subTest(name=name):
                caller = self.start(door, *args)
                caller.login(fast=True, alias=name.split()[0] + "ie")
                drop = (door.path / "nodes" / "node1" / "DOOR.SYS").read_bytes().decode("cp437")
                self.assertEqual(drop.split("\r\n")[9:11], [name, "192.0.2.7"])
                self.assertEqual(caller.quit(), 0, caller.report())
                self.assertIsNotNone(door.player(name))
        self.assertFalse(door.exists("hacked"))

    def test_without_a_terminal_the_caller_is_told_to_ask_for_one(self):
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        done = h.run_program([str(SETUPS / "ssh" / "pudbrawl-ssh"), "Ann Lee"], door.path,
                             env={"PUDBRAWL_DOOR": str(door.path)})
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"connect with ssh -t", done.stderr)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(Path("/usr/bin/socat").exists(), "socat is not installed")
class ModemLine(unittest.TestCase):
    """setups/serial/pudbrawl-modem.sh on a pseudo-terminal pair standing in
    for a serial port and its modem: the modem is set up with AT commands, the
    caller names himself on the line, the door plays on the port and the
    script ends after the one call. The door drives the port itself
    (PORT:DEVICE; a pty has no carrier line, hence --ignore-carrier) or plays
    on it as the script opened it (STDIO)."""

    def test_one_call_through_the_doors_serial_driver(self):
        self.one_call(["--", "--ignore-carrier"])

    def test_one_call_on_the_port_the_script_opened(self):
        self.one_call(["-P", "STDIO"])

    def one_call(self, options):
        door = h.DoorDir(config={1: "LINE", 17: "LINE"}, drop=None)
        self.addCleanup(door.cleanup)
        # Port information holds 24 characters: "PORT:" and a short device path.
        links = Path(tempfile.mkdtemp(prefix="pb", dir="/tmp"))
        self.addCleanup(shutil.rmtree, links, ignore_errors=True)
        pair = subprocess.Popen(["socat", f"PTY,raw,echo=0,link={links}/modem",
                                 f"PTY,raw,echo=0,link={links}/s"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (pair.kill(), pair.wait()))
        deadline = time.monotonic() + 10
        while not (links / "modem").exists() or not (links / "s").exists():
            self.assertLess(time.monotonic(), deadline, "socat made no pty pair")
            time.sleep(0.05)

        modem = os.open(links / "modem", os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, modem)
        env = dict(os.environ, PUDBRAWL_LAUNCHER=str(LAUNCHER),
                   PATH=f"{h.BIN_DIR}:{os.environ['PATH']}")
        before = [o for o in options if options.index(o) < options.index("--")] if "--" in options \
            else options
        after = options[len(before):]
        line = subprocess.Popen([str(SETUPS / "serial" / "pudbrawl-modem.sh"), "-1", *before,
                                 str(links / "s"), str(door.path), *after],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(lambda: line.poll() is None and (os.killpg(line.pid, 9), line.wait()))

        seen = bytearray()

        def expect(*texts, timeout=20):
            """The first of `texts` that arrives; what came before it is dropped."""
            deadline = time.monotonic() + timeout
            while True:
                found = [(seen.find(t.encode("cp437")), t) for t in texts if t.encode("cp437") in seen]
                if found:
                    at, text = min(found)
                    del seen[:at + len(text)]
                    return text
                left = deadline - time.monotonic()
                self.assertGreater(left, 0, f"none of {texts} on the line: {bytes(seen[-300:])!r}")
                ready, _, _ = select.select([modem], [], [], min(left, 0.2))
                if ready:
                    seen.extend(os.read(modem, 4096))

        expect("ATZ\r")
        expect("ATE0Q0V1S0=1&C1&D2\r")
        expect("Your name: ")
        os.write(modem, b"Ann Lee\r")
        expect("New password: ")
        os.write(modem, b"pw\r")
        expect("The same again: ")
        os.write(modem, b"pw\r")
        answers = {"for FAST login": b"F", "Press (Enter) to continue": b"\r",
                   "Please enter your alias": b"Annie\r", "Is this what you want?": b"Y",
                   "Do you wish to continue?": b"Y"}
        while (got := expect("used, ", *answers, timeout=30)) != "used, ":
            os.write(modem, answers[got])
        os.write(modem, b"Q")
        if expect("Would you like to leave a message?", "Returning to") != "Returning to":
            os.write(modem, b"N")
            expect("Returning to")
        self.assertEqual(line.wait(timeout=30), 0, line.stderr.read())
        self.assertEqual(door.player("ANN LEE").alias, "ANNIE")


if __name__ == "__main__":
    unittest.main()
