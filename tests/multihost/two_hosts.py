"""Callers on two mounts of one shared volume at once (two hosts, as the door
sees them), with pbmaint and pbbull looping, and a node killed on one mount
while the same player waits on the other. Run by run.sh, which mounts the
volume twice; usable on any two paths that reach one directory.

    two_hosts.py MOUNT1 MOUNT2 [--exact]

With --exact every sum must come out exactly (the mounts are set up as the
README says): exit code 1 when one does not. Without it the run reports, for
each player whose money and bank do not add up, whether SYSOP.LOG holds a
refusal for him; a read that returns an older version of a file whole cannot
be told from the current one, so that is reported, not failed."""

import argparse
import re
import shutil
import signal
import subprocess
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


def player(n):
    return dict(real_name=f"CALLER {n}", alias=f"Thrower {n}", money=500, score=0,
                last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2])


def account(n):
    return dict(owner_name=f"CALLER {n}", account_number=f"{10000 + n}", cash=100, food=[0] * 11)


class Run:
    def __init__(self, mounts, players, drops):
        self.doors = [Path(m) / "pudbrawl-door" for m in mounts]
        self.drops = drops
        self.players = players
        self.calls = 0
        self.lock = threading.Lock()
        self.failures = []

    def start(self, host, n, node):
        drop = self.drops / f"node{node}" / "DOOR.SYS"
        drop.parent.mkdir(exist_ok=True)
        drop.write_bytes(h.door_sys(name=f"CALLER {n}", node=node))
        door = self.doors[host]
        return h.Caller(cwd=door, argv=[str(door / "PUDBRAWL.CFG"), str(drop)])

    def press(self, caller, keys, expect, timeout=60.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def transact(self, caller, key, word, verb, amount):
        """A cash deposit or withdrawal at the ATM, back at its menu (a refused
        one included)."""
        self.press(caller, key, re.compile(rf"Would you like to {word}.*uit\Z", re.S))
        self.press(caller, b"C", f"How much would you like to {verb}?")
        out = self.press(caller, f"{amount}\r".encode(),
                         re.compile(r"Your current balance is.*\[Q\]uit\Z|could not record", re.S))
        if "could not record" in out:
            self.press(caller, b"\r", re.compile(r"\[Q\]uit\Z"))

    def banking(self, host, n, node):
        """One call: the ATM, a deposit and a withdrawal, and out."""
        caller = self.start(host, n, node)
        try:
            caller.login(fast=True, timeout=120)
            self.press(caller, b"A", NUMBER_PROMPT)
            self.press(caller, f"{10000 + n}\r".encode(), BALANCE)
            self.transact(caller, b"D", "Deposit", "deposit", 50)
            self.transact(caller, b"W", "Withdrawl", "withdrawl", 30)
            caller.send(b"Q")
            h.reach_menu(caller, timeout=60)
            caller.quit(timeout=120)
            with self.lock:
                self.calls += 1
        except Exception as e:  # noqa: BLE001 - reported with the others
            with self.lock:
                self.failures.append(f"CALLER {n} on mount {host + 1}: {str(e).splitlines()[0]}")
                if len(self.failures) == 1:  # the first one in full, screen and error output
                    print(str(e), flush=True)
        finally:
            caller.close()

    def killed_and_taken_over(self, n):
        """A node killed on mount 1 at the menu; the same player calls on
        mount 2 at once and gets in once the dead node's claim is gone."""
        first = self.start(0, n, 90)
        first.login(fast=True, timeout=120)
        second = self.start(1, n, 91)
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        try:
            second.login(fast=True, timeout=120)
            second.quit(timeout=120)
            with self.lock:
                self.calls += 2
        except Exception as e:  # noqa: BLE001
            self.failures.append(f"the take-over of CALLER {n}: {str(e).splitlines()[0]}")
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mount1")
    ap.add_argument("mount2")
    ap.add_argument("--exact", action="store_true")
    ap.add_argument("--players", type=int, default=4)
    args = ap.parse_args()

    ids = list(range(1, args.players + 1))
    door_path = Path(args.mount1) / "pudbrawl-door"
    shutil.rmtree(door_path, ignore_errors=True)
    door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None, path=door_path)
    door.write_players([player(n) for n in ids])
    door.write_bank([account(n) for n in ids])
    door.write_door_state(start_date="Mon Dec 14 10:00:00 2026", winner="NOBODY YET", won_date="NEVER",
                          jackpot=100, total_uses=0)
    drops = Path(tempfile.mkdtemp(prefix="pudbrawl-drops-"))  # each node's own, never shared
    run = Run([args.mount1, args.mount2], ids, drops)

    stop = threading.Event()
    util_results = []
    utils = threading.Thread(target=utilities_loop, args=(run, stop, util_results), daemon=True)
    utils.start()
    started = time.monotonic()
    # Two rounds: every player calls once on each mount, all players at once.
    for rnd in range(2):
        threads = [threading.Thread(target=run.banking, args=((n + rnd) % 2, n, n), daemon=True) for n in ids]
        for t in threads:
            t.start()
        for t in threads:
            t.join(600)
    run.killed_and_taken_over(ids[0])
    stop.set()
    utils.join(600)
    elapsed = time.monotonic() - started

    # What the files say.
    players = {p.real_name: p for p in door.players()}
    bank = {a.owner_name: a for a in door.bank()}
    sysop = door.text("SYSOP.LOG") if door.exists("SYSOP.LOG") else ""
    refusals = [line.strip() for line in sysop.splitlines() if any(r in line for r in REFUSALS)]
    state = door.door_state()
    print(f"{len(ids)} players, {run.calls} calls made in {elapsed:.0f} s on two mounts; "
          f"{len(util_results)} pbmaint/pbbull runs")
    lost, silent = [], []
    for n in ids:
        name = f"CALLER {n}"
        p, a = players.get(name), bank.get(name)
        total = (p.money if p else 0) + (a.cash if a else 0)
        if p is None or a is None or total != 600:
            lost.append(f"{name}: money {p.money if p else 'GONE'} + bank {a.cash if a else 'GONE'} != 600")
            if not any(name in chunk for chunk in sysop.split("User's Real Name: ")[1:]
                       if any(r in chunk for r in REFUSALS)):
                silent.append(name)
    uses_ok = state is not None and state.total_uses == run.calls
    bad_utils = [r for r in util_results if r[1] != 0]
    print(f"money + bank: {len(ids) - len(lost)} of {len(ids)} players exact")
    for line in lost:
        print("  " + line)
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
        ok = not lost and uses_ok and not run.failures and not bad_utils and not refusals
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
