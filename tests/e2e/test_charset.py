"""One port for CP437 and UTF-8 callers: with --charset=auto the door learns each
caller's encoding before the title screen (telnet CHARSET, else a cursor position
probe, else one question), leaves nothing of it on the screen and keeps the keys
typed meanwhile; a telnet client's window size smaller than 80x24 gets a warning."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

import pudbrawl_harness as h

TELNET = shutil.which("telnet")
TMUX = shutil.which("tmux")

QUESTION = "Do you see a box here:"
TITLE = "for FAST login"
# The title's top left corner as each encoding sends it.
UTF8_BOX = "┌".encode("utf-8")
CP437_BOX = "┌".encode("cp437")
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
NAWS, CHARSET = 31, 42


def screen_before_title(caller: h.Caller) -> list[str]:
    """The caller's screen as it was just before the title cleared it: what the
    door's start left there."""
    raw = bytes(caller.raw_output)
    screen, stream = h.new_terminal()
    stream.feed(raw[:raw.index(b"\x1b[2J")].decode(caller.encoding, errors="replace"))
    return [line.rstrip() for line in screen.display]


def title_encoding(caller: h.Caller) -> str:
    raw = bytes(caller.raw_output)
    start = raw.index(b"\x1b[2J")
    if UTF8_BOX in raw[start:]:
        return "utf8"
    return "cp437" if CP437_BOX in raw[start:] else "?"


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class TerminalsTellTheirEncoding(unittest.TestCase):
    def start(self, options=("--charset=auto",), **kw) -> h.Caller:
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        return door.start(options=list(options), **kw)

    def test_a_terminal_that_answers_the_cursor_position_is_read_by_it(self):
        # A UTF-8 terminal moves one column for the probe's character, a CP437
        # one three; neither is asked anything, and F typed before the door
        # has started is still the title's key.
        for encoding, expected in (("utf-8", "utf8"), ("cp437", "cp437")):
            with self.subTest(terminal=encoding):
                caller = self.start(encoding=encoding)
                caller.send(b"F")
                caller.wait_for("NEW PLAYER", timeout=20)
                self.assertEqual(caller.position_requests, 2)
                self.assertEqual(title_encoding(caller), expected)
                self.assertNotIn(QUESTION, caller.output_text())
                self.assertEqual("".join(screen_before_title(caller)), "", caller.dump())
                self.assertIn("┌────", caller.screen_text() + caller.output_text())
                caller.close()

    def test_a_terminal_that_answers_nothing_is_asked_once(self):
        # Y: the box showed, UTF-8; N: CP437; no answer: the port's default
        # (CP437, or UTF-8 with auto:utf8). The question's line is left blank.
        cases = [
            (b"Y", "--charset=auto", "utf8"),
            (b"n", "--charset=auto", "cp437"),
            (None, "--charset=auto", "cp437"),
            (None, "--charset=auto:utf8", "utf8"),
        ]
        for answer, option, expected in cases:
            with self.subTest(answer=answer, option=option):
                caller = self.start(options=[option], answers_position=False)
                caller.wait_for(QUESTION, timeout=10, where="output")
                self.assertIn("┌─┐".encode("utf-8") + b" ? (Y/N)", bytes(caller.raw_output))
                started = time.monotonic()
                if answer:
                    caller.send(b"x" + answer + b"F")  # F: a key for the title
                    caller.wait_for("NEW PLAYER", timeout=10)
                else:
                    caller.wait_for(TITLE, timeout=20)
                    self.assertGreater(time.monotonic() - started, 5)
                self.assertEqual(title_encoding(caller), expected)
                self.assertEqual(caller.output_text().count(QUESTION), 1)
                self.assertEqual("".join(screen_before_title(caller)), "", caller.dump())
                caller.close()

    def test_a_given_charset_is_not_probed(self):
        for options, expected in ((["--charset=utf8"], "utf8"), (["--utf8"], "utf8"),
                                  (["--charset=auto", "--charset=cp437"], "cp437"), ([], "cp437")):
            with self.subTest(options=options):
                caller = self.start(options=options, answers_position=False)
                caller.wait_for(TITLE, timeout=10)
                self.assertEqual(caller.position_requests, 0)
                self.assertNotIn(b"\x1b[6n", bytes(caller.raw_output))
                self.assertEqual(title_encoding(caller), expected)
                caller.close()

    def test_a_wrong_charset_is_refused(self):
        done = subprocess.run([str(h.binary()), "--charset=latin1", "X.CFG"], capture_output=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"--charset wants auto, cp437 or utf8", done.stderr)


class TelnetPeer:
    """pudbrawl --telnet --charset=auto on a TCP connection whose other end is
    the test, speaking telnet by script."""

    def __init__(self, test: unittest.TestCase, door: h.DoorDir, options=("--charset=auto",)):
        listener = socket.create_server(("127.0.0.1", 0))
        test.addCleanup(listener.close)
        self.sock = socket.create_connection(("127.0.0.1", listener.getsockname()[1]))
        test.addCleanup(self.sock.close)
        conn, _ = listener.accept()
        env = {k: v for k, v in os.environ.items() if k not in ("DROPFILE", "PORTINFO")}
        env.update(TZ="UTC", LD_PRELOAD=h.FAKETIME_LIB or "", FAKETIME=h.DEFAULT_FAKETIME,
                   FAKETIME_DONT_RESET="1")
        self.proc = subprocess.Popen([str(h.binary()), "--telnet", *options, str(door.config_path())],
                                     cwd=door.path, env=env, stdin=conn, stdout=conn,
                                     stderr=subprocess.PIPE, start_new_session=True)
        test.addCleanup(stop, self.proc)
        conn.close()
        self.received = bytearray()

    def wait_for(self, wanted: bytes, timeout: float = 10.0) -> None:
        deadline = time.monotonic() + timeout
        self.sock.settimeout(0.2)
        while wanted not in self.received:
            if time.monotonic() > deadline:
                raise AssertionError(f"{wanted!r} not received: {bytes(self.received)!r}")
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise AssertionError(f"the door closed the line: {bytes(self.received)!r}")
            self.received += data

    def send(self, data: bytes) -> None:
        self.sock.sendall(data)


def stop(proc: subprocess.Popen) -> None:
    if proc.poll() is None:
        proc.kill()
    proc.wait(10)
    proc.stderr.close()


def sub(option: int, body: bytes) -> bytes:
    return bytes([IAC, SB, option]) + body + bytes([IAC, SE])


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class TelnetClientsTellTheirs(unittest.TestCase):
    def test_a_client_offering_charset_names_its_encoding_and_window(self):
        request = sub(CHARSET, b"\x01;UTF-8;IBM437;CP437")
        cases = [  # (the client's choice, window, the title's encoding, warned)
            (b"\x02UTF-8", (80, 25), "utf8", False),
            (b"\x02IBM437", (60, 20), "cp437", True),
            (b"\x03", (100, 23), "ask", True),  # rejected: the position probe follows
        ]
        for choice, (columns, rows), expected, warned in cases:
            with self.subTest(choice=choice):
                door = h.DoorDir(config={17: "STDIO"})
                self.addCleanup(door.cleanup)
                peer = TelnetPeer(self, door)
                peer.wait_for(bytes([IAC, WILL, CHARSET]))
                peer.wait_for(bytes([IAC, DO, NAWS]))
                peer.send(bytes([IAC, WILL, NAWS]) + sub(NAWS, bytes([0, columns, 0, rows])) +
                          bytes([IAC, DO, CHARSET]) + b"F")
                peer.wait_for(request)
                peer.send(sub(CHARSET, choice))
                if expected == "ask":
                    peer.wait_for(b"\x1b[6n\xe2\x94\x8c\x1b[6n")
                    peer.send(b"\x1b[5;1R\x1b[5;2R")  # a UTF-8 terminal
                    expected = "utf8"
                peer.wait_for(b"NEW PLAYER")
                title = bytes(peer.received[peer.received.index(b"\x1b[2J"):])
                self.assertIn(UTF8_BOX if expected == "utf8" else CP437_BOX, title)
                warning = f"Your screen is {columns}x{rows}; the game is drawn for 80x24.".encode()
                self.assertEqual(warning in peer.received, warned, bytes(peer.received))
                if choice != b"\x03":
                    self.assertNotIn(b"\x1b[6n", peer.received)


def free_port_listener() -> socket.socket:
    return socket.create_server(("127.0.0.1", 0))


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(TELNET and TMUX, "telnet or tmux is not installed")
class RealTelnetInTmux(unittest.TestCase):
    """The real telnet client (no CHARSET) in a UTF-8 tmux pane: tmux answers the
    cursor position probe, so the caller gets UTF-8; its window size is read."""

    def pane(self, columns: int, rows: int) -> tuple[callable, callable, TelnetPeer]:
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        listener = free_port_listener()
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        sockdir = tempfile.mkdtemp(prefix="pb-tmux-")
        self.addCleanup(shutil.rmtree, sockdir, True)
        tmux_socket = str(Path(sockdir) / "s")
        env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")

        def tmux(*args) -> str:
            return subprocess.run([TMUX, "-S", tmux_socket, "-f", "/dev/null", *args], env=env,
                                  capture_output=True, text=True, timeout=10).stdout

        subprocess.run([TMUX, "-S", tmux_socket, "-f", "/dev/null", "new-session", "-d", "-x", str(columns),
                        "-y", str(rows), f"{TELNET} -8 127.0.0.1 {port}"], env=env, check=True, timeout=10)
        self.addCleanup(tmux, "kill-server")
        listener.settimeout(10)
        conn, _ = listener.accept()
        denv = {k: v for k, v in os.environ.items() if k not in ("DROPFILE", "PORTINFO")}
        denv.update(TZ="UTC", LD_PRELOAD=h.FAKETIME_LIB or "", FAKETIME=h.DEFAULT_FAKETIME,
                    FAKETIME_DONT_RESET="1")
        proc = subprocess.Popen([str(h.binary()), "--telnet", "--charset=auto", str(door.config_path())],
                                cwd=door.path, env=denv, stdin=conn, stdout=conn, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(stop, proc)
        conn.close()

        def screen() -> str:
            return tmux("capture-pane", "-p")

        def wait_for(text: str, timeout: float = 20.0) -> str:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                shown = screen()
                if text in shown:
                    return shown
                time.sleep(0.2)
            raise AssertionError(f"{text!r} not shown:\n{screen()}")

        return wait_for, (lambda keys: tmux("send-keys", "-l", keys)), proc

    def test_the_title_arrives_in_utf8_and_keys_typed_ahead_are_kept(self):
        started = time.monotonic()
        wait_for, type_keys, proc = self.pane(80, 25)
        type_keys("F")
        shown = wait_for("NEW PLAYER")
        self.assertLess(time.monotonic() - started, 8, "learnt without the question's wait")
        self.assertNotIn("Do you see a box", shown)
        self.assertNotIn("Your screen is", shown)
        self.assertIn("┌───", shown)  # the welcome box, in UTF-8

    def test_a_small_pane_is_warned_before_the_title(self):
        wait_for, type_keys, proc = self.pane(60, 20)
        wait_for("Your screen is 60x20; the game is drawn for 80x24.")
        shown = wait_for(TITLE)
        self.assertIn("┌───", shown)


if __name__ == "__main__":
    unittest.main()
