"""Monkey test: several callers, one after another, on one door directory,
pressing random but plausible keys (menu keys, digits, Y/N, Enter, letters,
Ctrl-A..J), now and then line noise (NUL + scan code, ESC sequences, binary
bytes, over-long lines, huge and negative numbers), then hanging up or
quitting.

After every call: the door ended by itself with exit code 0 or 1 (never a
signal) within a deadline after the hang-up, and the data files are whole:
PLAYER.DAT a multiple of 112 bytes with every record's reserved words -1,
PUDBRAWL.DAT 194 bytes, BATTLE.DAT a multiple of 106, no temporary file left.
At the end the players on file are exactly the ones the calls could have
created, each once, with distinct aliases.

Every call has its own fixed random seed (MONKEY_SEED + call number) and its
own fixed libfaketime clock, so a failure names the seed that reproduces it.
The monkey looks at the screen to choose its next keys; it waits for the door
to fall quiet or show a prompt before choosing (that pacing decides only
which keys are sent, never whether an assertion holds). Set MONKEY_SEED to
explore other sequences and MONKEY_CALLS for more calls."""

from __future__ import annotations

import datetime
import os
import random
import re
import time
import unittest

import pudbrawl_harness as h

SEED = int(os.environ.get("MONKEY_SEED", "1957"))
CALLS = int(os.environ.get("MONKEY_CALLS", "9"))
VERBOSE = bool(os.environ.get("MONKEY_VERBOSE"))
# "pipe" (the default) or "pty": how the caller's line reaches the door.
MODE = os.environ.get("MONKEY_MODE", "pipe")
# Time the door may take to end after the caller hangs up or quits.
EXIT_DEADLINE = 20.0

# The callers of this BBS. JOHN and JANE have records from the start; SAM and
# the sysop are new players the first time they get as far as an alias.
CALLERS = ["JOHN DOE", "JANE ROE", "SAM SPADE", "IMA SYSOP"]
ALIASES = ["PIE MAN", "CAKE QUEEN", "pie man", "SPUD", "THE " + "X" * 40, "", "", "JOHN DOE"]

# Files a call may leave in the door directory (upper-cased names).
ALLOWED_FILES = {"PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT", "DOOR.SYS", "PLAYER.DAT",
                 "PUDBRAWL.DAT", "BATTLE.DAT", "DAILY.LOG", "SYSOP.LOG", "BANK.DAT",
                 "PUDBRAWL.LCK", "PLAYERS.LCK", "LASTWIN.DAT", "PUDBRAWL.WIN", "BADNAMES.LST",
                 "SPONSOR.DAT", "GMESSAGE.DAT", "IMESSAGE.DAT", "BM.MSG", "BM.SAV", "DEAD.DAT",
                 "PRN.TXT", "PUDBRAWL.JNL"}

CTRL_FOOD = [bytes([c]) for c in range(1, 11)]  # Ctrl-A .. Ctrl-J
NOISE = [b"\x1b[A", b"\x1b[B", b"\x1b[2J", b"\x1b", b"\x1b[1;31m", b"\x7f", b"\x08\x08",
         b"\x0b", b"\x13", b"\x11", b"\r\n", b"\r\x00", b"\n"]


def initial_players():
    """Two players on file: one comfortably placed with protection, one just
    above the score floor (a few misses reset her)."""
    return [
        h.PLAYER.new(real_name="JOHN DOE", alias="PIE MAN", score=120, money=300,
                     food=[0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3], protection_type=2,
                     protection_strength=30),
        h.PLAYER.new(real_name="JANE ROE", alias="CAKE QUEEN", score=-480, money=40,
                     food=[0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 2]),
    ]


def initial_battles():
    """Sixteen reports for JOHN DOE (one page and a bit) and one for JANE."""
    out = [h.BATTLE.new(recipient="JOHN DOE", text=f"PLAYER {i} threw a Pie at you for {i} points")
           for i in range(16)]
    out.insert(5, h.BATTLE.new(recipient="JANE ROE", text="-->Your Paper Bib absorbed 2 points"))
    return out


# ---------------------------------------------------------------------------
# What the caller sees: the prompt the door waits at
# ---------------------------------------------------------------------------

# (name, pattern) tried on the row with the cursor, then on the row above it
# (an answer may have wrapped); the first match names the context.
CURSOR_PROMPTS = [
    ("pause", re.compile(r"Press \(Enter\) to continue")),
    ("title", re.compile(r"for FAST login")),
    ("alias", re.compile(r"--->\s*\S*.*$")),
    ("confirm", re.compile(r"Is this what you want\?")),
    ("ansi", re.compile(r"Do you wish to continue\?")),
    ("store_item", re.compile(r"Which item would you like to buy")),
    ("store_qty", re.compile(r"How many would you like\?")),
    ("sell", re.compile(r"Do you still want to sell\?")),
    ("replace", re.compile(r"to abort the purchase")),
    ("opponent", re.compile(r"Enter player number")),
    ("news_date", re.compile(r"Please enter the date")),
    ("news_more", re.compile(r"Press any key for more, Q to Quit")),
    ("scores_more", re.compile(r"Press any key for more \[Q = Quit\]")),
    ("battle_more", re.compile(r"press any key \[Q=Quit\]")),
    ("message", re.compile(r"leave a message", re.I)),
    ("sysop_yn", re.compile(r"see the sysop menu\?")),
]
# Screens recognised anywhere when the cursor row says nothing.
SCREEN_PROMPTS = [
    ("arena", re.compile(r"Enter your choice --->")),
    ("menu", h.MAIN_MENU),
    ("money", re.compile(r"Abort your search")),
    ("shop", re.compile(r"HELP on your protection purchase")),
]


def context(caller) -> str:
    """The prompt the door shows now, or "unknown"."""
    rows = caller.rows()
    row, _col = caller.cursor()
    for near in (rows[row - 1], rows[row - 2] if row >= 2 else ""):
        for name, pattern in CURSOR_PROMPTS:
            if pattern.search(near):
                # "--->" is the alias prompt only on the alias screen.
                if name == "alias" and "Please enter your alias" not in caller.screen_text():
                    continue
                return name
    text = caller.screen_text()
    for name, pattern in SCREEN_PROMPTS:
        if pattern.search(text):
            return name
    return "unknown"


def wait_quiet(caller, window: float = 0.15, limit: float = 8.0) -> None:
    """Paces the monkey: returns once the door has sent nothing for `window`
    seconds (or has ended). Only decides when the next keys are chosen."""
    deadline = time.monotonic() + limit
    with caller._lock:
        seen = len(caller.raw_output)
        while time.monotonic() < deadline and not caller.eof:
            caller._changed.wait(window)
            now = len(caller.raw_output)
            if now == seen:
                return
            seen = now


def settle(caller) -> str:
    """Waits for quiet, then (for a banner or a pause in the arena) for a
    prompt the monkey knows; the context found."""
    wait_quiet(caller)
    where = context(caller)
    if where == "unknown" and not caller.eof:
        try:
            caller.wait_until(lambda c: context(c) != "unknown", timeout=4.0,
                              what="a known prompt")
        except h.HarnessTimeout:
            pass
        wait_quiet(caller)
        where = context(caller)
    return where


# ---------------------------------------------------------------------------
# The monkey's hands
# ---------------------------------------------------------------------------

def number_text(rng: random.Random) -> str:
    """A number as a caller might type one: small, large, negative, padded,
    with letters after it, or absurdly long."""
    return rng.choice([
        str(rng.randint(0, 12)), str(rng.randint(1, 600)), str(-rng.randint(1, 40000)),
        "0500", "3AB", "", " 7", "+4", "99999999999999999999", "4294967297", "32768",
        "-2147483649", "1" * rng.randint(120, 140), "Q", "q", "abc",
    ])


def news_date(rng: random.Random) -> str:
    return rng.choice(["", "", "Q", "12/15/26", "12/1/26", "1/1/80", "2/30/93", "13/45/99",
                       "12/31/99", "1/2", "0/0/0", "abc", "12/16/126", "99999/99999/99999",
                       "-1/-1/-1", "12//26", "/" * 130])


def noise(rng: random.Random) -> bytes:
    """Line noise: a control key, an extended key (NUL + scan code), an escape
    sequence, binary bytes, an over-long line or a burst of fast typing."""
    kind = rng.randrange(7)
    if kind == 0:
        return rng.choice(CTRL_FOOD)
    if kind == 1:
        return b"\x00" + bytes([rng.choice([0x3B, 0x44, 0x48, 0x50, 0x0E, 0x00, 0xFF,
                                            rng.randrange(256)])])
    if kind == 2:
        return rng.choice(NOISE)
    if kind == 3:
        return bytes(rng.randrange(256) for _ in range(rng.randint(1, 12)))
    if kind == 4:
        return bytes(rng.choice(b"ABCXYZ0123456789 -/") for _ in range(rng.randint(127, 200))) + b"\r"
    if kind == 5:
        return (number_text(rng) + "\r").encode("cp437")
    return bytes(rng.choice(b"FGLBVDCQXZ0123456789YN\r\x01\x05") for _ in range(rng.randint(5, 25)))


class Monkey:
    """One caller's hands: chooses keys for the prompt on the screen."""

    def __init__(self, rng: random.Random):
        self.rng = rng
        self.single_throws = 0  # each costs the door seconds of banner; keep few

    def keys(self, where: str) -> bytes:
        rng = self.rng
        if rng.random() < 0.12:
            return noise(rng)
        line = lambda text: (text + "\r").encode("cp437")  # noqa: E731
        if where == "title":
            return rng.choice([b"F", b"f", b"x", b"\r", b" "])
        if where == "pause":
            return rng.choice([b"\r", b"\r", b"\r", b"x", b"\x00\x48"])
        if where == "alias":
            return line(rng.choice(ALIASES))
        if where in ("confirm", "ansi", "sell", "sysop_yn", "message"):
            return rng.choice([b"Y", b"N", b"y", b"n", b"Y", b"q", b"\r"])
        if where == "replace":
            return rng.choice([b"C", b"A", b"c", b"a", b"x"])
        if where == "menu":
            return rng.choice([b"F", b"F", b"G", b"G", b"L", b"B", b"B", b"V", b"D", b"C",
                               b"S", b"E", b"P", b"T", b"R", b"A", b"K", b"!", b"Z", b"\r",
                               b"f", b"g"])
        if where == "store_item":
            return line(rng.choice([str(rng.randint(1, 10)), str(rng.randint(1, 10)),
                                    number_text(rng), "Q"]))
        if where == "store_qty":
            return line(rng.choice([str(rng.randint(1, 30)), str(rng.randint(1, 9)),
                                    number_text(rng)]))
        if where == "money":
            return rng.choice([b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"0", b"x"])
        if where == "shop":
            return rng.choice([b"0", b"1", b"2", b"3", b"5", b"6", b":", b"S", b"s", b"H",
                               b"x", b"0"])
        if where == "opponent":
            return line(rng.choice([str(rng.randint(1, 3)), str(rng.randint(0, 5)), "M", "R",
                                    "Q", number_text(rng)]))
        if where == "news_date":
            return line(news_date(rng))
        if where in ("news_more", "scores_more", "battle_more"):
            return rng.choice([b"\r", b"x", b"Q", b"q", b" "])
        if where == "arena":
            choice = rng.random()
            if choice < 0.15 and self.single_throws < 2:
                self.single_throws += 1
                return bytes([rng.choice(b"ABCDEFGHIJabcdefghij")])
            if choice < 0.45:
                return rng.choice(CTRL_FOOD + [b"Z", b"z"])
            if choice < 0.6:
                return rng.choice([b"O", b"o"])
            if choice < 0.85:
                return rng.choice([b"X", b"Q", b"\x1b", b"x"])
            return rng.choice([b"K", b"1", b"\r", b"\x0b"])
        return rng.choice([b"\r", b"Q", b"N", b"x", b"1", b"\x1b"])


# ---------------------------------------------------------------------------
# The test
# ---------------------------------------------------------------------------

@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class MonkeyTest(unittest.TestCase):
    def check_files(self, door, label: str) -> None:
        """The data files are whole after a call."""
        names = sorted(p.name for p in door.path.iterdir())
        strays = [n for n in names if n.upper() not in ALLOWED_FILES]
        self.assertEqual(strays, [], f"{label}: files left behind: {names}")
        if door.exists("PUDBRAWL.JNL"):
            self.assertEqual(door.read("PUDBRAWL.JNL").strip(b"\0"), b"", f"{label}: a journal left unfinished")
        if door.exists("PLAYER.DAT"):
            data = door.read("PLAYER.DAT")
            self.assertEqual(len(data) % 112, 0, f"{label}: PLAYER.DAT is {len(data)} bytes")
            for rec in h.PLAYER.decode_file(data):
                self.assertEqual(rec.reserved, [-1] * 5,
                                 f"{label}: reserved words of {rec.real_name!r}: {rec.reserved}")
        if door.exists("PUDBRAWL.DAT"):
            self.assertEqual(len(door.read("PUDBRAWL.DAT")), 194, f"{label}: PUDBRAWL.DAT")
        if door.exists("BATTLE.DAT"):
            size = len(door.read("BATTLE.DAT"))
            self.assertEqual(size % 106, 0, f"{label}: BATTLE.DAT is {size} bytes")

    def vary_setup(self, door, rng: random.Random) -> None:
        """The sysop changes things between calls: a prize game or none, a
        limit of plays per day, the protection shop closed (no DEFENSE.DAT),
        a banned name that shuts SAM SPADE out (the prefix rule)."""
        overrides = {17: "STDIO"}
        if rng.random() < 0.3:
            overrides.update({10: "A year of free pizza", 11: "and a T-shirt"})
        overrides[26] = rng.choice(["0", "0", "4"])
        door.write("PUDBRAWL.CFG", h.config_text({1: "DOOR.SYS", **overrides}))
        if rng.random() < 0.2:
            if door.exists("DEFENSE.DAT"):
                door.file("DEFENSE.DAT").unlink()
        else:
            door.write("DEFENSE.DAT", h.fixture_bytes("DEFENSE.DAT"))
        if rng.random() < 0.2:
            door.write("BADNAMES.LST", "LOSER\r\nSAM SPADEWORK\r\n")
        elif door.exists("BADNAMES.LST"):
            door.file("BADNAMES.LST").unlink()

    def play_call(self, door, number: int) -> tuple[str, bool]:
        """One call with its own seed and clock; answers the caller's name and
        whether the call got as far as the main menu."""
        seed = SEED + number
        rng = random.Random(seed)
        name = rng.choice(CALLERS)
        self.vary_setup(door, rng)
        # Now and then a caller whose terminal has no ANSI (the door asks first).
        ansi = rng.random() < 0.8
        door.write("DOOR.SYS", h.door_sys(name=name, minutes=rng.choice([60, 60, 30, 5]),
                                          ansi=ansi, graphics="GR" if ansi else "NG"))
        # Three calls a day from 16 December on, at fixed times.
        when = (datetime.datetime(2026, 12, 16, 9) + datetime.timedelta(days=number // 3)
                + datetime.timedelta(hours=number % 12, minutes=rng.randrange(60)))
        clock = when.strftime("@%Y-%m-%d %H:%M:%S")
        label = (f"call {number} (MONKEY_SEED={SEED}, seed {seed}, {name}, clock {clock}"
                 f"{'' if ansi else ', no ANSI'})")
        caller = door.start(faketime=clock, mode=MODE)
        monkey = Monkey(rng)
        reached_menu = False
        steps = rng.randint(6, 40)
        how = rng.choice(["hangup", "hangup", "quit"])
        ended = False
        trail = []
        for _ in range(steps):
            where = settle(caller)
            if caller.eof:
                ended = True
                break
            reached_menu = reached_menu or where == "menu"
            if how == "quit" and where == "menu" and rng.random() < 0.2:
                break
            keys = monkey.keys(where)
            trail.append((where, keys))
            try:
                caller.send(keys)
            except AssertionError:
                ended = True  # the door stopped reading: it is on its way out
                break
        if not ended and not caller.eof:
            where = settle(caller)
            reached_menu = reached_menu or where == "menu"
            if how == "quit" and where == "menu":
                # Q, then the way out: no message, Enter at the sponsor screen.
                try:
                    caller.send(b"Q")
                    for _ in range(4):
                        where = settle(caller)
                        if caller.eof:
                            break
                        caller.send(b"N" if where == "message" else b"\r")
                except AssertionError:
                    pass  # the door already stopped reading: it is on its way out
            if not caller.eof:
                caller.hangup()
        try:
            code = caller.wait_exit(EXIT_DEADLINE)
        except h.HarnessTimeout as e:
            caller.close()
            self.fail(f"{label}: the door did not end within {EXIT_DEADLINE}s\n{e}")
        if VERBOSE:
            print(f"\n{label}: {how}, exit {code}")
            for where, keys in trail:
                print(f"   {where:12} {keys[:40]!r}")
        self.assertIn(code, (0, 1), f"{label}: exit status {code}\n{caller.report()}")
        self.check_files(door, label)
        caller.close()
        return name, reached_menu

    def test_random_callers_keep_the_files_whole(self):
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        door.write_players(initial_players())
        door.write_battles(initial_battles())
        door.write("sponsor.dat", "Joe's Diner\r\nThe Pie Shop\r\n")
        started, reached = set(), set()
        for number in range(CALLS):
            with self.subTest(call=number):
                name, at_menu = self.play_call(door, number)
                started.add(name)
                if at_menu:
                    reached.add(name)

        players = door.players()
        names = [p.real_name.upper() for p in players]
        self.assertEqual(len(names), len(set(names)), f"a player on file twice: {names}")
        aliases = [p.alias.upper() for p in players]
        self.assertEqual(len(aliases), len(set(aliases)), f"an alias on file twice: {aliases}")
        could_exist = {"JOHN DOE", "JANE ROE"} | started
        self.assertLessEqual(set(names), could_exist)
        # Whoever reached the main menu has a record (a floor reset keeps it).
        self.assertLessEqual(reached | {"JOHN DOE", "JANE ROE"}, set(names))


if __name__ == "__main__":
    unittest.main()
