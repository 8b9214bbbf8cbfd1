"""The caller's line as callers reach it today: a VT100-family terminal with
--utf8, a real telnet client on an inherited socket (SOCKET) and on a raw TCP
connection handed over as standard input/output (STDIO with --telnet), and the
programs' --help and --version."""

import os
import shutil
import socket
import subprocess
import time
import unittest

import pudbrawl_harness as h

TELNET = shutil.which("telnet")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class Utf8Caller(unittest.TestCase):
    def test_utf8_screens_and_typed_text_come_back_as_cp437(self):
        """With --utf8 an xterm-like terminal shows the status screen's boxes; a
        character typed in UTF-8 is stored as its CP437 byte, and one CP437 does not
        have is dropped."""
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        caller = door.start(options=["--utf8"], encoding="utf-8", terminal="vt100")
        caller.login(fast=True, answers={"Please enter your alias": "Pié M€n\r".encode()})
        self.assertEqual(caller.row(6), "     ╔" + "═" * 24 + "╗  ┌" + "─" * 13 + "┤  Your Status  ├"
                         + "─" * 13 + "┐")
        self.assertIn("Name: PIé MN", caller.row(7))
        self.assertNotIn(b"\xc9", bytes(caller.raw_output).replace("╔".encode(), b""))
        self.assertEqual(caller.quit(), 0)
        self.assertEqual(door.player("JOHN DOE").alias, "PIé MN")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(TELNET, "the telnet client is not installed")
class TelnetCaller(unittest.TestCase):
    """The real telnet client on a pseudo-terminal (the caller's screen) talks to
    the door over TCP; the door negotiates and strips telnet itself."""

    def connect(self, door):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        client = h.Caller(door.path, ["-8", "127.0.0.1", str(port)], mode="pty",
                          program=TELNET, faketime=None)
        door.callers.append(client)
        conn, _ = listener.accept()
        self.addCleanup(conn.close)
        return client, conn

    def run_door(self, door, conn, options, stdio):
        env = {k: v for k, v in os.environ.items() if k not in ("DROPFILE", "PORTINFO")}
        env.update(TZ="UTC", LD_PRELOAD=h.FAKETIME_LIB or "", FAKETIME=h.DEFAULT_FAKETIME,
                   FAKETIME_DONT_RESET="1")
        io = dict(stdin=conn, stdout=conn) if stdio else dict(stdin=subprocess.DEVNULL,
                                                              stdout=subprocess.DEVNULL)
        proc = subprocess.Popen([str(h.binary())] + options + [str(door.config_path())],
                                cwd=door.path, env=env, pass_fds=[conn.fileno()],
                                stderr=subprocess.PIPE, start_new_session=True, **io)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        conn.close()
        return proc

    def play(self, door, client, proc):
        # telnet sends Enter as CR LF (or CR NUL): one Enter, so the Y that
        # confirms the alias is not eaten.
        client.login(fast=True, alias="Pie Man")
        self.assertIn("Name: PIE MAN", client.row(7))
        client.quit()
        self.assertEqual(proc.wait(timeout=15), 0, proc.stderr.read())
        self.assertIn(b"Connection closed by foreign host", bytes(client.stderr_output))
        self.assertEqual(door.player("JOHN DOE").alias, "PIE MAN")

    def test_socket_line_from_door32(self):
        door = h.DoorDir(config={17: "SOCKET"}, drop_name="DOOR32.SYS", drop=b"")
        self.addCleanup(door.cleanup)
        client, conn = self.connect(door)
        door.write("DOOR32.SYS", h.dos_text(["2", str(conn.fileno()), "38400", "BBS", "42",
                                             "JOHN DOE", "PIE", "100", "60", "1", "1"]))
        proc = self.run_door(door, conn, [], stdio=False)
        self.play(door, client, proc)

    def test_stdio_line_with_telnet_option(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        client, conn = self.connect(door)
        proc = self.run_door(door, conn, ["--telnet"], stdio=True)
        self.play(door, client, proc)


SOCAT = shutil.which("socat")


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(SOCAT, "socat is not installed")
class SerialCaller(unittest.TestCase):
    """A serial line as a socat pseudo-terminal pair (a null-modem cable): the door
    opens one end by its path (PORT:/dev/...), the caller sits on the other."""

    def cable(self, door):
        ends = [door.path / "door-end", door.path / "caller-end"]
        cable = subprocess.Popen([SOCAT, f"pty,raw,echo=0,link={ends[0]}",
                                  f"pty,raw,echo=0,link={ends[1]}"],
                                 stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cable.kill(), cable.wait()))
        deadline = time.monotonic() + 10
        while not all(e.exists() for e in ends):  # socat makes the pair at once
            self.assertLess(time.monotonic(), deadline, "socat made no pty pair")
            time.sleep(0.05)
        return [os.path.realpath(e) for e in ends]

    def test_null_modem_call_with_ignored_carrier(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        door_end, caller_end = self.cable(door)
        door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", 17: f"PORT:{door_end}"}))
        caller = h.Caller(door.path, ["-", f"{caller_end},raw,echo=0"], program=SOCAT,
                          faketime=None)
        door.callers.append(caller)
        proc = door.start(options=["--ignore-carrier"], mode="pipe")
        caller.login(fast=True, alias="Modem Man")
        self.assertIn("Name: MODEM MAN", caller.row(7))
        since = caller.mark()
        caller.send(b"Q")
        if caller.wait_new({"offer": "leave a message?", "bye": "Returning to"}, since)[0] == "offer":
            caller.send(b"N")
        self.assertEqual(proc.wait_exit(), 0, proc.report())
        self.assertEqual(door.player("JOHN DOE").alias, "MODEM MAN")
        self.assertEqual(door.door_state().dropped_carriers, 0)

    def test_serial_device_without_modem_lines_or_not_there(self):
        """A pty has no modem-control lines: without --ignore-carrier the door
        cannot see a carrier, so it does not start and says why on standard
        error and in SYSOP.LOG (it used to end at once as a silent lost
        carrier). A device that cannot be opened is named the same way."""
        door = h.DoorDir(config={17: "PORT:/dev/ttyNOPE9"})
        self.addCleanup(door.cleanup)
        missing = door.start()
        self.assertEqual(missing.wait_exit(), 1)
        self.assertIn(b"the serial device /dev/ttyNOPE9 cannot be opened: No such file",
                      bytes(missing.stderr_output))
        door_end, _ = self.cable(door)
        door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", 17: f"PORT:{door_end}"}))
        lost = door.start()
        self.assertEqual(lost.wait_exit(30), 1)
        said = f"the serial device {door_end} has no modem-control lines"
        self.assertIn(said.encode(), bytes(lost.stderr_output))
        self.assertIn("--ignore-carrier", door.text("SYSOP.LOG"))
        self.assertIn(said, door.text("SYSOP.LOG"))
        self.assertEqual(door.door_state(), None)  # not counted as a dropped carrier


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class CommandLines(unittest.TestCase):
    def test_help_and_version_of_the_three_programs(self):
        for program, usage in (("pudbrawl", b"pudbrawl [options] CONFIG [DROPFILE [PORTINFO]]"),
                               ("pbmaint", b"pbmaint DAYS | LOG=LINES"),
                               ("pbbull", b"pbbull CONFIG")):
            with self.subTest(program):
                with tempfile_dir() as cwd:
                    shown = h.run_program([str(h.binary(program)), "--help"], cwd=cwd)
                    self.assertEqual(shown.returncode, 0)
                    self.assertIn(b"Usage: " + usage, shown.stdout)
                    self.assertIn(b"--version", shown.stdout)
                    version = h.run_program([str(h.binary(program)), "--version"], cwd=cwd)
                    self.assertEqual(version.returncode, 0)
                    self.assertRegex(version.stdout, rb"^" + program.encode() + rb" \d+\.\d+\n$")
                    self.assertEqual(os.listdir(cwd), [], "nothing is created")

    def test_unknown_options_are_refused_by_every_program(self):
        """An option a program does not know is a typo: a usage line on standard
        error, exit code 1, nothing created ("pudbrawl -h" was taken for a
        configuration file, "pbbull -h" for one too, "pbmaint -h" deleted every
        player)."""
        for program, argv, usage in (("pudbrawl", ["-h"], b"Usage: pudbrawl [options] CONFIG"),
                                     ("pudbrawl", ["--frobnicate", "X.CFG"], b"Usage: pudbrawl"),
                                     ("pbmaint", ["-h"], b"Usage: pbmaint DAYS | LOG=LINES"),
                                     ("pbmaint", ["--days=60"], b"Usage: pbmaint"),
                                     ("pbbull", ["-h"], b"Usage: pbbull"),
                                     ("pbbull", ["--quiet", "X.CFG"], b"Usage: pbbull")):
            with self.subTest(program=program, argv=argv), tempfile_dir() as cwd:
                result = h.run_program([str(h.binary(program))] + argv, cwd=cwd)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"unknown option", result.stderr)
                self.assertIn(usage, result.stderr)
                self.assertEqual(os.listdir(cwd), [], "nothing is created")

    def test_pudbrawl_usage_errors(self):
        for argv, said in ((["--bogus", "X.CFG"], b"unknown option --bogus"),
                           (["--console", "X.CFG"], b"--console needs a terminal"),
                           (["A", "B", "C", "D"], b"too many arguments")):
            with self.subTest(argv=argv), tempfile_dir() as cwd:
                result = h.run_program([str(h.binary())] + argv, cwd=cwd)
                self.assertEqual(result.returncode, 1)
                self.assertIn(said, result.stderr)
                self.assertEqual(result.stdout, b"")


class tempfile_dir:
    def __enter__(self):
        import tempfile
        self.path = tempfile.mkdtemp(prefix="pudbrawl-e2e-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
