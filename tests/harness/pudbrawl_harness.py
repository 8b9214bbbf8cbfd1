"""Scripted-caller harness for PUDBRAWL end-to-end tests.

Builds a throwaway door directory from the fixtures, starts the real
`pudbrawl` binary in it with the caller on a pipe (or a pseudo-terminal),
renders everything the door sends through a CP437 terminal model (pyte, 80x25)
and reads the game's binary files back field by field.

    door = DoorDir(config={17: "STDIO"}, drop=door_sys(name="JOHN DOE"))
    caller = door.start()
    caller.wait_for("for FAST login")
    caller.send(b"x")
    ...
    caller.hangup()
    assert caller.wait_exit() == 1
    assert door.door_state().dropped_carriers == 1

Only the standard library and Debian's python3-pyte are used; run it with
/usr/bin/python3.
"""

from __future__ import annotations

import codecs
import functools
import hashlib
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import fcntl
import termios

import pyte

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
FIXTURES = Path(os.environ.get("PUDBRAWL_FIXTURES", REPO / "tests" / "fixtures"))
BIN_DIR = Path(os.environ.get("PUDBRAWL_BIN_DIR", REPO / "build"))

# The game's clock starts here and runs; the random seed comes from it, so a
# run is repeatable.
DEFAULT_FAKETIME = "@2026-12-16 10:00:00"
CRLF = "\r\n"


def set_door_mtime(path: str | Path, when: int) -> None:
    """Give `path` the modification time `when` as a door started now on the
    default clock sees it. libfaketime moves the times stat() returns by the
    faked clock's distance from the real one, so the time set on disk is
    moved the other way (a door started a few seconds later sees it a few
    seconds off)."""
    import calendar
    start = calendar.timegm(time.strptime(DEFAULT_FAKETIME[1:], "%Y-%m-%d %H:%M:%S"))
    real = int(when - start + time.time())
    os.utime(path, (real, real))


def _find_faketime() -> str | None:
    """Path of libfaketime.so.1, or None when libfaketime is not installed."""
    known = Path("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")
    if known.exists():
        return str(known)
    try:
        listing = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True,
                                 text=True, check=False).stdout
    except OSError:
        return None
    for line in listing.splitlines():
        if line.endswith("/libfaketime.so.1"):
            return line
    return None


FAKETIME_LIB = _find_faketime()


def binary(name: str = "pudbrawl") -> Path:
    """Path of a built program (pudbrawl, pbmaint, pbbull)."""
    return BIN_DIR / name


def have_binary(name: str = "pudbrawl") -> bool:
    """True when the program has been built and can be run."""
    p = binary(name)
    return p.is_file() and os.access(p, os.X_OK)


# --------------------------------------------------------------------------
# Configuration file
# --------------------------------------------------------------------------

def config_lines(overrides: dict[int, str] | None = None) -> list[str]:
    """The 26 lines of the standard PUDBRAWL.CFG, with lines (1-based) replaced.

    A line number above 26 extends the file (for tests of extra lines); a value
    of None removes the line and every line after it (a short file)."""
    lines = (FIXTURES / "PUDBRAWL.CFG").read_text(encoding="cp437").split("\n")
    lines = lines[:26]
    while len(lines) < 26:
        lines.append("")
    for number, value in sorted((overrides or {}).items()):
        if value is None:
            del lines[number - 1:]
            continue
        while len(lines) < number:
            lines.append("")
        lines[number - 1] = value
    return lines


def config_text(overrides: dict[int, str] | None = None, newline: str = CRLF) -> bytes:
    """The configuration file as bytes (DOS line ends unless newline says otherwise)."""
    return "".join(line + newline for line in config_lines(overrides)).encode("cp437")


def dos_text(lines: list[str], newline: str = CRLF, final_newline: bool = True) -> bytes:
    """Lines joined as a DOS text file in CP437."""
    text = newline.join(lines)
    if final_newline:
        text += newline
    return text.encode("cp437")


def fixture_bytes(name: str, newline: str = CRLF) -> bytes:
    """A text fixture (ITEM.DAT, DEFENSE.DAT) with the chosen line ends."""
    lines = (FIXTURES / name).read_text(encoding="cp437").splitlines()
    return dos_text(lines, newline)


# --------------------------------------------------------------------------
# Drop files
# --------------------------------------------------------------------------

def door_sys(name: str = "JOHN DOE", location: str = "Springfield, IL", com: int = 1,
             connect: str = "38400", node: int = 1, minutes: int = 60,
             graphics: str = "GR", ansi: bool = True, security: int = 100,
             page_length: int = 24, record_number: int = 42, lines: int = 52,
             error_corrected: bool = True, local_display: bool = True) -> bytes:
    """A DOOR.SYS as a BBS writes it: COMn: on line 1 ("COM0:" = local), 52 lines
    unless `lines` is 31 or 35 (the older short forms)."""
    body = [
        f"COM{com}:", connect if com else "0", "8", str(node), "38400" if com else "0",
        "Y" if local_display else "N", "Y", "Y", "Y",
        name, location, "217 555-0100", "217 555-0101", "SECRET", str(security),
        "12", "12/15/26", str(minutes * 60), str(minutes), graphics, str(page_length),
        "N", "1,2,3", "1", "12/31/99", str(record_number), "Z", "3", "7", "0", "9999",
        "01/01/70", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Ima Sysop", name.split(" ")[0],
        "00:00", "Y" if error_corrected else "N", "Y" if ansi else "N", "Y", "7", "0",
        "12/15/26", "10:00", "09:00", "9999", "0", "0", "0", "Hello there", "0", "0",
    ]
    assert len(body) == 52
    return dos_text(body[:lines])


def dorinfo_def(first: str = "JOHN", last: str = "DOE", location: str = "Springfield, IL",
                com: int = 1, baud: str = "38400 BAUD,N,8,1", graphics: int = 2,
                security: int = 100, minutes: int = 60) -> bytes:
    """A DORINFOn.DEF: COM0 on line 4 means a local session."""
    body = ["THE GREASY SPOON BBS", "IMA", "SYSOP", f"COM{com}", baud, "0",
            first, last, location, str(graphics), str(security), str(minutes), "-1"]
    return dos_text(body)


CALLINFO_SPEEDS = {"2400": 0, "300": 1, "1200": 2, "9600": 3, "19200": 4, "Local": 5}


def callinfo_bbs(name: str = "JOHN DOE", speed_code: int = 3, location: str = "Springfield, IL",
                 security: int = 100, minutes: int = 60, graphics: str = "COLOR",
                 record_number: int = 42, page_length: int = 24, local: bool = False,
                 com: int = 1, dte: str = "38400", error_corrected: bool = True,
                 node: int = 1) -> bytes:
    """A CALLINFO.BBS (38 lines)."""
    body = [""] * 38
    body[0] = name
    body[1] = str(speed_code)
    body[2] = location
    body[3] = str(security)
    body[4] = str(minutes)
    body[5] = graphics
    body[6] = "SECRET"
    body[7] = str(record_number)
    body[8] = "0"
    body[9] = "10:00"
    body[10] = "10:00 12/16/26"
    body[11] = "ABCDEFGHIJ"
    body[12] = "0"
    body[13] = "0"
    body[14] = "0"
    body[15] = "0"
    body[16] = "0"
    body[17] = "217 555-0100"
    body[18] = "12/16/26 10:00"
    body[19] = "NOVICE"
    body[20] = "ALL"
    body[21] = "12/15/26"
    body[22] = str(page_length)
    body[23] = "Y"
    body[24] = "NNNNNNNNNN"
    body[25] = "0"
    body[26] = "0"
    body[27] = "0"
    body[28] = "LOCAL" if local else "REMOTE"
    body[29] = f"COM{com}"
    body[30] = "01/01/70"
    body[31] = dte
    body[32] = "FALSE"
    body[33] = "Y" if error_corrected else "N"
    body[34] = "0"
    body[35] = "0"
    body[36] = str(node)
    body[37] = "0"
    return dos_text(body)


def generic_sys(com: int = 1, minutes: int = 60) -> bytes:
    """A GENERIC.SYS: only the port and the minutes left; it names no caller."""
    return dos_text(["0", f"COM{com}:", str(minutes)])


def mbf_single(value: float) -> bytes:
    """A number in Microsoft binary single-precision format (as PCBOARD.SYS keeps
    the logon time and the time allowed)."""
    if value == 0:
        return b"\0\0\0\0"
    (u,) = struct.unpack("<I", struct.pack("<f", value))
    sign = u >> 31
    exponent = (u >> 23) & 0xFF
    mantissa = u & 0x7FFFFF
    return struct.pack("<I", ((exponent + 2) << 24) | (sign << 23) | mantissa)


def _put(image: bytearray, offset: int, data: bytes) -> None:
    image[offset:offset + len(data)] = data


def _flag(on: bool) -> bytes:
    return b"-1" if on else b" 0"


def pcboard_sys_first(name: str = "JOHN DOE", first: str = "JOHN", connect: str = "9600",
                      graphics: bytes = b"-1", record_number: int = 42,
                      logon_seconds: int = 10 * 3600, allowed_seconds: int = 3600,
                      logon_text: str = "10:00", minutes_added: int = 0,
                      error_corrected: bool = True, display: bool = True) -> bytes:
    """PCBOARD.SYS in its first (older) layout, 128 bytes, no colon at offset 114.
    A connect text beginning with L means a local session."""
    image = bytearray(b" " * 128)
    _put(image, 0, _flag(display))
    _put(image, 2, _flag(False))
    _put(image, 4, _flag(False))
    _put(image, 6, _flag(False))
    _put(image, 10, connect.encode("cp437")[:4].ljust(4))
    _put(image, 14, name.encode("cp437")[:25].ljust(25))
    _put(image, 41, first.encode("cp437")[:15].ljust(15))
    _put(image, 56, graphics[:2].ljust(2))
    _put(image, 70, struct.pack("<H", record_number))
    _put(image, 72, mbf_single(float(logon_seconds)))
    _put(image, 76, mbf_single(float(allowed_seconds)))
    _put(image, 84, logon_text.encode("ascii")[:5])
    _put(image, 119, struct.pack("<h", minutes_added))
    image[125] = ord("1") if error_corrected else ord("0")
    assert image[114] != ord(":")
    return bytes(image)


def pcboard_sys_second(name: str = "JOHN DOE", first: str = "JOHN", connect: str = "38400",
                       dte: str = "38400", graphics: bytes = b"Y", record_number: int = 42,
                       logon_minutes: int = 600, logon_text: str = "10:00",
                       time_allowed: int = 60, minutes_added: int = 0, minutes_left: int = 60,
                       node: int = 1, event_text: str = "23:59", event_active: bool = False,
                       event_slide: bool = False, com: int = 1, ansi: bool | None = True,
                       node_word: int | None = None, error_corrected: bool = True,
                       display: bool = True) -> bytes:
    """PCBOARD.SYS in its second layout (colon at offset 114). With `ansi` set (or
    not None) the file holds byte 128; with `node_word` it ends in a node word."""
    image = bytearray(b" " * 128)
    _put(image, 0, _flag(display))
    _put(image, 2, _flag(False))
    _put(image, 4, _flag(False))
    _put(image, 6, _flag(False))
    image[8] = ord("N")
    image[9] = ord("Y") if error_corrected else ord("N")
    _put(image, 11, graphics[:1])
    _put(image, 13, dte.encode("ascii")[:5].ljust(5))
    _put(image, 18, connect.encode("ascii")[:5].ljust(5))
    _put(image, 23, struct.pack("<H", record_number))
    _put(image, 25, first.encode("cp437")[:15].ljust(15))
    _put(image, 40, b"SECRET".ljust(12))
    _put(image, 52, struct.pack("<H", logon_minutes))
    _put(image, 56, logon_text.encode("ascii")[:5])
    _put(image, 61, struct.pack("<h", time_allowed))
    _put(image, 78, struct.pack("<h", minutes_added))
    _put(image, 84, name.encode("cp437")[:25].ljust(25))
    _put(image, 109, struct.pack("<h", minutes_left))
    image[111] = node & 0xFF
    _put(image, 112, event_text.encode("ascii")[:5])
    _put(image, 117, struct.pack("<H", 1 if event_active else 0))
    _put(image, 119, struct.pack("<H", 1 if event_slide else 0))
    image[125] = ord(str(com))
    if ansi is not None or node_word is not None:
        image.append(1 if ansi else 0)
    if node_word is not None:
        image += struct.pack("<H", node_word)
    assert image[114] == ord(":")
    return bytes(image)


DROP_BUILDERS = {
    "DOOR.SYS": door_sys,
    "DORINFO1.DEF": dorinfo_def,
    "CALLINFO.BBS": callinfo_bbs,
    "GENERIC.SYS": generic_sys,
    "PCBOARD.SYS": pcboard_sys_second,
}


# --------------------------------------------------------------------------
# Binary records, encoded and decoded by explicit offsets
# --------------------------------------------------------------------------

class Record(dict):
    """A decoded record: a dict whose fields are also attributes."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError as e:
            raise AttributeError(name) from e

    def __setattr__(self, name, value):
        self[name] = value


class Layout:
    """A fixed-size little-endian record: fields are (name, offset, kind, default)
    with kind "h" (int16), "H" (uint16), ("h", n) (int16 array), ("text", n)
    (NUL-terminated CP437 text in n bytes) or ("bytes", n)."""

    def __init__(self, name: str, size: int, fields: list):
        self.name = name
        self.size = size
        self.fields = fields
        self.names = [f[0] for f in fields]

    def new(self, **values) -> Record:
        """A record with the defaults, then the given fields."""
        rec = Record()
        for fname, _offset, kind, default in self.fields:
            rec[fname] = list(default) if isinstance(default, list) else default
        for key, value in values.items():
            if key not in rec:
                raise KeyError(f"{self.name} has no field {key}")
            rec[key] = value
        return rec

    def encode(self, rec: dict | None = None, **values) -> bytes:
        """The record's bytes; fields not given take their defaults."""
        full = self.new(**{**(rec or {}), **values})
        out = bytearray(self.size)
        for fname, offset, kind, _default in self.fields:
            value = full[fname]
            if kind in ("h", "H"):
                struct.pack_into("<" + kind, out, offset, int(value))
            elif kind[0] in ("h", "H"):
                count = kind[1]
                items = list(value) + [0] * (count - len(value))
                for i in range(count):
                    struct.pack_into("<" + kind[0], out, offset + 2 * i, int(items[i]))
            elif kind[0] == "text":
                raw = value.encode("cp437") if isinstance(value, str) else bytes(value)
                raw = raw[:kind[1] - 1]
                out[offset:offset + len(raw)] = raw
            elif kind[0] == "bytes":
                raw = bytes(value)[:kind[1]]
                out[offset:offset + len(raw)] = raw
        return bytes(out)

    def decode(self, data: bytes) -> Record:
        """A record from exactly `size` bytes."""
        if len(data) < self.size:
            raise ValueError(f"{self.name}: {len(data)} bytes, need {self.size}")
        rec = Record()
        for fname, offset, kind, _default in self.fields:
            if kind in ("h", "H"):
                rec[fname] = struct.unpack_from("<" + kind, data, offset)[0]
            elif kind[0] in ("h", "H"):
                rec[fname] = [struct.unpack_from("<" + kind[0], data, offset + 2 * i)[0]
                              for i in range(kind[1])]
            elif kind[0] == "text":
                raw = data[offset:offset + kind[1]]
                rec[fname] = raw.split(b"\0", 1)[0].decode("cp437")
            elif kind[0] == "bytes":
                rec[fname] = bytes(data[offset:offset + kind[1]])
        return rec

    def decode_file(self, data: bytes) -> list[Record]:
        """Every whole record of a file; a trailing partial record is ignored."""
        return [self.decode(data[i:i + self.size])
                for i in range(0, len(data) - self.size + 1, self.size)]

    def encode_file(self, records: list) -> bytes:
        """A file of records (dicts or Records)."""
        return b"".join(self.encode(r) for r in records)


PLAYER = Layout("PlayerRecord", 112, [
    ("real_name", 0, ("text", 26), ""),
    ("alias", 26, ("text", 30), ""),
    ("last_day", 56, "h", 15),
    ("last_month", 58, "h", 12),
    ("last_year", 60, "h", 126),
    ("score", 62, "h", 0),
    ("food", 64, ("h", 11), [0] * 11),
    ("money", 86, "h", 200),
    ("protection_type", 88, "h", 0),
    ("protection_strength", 90, "h", 0),
    ("lottery_day", 92, "h", 0),
    ("lottery_tickets", 94, "h", 0),
    ("spy", 96, "h", 0),
    ("plays_today", 98, "h", 0),
    ("plays_day", 100, "h", 0),
    ("reserved", 102, ("h", 5), [-1] * 5),
])

DOOR_STATE = Layout("DoorState", 194, [
    ("total_uses", 0, "h", 0),
    ("dropped_carriers", 2, "h", 0),
    ("keyboard_timeouts", 4, "h", 0),
    ("sysop_requests", 6, "h", 0),
    ("time_expired", 8, "h", 0),
    ("last_used", 10, ("text", 28), "Tue Dec 15 10:00:00 2026"),
    ("last_user", 38, ("text", 26), "nobody"),
    ("last_lotto_winner", 64, ("text", 26), "NOBODY YET"),
    ("last_lotto_prize", 90, "h", 0),
    ("lotto_winners", 92, "h", 0),
    ("start_date", 94, ("text", 28), "Tue Dec 15 10:00:00 2026"),
    ("won_date", 122, ("text", 28), "NEVER"),
    ("winner", 150, ("text", 26), "NOBODY YET"),
    ("game_won", 176, "h", 0),
    ("log_month", 178, "h", 1),
    ("log_day", 180, "h", 1),
    ("log_year", 182, "h", 80),
    ("jackpot", 184, "h", 100),
    ("reserved", 186, ("h", 4), [-1] * 4),
])

BANK = Layout("BankAccount", 97, [
    ("owner_name", 0, ("text", 26), ""),
    ("cash", 26, "h", 0),
    ("food", 28, ("h", 11), [0] * 11),
    ("account_number", 50, ("text", 15), "12345"),
    ("interest_visits", 65, "h", 0),
    ("loan_owed", 67, "h", 0),
    ("loan_due_day", 69, "h", 0),
    ("loan_due_month", 71, "h", 0),
    ("loan_due_year", 73, "h", 0),
    ("loan_interest", 75, "h", 0),
    ("reserved", 77, ("bytes", 20), b"\0" * 20),
])

BATTLE = Layout("BattleRecord", 106, [
    ("recipient", 0, ("text", 26), ""),
    ("text", 26, ("text", 80), ""),
])


# --------------------------------------------------------------------------
# Door directory
# --------------------------------------------------------------------------

class DoorDir:
    """A throwaway door directory: PUDBRAWL.CFG, ITEM.DAT, DEFENSE.DAT and a drop
    file, plus helpers to read and write the game's data files.

    config:   {line number: value} over the standard 26 lines (see config_lines)
    drop:     bytes of the drop file (default: a remote DOOR.SYS), or None for none
    drop_name: file name of the drop file in the directory (default DOOR.SYS);
              config line 1 is set to it unless `config` gives line 1
    newline:  line ends of the text files written (DOS CR LF by default)
    """

    def __init__(self, config: dict[int, str] | None = None, drop: bytes | None = b"",
                 drop_name: str = "DOOR.SYS", items: bool = True, defense: bool = True,
                 newline: str = CRLF, path: str | Path | None = None):
        self.path = Path(path) if path else Path(tempfile.mkdtemp(prefix="pudbrawl-e2e-"))
        self.path.mkdir(parents=True, exist_ok=True)
        self.callers: list[Caller] = []
        overrides = dict(config or {})
        overrides.setdefault(1, drop_name)
        self.config_name = "PUDBRAWL.CFG"
        self.write(self.config_name, config_text(overrides, newline))
        if items:
            self.write("ITEM.DAT", fixture_bytes("ITEM.DAT", newline))
        if defense:
            self.write("DEFENSE.DAT", fixture_bytes("DEFENSE.DAT", newline))
        if drop is not None:
            self.write(drop_name, drop if drop else door_sys())

    # ---- files ----
    def file(self, name: str) -> Path:
        """Path of a file, found without regard to case (else the name as given)."""
        exact = self.path / name
        if exact.exists():
            return exact
        for entry in self.path.iterdir():
            if entry.name.upper() == name.upper():
                return entry
        return exact

    def exists(self, name: str) -> bool:
        return self.file(name).exists()

    def write(self, name: str, data: bytes | str) -> Path:
        """Write a file into the directory (str is encoded as CP437)."""
        if isinstance(data, str):
            data = data.encode("cp437")
        p = self.path / name
        p.write_bytes(data)
        return p

    def read(self, name: str) -> bytes:
        return self.file(name).read_bytes()

    def text(self, name: str) -> str:
        """A text file of the game decoded as CP437."""
        return self.read(name).decode("cp437")

    def config_path(self) -> Path:
        return self.path / self.config_name

    def snapshot(self, ignore: tuple = ("PUDBRAWL.LCK", "PLAYERS.LCK")) -> dict[str, tuple[int, int, str]]:
        """Every file with its size, mtime and digest, to check that a run touched
        nothing. The lock files are left out: the programs create them on first
        use and they hold no game data (PLAYERS.LCK holds the names of the players
        on a node now)."""
        out = {}
        for entry in sorted(self.path.iterdir()):
            if entry.is_file() and entry.name.upper() not in ignore:
                data = entry.read_bytes()
                out[entry.name] = (len(data), entry.stat().st_mtime_ns,
                                   hashlib.sha1(data).hexdigest())
        return out

    # ---- records ----
    def players(self) -> list[Record]:
        """PLAYER.DAT decoded ([] when missing)."""
        return PLAYER.decode_file(self.read("PLAYER.DAT")) if self.exists("PLAYER.DAT") else []

    def player(self, real_name: str) -> Record | None:
        """The first record whose real_name matches (ignoring case)."""
        for rec in self.players():
            if rec.real_name.upper() == real_name.upper():
                return rec
        return None

    def write_players(self, records: list) -> None:
        """PLAYER.DAT from records (dicts with any PlayerRecord fields)."""
        self.write("PLAYER.DAT", PLAYER.encode_file(records))

    def door_state(self) -> Record | None:
        """PUDBRAWL.DAT decoded, or None when it does not exist."""
        if not self.exists("PUDBRAWL.DAT"):
            return None
        return DOOR_STATE.decode(self.read("PUDBRAWL.DAT"))

    def write_door_state(self, rec: dict | None = None, **values) -> None:
        self.write("PUDBRAWL.DAT", DOOR_STATE.encode(rec, **values))

    def bank(self) -> list[Record]:
        return BANK.decode_file(self.read("BANK.DAT")) if self.exists("BANK.DAT") else []

    def write_bank(self, records: list) -> None:
        self.write("BANK.DAT", BANK.encode_file(records))

    def battles(self) -> list[Record]:
        return BATTLE.decode_file(self.read("BATTLE.DAT")) if self.exists("BATTLE.DAT") else []

    def write_battles(self, records: list) -> None:
        self.write("BATTLE.DAT", BATTLE.encode_file(records))

    # ---- running ----
    def start(self, args: list[str] | None = None, options: list[str] | None = None,
              **kwargs) -> "Caller":
        """Start pudbrawl here with `options` (--utf8 ...), the configuration file's
        full path, then `args`. Keyword arguments go to Caller (mode, faketime, env,
        program, argv, terminal, encoding, console, controlling)."""
        if "argv" not in kwargs:
            kwargs["argv"] = list(options or []) + [str(self.config_path())] + list(args or [])
        caller = Caller(cwd=self.path, **kwargs)
        self.callers.append(caller)
        return caller

    def cleanup(self) -> None:
        """End any caller still running and remove the directory (kept when the
        environment variable PUDBRAWL_KEEP is set, for a look after a failure)."""
        for caller in self.callers:
            caller.close()
        if not os.environ.get("PUDBRAWL_KEEP"):
            shutil.rmtree(self.path, ignore_errors=True)


# --------------------------------------------------------------------------
# The caller's terminal
# --------------------------------------------------------------------------

# The two families of callers' terminals every screen must be right on:
# "ansi"  - ANSI-BBS terminals (SyncTERM, NetRunner, ANSI.SYS): ESC[2J also homes
#           the cursor;
# "vt100" - VT100-family terminals (xterm, PuTTY, any SSH client): ESC[2J leaves
#           the cursor where it is.
TERMINALS = ("ansi", "vt100")


class BbsScreen(pyte.Screen):
    """An 80x25 caller's terminal of one of the TERMINALS kinds. ESC[s / ESC[u save
    and restore the cursor on both (ANSI.SYS and xterm)."""

    def __init__(self, columns: int, lines: int, terminal: str = "ansi"):
        if terminal not in TERMINALS:
            raise ValueError(f"unknown terminal kind {terminal!r}")
        self.terminal = terminal
        super().__init__(columns, lines)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2 and self.terminal == "ansi":
            self.cursor_position()

    def ansi_save_cursor(self, *params):
        """ESC[s (ANSI.SYS)."""
        self.save_cursor()

    def ansi_restore_cursor(self, *params):
        """ESC[u (ANSI.SYS)."""
        self.restore_cursor()


class BbsStream(pyte.Stream):
    """pyte stream that also knows the ANSI.SYS cursor save/restore."""
    csi = dict(pyte.Stream.csi, s="ansi_save_cursor", u="ansi_restore_cursor")


def new_terminal(terminal: str = "ansi") -> tuple[BbsScreen, BbsStream]:
    """A fresh 80x25 screen of the given kind ("ansi" or "vt100") and the stream
    that feeds it."""
    screen = BbsScreen(80, 25, terminal)
    stream = BbsStream(screen)
    return screen, stream


def each_terminal(method):
    """Decorator for a test method that takes the terminal kind as its argument:
    runs it once for every kind in TERMINALS, each in its own subTest, so a
    screen is checked on an ANSI-BBS terminal and on an xterm-like one.

        @h.each_terminal
        def test_status_screen(self, terminal):
            door = h.DoorDir(); self.addCleanup(door.cleanup)
            caller = door.start(terminal=terminal)
    """
    @functools.wraps(method)
    def run(self, *args, **kwargs):
        for kind in TERMINALS:
            with self.subTest(terminal=kind):
                method(self, kind, *args, **kwargs)
    return run


def feed_cp437(stream: pyte.Stream, data: bytes) -> None:
    """Render bytes as a CP437 terminal would (every byte is one character)."""
    stream.feed(data.decode("cp437"))


# DOS colour number of a pyte foreground/background name.
_DOS_BASE = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
             "brown": 6, "yellow": 6, "white": 7, "default": 7}

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[@-Z\\-_]")


def strip_ansi(text: str) -> str:
    """Text without escape sequences."""
    return ANSI_ESCAPE.sub("", text)


class ScreenView:
    """Read helpers over a pyte screen (rows are 1-based, columns too)."""

    screen: BbsScreen

    def rows(self) -> list[str]:
        """The 25 rows as strings of 80 characters."""
        with self._lock:
            return list(self.screen.display)

    def row(self, n: int) -> str:
        """Row n (1..25), trailing blanks removed."""
        return self.rows()[n - 1].rstrip()

    def screen_text(self) -> str:
        """The whole screen, rows joined with newlines, trailing blanks removed."""
        return "\n".join(r.rstrip() for r in self.rows())

    def char_at(self, row: int, col: int):
        """The pyte Char at (row, col): .data, .fg, .bg, .bold, .blink, ..."""
        with self._lock:
            return self.screen.buffer[row - 1][col - 1]

    def attrs_at(self, row: int, col: int) -> dict:
        """Text attributes at (row, col): fg and bg colour names, bold, blink."""
        c = self.char_at(row, col)
        return {"char": c.data, "fg": c.fg, "bg": c.bg, "bold": c.bold,
                "blink": getattr(c, "blink", False), "reverse": c.reverse}

    def color_at(self, row: int, col: int) -> int:
        """The DOS colour code (0..15) of the character at (row, col): ANSI
        foreground plus 8 when bold."""
        c = self.char_at(row, col)
        return _DOS_BASE.get(c.fg, 7) + (8 if c.bold else 0)

    def bg_at(self, row: int, col: int) -> int:
        """The DOS background colour (0..7) at (row, col)."""
        c = self.char_at(row, col)
        return 0 if c.bg == "default" else _DOS_BASE.get(c.bg, 0)

    def find(self, text: str) -> tuple[int, int] | None:
        """(row, col) of the first occurrence of text on the screen, or None."""
        for i, r in enumerate(self.rows(), start=1):
            j = r.find(text)
            if j >= 0:
                return i, j + 1
        return None

    def cursor(self) -> tuple[int, int]:
        """The cursor as (row, col), 1-based."""
        with self._lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def dump(self) -> str:
        """The screen framed, for failure messages."""
        rows = self.rows()
        border = "+" + "-" * 80 + "+"
        return "\n".join([border] + [f"|{r}|" for r in rows] + [border])


class TerminalModel(ScreenView):
    """A screen fed directly with bytes (no process): separates harness faults
    from game faults."""

    def __init__(self, terminal: str = "ansi"):
        self._lock = threading.RLock()
        self.screen, self.stream = new_terminal(terminal)

    def feed(self, data: bytes) -> None:
        with self._lock:
            feed_cp437(self.stream, data)


# The status screen's key line ends in "X > " and then the game waits for a key.
# Works with wait_for on the screen (the key line is row 22, rows below it are
# empty) and with wait_new on the output stream.
MAIN_MENU = re.compile(r"Your Status.*,X > ?$", re.S | re.M)


PAUSE = "Press (Enter) to continue"
# The way out's offer of a message for the next caller.
NEXT_CALLER_OFFER = "You have the option of leaving a message for the next person"


def reach_menu(caller: "Caller", timeout: float = 20.0, since: int | None = None) -> None:
    """Presses Enter on each login screen that waits for it (champion, battle
    reports, prize notice ...) until the status screen's prompt shows. Watches
    the output from `since`, by default from the caller's last key: a pause
    that arrived after that key waits for an answer even when it came before
    this call."""
    if since is None:
        since = caller.last_key_mark

    def state(c):
        if PAUSE in c.output_since(since):
            return "pause"
        if c.row(22).endswith("X >") and "used," in c.row(22):
            return "menu"
        return None

    while True:
        if caller.wait_until(state, timeout=timeout, what="the main menu") == "menu":
            return
        since = caller.mark()
        caller.send("\r")


class HarnessTimeout(AssertionError):
    """wait_for or wait_exit did not see what it waited for in time."""


class Caller(ScreenView):
    """One running pudbrawl and the caller on its line.

    mode "pipe": stdin and stdout are pipes (a BBS running the door on
    STDIO through socat or inetd); "pty": the line is a pseudo-terminal (how BBS
    packages usually run native doors). The child has no controlling terminal,
    unless `controlling` makes the pty its controlling terminal (a BBS that
    starts the door on the caller's pty as a login would, or the sysop's own
    terminal). `console` (pty mode) names the pty as the sysop's console with
    --console=PATH before the other arguments: a local session on it.
    """

    def __init__(self, cwd: Path, argv: list[str], mode: str = "pipe",
                 faketime: str | None = DEFAULT_FAKETIME, env: dict | None = None,
                 program: str | Path | None = None, unset: tuple = ("DROPFILE", "PORTINFO"),
                 encoding: str = "cp437", terminal: str = "ansi", console: bool = False,
                 controlling: bool = False, answers_position: bool = True):
        """`encoding`: how the output is decoded: "cp437" for a caller's line (one
        byte a character), "utf-8" for a local session, whose screen is the sysop's
        Linux terminal, or for a caller with --utf8.
        `answers_position`: the terminal answers a cursor position request (ESC[6n)
        with where its cursor is, as real terminals do (a CP437 terminal has moved
        one column for every byte, a UTF-8 one for every character); False for a
        terminal that answers nothing.
        `terminal`: the caller's terminal kind, "ansi" (ESC[2J homes the cursor) or
        "vt100" (it does not, as xterm); see TERMINALS and each_terminal."""
        self._lock = threading.RLock()
        self.encoding = encoding
        self.terminal = terminal
        self._decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self._changed = threading.Condition(self._lock)
        self.screen, self.stream = new_terminal(terminal)
        self.position_requests = 0
        if answers_position:
            self.screen.write_process_input = self._terminal_answers
        self.raw_output = bytearray()
        self.last_key_mark = 0  # the output's length when the last key was sent
        self.stderr_output = bytearray()
        self._offers_declined = 0
        self.eof = False
        self.mode = mode
        self.cwd = Path(cwd)
        program = Path(program) if program else binary("pudbrawl")
        self.argv = [str(program)] + list(argv)

        child_env = {k: v for k, v in os.environ.items() if k not in unset}
        for k in list(child_env):
            if k.startswith("FAKETIME") or k == "LD_PRELOAD":
                del child_env[k]
        child_env["TZ"] = "UTC"
        child_env["TERM"] = "ansi"
        if faketime is not None:
            if FAKETIME_LIB is None:
                raise RuntimeError("libfaketime is not installed (apt-get install libfaketime)")
            child_env["LD_PRELOAD"] = FAKETIME_LIB
            child_env["FAKETIME"] = faketime
            child_env["FAKETIME_DONT_RESET"] = "1"
        child_env.update(env or {})
        self.env = child_env

        self._master = None
        if mode == "pipe":
            self.proc = subprocess.Popen(
                self.argv, cwd=self.cwd, env=child_env, stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                bufsize=0)
            self._out_fd = self.proc.stdout.fileno()
        elif mode == "pty":
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            self.tty_path = os.ttyname(slave)
            if console:
                self.argv.insert(1, f"--console={self.tty_path}")

            def take_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            self.proc = subprocess.Popen(
                self.argv, cwd=self.cwd, env=child_env, stdin=slave, stdout=slave,
                stderr=subprocess.PIPE, start_new_session=True, bufsize=0,
                preexec_fn=take_terminal if controlling else None)
            os.close(slave)
            self._master = master
            self._out_fd = master
        else:
            raise ValueError(f"unknown mode {mode}")

        self._reader = threading.Thread(target=self._read_output, daemon=True)
        self._reader.start()
        self._err_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._err_reader.start()

    # ---- reading ----
    def _read_output(self) -> None:
        fd = self._out_fd
        while True:
            try:
                if self.mode == "pty" and self._master is None:
                    data = b""  # hung up: the line is gone
                else:
                    ready, _, _ = select.select([fd], [], [], 0.2)
                    if not ready:
                        continue
                    data = os.read(fd, 65536)
            except (OSError, ValueError):
                data = b""
            with self._lock:
                if not data:
                    self.eof = True
                    self._changed.notify_all()
                    return
                self.raw_output += data
                self.stream.feed(self._decoder.decode(data))
                self._changed.notify_all()

    def _read_stderr(self) -> None:
        while True:
            try:
                data = os.read(self.proc.stderr.fileno(), 65536)
            except (OSError, ValueError):
                data = b""
            with self._lock:
                if not data:
                    return
                self.stderr_output += data

    def output_text(self) -> str:
        """Everything received so far, decoded, escape sequences removed."""
        with self._lock:
            return strip_ansi(bytes(self.raw_output).decode(self.encoding, errors="replace"))

    # ---- writing ----
    def _terminal_answers(self, data: str) -> None:
        """What the terminal itself sends back (the cursor position report)."""
        self.position_requests += 1
        try:
            if self.mode == "pipe":
                self.proc.stdin.write(data.encode("ascii"))
                self.proc.stdin.flush()
            elif self._master is not None:
                os.write(self._master, data.encode("ascii"))
        except (OSError, ValueError):
            pass

    def send(self, keys: bytes | str) -> None:
        """Send bytes (str is encoded as CP437) as the caller's keys."""
        if isinstance(keys, str):
            keys = keys.encode("cp437")
        with self._lock:
            self.last_key_mark = len(self.raw_output)
        try:
            if self.mode == "pipe":
                self.proc.stdin.write(keys)
                self.proc.stdin.flush()
            else:
                os.write(self._master, keys)
        except (BrokenPipeError, OSError) as e:
            raise AssertionError(f"the door no longer reads the line: {e}\n{self.report()}")

    def type_line(self, text: str) -> None:
        """Type a line and press Enter (CR)."""
        self.send(text.encode("cp437") + b"\r")

    def hangup(self) -> None:
        """The caller hangs up: the line is closed (end of file / hang-up)."""
        if self.mode == "pipe":
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        elif self._master is not None:
            # Keep reading what is already buffered; closing the master hangs up
            # the slave side.
            with self._lock:
                master, self._master = self._master, None
            try:
                os.close(master)
            except OSError:
                pass

    def signal(self, sig: int) -> None:
        """Send a signal to the door process."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    # ---- waiting ----
    def _match(self, pattern, text: str):
        if isinstance(pattern, re.Pattern):
            return pattern.search(text)
        return pattern in text

    def wait_for(self, pattern, timeout: float = 10.0, where: str = "screen"):
        """Wait until the rendered screen (where="screen") or everything received
        so far without escape codes (where="output") shows `pattern` (a string, or
        a compiled regex). Returns the match (or True). Raises HarnessTimeout with
        the screen when the time is up or the door ended without showing it."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = self.screen_text() if where == "screen" else self.output_text()
                found = self._match(pattern, text)
                if found:
                    return found
                if self.eof:
                    raise HarnessTimeout(f"the door ended without showing {pattern!r}\n"
                                         + self.report())
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessTimeout(f"{pattern!r} not seen within {timeout}s\n"
                                         + self.report())
                self._changed.wait(left)

    def wait_until(self, predicate, timeout: float = 10.0, what: str = "condition"):
        """Wait until predicate(self) is true, re-checked whenever output arrives."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                result = predicate(self)
                if result:
                    return result
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessTimeout(f"{what} not met within {timeout}s\n" + self.report())
                self._changed.wait(min(left, 0.2))

    def mark(self) -> int:
        """A position in the output; wait_new looks only at what comes after it."""
        with self._lock:
            return len(self.raw_output)

    def output_since(self, mark: int) -> str:
        """What arrived after `mark`, decoded, escape codes removed."""
        with self._lock:
            return strip_ansi(bytes(self.raw_output[mark:]).decode(self.encoding, errors="replace"))

    def wait_new(self, patterns: dict, since: int, timeout: float = 10.0):
        """Wait until the output after `since` (escape codes removed) holds one of
        `patterns` ({name: str or regex}); answers (name, mark at that moment).
        Used to walk prompt by prompt without reacting twice to the same one."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = self.output_since(since)
                for name, pattern in patterns.items():
                    if self._match(pattern, text):
                        return name, len(self.raw_output)
                if self.eof:
                    raise HarnessTimeout(f"the door ended while waiting for one of "
                                         f"{list(patterns)}\n" + self.report())
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessTimeout(f"none of {list(patterns)} within {timeout}s\n"
                                         + self.report())
                self._changed.wait(left)

    def login(self, fast: bool = True, alias: str = "", answers: dict | None = None,
              timeout: float = 30.0, since: int = 0) -> list[str]:
        """Walk from the title screen to the main menu: fast login (F) or regular,
        Enter at every "Press (Enter) to continue", `alias` (Enter = BBS name) and
        Y for a new player, Y to the ANSI question. `answers` adds {prompt text:
        keys} (and replaces the answer to one of those prompts given by its text).
        Answers the prompts seen, in order. Watches the output from `since`
        (the start by default), so a title that arrived before the call is seen."""
        prompts = {
            "title": "for FAST login",
            "pause": "Press (Enter) to continue",
            "alias": "Please enter your alias",
            "confirm": "Is this what you want?",
            "ansi": "Do you wish to continue?",
            "menu": MAIN_MENU,
        }
        extra = dict(answers or {})
        prompts = {name: text for name, text in prompts.items() if text not in extra}
        prompts.update({text: text for text in extra})
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            name, since = self.wait_new(prompts, since, max(0.1, deadline - time.monotonic()))
            seen.append(name)
            if name == "menu":
                return seen
            keys = {"title": b"F" if fast else b"x", "pause": b"\r",
                    "alias": alias.encode("cp437") + b"\r", "confirm": b"Y",
                    "ansi": b"Y"}.get(name)
            self.send(keys if keys is not None else extra[name])

    def quit(self, timeout: float = 15.0) -> int:
        """From the main menu: Q, no message for the next caller; the exit code."""
        self.send(b"Q")
        return self.wait_exit(timeout)

    def wait_exit(self, timeout: float = 15.0, decline_message: bool = True) -> int:
        """Wait for the door to end; its exit code (negative for a signal). On
        the way out the door offers to leave a message for the next caller:
        unless `decline_message` is False, each new offer is answered N."""
        deadline = time.monotonic() + timeout
        while True:
            if decline_message:
                with self._lock:
                    offers = self.output_text().count(NEXT_CALLER_OFFER)
                if offers > self._offers_declined:
                    self._offers_declined = offers
                    try:
                        self.send(b"N")
                    except (AssertionError, ValueError):
                        pass  # the door has stopped reading, or the caller hung up
            try:
                code = self.proc.wait(timeout=min(0.2, max(0.0, deadline - time.monotonic())))
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() >= deadline:
                    raise HarnessTimeout(f"the door did not end within {timeout}s\n" + self.report())
        self._reader.join(timeout=5)
        self._err_reader.join(timeout=5)
        return code

    def running(self) -> bool:
        return self.proc.poll() is None

    def report(self) -> str:
        """State for a failure message: screen, exit status, stderr, last bytes."""
        status = self.proc.poll()
        with self._lock:
            tail = bytes(self.raw_output[-400:])
            err = bytes(self.stderr_output[-2000:]).decode("utf-8", "replace")
        return (f"argv: {self.argv}\ncwd: {self.cwd}\n"
                f"exit: {'running' if status is None else status}\n"
                f"screen:\n{self.dump()}\n"
                f"last bytes: {tail!r}\nstderr:\n{err}")

    def close(self) -> None:
        """End the process if it still runs, close the line."""
        if self.proc.poll() is None:
            self.proc.kill()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        if self.mode == "pipe":
            for f in (self.proc.stdin,):
                try:
                    f.close()
                except OSError:
                    pass
        elif self._master is not None:
            try:
                os.close(self._master)
            except OSError:
                pass
            self._master = None
        self._reader.join(timeout=2)
        self._err_reader.join(timeout=2)
        for f in (self.proc.stdout, self.proc.stderr):
            if f is not None:
                try:
                    f.close()
                except OSError:
                    pass


class SysopConsole(ScreenView):
    """A terminal for the sysop, apart from the caller's line: a pseudo-terminal
    pair whose slave the door opens with `option` (--console=PATH). The door's
    local screen is rendered (UTF-8, xterm-like) and keys are sent as a terminal
    sends them ("\\x1b[19~" is F8)."""

    KEYS = {"F5": b"\x1b[15~", "F8": b"\x1b[19~", "F9": b"\x1b[20~", "F10": b"\x1b[21~",
            "Alt-H": b"\x1bh", "Esc": b"\x1b"}

    def __init__(self, rows: int = 25, columns: int = 80):
        self._lock = threading.RLock()
        self._changed = threading.Condition(self._lock)
        self.master, self._slave = pty.openpty()
        fcntl.ioctl(self._slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.path = os.ttyname(self._slave)
        self.option = f"--console={self.path}"
        self.screen = BbsScreen(columns, rows, "vt100")
        self.stream = BbsStream(self.screen)
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.raw_output = bytearray()
        self._open = True
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        while self._open:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                return
            with self._lock:
                self.raw_output += data
                self.stream.feed(self._decoder.decode(data))
                self._changed.notify_all()

    def send(self, keys: bytes | str) -> None:
        """Keys as bytes, or a name of KEYS ("F8")."""
        if isinstance(keys, str):
            keys = self.KEYS.get(keys, keys.encode())
        os.write(self.master, keys)

    def output_text(self) -> str:
        with self._lock:
            return strip_ansi(bytes(self.raw_output).decode("utf-8", errors="replace"))

    def wait_for(self, pattern, timeout: float = 10.0, where: str = "screen"):
        """Wait until the screen (or all output, where="output") shows `pattern`."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = self.screen_text() if where == "screen" else self.output_text()
                found = pattern.search(text) if isinstance(pattern, re.Pattern) else pattern in text
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessTimeout(f"{pattern!r} not seen on the sysop's console within "
                                         f"{timeout}s\n{self.dump()}")
                self._changed.wait(left)

    def close(self) -> None:
        self._open = False
        self._reader.join(timeout=2)
        for fd in (self.master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass


def run_program(argv: list[str], cwd: Path, timeout: float = 30.0, input: bytes = b"",
                faketime: str | None = DEFAULT_FAKETIME, env: dict | None = None):
    """Run a program to its end (pbmaint, pbbull, or pudbrawl with bad input) with the
    same environment as a Caller; returns subprocess.CompletedProcess."""
    child_env = {k: v for k, v in os.environ.items()
                 if k not in ("DROPFILE", "PORTINFO", "LD_PRELOAD") and not k.startswith("FAKETIME")}
    child_env["TZ"] = "UTC"
    if faketime is not None and FAKETIME_LIB:
        child_env.update(LD_PRELOAD=FAKETIME_LIB, FAKETIME=faketime, FAKETIME_DONT_RESET="1")
    child_env.update(env or {})
    return subprocess.run(argv, cwd=cwd, env=child_env, input=input, capture_output=True,
                          timeout=timeout, start_new_session=True)


# --------------------------------------------------------------------------
# Failing reads
# --------------------------------------------------------------------------

# The tests' read-fault library (tests/faults/read_faults.c), built beside the programs.
READ_FAULTS_LIB = BIN_DIR / "read_faults.so"


def have_read_faults() -> bool:
    return READ_FAULTS_LIB.exists()


def read_fault_env(files: str, fault: str, times: int | str = 1, skip: int = 0,
                   armed: str | Path | None = None, log: str | Path | None = None) -> dict:
    """Environment that makes the program's reads of `files` (names, comma
    separated, any case) fail: fault "estale" or "eio" (the read fails),
    "open-estale" (the open fails), "short" or "empty" (the read stops at half
    the file or at once), "stale:PATH" (PATH is read instead). `times` opens
    get it ("always" for all), after `skip` good ones, and only while the file
    `armed` exists when given; `log` gets a line per fault injected. Pass it as
    `env` to DoorDir.start or run_program (the faked clock stays)."""
    preload = [str(READ_FAULTS_LIB)] + ([FAKETIME_LIB] if FAKETIME_LIB else [])
    env = {"LD_PRELOAD": " ".join(preload), "PB_FAULT_FILES": files, "PB_FAULT": fault,
           "PB_FAULT_TIMES": str(times), "PB_FAULT_SKIP": str(skip)}
    if armed is not None:
        env["PB_FAULT_ARMED"] = str(armed)
    if log is not None:
        env["PB_FAULT_LOG"] = str(log)
    return env
