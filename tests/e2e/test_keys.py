"""Keys as today's callers' terminals send them, through the real binary: cursor
and function keys of xterm, PuTTY, SyncTERM and the Linux console mean nothing to
any screen, Enter is one Enter however it is sent, a telnet client in line mode
can play without doubled echo, and a peer or serial line that misbehaves cannot
make the door grow or spin."""

import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest
from pathlib import Path

import pudbrawl_harness as h

TELNET = shutil.which("telnet")
SOCAT = shutil.which("socat")
SAMPLES = Path(__file__).resolve().parents[2] / "samples"

# What the terminals send for keys that once reached the menus as letters (Up
# opened the bank, Down the protection shop, End a fight, F2 ended the game).
TERMINAL_KEYS = [
    b"\x1b[A", b"\x1b[B", b"\x1b[F", b"\x1bOQ",   # xterm Up, Down, End, F2
    b"\x1bOA", b"\x1b[1;5D", b"\x1b[15~",         # application-mode Up, Ctrl-Left, F5
    b"\x1b[1~", b"\x1b[4~", b"\x1b[12~",          # PuTTY Home, End, F2
    b"\x1b[K", b"\x1b[V", b"\x1b[U", b"\x1b[@",   # SyncTERM End, PgUp, PgDn, Insert
    b"\x1b[[B", b"\x1b[3~",                       # Linux console F2, Delete
]


def status(pid: int, field: str) -> int:
    """A kB figure of /proc/PID/status (VmHWM: the peak resident size)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def door_env() -> dict:
    env = {k: v for k, v in os.environ.items() if k not in ("DROPFILE", "PORTINFO")}
    env.update(TZ="UTC", LD_PRELOAD=h.FAKETIME_LIB or "", FAKETIME=h.DEFAULT_FAKETIME,
               FAKETIME_DONT_RESET="1")
    return env


class TcpDoor:
    """pudbrawl on STDIO --telnet over a TCP connection whose other end is the test's
    (a raw peer) or the real telnet client on a pseudo-terminal."""

    def __init__(self, test: unittest.TestCase, door: h.DoorDir, with_telnet: bool):
        listener = socket.create_server(("127.0.0.1", 0))
        test.addCleanup(listener.close)
        port = listener.getsockname()[1]
        self.client = None
        if with_telnet:
            self.client = h.Caller(door.path, ["-8", "127.0.0.1", str(port)], mode="pty",
                                   program=TELNET, faketime=None)
            door.callers.append(self.client)
            conn, _ = listener.accept()
        else:
            self.peer = socket.create_connection(("127.0.0.1", port))
            test.addCleanup(self.peer.close)
            conn, _ = listener.accept()
        self.proc = subprocess.Popen([str(h.binary()), "--telnet", str(door.config_path())],
                                     cwd=door.path, env=door_env(), stdin=conn, stdout=conn,
                                     stderr=subprocess.PIPE, start_new_session=True)
        test.addCleanup(lambda: self.proc.poll() is None and self.proc.kill())
        conn.close()


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(TELNET, "the telnet client is not installed")
class TelnetKeys(unittest.TestCase):
    def test_cursor_and_function_keys_mean_nothing_whole_or_split(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        client = TcpDoor(self, door, with_telnet=True).client
        # Left in the alias types nothing ("[D" once ended up in it).
        client.login(fast=True, answers={"Please enter your alias": b"Pie\x1b[DMan\r"})
        h.reach_menu(client)
        since = client.mark()
        for key in TERMINAL_KEYS:
            client.send(key)
            time.sleep(0.05)
        # In pieces, one write each, as a slow line brings them. No pause between the
        # pieces: on a loaded machine a pause of a few ms can stretch past the lone-ESC
        # wait, and then the pieces are rightly read as ESC and letters.
        for key in (b"\x1b[A", b"\x1bOQ", b"\x1b[15~"):
            for piece in (key[:1], key[1:2], key[2:]):
                client.send(piece)
            time.sleep(0.05)
        time.sleep(1.0)
        self.assertEqual(client.output_since(since).strip(), "", client.dump())
        self.assertTrue(client.row(22).endswith("X >"), client.dump())
        self.assertEqual(client.quit(), 0)
        self.assertEqual(door.player("JOHN DOE").alias, "PIEMAN")

    def test_a_client_in_line_mode_finishes_lines_and_is_not_echoed_twice(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        tcp = TcpDoor(self, door, with_telnet=True)
        client = tcp.client
        answers = {"title": b"F", "pause": b"\r", "alias": b"Line Mode\r", "confirm": b"Y\r",
                   "ansi": b"Y\r"}
        prompts = {"title": "for FAST login", "pause": "Press (Enter) to continue",
                   "alias": "Please enter your alias", "confirm": "Is this what you want?",
                   "ansi": "Do you wish to continue?", "menu": h.MAIN_MENU}
        since = 0
        while True:
            name, since = client.wait_new(prompts, since, 30)
            if name == "alias":
                # From here every key goes out with Enter, as a line (CR LF),
                # and the client shows what is typed itself.
                client.send(b"\x1d")  # the telnet escape: its command prompt
                client.wait_until(lambda c: b"telnet> " in bytes(c.raw_output), what="telnet>")
                client.send(b"mode line\r")
                time.sleep(0.5)
            if name == "confirm":
                self.assertEqual(client.screen_text().count("Line Mode"), 1, client.dump())
            if name == "menu":
                break
            client.send(answers[name])
        client.send(b"Q\r")
        client.wait_for("Would you like to leave a message?")
        client.send(b"N\r")
        self.assertEqual(client.wait_exit(15, decline_message=False), 0)
        self.assertEqual(door.player("JOHN DOE").alias, "LINE MODE")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class EnterForms(unittest.TestCase):
    def test_cr_lf_crlf_and_cr_nul_are_each_one_enter(self):
        """A caller on STDIO (nc sends LF, telnet clients CR LF or CR NUL): each
        prompt takes one Enter, and the key after it (the Y that confirms the
        alias) is not eaten."""
        for enter in (b"\r", b"\n", b"\r\n", b"\r\x00"):
            with self.subTest(enter=enter):
                door = h.DoorDir(config={17: "STDIO"})
                self.addCleanup(door.cleanup)
                caller = door.start()

                def type_line(text: bytes) -> None:
                    caller.send(text + enter)

                since = 0
                prompts = {"title": "for FAST login", "pause": "Press (Enter) to continue",
                           "alias": "Please enter your alias", "confirm": "Is this what you want?",
                           "ansi": "Do you wish to continue?", "menu": h.MAIN_MENU}
                while True:
                    name, since = caller.wait_new(prompts, since, 30)
                    if name == "menu":
                        break
                    if name in ("pause", "alias"):
                        type_line(b"Enter Man" if name == "alias" else b"")
                    else:
                        caller.send({"title": b"F", "confirm": b"Y", "ansi": b"Y"}[name])
                self.assertEqual(caller.quit(), 0)
                self.assertEqual(door.player("JOHN DOE").alias, "ENTER MAN")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class GreedyPeers(unittest.TestCase):
    """A telnet peer that sends option requests without end and never reads."""

    def flood(self, tcp: TcpDoor, chunk: bytes, total: int) -> int:
        """Sends chunk until total bytes or the door is gone; the door's peak size."""
        sent, peak = 0, 0
        tcp.peer.settimeout(20)
        data = chunk * (65536 // len(chunk))
        try:
            while sent < total and tcp.proc.poll() is None:
                sent += tcp.peer.send(data)
                peak = max(peak, status(tcp.proc.pid, "VmHWM"))
        except (OSError, socket.timeout):
            pass
        return peak

    def test_repeated_requests_are_answered_once_and_the_door_stays_small(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        tcp = TcpDoor(self, door, with_telnet=False)
        time.sleep(0.5)
        before = status(tcp.proc.pid, "VmRSS")
        peak = self.flood(tcp, b"\xff\xfd\x18\xff\xfb\x1f", 20 * 1024 * 1024)  # DO TTYPE, WILL NAWS
        self.assertIsNone(tcp.proc.poll(), "a refused option asked again is no reason to hang up")
        self.assertLess(peak - before, 4 * 1024, f"grew from {before} kB to {peak} kB")
        tcp.peer.close()
        self.assertEqual(tcp.proc.wait(timeout=15), 1)

    def test_answers_that_are_never_read_end_the_call_as_a_lost_carrier(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        tcp = TcpDoor(self, door, with_telnet=False)
        time.sleep(0.5)
        before = status(tcp.proc.pid, "VmRSS")
        peak = self.flood(tcp, b"\xff\xfd\x01\xff\xfe\x01", 200 * 1024 * 1024)  # DO ECHO, DONT ECHO
        self.assertEqual(tcp.proc.wait(timeout=30), 1)
        self.assertLess(peak - before, 4 * 1024, f"grew from {before} kB to {peak} kB")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(SOCAT, "socat is not installed")
class SerialHangUp(unittest.TestCase):
    def test_a_hang_up_under_ignored_carrier_ends_the_call(self):
        """A null-modem cable (a socat pty pair) whose far end goes away: the
        device reports a hang-up, and the call ends at once instead of the door
        reading nothing in a loop until the keyboard timeout."""
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        ends = [door.path / "door-end", door.path / "caller-end"]
        cable = subprocess.Popen([SOCAT, f"pty,raw,echo=0,link={ends[0]}",
                                  f"pty,raw,echo=0,link={ends[1]}"],
                                 stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cable.poll() is None and cable.kill(), cable.wait()))
        deadline = time.monotonic() + 10
        while not all(e.exists() for e in ends):
            self.assertLess(time.monotonic(), deadline, "socat made no pty pair")
            time.sleep(0.05)
        door_end, caller_end = (os.path.realpath(e) for e in ends)
        door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", 17: f"PORT:{door_end}"}))
        caller = h.Caller(door.path, ["-", f"{caller_end},raw,echo=0"], program=SOCAT, faketime=None)
        door.callers.append(caller)
        proc = door.start(options=["--ignore-carrier"], mode="pipe")
        caller.login(fast=True, alias="Modem Man")
        cable.kill()
        cable.wait()
        started = time.monotonic()
        self.assertEqual(proc.wait_exit(10), 1, proc.report())
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(door.door_state().dropped_carriers, 1)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class PortAndSamples(unittest.TestCase):
    def test_com_port_information_opens_that_port_whatever_the_drop_file_names(self):
        door = h.DoorDir(config={17: "COM3"}, drop=h.door_sys(com=1))
        self.addCleanup(door.cleanup)
        proc = door.start()
        self.assertEqual(proc.wait_exit(15), 1)
        # No serial port here: the one opened is named (the drop file's COM1 was taken once).
        self.assertIn(b"the serial device /dev/ttyS2 cannot be opened", bytes(proc.stderr_output))

    def test_the_sample_bulletins_clear_the_screen_first(self):
        """sbull.scr (callers with colour) starts with an ANSI clear, so the
        bulletin is at the top of the screen and the menu is gone; sbull.bbs
        (plain text) with a form feed, the plain terminal's clear."""
        for colour, name in ((True, "sbull.scr"), (False, "sbull.bbs")):
            with self.subTest(name):
                door = h.DoorDir(config={17: "STDIO"})
                self.addCleanup(door.cleanup)
                door.write(name.upper(), (SAMPLES / name).read_bytes())
                caller = door.start()
                caller.login(fast=True)
                h.reach_menu(caller)
                if not colour:
                    caller.send(b"C")  # colour off
                    time.sleep(0.5)
                since = caller.mark()
                caller.send(b"S")
                caller.wait_for("A word from your sysop")
                if colour:
                    self.assertLessEqual(caller.find("A word from your sysop")[0], 3, caller.dump())
                    self.assertNotIn("Your Status", caller.screen_text())
                else:
                    shown = bytes(caller.raw_output[since:])
                    self.assertLess(shown.find(b"\x0c"), shown.find(b"A word from your sysop"), shown[:80])
                    self.assertGreaterEqual(shown.find(b"\x0c"), 0)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class SysopTerminal(unittest.TestCase):
    def start(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        console = h.SysopConsole()
        self.addCleanup(console.close)
        caller = door.start(options=[console.option])
        caller.login(fast=True)
        h.reach_menu(caller)
        console.wait_for("PUD-BRAWL")
        return caller, console

    def test_a_paste_into_chat_arrives_whole(self):
        caller, console = self.start()
        console.send("F10")
        caller.wait_for("Sysop chat active")
        words = [f"w{n:04d}" for n in range(1, 501)]
        since = caller.mark()
        console.send(" ".join(words).encode() + b" ")
        caller.wait_until(lambda c: "w0500" in c.output_since(since), timeout=20, what="the paste's end")
        received = caller.output_since(since)
        missing = [w for w in words if w not in received]
        self.assertEqual(missing, [])
        console.send("Esc")
        caller.wait_for("Sysop chat ended")
        self.assertEqual(caller.quit(), 0)

    def test_a_resized_terminal_gets_its_status_lines_at_the_new_bottom(self):
        caller, console = self.start()
        with console._lock:
            fcntl.ioctl(console._slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
            console.screen.resize(30, 80)
        os.kill(caller.proc.pid, signal.SIGWINCH)
        deadline = time.monotonic() + 10
        while "PUD-BRAWL" not in console.row(30):
            self.assertLess(time.monotonic(), deadline, console.dump())
            time.sleep(0.1)
        self.assertEqual(console.row(25).strip(), "", console.dump())
        self.assertEqual(caller.quit(), 0)


if __name__ == "__main__":
    unittest.main()
