"""Callers on two mounts of one shared volume at once (two hosts, as the door
sees them), with pbmaint and pbbull looping, and a node killed on one mount
while the same player waits on the other. Run by run.sh, which mounts the
volume twice; usable on any two paths that reach one directory.

    two_hosts.py MOUNT1 MOUNT2 [--exact]

Every call banks, shops, plays the lottery, steals from a player who is not
calling, throws all its food at another and leaves him a private message, and
leaves a message for the next caller. What each screen said is kept in a
ledger; afterwards the files must agree with it:
- money + bank of each player: the start, less the store's sales and the
  tickets, plus the lottery's winnings and the money stolen to and from him;
- the jackpot: the start plus every ticket, less every prize (the jackpot
  starts high and the tax man is off, so no prize raises it to 100);
- food of each player and type: the start, plus the store's sales and the
  food stolen, less the food stolen from him; every throw-all throws exactly
  what the ledger says the thrower held;
- scores: the points each throw-all's summary gave the thrower, the points
  its hits and misses gave the victim (the victims wear no protection, so a
  hit takes its damage, a miss gives one point), less each failed theft's
  loss;
- each private message is in IMESSAGE.DAT once (logins are fast, so nobody
  reads them); GMESSAGE.DAT holds one of the messages for the next caller,
  whole; the use count is the number of calls.
The one-node-per-player claim is also tried across the mounts: rows freed on
one host and taken on the other must be read as the other host wrote them.

With --exact every check must hold (the mounts are set up as the README says):
exit code 1 when one does not. Without it the run reports, for each player
whose money and bank do not add up, whether SYSOP.LOG holds a refusal for him;
a read that returns an older version of a file whole cannot be told from the
current one, so that is reported, not failed."""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "harness"))
import pudbrawl_harness as h  # noqa: E402

YESTERDAY = (15, 12, 126)
NUMBER_PROMPT = re.compile(r"Please enter your account number\s*--->\s*\Z")
BALANCE = re.compile(r"Your current balance is.*\[Q\]uit\Z", re.S)
REFUSALS = ("Could not read", "no longer holds", "were not written", "was not written",
            "already holds an account")
ALREADY = "You are already playing Pudbrawl on another node."
LIST_PROMPT = re.compile(r"Enter player number, (More, )?(Relist, )?Quit: \Z")
ARENA = re.compile(r"Enter your choice --->\s*\Z")
PAUSE = "Press (Enter) to continue"

START_MONEY, START_BANK, START_JACKPOT = 500, 100, 5000
START_FOOD = {1: 4, 3: 2}  # Rotten Tomatoes and Cream Pies
STORE_ITEM, STORE_QTY = 3, 5  # five Cream Pies ...
LOTTERY_TICKETS = 5
CONFIG = {1: "LINE", 17: "STDIO", 8: "20000", 9: "-20000", 18: "100", 19: "YES", 21: "YES",
          23: "NO", 24: "NO", 25: "0", 26: "0"}
ITEMS = [line.split(",") for line in (HERE.parent / "fixtures" / "ITEM.DAT").read_text().splitlines() if line]
COST = {i + 1: int(item[2]) for i, item in enumerate(ITEMS)}
NAMES = {i + 1: item[0] for i, item in enumerate(ITEMS)}


class SharedDoor(h.DoorDir):
    """The door directory as this script reads it for the checks: through a
    FUSE mount, whose page cache keeps a file's old bytes across opens while
    its size stays the same (records written in place by the other mount), so
    the cached pages are dropped before each read, as the door does."""

    def read(self, name):
        with open(self.file(name), "rb") as f:
            os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
            return f.read()


def alias(n):
    return f"Thrower {n}"


def player(n):
    food = [0] * 11
    for t, count in START_FOOD.items():
        food[t] = count
    return dict(real_name=f"CALLER {n}", alias=alias(n), money=START_MONEY, score=0, food=food,
                last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2])


def account(n):
    return dict(owner_name=f"CALLER {n}", account_number=f"{10000 + n}", cash=START_BANK, food=[0] * 11)


class Ledger:
    """What the screens said, per player: money + bank, food, score; the
    jackpot; the messages sent."""

    def __init__(self, ids):
        self.lock = threading.Lock()
        self.worth = {n: START_MONEY + START_BANK for n in ids}
        self.food = {n: [START_FOOD.get(t, 0) for t in range(11)] for n in ids}
        self.score = {n: 0 for n in ids}
        self.jackpot = START_JACKPOT
        self.jackpots_hit = 0
        self.private = []  # (recipient number, token)
        self.globals = []  # tokens
        self.problems = []  # screens that disagree with the ledger as they are shown


class Run:
    def __init__(self, mounts, players, drops):
        self.doors = [Path(m) / "pudbrawl-door" for m in mounts]
        self.drops = drops
        self.players = players
        self.calls = 0
        self.lock = threading.Lock()
        self.failures = []
        self.ledger = Ledger(players)
        self.actions = {"bank": 0, "store": 0, "lottery": 0, "theft": 0, "fight": 0}

    def start(self, host, n, node):
        drop = self.drops / f"node{node}" / "DOOR.SYS"
        drop.parent.mkdir(exist_ok=True)
        drop.write_bytes(h.door_sys(name=f"CALLER {n}", node=node))
        door = self.doors[host]
        return h.Caller(cwd=door, argv=[str(door / "PUDBRAWL.CFG"), str(drop)])

    def fail(self, what, e):
        with self.lock:
            self.failures.append(f"{what}: {str(e).splitlines()[0]}")
            if len(self.failures) == 1:  # the first one in full, screen and error output
                print(str(e), flush=True)

    @staticmethod
    def press(caller, keys, expect, timeout=60.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def used(self):
        """A call reached the menu: the game's use count must have grown."""
        with self.lock:
            self.calls += 1

    def count(self, action):
        with self.lock:
            self.actions[action] += 1

    # ---- one call's steps, each back at the main menu ----

    def transact(self, caller, key, word, verb, amount):
        """A cash deposit or withdrawal at the ATM, back at its menu (a refused
        one included)."""
        self.press(caller, key, re.compile(rf"Would you like to {word}.*uit\Z", re.S))
        self.press(caller, b"C", f"How much would you like to {verb}?")
        out = self.press(caller, f"{amount}\r".encode(),
                         re.compile(r"Your current balance is.*\[Q\]uit\Z|could not record", re.S))
        if "could not record" in out:
            self.press(caller, b"\r", re.compile(r"\[Q\]uit\Z"))

    def bank(self, caller, n):
        """A deposit and a withdrawal: money + bank stays as it is."""
        self.press(caller, b"A", NUMBER_PROMPT)
        self.press(caller, f"{10000 + n}\r".encode(), BALANCE)
        self.transact(caller, b"D", "Deposit", "deposit", 50)
        self.transact(caller, b"W", "Withdrawl", "withdrawl", 30)
        self.press(caller, b"Q", h.MAIN_MENU)
        self.count("bank")

    def store(self, caller, n):
        self.press(caller, b"G", "Which item would you like to buy [Q = Quit]?")
        self.press(caller, f"{STORE_ITEM}\r".encode(), "How many would you like?")
        out = self.press(caller, f"{STORE_QTY}\r".encode(), re.compile(r"Which item would you like to buy.*\?\s*\Z|"
                                                                        + re.escape(PAUSE)))
        if PAUSE in out:  # refused: a thief got there first, or the cart is full
            raise AssertionError(f"the sale to CALLER {n} was refused: {out.strip()[-200:]}")
        with self.ledger.lock:
            self.ledger.worth[n] -= STORE_QTY * COST[STORE_ITEM]
            self.ledger.food[n][STORE_ITEM] += STORE_QTY
        self.press(caller, b"Q\r", h.MAIN_MENU)
        self.count("store")

    def lottery(self, caller, n):
        self.press(caller, b"T", re.compile(r"uit\?\s*\Z"))
        self.press(caller, b"B", "How many do you want to buy?")
        self.press(caller, f"{LOTTERY_TICKETS}\r".encode(), "Please enter a 4 digit number:")
        out = self.press(caller, b"1234", re.compile(r"another block of tickets\?\s*\Z|" + re.escape(PAUSE)))
        m = re.search(r"You spent \$(\d+), and won \$(\d+)\.", out)
        jackpots = re.search(r"You hit the JACKPOT (\d+) times", out)
        if m is None or int(m.group(1)) != LOTTERY_TICKETS:
            raise AssertionError(f"CALLER {n}'s block of tickets: {out.strip()[-300:]}")
        spent, won = int(m.group(1)), int(m.group(2))
        with self.ledger.lock:
            self.ledger.worth[n] += won - spent
            self.ledger.jackpot += spent - won
            self.ledger.jackpots_hit += int(jackpots.group(1)) if jackpots else 0
        self.press(caller, b"N" if "another block" in out else b"\r", h.MAIN_MENU)
        self.count("lottery")

    def find_victim(self, caller, victim):
        """From a "name of the player" prompt: the victim chosen by his alias."""
        out = self.press(caller, f"{alias(victim)}\r".encode(), re.compile(r"Do you mean .*\?\s*\Z"))
        if f"Do you mean {alias(victim)}?" not in out:
            raise AssertionError(f"the search for {alias(victim)} offered: {out.strip()[-200:]}")

    def steal(self, caller, n, victim, what):
        """Food (the first kind the victim holds) or $20 from a player who is
        not calling now; the screen says what moved or what it cost."""
        self.press(caller, b"R", re.compile(r"----->\s*\Z"))
        self.find_victim(caller, victim)
        self.press(caller, b"Y", re.compile(r"\[Q\]uit\?\s*\Z"))
        if what == "food":
            out = self.press(caller, b"F", re.compile(r"or X to take it all\s*\Z|" + re.escape(PAUSE)))
            held = re.findall(r"\b([A-J])\. (\S[^\n]*?)\s*$", out, re.M)
            if not held:
                # Nothing to take: the ledger must say the same.
                if "does not have any food" not in out or any(self.ledger.food[victim][1:]):
                    raise AssertionError(f"{alias(victim)} shows no food to steal: {out.strip()[-300:]}")
                self.press(caller, b"\r", h.MAIN_MENU)
                self.count("theft")
                return
            letter = held[0][0]
            t = ord(letter) - 64
            out = self.press(caller, letter.encode(), PAUSE)
            grabbed = re.search(r"You grab (\d+) ", out)
            lost = re.search(r"You lose (\d+) points", out)
            with self.ledger.lock:
                if grabbed:
                    s = int(grabbed.group(1))
                    self.ledger.food[n][t] += s
                    self.ledger.food[victim][t] -= s
                elif lost:
                    self.ledger.score[n] -= int(lost.group(1))
                elif "does not have any" not in out:  # (taken by another thief since it was listed)
                    raise AssertionError(f"CALLER {n}'s theft of food ended: {out.strip()[-300:]}")
        else:
            self.press(caller, b"M", "How much do you want to steal?")
            out = self.press(caller, b"20\r", PAUSE)
            lost = re.search(r"You lose (\d+) points", out)
            with self.ledger.lock:
                if "You grab it and run" in out:
                    self.ledger.worth[n] += 20
                    self.ledger.worth[victim] -= 20
                elif lost:
                    self.ledger.score[n] -= int(lost.group(1))
                else:
                    raise AssertionError(f"CALLER {n}'s theft of money ended: {out.strip()[-300:]}")
        self.press(caller, b"\r", h.MAIN_MENU)
        self.count("theft")

    def fight(self, caller, n, victim, token):
        """Everything thrown at once (Z) at a player who is not calling now,
        then a private message for him."""
        out = self.press(caller, b"F", LIST_PROMPT)
        number = re.search(rf"(\d+)\. {re.escape(alias(victim))}\s", out)
        if number is None:
            raise AssertionError(f"{alias(victim)} is not in the list of opponents: {out.strip()[-400:]}")
        self.press(caller, number.group(1).encode() + b"\r", ARENA)
        with self.ledger.lock:
            held = sum(self.ledger.food[n][1:])
        if held > 0:  # (with nothing to throw Z shows nothing)
            self.throw_all(caller, n, victim)
        self.press(caller, b"X", "Would you like to leave a message?")
        self.press(caller, b"Y", "Press ESC to end/save")
        caller.send(token.encode())
        since = caller.mark()
        caller.send(b"\x1b")
        caller.wait_new({"x": h.MAIN_MENU}, since, 60)
        with self.ledger.lock:
            self.ledger.private.append((victim, token))
        self.count("fight")

    def throw_all(self, caller, n, victim):
        """Z: the summary's hits, misses, damage and gain go to the ledger."""
        out = self.press(caller, b"Z", "Press any key")
        m = re.search(r"You hit (-?\d+) times and missed (-?\d+) times.*?You did (-?\d+) points of damage"
                      r".*?You gained (-?\d+) points", out, re.S)
        if m is None:
            raise AssertionError(f"CALLER {n}'s throw-all showed no summary: {out.strip()[-300:]}")
        hits, misses, damage, gained = (int(g) for g in m.groups())
        with self.ledger.lock:
            held = sum(self.ledger.food[n][1:])
            if hits + misses != held:
                self.ledger.problems.append(f"CALLER {n} threw {hits + misses} pieces, the ledger says he held {held}")
            self.ledger.food[n] = [0] * 11
            self.ledger.score[n] += gained
            self.ledger.score[victim] += 2 * misses - damage
        self.press(caller, b"\r", ARENA)

    def leave_with_message(self, caller, token):
        self.press(caller, b"Q", "Would you like to leave a message?")
        self.press(caller, b"Y", "Press ESCape to end/save")
        caller.send(token.encode())
        caller.send(b"\x1b")
        with self.ledger.lock:
            self.ledger.globals.append(token)
        code = caller.wait_exit(timeout=120)
        if code != 0:
            raise AssertionError(f"exit code {code}\n" + caller.report())

    def playing(self, host, n, node, victims, what, rnd):
        """One call: bank, store, lottery, a theft, a fight, and out."""
        caller = self.start(host, n, node)
        try:
            caller.login(fast=True, timeout=120)
            self.used()
            self.bank(caller, n)
            # The food held since the last call is thrown first, so every
            # player who has called holds what he bought for the thieves.
            self.fight(caller, n, victims[1], f"PM{rnd}x{n}to{victims[1]}")
            self.store(caller, n)
            self.lottery(caller, n)
            self.steal(caller, n, victims[0], what)
            self.leave_with_message(caller, f"GM{rnd}x{n}")
        except Exception as e:  # noqa: BLE001 - reported with the others
            self.fail(f"CALLER {n} on mount {host + 1}", e)
        finally:
            caller.close()

    # ---- the claim across the mounts, and a node killed ----

    @staticmethod
    def login_or_turned_away(caller):
        """The fast login up to the menu (True), or to the notice that the
        player plays on another node (False, the door then ends)."""
        # The notice first: its own key prompt follows it.
        prompts = {"turned away": ALREADY, "title": "for FAST login", "pause": PAUSE,
                   "ansi": "Do you wish to continue?", "menu": h.MAIN_MENU}
        since = 0
        while True:
            name, since = caller.wait_new(prompts, since, 120)
            if name == "menu":
                return True
            if name == "turned away":
                caller.send(b"\r")
                caller.wait_exit(timeout=60)
                return False
            caller.send({"title": b"F", "pause": b"\r", "ansi": b"Y"}[name])

    def claims_across_mounts(self, a, b):
        """A's row, freed on mount 1, is taken by B on mount 2; A must get in
        again on mount 1 and B must be turned away there, which needs mount 1
        to read the row as mount 2 wrote it."""
        callers = []
        try:
            first = self.start(0, a, 80)
            callers.append(first)
            first.login(fast=True, timeout=120)
            self.used()
            first.quit(timeout=120)
            second = self.start(1, b, 81)
            callers.append(second)
            second.login(fast=True, timeout=120)
            self.used()
            third = self.start(0, a, 82)
            callers.append(third)
            if not self.login_or_turned_away(third):
                raise AssertionError(f"CALLER {a} was turned away on mount 1 while only CALLER {b} played")
            self.used()
            fourth = self.start(0, b, 83)
            callers.append(fourth)
            if self.login_or_turned_away(fourth):
                raise AssertionError(f"CALLER {b} got in on mount 1 while playing on mount 2")
            for c in (second, third):
                code = c.quit(timeout=120)
                if code != 0:
                    raise AssertionError(f"exit code {code}\n" + c.report())
        except Exception as e:  # noqa: BLE001
            self.fail("the claims across the mounts", e)
        finally:
            for c in callers:
                c.close()

    def killed_and_taken_over(self, n):
        """A node killed on mount 1 at the menu; the same player calls on
        mount 2 at once and gets in once the dead node's claim is gone."""
        first = self.start(0, n, 90)
        first.login(fast=True, timeout=120)
        self.used()
        second = self.start(1, n, 91)
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        try:
            second.login(fast=True, timeout=120)
            self.used()
            second.quit(timeout=120)
        except Exception as e:  # noqa: BLE001
            self.fail(f"the take-over of CALLER {n}", e)
        finally:
            first.close()
            second.close()


def utilities_loop(run, stop, results):
    """pbmaint (deleting nobody) and pbbull, on alternate mounts, until stopped."""
    i = 0
    while not stop.is_set():
        door = run.doors[i % 2]
        for argv in ([str(h.binary("pbmaint")), "9999"], [str(h.binary("pbbull")), str(door / "PUDBRAWL.CFG")]):
            done = h.run_program(argv, door, timeout=300)
            results.append((Path(argv[0]).name, done.returncode, done.stdout.decode("cp437", "replace")[-300:]))
        i += 1


def messages_in(text):
    """IMESSAGE.DAT's messages as (addressee, text lines)."""
    out = []
    for line in text.replace("\r", "").split("\n"):
        if line.upper().startswith("TO:"):
            out.append((line[3:], []))
        elif out:
            out[-1][1].append(line)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mount1")
    ap.add_argument("mount2")
    ap.add_argument("--exact", action="store_true")
    args = ap.parse_args()

    ids = list(range(1, 7))
    door_path = Path(args.mount1) / "pudbrawl-door"
    shutil.rmtree(door_path, ignore_errors=True)
    door = SharedDoor(config=CONFIG, drop=None, path=door_path)
    door.write_players([player(n) for n in ids])
    door.write_bank([account(n) for n in ids])
    door.write_door_state(start_date="Mon Dec 14 10:00:00 2026", winner="NOBODY YET", won_date="NEVER",
                          jackpot=START_JACKPOT, total_uses=0)
    drops = Path(tempfile.mkdtemp(prefix="pudbrawl-drops-"))  # each node's own, never shared
    run = Run([args.mount1, args.mount2], ids, drops)

    stop = threading.Event()
    util_results = []
    utils = threading.Thread(target=utilities_loop, args=(run, stop, util_results), daemon=True)
    utils.start()
    started = time.monotonic()
    run.claims_across_mounts(1, 2)
    # Three rounds: four players call at once, two on each mount; the two who
    # do not call are robbed (one of food, one of money by each) and fought.
    for rnd in range(3):
        calling = [ids[(2 * rnd + k) % 6] for k in range(4)]
        idle = [ids[(2 * rnd + k) % 6] for k in range(4, 6)]
        plan = [(calling[0], 0, (idle[0], idle[1]), "food"), (calling[1], 1, (idle[0], idle[0]), "money"),
                (calling[2], 1, (idle[1], idle[0]), "food"), (calling[3], 0, (idle[1], idle[1]), "money")]
        threads = [threading.Thread(target=run.playing, args=(host, n, n, victims, what, rnd), daemon=True)
                   for n, host, victims, what in plan]
        for t in threads:
            t.start()
        for t in threads:
            t.join(600)
    run.killed_and_taken_over(ids[0])
    stop.set()
    utils.join(600)
    elapsed = time.monotonic() - started

    # What the files say.
    led = run.ledger
    players = {p.real_name: p for p in door.players()}
    bank = {a.owner_name: a for a in door.bank()}
    sysop = door.text("SYSOP.LOG") if door.exists("SYSOP.LOG") else ""
    refusals = [line.strip() for line in sysop.splitlines() if any(r in line for r in REFUSALS)]
    state = door.door_state()
    print(f"{len(ids)} players, {run.calls} calls made in {elapsed:.0f} s on two mounts "
          f"({', '.join(f'{v} {k}' for k, v in run.actions.items())}); {len(util_results)} pbmaint/pbbull runs")
    lost, silent, wrong = [], [], []
    for n in ids:
        name = f"CALLER {n}"
        p, a = players.get(name), bank.get(name)
        total = (p.money if p else 0) + (a.cash if a else 0)
        if p is None or a is None or total != led.worth[n]:
            lost.append(f"{name}: money {p.money if p else 'GONE'} + bank {a.cash if a else 'GONE'}"
                        f" != {led.worth[n]}")
            if not any(name in chunk for chunk in sysop.split("User's Real Name: ")[1:]
                       if any(r in chunk for r in REFUSALS)):
                silent.append(name)
        if p is not None and list(p.food[1:]) != led.food[n][1:]:
            wrong.append(f"{name}: food {list(p.food[1:])}, the screens said {led.food[n][1:]}")
        if p is not None and p.score != led.score[n]:
            wrong.append(f"{name}: score {p.score}, the screens said {led.score[n]}")
    print(f"money + bank: {len(ids) - len(lost)} of {len(ids)} players exact")
    for line in lost:
        print("  " + line)
    jackpot_ok = state is not None and (state.jackpot == led.jackpot if not led.jackpots_hit else state.jackpot >= 100)
    print(f"jackpot: {state.jackpot if state else 'NO STATE'}, the tickets and prizes say {led.jackpot}"
          + (f" (the jackpot was hit {led.jackpots_hit} times: only checked to be 100 or more)" if led.jackpots_hit
             else ""))
    print(f"food and scores: {len(ids) * 2 - len(wrong)} of {len(ids) * 2} exact")
    for line in wrong + led.problems:
        print("  " + line)
    # Messages: each private one stored once and whole; one for the next caller.
    stored = messages_in(door.text("IMESSAGE.DAT")) if door.exists("IMESSAGE.DAT") else []
    bad_messages = []
    for victim, token in led.private:
        found = [(to, lines) for to, lines in stored if token in "\n".join(lines)]
        if (len(found) != 1 or found[0][0].upper() != f"CALLER {victim}"
                or [line for line in found[0][1][1:] if line] != [token]):
            bad_messages.append(f"private {token}: stored as {found}")
    if len(stored) != len(led.private):
        bad_messages.append(f"IMESSAGE.DAT holds {len(stored)} messages for {len(led.private)} sent")
    left = door.text("GMESSAGE.DAT").replace("\r", "").split("\n") if door.exists("GMESSAGE.DAT") else []
    if led.globals and (len(left) < 1 or left[0] not in led.globals or any(x for x in left[1:])):
        bad_messages.append(f"GMESSAGE.DAT holds {left!r}, not one of the messages left")
    print(f"messages: {len(led.private) - len([m for m in bad_messages if m.startswith('private')])} of "
          f"{len(led.private)} private ones stored once; "
          f"{'one' if not any(m.startswith('GMESSAGE') for m in bad_messages) else 'NO'} message for the "
          f"next caller of {len(led.globals)} left")
    for line in bad_messages:
        print("  " + line)
    uses_ok = state is not None and state.total_uses == run.calls
    bad_utils = [r for r in util_results if r[1] != 0]
    print(f"use count: {state.total_uses if state else 'NO STATE'} for {run.calls} calls")
    print(f"refusals and failed reads in SYSOP.LOG: {len(refusals)}")
    for line in refusals[:20]:
        print("  " + line)
    for f in run.failures:
        print("caller failure: " + f)
    for name, code, out in bad_utils:
        print(f"{name} exit {code}: {out.strip().splitlines()[-1] if out.strip() else ''}")
    shutil.rmtree(drops, ignore_errors=True)

    if args.exact:
        ok = (not lost and not wrong and not led.problems and jackpot_ok and not bad_messages and uses_ok
              and not run.failures and not bad_utils and not refusals)
        print("RESULT: " + ("exact" if ok else "FAILED"))
        return 0 if ok else 1
    # On the defaults a read may return an older version of a file whole: no
    # check of the bytes can tell it from the current one, so this run only
    # reports what it finds.
    if not uses_ok and not any("PUDBRAWL.DAT" in r for r in refusals):
        silent.append(f"{run.calls - (state.total_uses if state else 0)} uses")
    print("RESULT: " + ("no silent loss" if not silent else
                        "silent loss (old versions read whole): " + ", ".join(silent)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
