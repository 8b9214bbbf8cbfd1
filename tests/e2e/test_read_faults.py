"""Reads that fail as a shared filesystem's do (a stale handle, an I/O error,
a short or empty view, an old version of the file), made by the tests'
read-fault library in the real programs. A read that a reopen cures goes on
as if nothing happened; one that stays bad is refused: the caller is told to
try again later (or sees the screen the game has for it), SYSOP.LOG names the
file and the error, and no data file changes."""

import re
import tempfile
import unittest
from pathlib import Path

import pudbrawl_harness as h
from test_combat import ARENA, ITEMS, LIST_PROMPT, food

TODAY = (16, 12, 126)
YESTERDAY = (15, 12, 126)
LATER = "Please try again later"
NUMBER_PROMPT = re.compile(r"Please enter your account number\s*--->\s*\Z")
BALANCE = re.compile(r"Your current balance is.*\[Q\]uit\Z", re.S)
NAME_PROMPT = "     -----> "
DATA_FILES = ("PLAYER.DAT", "BANK.DAT", "PUDBRAWL.DAT")


def player(real_name="JOHN DOE", alias="Pie Man", money=200, **fields):
    rec = dict(real_name=real_name, alias=alias, money=money, score=0,
               last_day=YESTERDAY[0], last_month=YESTERDAY[1], last_year=YESTERDAY[2],
               plays_day=TODAY[0], plays_today=0)
    rec.update(fields)
    return rec


def account(owner="JOHN DOE", number="24680", cash=100):
    return dict(owner_name=owner, account_number=number, cash=cash, food=[0] * 11)


JOHN = player()
THIEF = player(money=100)  # too poor for the spy the game offers at $150
JANE = player("JANE ROE", "Soup Queen", money=500)


def sysop_texts(door):
    """The event line of each SYSOP.LOG entry."""
    if not door.exists("SYSOP.LOG"):
        return []
    lines = door.text("SYSOP.LOG").split("\n")
    return [lines[i + 2].strip() for i, line in enumerate(lines)
            if line.startswith("User's Real Name:") and i + 2 < len(lines)]


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
@unittest.skipUnless(h.have_read_faults(), "the read-fault library is not built")
class ReadFaultCase(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="pudbrawl-faults-"))
        self.armed = self.scratch / "armed"
        self.log = self.scratch / "faults.log"

    def tearDown(self):
        for p in self.scratch.iterdir():
            p.unlink()
        self.scratch.rmdir()

    def make_door(self, players, bank=None, state=True, config=None, drop=b""):
        door = h.DoorDir(config={17: "STDIO", **(config or {})}, drop=drop)
        self.addCleanup(door.cleanup)
        door.write_players(players)
        if bank is not None:
            door.write_bank(bank)
        if state:
            door.write_door_state(start_date="Mon Dec 14 10:00:00 2026", winner="NOBODY YET",
                                  won_date="NEVER", jackpot=100, total_uses=7)
        return door

    def env(self, files, fault, times=1, armed=False):
        for p in (self.armed, self.log):
            if p.exists():
                p.unlink()
        return h.read_fault_env(files, fault, times=times, log=self.log,
                                armed=self.armed if armed else None)

    def faults(self):
        """How many faults the library made."""
        return len(self.log.read_text().splitlines()) if self.log.exists() else 0

    def data(self, door):
        return {name: door.read(name) for name in DATA_FILES if door.exists(name)}

    def press(self, caller, keys, expect, timeout=15.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def refused_read(self, door, name, error):
        """SYSOP.LOG names the file and the error."""
        self.assertIn(f"Could not read {name} ({error}); nothing was written", sysop_texts(door))


class BankLookup(ReadFaultCase):
    def test_a_cured_read_reaches_the_atm_and_a_failed_one_never_offers_an_account(self):
        # (fault, opens faulted, reaches the ATM, error named in SYSOP.LOG)
        cases = [
            ("estale", 1, True, None),
            ("open-estale", 1, True, None),
            ("short", 1, True, None),
            ("empty", 1, True, None),
            ("estale", "always", False, "Stale file handle"),
            ("eio", 1, False, "Input/output error"),
            ("short", "always", False, "read 97 of 194 bytes"),
        ]
        for fault, times, cured, error in cases:
            with self.subTest(fault=fault, times=times):
                door = self.make_door([JOHN], bank=[account(), account("JANE ROE", "13579")])
                # Armed at the menu: the login's loan check reads BANK.DAT too.
                caller = door.start(env=self.env("BANK.DAT", fault, times, armed=True))
                caller.login(fast=True)
                before = self.data(door)
                self.armed.touch()
                out = self.press(caller, b"A", NUMBER_PROMPT if cured else LATER)
                self.assertGreaterEqual(self.faults(), 1)
                self.assertNotIn("To open an account", out)
                if cured:
                    self.assertFalse(any(t.startswith("Could not read") for t in sysop_texts(door)))
                else:
                    caller.send(b"\r")
                    h.reach_menu(caller)
                    self.assertEqual(self.data(door), before)
                    self.refused_read(door, "BANK.DAT", error)
                caller.close()


class BankTransactions(ReadFaultCase):
    def to_atm(self, door, env):
        caller = door.start(env=env)
        caller.login(fast=True)
        self.press(caller, b"A", NUMBER_PROMPT)
        self.press(caller, b"24680\r", BALANCE)
        return caller

    def deposit(self, caller, amount, expect):
        self.press(caller, b"D", re.compile(r"Would you like to Deposit.*uit\Z", re.S))
        self.press(caller, b"C", "How much would you like to deposit?")
        return self.press(caller, str(amount).encode() + b"\r", expect)

    def test_a_deposit_whose_reread_lost_the_account_is_refused(self):
        # What the re-read under the lock sees: an empty file, or an old
        # version that has other accounts but not the caller's.
        for name, old in [("empty", []), ("without the caller", [account("JANE ROE", "13579")])]:
            with self.subTest(old=name):
                door = self.make_door([JOHN], bank=[account(), account("JANE ROE", "13579")])
                stale = self.scratch / "OLDBANK.DAT"
                stale.write_bytes(h.BANK.encode_file(old))
                caller = self.to_atm(door, self.env("BANK.DAT", f"stale:{stale}", "always", armed=True))
                before = self.data(door)
                self.armed.touch()
                self.deposit(caller, 50, "The bank could not record that transaction")
                self.assertEqual(self.data(door), before)
                self.assertIn("BANK.DAT no longer holds the account of JOHN DOE; the transaction was "
                              "refused and nothing was written", sysop_texts(door))
                caller.close()
                stale.unlink()

    def test_a_deposit_whose_reread_came_back_empty_once_is_made_once(self):
        door = self.make_door([JOHN], bank=[account(), account("JANE ROE", "13579")])
        caller = self.to_atm(door, self.env("BANK.DAT", "empty", 1, armed=True))
        self.armed.touch()
        self.deposit(caller, 50, BALANCE)
        self.assertEqual(self.faults(), 1)
        self.assertEqual([(a.owner_name, a.cash) for a in door.bank()], [("JOHN DOE", 150), ("JANE ROE", 100)])
        self.assertEqual(door.player("JOHN DOE").money, 150)
        caller.close()

    def test_an_account_found_on_the_reread_is_not_opened_again(self):
        # The lookup said "no account" (an old view of the file); by the time
        # the caller says Y the file has his account: no second charge.
        door = self.make_door([player(money=300)], bank=[account("JANE ROE", "13579")])
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"A", "Do you wish to open an account?")
        shown = self.press(caller, b"Y", h.PAUSE)
        number = re.search(r"Your account number is: (\d{5})", shown).group(1)
        self.press(caller, b"\r", "Enter your account number:")
        self.press(caller, number.encode() + b"\r", "uit?")
        self.press(caller, b"M", "[Q=Quit]")
        self.press(caller, b"120\r", "Do you wish to open this account?")
        door.write_bank([account("JANE ROE", "13579"), account(cash=40)])
        before = self.data(door)
        self.press(caller, b"Y", "The bank could not record that transaction")
        self.assertEqual(self.data(door), before)
        self.assertIn("BANK.DAT already holds an account of JOHN DOE; no second one was opened",
                      sysop_texts(door))
        self.assertFalse(any("opened an account" in t for t in sysop_texts(door)))
        caller.close()


class PlayerFile(ReadFaultCase):
    def test_a_returning_player_whose_record_cannot_be_read_is_never_made_new(self):
        for fault, error in [("eio", "Input/output error"), ("estale", "Stale file handle")]:
            with self.subTest(fault=fault):
                door = self.make_door([JOHN, JANE])
                before = self.data(door)
                caller = door.start(env=self.env("PLAYER.DAT", fault, "always"))
                since = 0
                while True:
                    name, since = caller.wait_new({"title": "for FAST login", "later": LATER,
                                                   "new": "Please enter your alias"}, since, 30)
                    if name != "title":
                        break
                    caller.send(b"F")
                self.assertEqual(name, "later")
                caller.send(b"\r")
                caller.wait_exit()
                # The call was counted in PUDBRAWL.DAT before the player was looked up.
                self.assertEqual(door.read("PLAYER.DAT"), before["PLAYER.DAT"])
                self.refused_read(door, "PLAYER.DAT", error)

    def test_a_stale_handle_once_at_login_is_cured(self):
        door = self.make_door([JOHN, JANE])
        caller = door.start(env=self.env("PLAYER.DAT", "estale", 1))
        seen = caller.login(fast=True)
        self.assertNotIn("alias", seen)
        self.assertEqual(self.faults(), 1)
        self.assertEqual(caller.quit(), 0)
        self.assertEqual([p.real_name for p in door.players()], ["JOHN DOE", "JANE ROE"])

    def test_a_victim_deleted_while_asked_is_no_such_player(self):
        door = self.make_door([THIEF, JANE])
        caller = door.start()
        caller.login(fast=True)
        self.press(caller, b"R", NAME_PROMPT)
        self.press(caller, b"soup\r", "Do you mean Soup Queen?")
        door.write_players([JOHN])
        out = self.press(caller, b"Y", "no such player")
        self.assertNotIn("corruption abounds", out)
        caller.send(b"\r")
        h.reach_menu(caller)
        self.assertEqual(caller.quit(), 0)

    def test_a_victim_read_that_fails_asks_to_try_again(self):
        door = self.make_door([THIEF, JANE])
        caller = door.start(env=self.env("PLAYER.DAT", "eio", "always", armed=True))
        caller.login(fast=True)
        self.press(caller, b"R", NAME_PROMPT)
        self.press(caller, b"soup\r", "Do you mean Soup Queen?")
        self.armed.touch()
        out = self.press(caller, b"Y", LATER)
        self.assertNotIn("corruption abounds", out)
        self.armed.unlink()
        caller.send(b"\r")
        h.reach_menu(caller)
        self.refused_read(door, "PLAYER.DAT", "Input/output error")
        self.assertEqual(caller.quit(), 0)


class DoorState(ReadFaultCase):
    def test_an_unreadable_state_at_login_ends_the_call_with_nothing_written(self):
        door = self.make_door([JOHN])
        before = self.data(door)
        caller = door.start(env=self.env("PUDBRAWL.DAT", "eio", "always"))
        since = 0
        while True:
            name, since = caller.wait_new({"title": "for FAST login", "later": LATER}, since, 30)
            if name != "title":
                break
            caller.send(b"F")
        caller.send(b"\r")
        caller.wait_exit()
        self.assertEqual(self.data(door), before | {"BANK.DAT": b""})  # the set-up makes an empty bank
        self.assertEqual(door.door_state().total_uses, 7)
        self.refused_read(door, "PUDBRAWL.DAT", "Input/output error")


class Utilities(ReadFaultCase):
    def test_pbmaint_refuses_a_player_file_it_cannot_read(self):
        for fault, times in [("empty", "always"), ("eio", 1), ("estale", "always")]:
            with self.subTest(fault=fault):
                door = self.make_door([JOHN, JANE])
                before = door.read("PLAYER.DAT")
                run = h.run_program([str(h.binary("pbmaint")), "1"], door.path,
                                    env=self.env("PLAYER.DAT", fault, times))
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(b"cannot read PLAYER.DAT", run.stderr)
                self.assertEqual(door.read("PLAYER.DAT"), before)

    def test_pbmaint_refuses_a_player_file_whose_size_says_records_but_reads_none(self):
        door = self.make_door([JOHN, JANE])
        before = door.read("PLAYER.DAT")
        empty = self.scratch / "EMPTY.DAT"
        empty.write_bytes(b"")
        run = h.run_program([str(h.binary("pbmaint")), "1"], door.path,
                            env=self.env("PLAYER.DAT", f"stale:{empty}", "always"))
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertEqual(door.read("PLAYER.DAT"), before)

    def test_pbmaint_writes_nothing_when_it_deletes_nothing(self):
        door = self.make_door([JOHN, JANE])
        inode = door.file("PLAYER.DAT").stat().st_ino
        run = h.run_program([str(h.binary("pbmaint")), "30"], door.path)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertIn(b"Deleted: 0", run.stdout)
        self.assertEqual(door.file("PLAYER.DAT").stat().st_ino, inode)

    def test_pbbull_leaves_the_old_bulletins_when_the_players_cannot_be_read(self):
        for name in ("PLAYER.DAT", "PUDBRAWL.DAT"):
            with self.subTest(file=name):
                door = self.make_door([JOHN, JANE])
                cfg = door.text(door.config_name).split("\r\n")
                bulletin = cfg[5]
                door.write(bulletin, b"yesterday's bulletin")
                run = h.run_program([str(h.binary("pbbull")), str(door.config_path())], door.path,
                                    env=self.env(name, "eio", "always"))
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(f"cannot read {name}".encode(), run.stderr)
                self.assertEqual(door.read(bulletin), b"yesterday's bulletin")



SYSOP = player("IMA SYSOP", "Big Boss")
SYSOP_MENU = "R, D, Z, U, B, E, Q, X > "
FAR = 1797379200 + 30 * 86400  # a bar that lasts a month from the harness's day


class OtherReaders(ReadFaultCase):
    """Each reader that once took a failed read for a missing or empty file."""

    def walk_login(self, caller):
        """A regular login until the first "try again later"; what came before
        it must not be a new player's screens or the menu."""
        since = 0
        while True:
            name, since = caller.wait_new({"later": LATER, "title": "for FAST login", "pause": h.PAUSE,
                                           "new": "Please enter your alias", "menu": h.MAIN_MENU},
                                          since, 30)
            if name == "later":
                return
            self.assertIn(name, ("title", "pause"), caller.report())
            caller.send(b"x" if name == "title" else b"\r")

    def test_login_screens_tell_the_caller_and_keep_the_file(self):
        # (file, its contents, whether the call ends: the file may bar the caller)
        cases = [
            ("GMESSAGE.DAT", b"See you at the pie stand\r\n", False),
            ("IMESSAGE.DAT", b"TO:JOHN DOE\r\nFROM:Soup Queen\r\nhello\r\n", False),
            ("BATTLE.DAT", h.BATTLE.encode_file([dict(recipient="JOHN DOE", text="Soup Queen hit you")]),
             False),
            ("DEAD.DAT", f"JOHN DOE\r\n{FAR}\r\n".encode(), True),
            ("BADNAMES.LST", b"JOHN DOE\r\n", True),
        ]
        for name, contents, ends in cases:
            with self.subTest(file=name):
                door = self.make_door([JOHN, JANE])
                door.write(name, contents)
                before = self.data(door)
                caller = door.start(env=self.env(name, "eio", "always"))
                self.walk_login(caller)
                caller.send(b"\r")
                if ends:
                    self.assertEqual(caller.wait_exit(), 1)
                else:
                    h.reach_menu(caller)
                    self.assertEqual(caller.quit(), 0)
                self.assertEqual(door.read(name), contents)
                self.refused_read(door, name, "Input/output error")
                if ends:
                    self.assertEqual(self.data(door)["PLAYER.DAT"], before["PLAYER.DAT"])

    def test_menu_readers_never_take_an_unreadable_file_for_an_empty_one(self):
        # (what, caller, file failing, keys to reach the reader, last key,
        # what the caller sees)
        cases = [
            ("private message", JOHN, "PLAYER.DAT", [(b"P", NAME_PROMPT)], b"soup\r", LATER),
            ("configuration", JOHN, "PLAYER.DAT", [(b"E", "to quit")], b" ", LATER),
            ("spy list", player(spy=1), "PLAYER.DAT", [(b"R", "Do you wish to use your spy?")], b"Y",
             "Error opening player.dat"),
            ("door statistics", SYSOP, "PLAYER.DAT", [(b"!", SYSOP_MENU)], b"D", LATER),
            ("user list", SYSOP, "PLAYER.DAT", [(b"!", SYSOP_MENU), (b"U", NAME_PROMPT)], b"\r", LATER),
            ("zap", SYSOP, "PLAYER.DAT", [(b"!", SYSOP_MENU), (b"Z", "------->")], b"jane roe\r", LATER),
            ("player display", SYSOP, "BANK.DAT",
             [(b"!", SYSOP_MENU), (b"U", NAME_PROMPT), (b"soup\r", "Do you mean Soup Queen?")], b"Y", LATER),
        ]
        for what, who, name, keys, last, expect in cases:
            with self.subTest(reader=what):
                door = self.make_door([who, JANE], drop=h.door_sys(name=who["real_name"]))
                caller = door.start(env=self.env(name, "eio", "always", armed=True))
                caller.login(fast=True)
                for k, prompt in keys:
                    self.press(caller, k, prompt)
                before = self.data(door)
                self.armed.touch()
                out = self.press(caller, last, expect)
                self.assertNotIn("no such player", out)
                self.assertNotIn("was not found", out)
                self.assertEqual(self.data(door), before)
                self.refused_read(door, name, "Input/output error")
                caller.close()

    def test_a_win_whose_loan_cannot_be_checked_is_not_a_win(self):
        door = self.make_door([player(food=food(j=2)), player("ANN LEE", "Annie", score=10)],
                              config={8: "40"})
        door.write("ITEM.DAT", h.dos_text(ITEMS))
        door.write_bank([account("ANN LEE", "13579")])
        caller = door.start(env=self.env("BANK.DAT", "eio", "always", armed=True))
        caller.login(fast=True)
        self.press(caller, b"F", LIST_PROMPT)
        self.press(caller, b"1\r", ARENA)
        self.armed.touch()
        out = self.press(caller, b"J", LATER)
        self.assertNotIn("Congratulations", out)
        self.armed.unlink()
        self.press(caller, b"\r", ARENA)
        caller.close()
        self.assertEqual(door.door_state().game_won, 0)
        self.assertFalse(door.exists("PUDBRAWL.WIN"))
        self.refused_read(door, "BANK.DAT", "Input/output error")

    def test_a_floor_reset_whose_bank_cannot_be_read_waits_with_nothing_written(self):
        door = self.make_door([player(score=-501, money=300), JANE],
                              bank=[account(cash=100), account("JANE ROE", "13579")])
        bank = door.read("BANK.DAT")
        caller = door.start(env=self.env("BANK.DAT", "eio", "always"))
        caller.wait_for("for FAST login")
        self.press(caller, b"F", LATER)
        caller.send(b"\r")
        self.assertEqual(caller.wait_exit(), 1)
        john = door.player("JOHN DOE")
        self.assertEqual((john.score, john.money), (-501, 300))
        self.assertEqual(door.read("BANK.DAT"), bank)
        self.refused_read(door, "BANK.DAT", "Input/output error")

    def test_a_suicide_whose_dead_list_cannot_be_read_is_barred_by_the_next_start(self):
        door = self.make_door([JOHN, JANE], config={22: "1"})
        door.write("DEAD.DAT", b"SOMEONE ELSE\r\n1\r\n")
        caller = door.start(env=self.env("DEAD.DAT", "eio", "always", armed=True))
        caller.login(fast=True)
        self.armed.touch()
        self.press(caller, b"K", "So, do you want to go for it?")
        self.press(caller, b"YES", "you're dead")
        caller.send(b"\r")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertEqual([p.real_name for p in door.players()], ["JANE ROE"])
        self.assertEqual(door.read("DEAD.DAT"), b"SOMEONE ELSE\r\n1\r\n")
        self.assertTrue(door.exists("REMOVAL.PND"))  # the bar is still to be written
        self.refused_read(door, "DEAD.DAT", "Input/output error")

        again = door.start()
        again.wait_for("for FAST login")
        again.send(b"F")
        again.wait_for("you're still dead")
        again.send(b"\r")
        self.assertEqual(again.wait_exit(), 0)
        self.assertFalse(door.exists("REMOVAL.PND"))
        self.assertIn("JOHN DOE", door.text("DEAD.DAT"))


class CheckShare(ReadFaultCase):
    def check_pair(self, directory, env_second):
        """Two copies of pudbrawl --check-share on one directory at once; their
        exit codes and outputs."""
        import os
        import subprocess
        argv = [str(h.binary("pudbrawl")), "--check-share", str(directory)]
        base = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD" and not k.startswith("PB_FAULT")}
        first = subprocess.Popen(argv, env=base, stdout=subprocess.PIPE, text=True)
        second = subprocess.Popen(argv, env={**base, **env_second}, stdout=subprocess.PIPE, text=True)
        outs = [p.communicate(timeout=240)[0] for p in (first, second)]
        return [first.returncode, second.returncode], outs

    def test_a_local_directory_is_fit_and_an_old_view_of_the_renamed_file_is_named(self):
        with tempfile.TemporaryDirectory() as directory:
            codes, outs = self.check_pair(directory, {})
            self.assertEqual(codes, [0, 0], outs)
            self.assertTrue(all("fit: the door's files can be shared" in o for o in outs), outs)
            self.assertTrue(any("a lock the other host holds is refused here" in o for o in outs), outs)
            self.assertEqual([p for p in Path(directory).iterdir()], [])  # the leader cleared up

        # One copy always reads an old version of the counter it renames in.
        with tempfile.TemporaryDirectory() as directory:
            old = self.scratch / "OLD.DAT"
            old.write_text("0")
            env = self.env("PBCHECK.DAT", f"stale:{old}", "always")
            env["LD_PRELOAD"] = str(h.READ_FAULTS_LIB)
            codes, outs = self.check_pair(directory, env)
            self.assertEqual(codes, [1, 1], outs)
            for o in outs:
                self.assertIn("NOT fit:", o)
            self.assertIn("NOT fit: a read under the lock does not always see what the other host renamed in",
                          outs[1])
            self.assertIn("the other host found: a read under the lock", outs[0] + outs[1])


if __name__ == "__main__":
    unittest.main()
