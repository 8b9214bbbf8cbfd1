"""From a build to a running door: `cmake --install` into a scratch prefix
(with DESTDIR), pudbrawl-setup making a door directory from what was
installed, the installed door taking a call there, the manual pages, and
the README's test command agreeing with CI's."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import pudbrawl_harness as h
from test_demo import leave

CMAKE = shutil.which("cmake")
GROFF = shutil.which("groff")
MAN_PAGES = ["pudbrawl", "pbmaint", "pbbull", "pudbrawl-setup", "pudbrawl-node"]
SAMPLES = ["PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT", "sponsor.dat", "sbull.bbs", "sbull.scr",
           "baduser.bbs", "cop.ans"]


@unittest.skipUnless(CMAKE, "cmake is not installed")
@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="pudbrawl-install-"))
        cls.destdir = cls.scratch / "dest"
        cls.prefix = "/opt/pudbrawl"
        done = subprocess.run([CMAKE, "--install", str(h.BIN_DIR), "--prefix", cls.prefix],
                              env=dict(os.environ, DESTDIR=str(cls.destdir)),
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr
        cls.root = cls.destdir / cls.prefix.lstrip("/")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_programs_pages_samples_and_setups_land_in_the_usual_places(self):
        for program in ["pudbrawl", "pbmaint", "pbbull", "pudbrawl-setup", "pudbrawl-node"]:
            self.assertTrue(os.access(self.root / "bin" / program, os.X_OK), program)
        for page in MAN_PAGES:
            self.assertTrue((self.root / "share/man/man6" / f"{page}.6").is_file(), page)
        for name in SAMPLES:
            self.assertTrue((self.root / "share/pudbrawl/sample" / name).is_file(), name)
        setups = self.root / "share/pudbrawl/setups"
        for name in ["socat/pudbrawl-socat.sh", "socat/pudbrawl-peer", "inetd/pudbrawl-inetd",
                     "ssh/pudbrawl-ssh", "serial/pudbrawl-modem.sh"]:
            self.assertTrue(os.access(setups / name, os.X_OK), name)
        for name in ["inetd/inetd.conf", "systemd/pudbrawl.socket", "systemd/pudbrawl@.service",
                     "serial/pudbrawl-modem@.service", "ssh/sshd_config",
                     "ssh/authorized_keys.example", "logrotate/pudbrawl", "bbs/README.md"]:
            self.assertTrue((setups / name).is_file(), name)
        self.assertEqual([p.name for p in setups.rglob("*.in")], [])
        # The set-ups name the prefix they were installed under.
        self.assertIn(f"ExecStart={self.prefix}/bin/pudbrawl-node ",
                      (setups / "systemd/pudbrawl@.service").read_text())
        docs = self.root / "share/doc/pudbrawl"
        self.assertTrue((docs / "README.md").is_file())
        licence = (docs / "LICENSE").read_text()
        self.assertTrue(licence.startswith("MIT License\n"))
        self.assertIn("Copyright (c) 2026 the PUDBRAWL authors", licence)
        # Nothing outside the prefix.
        self.assertEqual(sorted(p.name for p in self.destdir.iterdir()), ["opt"])

    @unittest.skipUnless(shutil.which("readelf"), "readelf is not installed")
    def test_installed_programs_need_no_cxx_runtime_library(self):
        """The C++ runtime is linked in: each start loads only the C library."""
        for program in ["pudbrawl", "pbmaint", "pbbull", "pudbrawl-node"]:
            dynamic = subprocess.run(["readelf", "-d", str(self.root / "bin" / program)],
                                     capture_output=True, text=True, check=True).stdout
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", dynamic)
            self.assertIn("libc.so.6", needed, program)
            self.assertEqual([n for n in needed if n.startswith(("libstdc++", "libgcc_s"))], [], program)

    def test_one_component_installs_alone(self):
        dest = self.scratch / "man-only"
        done = subprocess.run([CMAKE, "--install", str(h.BIN_DIR), "--prefix", "/usr",
                               "--component", "man"],
                              env=dict(os.environ, DESTDIR=str(dest)), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        installed = sorted(str(p.relative_to(dest)) for p in dest.rglob("*") if p.is_file())
        self.assertEqual(installed, sorted(f"usr/share/man/man6/{p}.6" for p in MAN_PAGES))

    def test_setup_makes_a_door_directory_the_installed_door_plays_in(self):
        door = self.scratch / "door"
        setup = str(self.root / "bin" / "pudbrawl-setup")
        done = subprocess.run([setup, str(door)], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(p.name for p in door.iterdir()), sorted(SAMPLES))

        # A sysop's edit survives a second run; -f puts the sample back.
        cfg = door / "PUDBRAWL.CFG"
        edited = cfg.read_bytes().replace(b"My Linux BBS", b"The Pie Shop")
        cfg.write_bytes(edited)
        subprocess.run([setup, str(door)], check=True, capture_output=True, timeout=30)
        self.assertEqual(cfg.read_bytes(), edited)

        door_sys = door / "DOOR.SYS"
        door_sys.write_bytes(h.door_sys(name="ANN LEE"))
        caller = h.Caller(door, [str(cfg), str(door_sys)], program=self.root / "bin" / "pudbrawl")
        self.addCleanup(caller.close)
        caller.login(fast=True, alias="Annie")
        self.assertEqual(leave(caller), 0, caller.report())
        self.assertIn("The Pie Shop", caller.output_text())  # "Returning to" the BBS's name
        self.assertTrue((door / "PLAYER.DAT").is_file())

        subprocess.run([setup, "-f", str(door)], check=True, capture_output=True, timeout=30)
        self.assertNotEqual(cfg.read_bytes(), edited)

    def test_setup_without_a_directory_shows_its_usage(self):
        done = subprocess.run([str(self.root / "bin" / "pudbrawl-setup")], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn("usage: pudbrawl-setup [-f] [--group GROUP] [--web] DIR", done.stderr)


class ManualPages(unittest.TestCase):
    @unittest.skipUnless(GROFF, "groff is not installed")
    def test_pages_format_without_warnings(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                done = subprocess.run([GROFF, "-man", "-ww", "-z", str(h.REPO / "man" / f"{page}.6")],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_pudbrawl_page_names_every_configuration_line_and_port_kind(self):
        text = (h.REPO / "man" / "pudbrawl.6").read_text()
        section = text[text.index(".SH CONFIGURATION"):text.index(".SH PORT INFORMATION")]
        numbered = set()
        for entry in re.findall(r"^\.B (\d+)(?:\\-(\d+))?$", section, re.M):
            first, last = int(entry[0]), int(entry[1] or entry[0])
            numbered.update(range(first, last + 1))
        self.assertEqual(numbered, set(range(1, 27)))
        for word in ["STDIO", "SOCKET", "NONE", "COM1", "PORT:F:", "PORT:",
                     "DOOR.SYS", "DOOR32.SYS", "PCBOARD.SYS", "SYSOP.LOG", "DROPFILE", "PORTINFO",
                     "\\-\\-utf8", "\\-\\-charset=", "\\-\\-telnet", "\\-\\-ignore\\-carrier",
                     "\\-\\-console="]:
            self.assertIn(word, text)


class ReadmeCommands(unittest.TestCase):
    def test_ci_installs_what_the_readme_test_command_installs(self):
        readme = (h.REPO / "README.md").read_text()
        commands = re.findall(r"```sh\n(.*?)\n```", readme, re.S)
        play, test = commands[0], commands[1]
        self.assertIn("-DPUDBRAWL_TESTS=OFF", play)
        self.assertNotIn("libgtest-dev", play)
        self.assertIn("ctest --test-dir build", test)

        def packages(text):
            return set(re.search(r"apt-get install -y ([^&\n]+)", text).group(1).split())

        ci = (h.REPO / ".ci" / "run").read_text()
        self.assertEqual(packages(test), packages(ci))
        self.assertIn("-DPUDBRAWL_TESTS=ON", ci)
        self.assertIn("-DPUDBRAWL_TESTS=ON", test)


if __name__ == "__main__":
    unittest.main()
