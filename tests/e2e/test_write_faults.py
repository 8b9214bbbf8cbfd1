"""Bank steps of the real program stopped at every write, sync, truncation
and rename they make (the write-fault library under LD_PRELOAD ends the
process there, as kill -9 would): after the next call has taken the lock,
the pocket and the account are both the old ones or both the new ones, and
no money was made or lost."""

import os
import re
import tempfile
import unittest
from pathlib import Path

import pudbrawl_harness as h

WRITE_FAULTS_LIB = h.BIN_DIR / "write_faults.so"
BALANCE = re.compile(r"Your current balance is.*\[Q\]uit\Z", re.S)
NUMBER_PROMPT = re.compile(r"Please enter your account number\s*--->\s*\Z")
TODAY = (16, 12, 126)
YESTERDAY = (15, 12, 126)
STOPPED = 77  # the library's exit status where it stops the program


def player(money):
    return dict(real_name="JOHN DOE", alias="Pie Man", money=money, score=0, food=[0] * 11,
                last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2],
                plays_day=TODAY[0], plays_today=0)


def account(cash):
    return dict(owner_name="JOHN DOE", account_number="24680", cash=cash, food=[0] * 11)


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
@unittest.skipUnless(WRITE_FAULTS_LIB.exists(), "the write-fault library is not built")
class StoppedBankSteps(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="pbwfault"))
        self.armed = self.scratch / "armed"

    def tearDown(self):
        for p in self.scratch.iterdir():
            p.unlink()
        self.scratch.rmdir()

    def env(self, call):
        if self.armed.exists():
            self.armed.unlink()
        return {"LD_PRELOAD": f"{WRITE_FAULTS_LIB} {h.FAKETIME_LIB}",
                "PB_WRITE_FAULT": f"{call}:1:0", "PB_WRITE_FAULT_ARMED": str(self.armed)}

    def press(self, caller, keys, expect, timeout=15.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)

    def money(self, door):
        return door.player("JOHN DOE").money, door.bank()[0].cash

    def step_stopped_at(self, call, key, prompt, amount):
        """One call with the step armed to stop at `call`; True when it stopped."""
        door = h.DoorDir(config={17: "STDIO"})
        self.addCleanup(door.cleanup)
        door.write_players([player(3700)])
        door.write_bank([account(1000)])
        caller = door.start(env=self.env(call))
        caller.login(fast=True)
        self.press(caller, b"A", NUMBER_PROMPT)
        self.press(caller, b"24680\r", BALANCE)
        self.press(caller, key, re.compile(r"uit\Z"))
        self.press(caller, b"C", prompt)
        # Armed for the step alone: its calls are counted from here.
        self.armed.touch()
        since = caller.mark()
        caller.send(amount.encode() + b"\r")
        try:
            caller.wait_new({"balance": BALANCE}, since, 15)
            stopped = False
        except h.HarnessTimeout:
            stopped = True  # the program ended before the balance came back
        if stopped:
            code = caller.wait_exit()
            self.assertEqual(code, STOPPED, f"call {call}: exit {code}\n" + caller.report())
        else:
            self.armed.unlink()
            self.press(caller, b"Q", h.MAIN_MENU)
            self.assertEqual(caller.quit(), 0)
        caller.close()
        door.callers.clear()
        # The next call takes the lock (and finishes or drops what the
        # stopped one left) before it reads anything.
        nxt = door.start()
        nxt.login(fast=True)
        self.assertEqual(nxt.quit(), 0)
        return stopped, self.money(door), door

    def sweep(self, key, prompt, amount, before, after):
        stops = 0
        seen_new = False
        for call in range(1, 40):
            stopped, money, door = self.step_stopped_at(call, key, prompt, amount)
            self.assertIn(money, (before, after), f"torn by a stop at call {call}")
            self.assertFalse(door.exists("PUDBRAWL.JNL") and door.read("PUDBRAWL.JNL").strip(b"\0"),
                             f"a journal left after the next call (stop at call {call})")
            if money == after:
                seen_new = True
            self.assertTrue(not seen_new or money == after, f"back to the old amounts at call {call}")
            if not stopped:
                self.assertEqual(money, after)
                break
            stops += 1
        self.assertGreaterEqual(stops, 5)
        print(f"\n{stops} stop points")
        return stops

    def test_a_deposit_stopped_anywhere_is_whole(self):
        self.sweep(b"D", "How much would you like to deposit?", "700", (3700, 1000), (3000, 1700))

    def test_a_withdrawal_stopped_anywhere_is_whole(self):
        self.sweep(b"W", "How much would you like to withdrawl?", "300", (3700, 1000), (4000, 700))


if __name__ == "__main__":
    unittest.main()
