"""The sample set-ups as a sysop installs and opens them: installed into a
scratch prefix, they must keep the launcher's and the door's complaints away
from the caller (socat, inetd, SSH), limit connections in total and per
address (socat with real connections), name the installed paths (systemd
units checked by systemd-analyze, the inetd line), let several Unix accounts
share one door (pudbrawl-setup --group, two real users through the SSH forced
command), rotate the logs (logrotate), and the README's first socat recipe
must serve a telnet caller from the sample configuration as written."""

import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import pudbrawl_harness as h

CMAKE = shutil.which("cmake")
SOCAT = shutil.which("socat")
TELNET = shutil.which("telnet")
SBIN_PATH = f"{os.environ.get('PATH', '')}:/usr/sbin:/sbin"
LOGROTATE = shutil.which("logrotate", path=SBIN_PATH)
SYSTEMD_ANALYZE = shutil.which("systemd-analyze")
USERADD = shutil.which("useradd", path=SBIN_PATH)
SETPRIV = shutil.which("setpriv")
IS_ROOT = os.geteuid() == 0
HAVE_SYSLOG = Path("/dev/log").is_socket()

# Stands in for logger(1): records its arguments and every line it reads.
FAKE_LOGGER = """#!/bin/sh
echo "logger $*" >> "$PUDBRAWL_TEST_SYSLOG"
while IFS= read -r line; do printf '%s\\n' "$line" >> "$PUDBRAWL_TEST_SYSLOG"; done
"""

PREFIX: Path | None = None
SCRATCH: Path | None = None


def setUpModule():
    global PREFIX, SCRATCH
    if not CMAKE or not h.have_binary():
        return
    SCRATCH = Path(tempfile.mkdtemp(prefix="pudbrawl-setups-"))
    SCRATCH.chmod(0o755)  # the shared-door test's users walk through it
    PREFIX = SCRATCH / "prefix"
    done = subprocess.run([CMAKE, "--install", str(h.BIN_DIR), "--prefix", str(PREFIX)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr


def tearDownModule():
    if SCRATCH:
        shutil.rmtree(SCRATCH, ignore_errors=True)


def installed(relative: str) -> Path:
    return PREFIX / relative


def setups(relative: str) -> Path:
    return PREFIX / "share/pudbrawl/setups" / relative


def give_name(caller: h.Caller, name: str, password: str = "Custard9Pie") -> None:
    """Answer the launcher's name prompt, and its password prompts when it
    asks for them (a new name chooses one, typed twice; a known one gives
    it); returns once the door's title screen is there."""
    caller.wait_for("Your name:", where="output")
    since = caller.mark()
    caller.type_line(name)
    while True:
        found, _ = caller.wait_new({"door": "for FAST login", "new": "New password:",
                                    "again": "The same again:", "known": "Password:"}, since, 20)
        if found == "door":
            return
        since = caller.mark()
        caller.type_line(password)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sample_door(test: unittest.TestCase, *setup_args) -> Path:
    """A door directory made by the installed pudbrawl-setup from the shipped
    sample files."""
    parent = Path(tempfile.mkdtemp(prefix="door-", dir=SCRATCH))
    parent.chmod(0o755)
    test.addCleanup(shutil.rmtree, parent, True)
    door = parent / "pudbrawl"
    done = subprocess.run([str(installed("bin/pudbrawl-setup")), *setup_args, str(door)],
                          capture_output=True, text=True, timeout=30)
    test.assertEqual(done.returncode, 0, done.stderr)
    return door


def fake_logger(test: unittest.TestCase) -> tuple[dict, Path]:
    """Environment that makes `logger` the stand-in, and the file it writes."""
    where = Path(tempfile.mkdtemp(prefix="logger-", dir=SCRATCH))
    test.addCleanup(shutil.rmtree, where, True)
    (where / "logger").write_text(FAKE_LOGGER)
    (where / "logger").chmod(0o755)
    syslog = where / "syslog"
    syslog.touch()
    env = {"PATH": f"{where}:{installed('bin')}:{os.environ['PATH']}",
           "PUDBRAWL_TEST_SYSLOG": str(syslog)}
    return env, syslog


def read_until(sock: socket.socket, text: bytes, timeout: float = 15.0) -> bytes:
    got = b""
    deadline = time.monotonic() + timeout
    while text not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"{text!r} not received; got {got!r}")
        ready, _, _ = select.select([sock], [], [], left)
        if ready:
            data = sock.recv(65536)
            if not data:
                raise AssertionError(f"connection closed before {text!r}; got {got!r}")
            got += data
    return got


def read_to_end(sock: socket.socket, timeout: float = 15.0) -> bytes:
    got = b""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"the connection stayed open; got {got!r}")
        ready, _, _ = select.select([sock], [], [], left)
        if ready:
            data = sock.recv(65536)
            if not data:
                return got
            got += data


def read_until_pipe(pipe, text: bytes, timeout: float = 15.0) -> bytes:
    got = b""
    deadline = time.monotonic() + timeout
    while text not in got:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([pipe], [], [], max(0.0, left))
        if not ready:
            raise AssertionError(f"{text!r} not written; got {got!r}")
        data = os.read(pipe.fileno(), 65536)
        if not data:
            raise AssertionError(f"ended before {text!r}; got {got!r}")
        got += data
    return got


def wait_until(predicate, what: str, timeout: float = 15.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} within {timeout}s")
        time.sleep(0.05)


def start_server(test: unittest.TestCase, argv: list[str], port: int, env: dict | None = None):
    server = subprocess.Popen(argv, env=dict(os.environ, **(env or {})),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              start_new_session=True)

    def stop():
        try:
            os.killpg(server.pid, 15)
        except ProcessLookupError:
            pass
        server.wait(timeout=10)
        server.stderr.close()
    test.addCleanup(stop)
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return server
        except OSError:
            if server.poll() is not None:
                raise AssertionError(f"the server ended: {server.stderr.read()!r}")
            if time.monotonic() > deadline:
                raise AssertionError("the server did not listen")
            time.sleep(0.05)


def connect(test: unittest.TestCase, port: int, source: str = "127.0.0.1") -> socket.socket:
    sock = socket.socket()
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    test.addCleanup(sock.close)
    return sock


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class SetupCommandLine(unittest.TestCase):
    def test_options_help_version_and_refusals(self):
        setup = str(installed("bin/pudbrawl-setup"))
        cases = [  # arguments, exit code, what stdout and stderr hold
            (["--version"], 0, r"^pudbrawl-setup \(pudbrawl\) \d+\.\d+\n$", ""),
            (["--help"], 0, r"usage: pudbrawl-setup \[-f\] \[--group GROUP\] \[--web\] DIR", ""),
            (["-h"], 0, r"--group GROUP", ""),
            ([], 1, "", r"which directory\?\nusage: "),
            (["-version"], 1, "", r"unknown option '-version'\nusage: "),
            (["--bogus", "door"], 1, "", r"unknown option '--bogus'\nusage: "),
            (["door", "-x"], 1, "", r"unknown option '-x'\nusage: "),
            (["-", "door"], 1, "", r"unknown option '-'\nusage: "),
            (["--group"], 1, "", r"--group wants a group name\nusage: "),
            (["--group", "-f", "door"], 1, "", r"'-f' is not a group name\nusage: "),
            (["--group", "no-such-group-here", "door"], 1, "", r"there is no group 'no-such-group-here'"),
            (["door", "other"], 1, "", r"one directory only\nusage: "),
        ]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                cwd = Path(tempfile.mkdtemp(dir=SCRATCH))
                self.addCleanup(shutil.rmtree, cwd, True)
                done = subprocess.run([setup, *args], cwd=cwd, capture_output=True, text=True,
                                      timeout=30)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertRegex(done.stdout, out) if out else self.assertEqual(done.stdout, "")
                if err:
                    self.assertRegex(done.stderr, err)
                self.assertEqual(list(cwd.iterdir()), [], "nothing is made")

    @unittest.skipUnless(IS_ROOT, "changing a file's group to any group needs root")
    def test_symbolic_links_in_the_door_are_never_followed(self):
        """Root prepares a door whose directory others could write: a link
        planted under a sample's name or anywhere in the tree must not make
        -f write, or --group hand over, the file it points to."""
        door = sample_door(self)
        outside = door.parent / "secret"
        outside.write_text("root's own\n")
        outside.chmod(0o600)
        (door / "PUDBRAWL.CFG").unlink()
        (door / "PUDBRAWL.CFG").symlink_to(outside)
        (door / "nodes").mkdir()
        (door / "nodes" / "planted").symlink_to(outside)
        done = subprocess.run([str(installed("bin/pudbrawl-setup")), "-f", "--group", "nogroup",
                               str(door)], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        st = outside.stat()
        self.assertEqual((outside.read_text(), st.st_mode & 0o7777, st.st_gid),
                         ("root's own\n", 0o600, 0))
        self.assertFalse((door / "PUDBRAWL.CFG").is_symlink())
        self.assertIn("LINE", (door / "PUDBRAWL.CFG").read_text())

    def test_a_directory_whose_name_starts_with_a_dash_is_given_as_a_path(self):
        cwd = Path(tempfile.mkdtemp(dir=SCRATCH))
        self.addCleanup(shutil.rmtree, cwd, True)
        done = subprocess.run([str(installed("bin/pudbrawl-setup")), "./--version"], cwd=cwd,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((cwd / "--version" / "PUDBRAWL.CFG").is_file())


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(SOCAT, "socat is not installed")
class SocatLimits(unittest.TestCase):
    """pudbrawl-socat.sh with real connections: at most -m open at once (the
    next waits until one ends), at most -a from one address (the next is told
    and closed); the locks of an address's connections go with them."""

    def test_connections_are_limited_in_total_and_per_address(self):
        door = sample_door(self)
        port = free_port()
        start_server(self, [str(setups("socat/pudbrawl-socat.sh")), "-p", str(port),
                            "-b", "127.0.0.1", "-n", "4", "-m", "4", "-a", "1",
                            "-l", str(door / "socat.log"), str(door), "--", "--telnet"],
                     port, {"PATH": f"{installed('bin')}:{os.environ['PATH']}"})
        ann = connect(self, port, "127.0.0.2")
        read_until(ann, b"Your name:")
        again = connect(self, port, "127.0.0.2")
        self.assertIn(b"Too many connections from your address", read_to_end(again))

        # The machine itself is a proxy in front (the web set-up): no limit per address.
        proxied = [connect(self, port, "127.0.0.1") for _ in range(2)]
        for sock in proxied:
            read_until(sock, b"Your name:")
        bob = connect(self, port, "127.0.0.3")
        read_until(bob, b"Your name:")
        # Four open: a fifth caller waits for one of them to end.
        carol = connect(self, port, "127.0.0.4")
        ready, _, _ = select.select([carol], [], [], 2.0)
        self.assertEqual(ready, [], "a fifth connection was served")
        ann.close()
        read_until(carol, b"Your name:")

        peers = door / "nodes" / "peers"
        self.assertEqual(sorted(p.name for p in peers.iterdir()),
                         ["127.0.0.3.1", "127.0.0.4.1"])
        for sock in (bob, carol, *proxied):
            sock.close()
        wait_until(lambda: not list(peers.iterdir()), "the address locks are removed")


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class NothingForTheSysopReachesTheCaller(unittest.TestCase):
    """A door directory whose configuration is gone: the launcher complains
    with the configuration's path. The caller of each recipe must see none of
    it; the system log (tag pudbrawl) or the recipe's log file gets it."""

    def broken_door(self) -> Path:
        door = sample_door(self)
        (door / "PUDBRAWL.CFG").unlink()
        return door

    def check(self, door: Path, caller_saw: bytes, log: Path, syslog: bool):
        self.assertNotIn(str(door).encode(), caller_saw)
        self.assertNotIn(b"PUDBRAWL.CFG", caller_saw)
        logged = log.read_text()
        self.assertIn(str(door / "PUDBRAWL.CFG"), logged)
        if syslog:
            self.assertIn("logger -t pudbrawl", logged)

    @unittest.skipUnless(SOCAT, "socat is not installed")
    def test_socat(self):
        for syslog in (True, False):
            with self.subTest(syslog=syslog):
                door = self.broken_door()
                env, log = fake_logger(self)
                port = free_port()
                argv = [str(setups("socat/pudbrawl-socat.sh")), "-p", str(port), "-b", "127.0.0.1",
                        str(door), "--", "--telnet"]
                if not syslog:
                    log = door.parent / "socat.log"
                    argv[1:1] = ["-l", str(log)]
                server = start_server(self, argv, port, env)
                caller_saw = read_to_end(connect(self, port))
                if syslog and not HAVE_SYSLOG:
                    # No system log on this machine: the messages stay on the
                    # script's own standard error, the sysop's.
                    said = read_until_pipe(server.stderr, b"PUDBRAWL.CFG")
                    self.assertNotIn(b"PUDBRAWL.CFG", caller_saw)
                    self.assertIn(str(door / "PUDBRAWL.CFG").encode(), said)
                    self.assertIn(b"no system log", said)
                    continue
                wait_until(lambda: "PUDBRAWL.CFG" in log.read_text(), "the complaint is logged")
                self.check(door, caller_saw, log, syslog)

    def test_inetd(self):
        for syslog in (True, False):
            with self.subTest(syslog=syslog):
                door = self.broken_door()
                env, log = fake_logger(self)
                argv = [str(setups("inetd/pudbrawl-inetd")), str(installed("bin/pudbrawl-node")),
                        "-n", "4", str(door), "--", "--telnet"]
                if not syslog:
                    log = door.parent / "inetd.log"
                    argv[1:1] = ["-l", str(log)]
                ours, theirs = socket.socketpair()
                self.addCleanup(ours.close)
                # inetd hands the connection over as standard input, output and error.
                done = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=theirs,
                                        env=dict(os.environ, **env))
                theirs.close()
                caller_saw = read_to_end(ours)
                done.wait(timeout=15)
                wait_until(lambda: "PUDBRAWL.CFG" in log.read_text(), "the complaint is logged")
                self.check(door, caller_saw, log, syslog)

    def test_ssh_forced_command(self):
        for syslog in (True, False):
            with self.subTest(syslog=syslog):
                door = self.broken_door()
                env, log = fake_logger(self)
                env.update(PUDBRAWL_DOOR=str(door), SSH_CLIENT="192.0.2.7 50000 22")
                if not syslog:
                    log = door.parent / "ssh.log"
                    env["PUDBRAWL_LOG"] = str(log)
                caller = h.Caller(door.parent, ["Ann Lee"], program=setups("ssh/pudbrawl-ssh"),
                                  mode="pty", faketime=None, env=env)
                self.addCleanup(caller.close)
                caller.wait_exit()
                wait_until(lambda: "PUDBRAWL.CFG" in log.read_text(), "the complaint is logged")
                self.check(door, bytes(caller.raw_output) + bytes(caller.stderr_output), log,
                           syslog)


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class InstalledRecipes(unittest.TestCase):
    """The systemd units and the inetd line as installed: the prefix's paths,
    the limits, standard error away from the caller, and the commands they
    run start a call (the door directory swapped for a scratch one)."""

    def unit(self, relative: str) -> str:
        return setups(relative).read_text()

    def test_units_name_the_install_and_limit_connections(self):
        service = self.unit("systemd/pudbrawl@.service")
        socket_unit = self.unit("systemd/pudbrawl.socket")
        self.assertNotRegex(service + socket_unit, r"@[A-Z_]+@")
        self.assertRegex(service, rf"(?m)^ExecStart={re.escape(str(installed('bin/pudbrawl-node')))} ")
        self.assertRegex(service, r"(?m)^StandardError=journal$")
        self.assertRegex(service, r"(?m)^User=(?!root$)\w+$")
        self.assertRegex(socket_unit, r"(?m)^Accept=yes$")
        self.assertRegex(socket_unit, r"(?m)^MaxConnections=\d+$")
        self.assertRegex(socket_unit, r"(?m)^MaxConnectionsPerSource=\d+$")
        modem = self.unit("serial/pudbrawl-modem@.service")
        self.assertIn(f"ExecStart={setups('serial/pudbrawl-modem.sh')} ", modem)
        inetd = self.unit("inetd/inetd.conf")
        line = [l for l in inetd.splitlines() if l and not l.startswith("#")]
        self.assertEqual(len(line), 1)
        words = line[0].split()
        self.assertRegex(words[3], r"^nowait\.\d+$")
        self.assertEqual(words[5], str(setups("inetd/pudbrawl-inetd")))
        self.assertEqual(words[7], str(installed("bin/pudbrawl-node")))
        for name in ["ssh/sshd_config", "ssh/authorized_keys.example"]:
            self.assertIn(str(setups("ssh/pudbrawl-ssh")), self.unit(name))

    @unittest.skipUnless(SYSTEMD_ANALYZE, "systemd-analyze is not installed")
    def test_systemd_analyze_verifies_the_units_and_rates_them_safe(self):
        units = [setups("systemd/pudbrawl.socket"), setups("systemd/pudbrawl@.service"),
                 setups("serial/pudbrawl-modem@.service")]
        done = subprocess.run([SYSTEMD_ANALYZE, "verify", "--man=no", *map(str, units)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        for unit in units[1:]:
            with self.subTest(unit=unit.name):
                done = subprocess.run([SYSTEMD_ANALYZE, "security", "--offline=true", str(unit)],
                                      capture_output=True, text=True, timeout=60)
                level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", done.stdout)
                self.assertIsNotNone(level, done.stdout + done.stderr)
                self.assertLessEqual(float(level.group(1)), 3.0, done.stdout)

    def test_the_commands_of_the_service_and_the_inetd_line_start_a_call(self):
        door = sample_door(self)
        service = self.unit("systemd/pudbrawl@.service")
        inetd = [l for l in self.unit("inetd/inetd.conf").splitlines()
                 if l and not l.startswith("#")][0].split()
        commands = {"systemd": re.search(r"(?m)^ExecStart=(.*)$", service).group(1).split(),
                    "inetd": [inetd[5]] + inetd[7:]}
        for recipe, words in commands.items():
            with self.subTest(recipe=recipe):
                self.assertIn("/srv/bbs/pudbrawl", words)
                argv = [str(door) if w == "/srv/bbs/pudbrawl" else w for w in words]
                caller = h.Caller(door, argv[1:], program=argv[0], faketime=None,
                                  env={"PATH": f"{installed('bin')}:{os.environ['PATH']}"})
                self.addCleanup(caller.close)
                give_name(caller, "Ann Lee")
                caller.hangup()
                caller.wait_exit()


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(SOCAT and TELNET, "socat or telnet is not installed")
class ReadmeSocatRecipe(unittest.TestCase):
    """The README's first socat recipe, run as written on a door directory
    that the installed pudbrawl-setup made (only the installed paths, the
    door directory and the port are this test's), with a telnet client."""

    def test_the_first_socat_recipe_serves_a_telnet_caller(self):
        readme = (h.REPO / "README.md").read_text()
        blocks = re.findall(r"```sh\n(.*?)\n```", readme, re.S)
        socat_lines = [line for block in blocks for line in block.splitlines()
                       if re.search(r"(^|\s|/)(socat|pudbrawl-socat\.sh) ", line)
                       and "apt-get" not in line]
        self.assertTrue(socat_lines, "the README has no socat recipe")
        first = socat_lines[0]
        block = next(b for b in blocks if first in b)
        setup_line = next(line for line in block.splitlines() if "pudbrawl-setup" in line)
        self.assertIn("/srv/bbs/pudbrawl", setup_line)

        door = sample_door(self)  # what pudbrawl-setup /srv/bbs/pudbrawl does
        port = free_port()
        words = shlex.split(first)
        while words[0] in ("sudo", "-u", "bbs"):
            words.pop(0)
        words = [w.replace("/usr/local", str(PREFIX)).replace("/srv/bbs/pudbrawl", str(door))
                 .replace("2323", str(port)) for w in words]
        start_server(self, words, port, {"PATH": f"{installed('bin')}:{os.environ['PATH']}"})

        caller = h.Caller(door, ["127.0.0.1", str(port)], program=TELNET, mode="pty",
                          faketime=None)
        self.addCleanup(caller.close)
        give_name(caller, "Ann Lee")
        caller.login(fast=True, alias="Annie")
        self.assertIn(b"ANN LEE", (door / "PLAYER.DAT").read_bytes())


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(IS_ROOT, "making Unix users needs root")
@unittest.skipUnless(USERADD and SETPRIV, "useradd or setpriv is not installed")
class SharedDoorForSeveralAccounts(unittest.TestCase):
    """One Unix account per SSH caller: pudbrawl-setup --group prepares the
    door, two real users in that group play one after the other through the
    SSH forced command on a pty, and every shared file stays theirs to write."""

    def run_quietly(self, *argv):
        for _ in range(20):  # another test may be changing /etc/passwd
            done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
            if done.returncode != 10:  # 10: the files are locked
                break
            time.sleep(0.2)
        self.assertEqual(done.returncode, 0, f"{argv}: {done.stderr}")

    def make_users(self) -> tuple[str, list[str]]:
        tag = f"pbt{os.getpid() % 100000}"
        group = f"{tag}g"
        users = [f"{tag}a", f"{tag}b"]
        self.run_quietly(shutil.which("groupadd", path=SBIN_PATH), group)
        self.addCleanup(subprocess.run, [shutil.which("groupdel", path=SBIN_PATH), group],
                        capture_output=True)
        for user, full in zip(users, ["Ann Lee", "Bob Smith"]):
            self.run_quietly(USERADD, "-M", "-N", "-g", "users", "-G", group, "-c", full,
                             "-s", "/bin/sh", user)
            self.addCleanup(subprocess.run, [shutil.which("userdel", path=SBIN_PATH), user],
                            capture_output=True)
        return group, users

    def test_two_users_play_through_ssh_and_share_the_files(self):
        group, users = self.make_users()
        door = sample_door(self, "--group", group)
        (door / "sponsor.dat").unlink()  # no sponsors' page on the way out
        gid = int(subprocess.run(["getent", "group", group], capture_output=True, text=True,
                                 check=True).stdout.split(":")[2])
        for d in (door, door / "nodes"):
            st = d.stat()
            self.assertEqual(st.st_gid, gid, d)
            self.assertEqual(st.st_mode & 0o2070, 0o2070, d)

        def shared_files_are_group_writable(after: str):
            for path in [door, *door.rglob("*")]:
                if path.is_symlink():
                    continue
                st = path.stat()
                with self.subTest(after=after, path=str(path.relative_to(door.parent))):
                    self.assertEqual(st.st_gid, gid)
                    self.assertEqual(st.st_mode & 0o060, 0o060)

        for user, name, alias in zip(users, ["Ann Lee", "Bob Smith"], ["Annie", "Bobby"]):
            env = {"USER": user, "HOME": "/", "PUDBRAWL_DOOR": str(door),
                   "PUDBRAWL_LAUNCHER": str(installed("bin/pudbrawl-node")),
                   "PATH": f"{installed('bin')}:/usr/bin:/bin", "SSH_CLIENT": "192.0.2.7 50000 22"}
            caller = h.Caller(door, ["--reuid", user, "--regid", group, "--init-groups", "--",
                                     str(setups("ssh/pudbrawl-ssh"))],
                              program=SETPRIV, mode="pty", faketime=None, env=env)
            self.addCleanup(caller.close)
            caller.login(fast=True, alias=alias)
            self.assertEqual(caller.quit(), 0, caller.report())
            shared_files_are_group_writable(user)
        players = (door / "PLAYER.DAT").read_bytes()
        self.assertIn(b"ANN LEE", players)
        self.assertIn(b"BOB SMITH", players)
        # Bob's call wrote his record into the file Ann's call made (in place,
        # through the journal Ann's call made), and left that journal empty.
        ann = int(subprocess.run(["id", "-u", users[0]], capture_output=True, text=True,
                                 check=True).stdout)
        self.assertEqual((door / "PLAYER.DAT").stat().st_uid, ann)
        journal = door / "PUDBRAWL.JNL"
        self.assertEqual(journal.read_bytes().strip(b"\0") if journal.exists() else b"", b"")


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(LOGROTATE, "logrotate is not installed")
class Logrotate(unittest.TestCase):
    """The installed logrotate file for SYSOP.LOG and PRN.TXT, with the door
    directory and its user filled in as the sysop would."""

    def config_for(self, door: Path) -> Path:
        text = setups("logrotate/pudbrawl").read_text().replace("/srv/bbs/pudbrawl", str(door))
        me = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        my_group = subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
        text, count = re.subn(r"(?m)^(\s*su) \S+ \S+$", rf"\1 {me} {my_group}", text)
        self.assertEqual(count, 1)
        conf = door.parent / "logrotate.conf"
        conf.write_text(text)
        return conf

    def test_logrotate_accepts_it_and_rotates_both_logs(self):
        door = sample_door(self)
        door.chmod(0o755)
        conf = self.config_for(door)
        state = door.parent / "logrotate.state"
        debug = subprocess.run([LOGROTATE, "-d", "-s", str(state), str(conf)],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(debug.returncode, 0, debug.stdout + debug.stderr)
        self.assertNotIn("error", (debug.stdout + debug.stderr).lower())

        (door / "SYSOP.LOG").write_text("12/16/26 a line for the sysop\n")
        (door / "PRN.TXT").write_text("a printed list\n\f")
        done = subprocess.run([LOGROTATE, "-f", "-s", str(state), str(conf)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual((door / "SYSOP.LOG.1").read_text(), "12/16/26 a line for the sysop\n")
        self.assertTrue((door / "PRN.TXT.1").is_file())
        # The door makes the next file itself, with its own permissions.
        self.assertFalse((door / "SYSOP.LOG").exists())


if __name__ == "__main__":
    unittest.main()
