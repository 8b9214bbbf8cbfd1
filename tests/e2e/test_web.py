"""The door in a real browser: headless Chromium (Debian's) opens the page of
the web set-up (setups/web/pudbrawl-web: websockify in front of the launcher
on loopback) with a copy of the demo door behind it, logs in with a
password, reaches the status screen, throws food at a demo player and
quits, reading the terminal's text from the page through the DevTools
protocol. The score page pbbull writes is opened the same way and checked
against PLAYER.DAT.

Screenshots go to ARTIFACTS (build/artifacts/ by default, or
$PUDBRAWL_ARTIFACTS): web-title.png, web-status.png, web-fight.png,
web-ended.png, web-unreachable.png and score-page.png.

Without Chromium, websockify, socat or Debian's xterm.js the tests say so
and are skipped, except in CI (CI=true), where they fail."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import pudbrawl_harness as h

try:
    from chromium_driver import Chromium, find_chromium
    HAVE_WEBSOCKET_CLIENT = True
except ImportError:  # python3-websocket missing
    HAVE_WEBSOCKET_CLIENT = False

WEB = h.REPO / "setups" / "web"
DEMO = h.REPO / "demo"
ARTIFACTS = Path(os.environ.get("PUDBRAWL_ARTIFACTS", h.BIN_DIR / "artifacts"))
PASSWORD = "pie in the sky"

# The terminal's 25 rows as text, from xterm.js's rows in the page.
SCREEN = ("Array.from(document.querySelectorAll('.xterm-rows > div'))"
          ".map(d => d.textContent.replace(/\\u00a0/g, ' ')).join('\\n')")
STATUS = "document.body && document.body.dataset.state || ''"


def missing_parts() -> list[str]:
    missing = []
    if not HAVE_WEBSOCKET_CLIENT:
        missing.append("python3-websocket")
    elif find_chromium() is None:
        missing.append("chromium")
    for program in ("websockify", "socat"):
        if shutil.which(program) is None:
            missing.append(program)
    if not (WEB / "www" / "xterm" / "public" / "Terminal.js").exists():
        missing.append("node-xterm (Debian's xterm.js modules)")
    if not (WEB / "www" / "fonts" / "DejaVuSansMono.ttf").exists():
        missing.append("fonts-dejavu-core")
    for name in ("pudbrawl", "pbbull", "pudbrawl-node"):
        if not h.have_binary(name):
            missing.append(f"build/{name}")
    return missing


MISSING = missing_parts()
if MISSING and os.environ.get("CI") == "true":
    raise RuntimeError("the browser test needs " + ", ".join(MISSING) + " (CI installs them)")
needs_browser = unittest.skipIf(bool(MISSING), "not installed: " + ", ".join(MISSING))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port: int, proc: subprocess.Popen, timeout: float = 20.0) -> None:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError(f"the web set-up ended with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise AssertionError(f"nothing listens on 127.0.0.1:{port}")


def listening_addresses(port: int) -> set[str]:
    """The addresses a TCP port listens on, from /proc/net/tcp{,6}."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            local, state = row.split()[1], row.split()[3]
            address, _, hex_port = local.partition(":")
            if state == "0A" and int(hex_port, 16) == port:
                found.add(address)
    return found


def launcher() -> Path:
    """The launcher: $PUDBRAWL_LAUNCHER, else the built one."""
    return Path(os.environ.get("PUDBRAWL_LAUNCHER") or h.binary("pudbrawl-node"))


def demo_door(path: Path) -> None:
    """A copy of the demo door for callers that come through the launcher:
    line 1 LINE (the launcher's DOOR.SYS) and line 17 STDIO."""
    for name in ("PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT", "PLAYER.DAT", "BATTLE.DAT", "DAILY.LOG"):
        shutil.copy(DEMO / name, path / name)
    for name in ("sponsor.dat", "sbull.bbs", "sbull.scr", "cop.ans"):
        shutil.copy(h.REPO / "samples" / name, path / name)
    lines = (path / "PUDBRAWL.CFG").read_bytes().split(b"\r\n")
    lines[0], lines[16] = b"LINE", b"STDIO"
    (path / "PUDBRAWL.CFG").write_bytes(b"\r\n".join(lines))


class Process:
    """A set-up started in its own process group, ended with its group."""

    def __init__(self, argv: list[str], env: dict, log: Path):
        self.log = log
        with open(log, "wb") as out:
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self) -> None:
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        try:  # what the group left behind (a call still on its way out)
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


@needs_browser
class PlayInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One browser for the class: starting one costs seconds.
        cls.browser = Chromium(find_chromium())
        ARTIFACTS.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="pudbrawl-web-"))
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.door = h.DoorDir(path=self.dir / "door", config={1: "LINE", 17: "STDIO"}, drop=None)
        demo_door(self.door.path)
        self.browser.open("about:blank")

    def start_web(self) -> int:
        port, bridge = free_port(), free_port()
        env = dict(os.environ, PATH=f"{h.BIN_DIR}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   PUDBRAWL_LAUNCHER=str(launcher()))
        web = Process([str(WEB / "pudbrawl-web"), "-l", f"127.0.0.1:{port}", "-b", str(bridge),
                       str(self.door.path)], env, self.dir / "web.log")
        self.addCleanup(web.stop)
        wait_for_port(port, web.proc)
        wait_for_port(bridge, web.proc)
        # The launcher's side, and here the page too, on loopback only.
        for listening in (port, bridge):
            self.assertEqual(listening_addresses(listening), {"0100007F"})
        return port

    def screen(self) -> str:
        return self.browser.evaluate(SCREEN)

    def see(self, text: str, timeout: float = 30.0) -> str:
        """Wait until the terminal shows the text; the screen then."""
        self.browser.wait_for(f"({SCREEN}).includes({text!r})", repr(text), timeout, describe=SCREEN)
        return self.screen()

    def status(self, text: str, timeout: float = 30.0) -> None:
        self.browser.wait_for(f"({STATUS}).startsWith({text!r})", f"the status {text!r}", timeout,
                              describe=f"({STATUS}) + '\\n' + ({SCREEN})")

    def log_in(self, name: str) -> None:
        """Name and password at the launcher: a new name chooses one
        (typed twice), a known one gives it."""
        self.see("Your name:")
        self.browser.type(name + "\r")
        self.browser.wait_for(f"/New password: |Password: /.test({SCREEN})", "a password prompt",
                              describe=SCREEN)
        if "New password:" in self.screen():
            self.browser.type(PASSWORD + "\r")
            self.see("The same again:")
        self.browser.type(PASSWORD + "\r")
        self.assertNotIn(PASSWORD, self.screen())  # never echoed

    def test_a_call_from_a_browser(self):
        port = self.start_web()
        before = {p.alias: p for p in self.door.players()}
        battles_before = len(self.door.battles())
        self.browser.open(f"http://127.0.0.1:{port}/")
        self.status("Connected")
        self.assertEqual(self.browser.evaluate(
            "[document.querySelectorAll('.xterm-rows > div').length, window.pudbrawlTerminal.cols]"),
            [25, 80])

        self.log_in("Demo Caller")
        self.see("Press F for FAST login")
        self.browser.screenshot(ARTIFACTS / "web-title.png")
        self.browser.type("F")
        shown = self.see("Your Status")
        self.assertIn("Name: CHEF DEMO", shown)
        score = int(re.search(r"Score: +(-?\d+)", shown).group(1))
        self.assertEqual(score, before["CHEF DEMO"].score)
        # The box drawing arrives as the glyphs, not as CP437 bytes.
        self.assertIn("╔════════════════════════╗", shown)
        # The classic palette, and bold drawn bright: the menu's bold yellow
        # and light cyan are the PC's, not xterm.js's own colours.
        colours = self.browser.evaluate(
            "Array.from(new Set(Array.from(document.querySelectorAll('.xterm-rows span'))"
            ".map(e => getComputedStyle(e).color)))")
        for bright in ("rgb(255, 255, 85)", "rgb(85, 255, 255)", "rgb(85, 255, 85)"):
            self.assertIn(bright, colours)
        self.browser.screenshot(ARTIFACTS / "web-status.png")

        # A fight: the demo player BIG BOB, one Rotten Tomato.
        self.browser.type("F")
        listing = self.see("Enter player number")
        number = re.search(r"(\d+)\. BIG BOB ", listing).group(1)
        self.browser.type(number + "\r")
        self.see("Awaiting orders boss!")
        self.browser.type("A")
        self.see("flies across the arena")
        self.browser.screenshot(ARTIFACTS / "web-fight.png")
        self.browser.type("X")
        self.see("Would you like to leave a message?")
        self.browser.type("N")
        self.see("Your Status")
        self.browser.type("X")
        self.see("Would you like to leave a message?")
        self.browser.type("N")
        self.see("Press (Enter) to continue")
        self.browser.type("\r")
        self.status("The connection has ended.")
        self.see("The connection has ended.")
        self.assertFalse(self.browser.evaluate("document.getElementById('again').hidden"))
        self.browser.screenshot(ARTIFACTS / "web-ended.png")

        after = {p.alias: p for p in self.door.players()}
        self.assertEqual(sum(after["CHEF DEMO"].food), sum(before["CHEF DEMO"].food) - 1)
        self.assertEqual(len(self.door.battles()), battles_before + 1)
        self.assertIn("CHEF DEMO threw a Rotten Tomato at BIG BOB", self.door.text("DAILY.LOG"))

        # The name is now held by the password: a wrong one gets no game.
        self.browser.evaluate("document.getElementById('again').click()")
        self.see("Your name:")
        self.browser.type("DEMO CALLER\r")
        self.see("Password:")
        # Keys as a BBS terminal sends them, read off the page's socket.
        self.browser.evaluate(
            "window.sent = []; const send = WebSocket.prototype.send;"
            "WebSocket.prototype.send = function (d) { window.sent.push(...new Uint8Array(d)); return send.call(this, d); }")
        for key in ("ArrowUp", "ArrowLeft", "Delete", "Home", "End"):
            self.browser.press(key)
        self.browser.type("nix\b\r")
        self.assertEqual(bytes(self.browser.evaluate("window.sent")),
                         b"\x1b[A\x1b[D\x7f\x1b[H\x1b[Knix\x08\r")
        self.see("Wrong password.")
        self.assertNotIn("FAST login", self.screen())

    def test_the_demo_in_a_browser(self):
        """demo/play.sh --web, from a copy of demo/ (the real one keeps its
        game): the address printed, the page served there, and a WebSocket
        to it reaches the launcher of the demo door."""
        tree = self.dir / "tree"
        shutil.copytree(DEMO, tree / "demo", ignore=shutil.ignore_patterns("run", "run-web"))
        for name in ("setups", "samples"):
            (tree / name).symlink_to(h.REPO / name)
        port, bridge = free_port(), free_port()
        env = dict(os.environ, PUDBRAWL_BIN=str(h.binary("pudbrawl")), PUDBRAWL_WEB_PORT=str(port),
                   PUDBRAWL_WEB_BRIDGE=str(bridge))
        demo = Process([str(tree / "demo" / "play.sh"), "--web"], env, self.dir / "demo.log")
        self.addCleanup(demo.stop)
        wait_for_port(port, demo.proc)
        wait_for_port(bridge, demo.proc)
        self.assertIn(f"open  http://127.0.0.1:{port}/", (self.dir / "demo.log").read_text())
        config = (tree / "demo" / "run-web" / "PUDBRAWL.CFG").read_bytes().split(b"\r\n")
        self.assertEqual((config[0], config[16]), (b"LINE", b"STDIO"))
        self.browser.open(f"http://127.0.0.1:{port}/")
        self.status("Connected")
        self.see("Your name:")
        self.assertIn("The Greasy Spoon BBS", self.screen())

    def test_a_game_that_cannot_be_reached_says_so(self):
        port, nowhere = free_port(), free_port()
        web = Process(["websockify", "--web", str(WEB / "www"), f"127.0.0.1:{port}",
                       f"127.0.0.1:{nowhere}"], dict(os.environ), self.dir / "websockify.log")
        self.addCleanup(web.stop)
        wait_for_port(port, web.proc)
        self.browser.open(f"http://127.0.0.1:{port}/")
        self.status("The connection to the game could not be made.")
        self.assertFalse(self.browser.evaluate("document.getElementById('again').hidden"))
        self.browser.screenshot(ARTIFACTS / "web-unreachable.png")

    def test_the_score_page(self):
        result = subprocess.run([str(h.binary("pbbull")), "--html", "scores.html", "PUDBRAWL.CFG"],
                                cwd=self.door.path, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.browser.open((self.door.path / "scores.html").as_uri())
        self.browser.wait_for("!!document.querySelector('footer')", "the score page")
        rows = self.browser.evaluate(
            "Array.from(document.querySelectorAll('tr')).filter(r => r.querySelector('td.alias'))"
            ".map(r => [r.querySelector('td.alias').innerText, r.querySelector('td.score').innerText])")
        players = sorted(self.door.players(), key=lambda p: -p.score)
        self.assertEqual([(a, int(s)) for a, s in rows],
                         [(p.alias, p.score) for p in players if p.score >= 0][:10])
        news = self.browser.evaluate("Array.from(document.querySelectorAll('.news li')).map(li => li.innerText)")
        self.assertIn("CAKE QUEEN threw a Cream Pie at CHEF DEMO and HIT", news)
        self.assertEqual(self.browser.evaluate("document.scripts.length"), 0)
        self.browser.screenshot(ARTIFACTS / "score-page.png")


@unittest.skipUnless(shutil.which("cmake") and h.have_binary(), "cmake or the build is missing")
class WebUnits(unittest.TestCase):
    """The web set-up's systemd units as installed: filled in from the prefix,
    the launcher's side on loopback only, checked by systemd-analyze."""

    def setUp(self):
        self.prefix = Path(tempfile.mkdtemp(prefix="pudbrawl-web-install-"))
        self.addCleanup(shutil.rmtree, self.prefix, True)
        done = subprocess.run(["cmake", "--install", str(h.BIN_DIR), "--prefix", str(self.prefix)],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.web = self.prefix / "share/pudbrawl/setups/web"

    def test_units_name_the_installed_paths_and_keep_the_launcher_on_loopback(self):
        socket_unit = (self.web / "pudbrawl-web.socket").read_text()
        self.assertRegex(socket_unit, r"(?m)^ListenStream=127\.0\.0\.1:2324$")
        caller = (self.web / "pudbrawl-web@.service").read_text()
        self.assertIn(f"ExecStart={self.prefix}/bin/pudbrawl-node ", caller)
        self.assertRegex(caller, r"(?m)^ExecStart=.* -- --utf8$")
        bridge = (self.web / "pudbrawl-websockify.service").read_text()
        self.assertIn(f"--web {self.web}/www 127.0.0.1:8080 127.0.0.1:2324", bridge)
        for text in (socket_unit, caller, bridge):
            self.assertNotIn("@PUDBRAWL", text)
        self.assertTrue((self.web / "www" / "xterm").is_symlink())

    @unittest.skipIf(bool(MISSING), "not installed: " + ", ".join(MISSING))
    def test_pudbrawl_setup_web_checks_the_packages_and_the_configuration(self):
        setup = str(self.prefix / "bin" / "pudbrawl-setup")
        door = self.prefix / "door"
        done = subprocess.run([setup, "--web", str(door)], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(f"{self.web}/pudbrawl-web -l 127.0.0.1:8080 {door}", done.stdout)
        self.assertIn("systemctl enable --now pudbrawl-web.socket pudbrawl-websockify.service",
                      done.stdout)
        self.assertIn(f"change /srv/bbs/pudbrawl to {door}", done.stdout)
        # Without websockify on the PATH, and with a configuration for a BBS's
        # drop file, it says what is wrong and fails.
        bare = self.prefix / "bare-bin"
        bare.mkdir()
        for tool in ("sh", "sed", "tr", "cat", "dirname", "basename", "mkdir", "mktemp", "cp",
                     "chmod", "mv", "socat"):
            if shutil.which(tool):
                (bare / tool).symlink_to(shutil.which(tool))
        cfg = door / "PUDBRAWL.CFG"
        lines = cfg.read_bytes().split(b"\r\n")
        lines[16] = b"COM1"
        cfg.write_bytes(b"\r\n".join(lines))
        done = subprocess.run([setup, "--web", str(door)], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, PATH=str(bare)))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("missing: websockify (apt-get install websockify)", done.stdout)
        self.assertIn("PUDBRAWL.CFG needs LINE on line 1 and STDIO on line 17", done.stdout)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_systemd_analyze_verifies_the_units_and_rates_them_safe(self):
        units = [self.web / "pudbrawl-web.socket", self.web / "pudbrawl-web@.service",
                 self.web / "pudbrawl-websockify.service"]
        needed = [w for w in ("websockify",) if shutil.which(w) is None]
        if needed:
            self.skipTest("not installed: " + ", ".join(needed))
        done = subprocess.run(["systemd-analyze", "verify", "--man=no", *map(str, units)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        for unit in units[1:]:
            with self.subTest(unit=unit.name):
                done = subprocess.run(["systemd-analyze", "security", "--offline=true", str(unit)],
                                      capture_output=True, text=True, timeout=60)
                level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", done.stdout)
                self.assertIsNotNone(level, done.stdout + done.stderr)
                self.assertLessEqual(float(level.group(1)), 3.0, done.stdout)


if __name__ == "__main__":
    unittest.main()
