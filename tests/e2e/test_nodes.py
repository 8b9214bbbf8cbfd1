"""Several nodes on one door directory at the same moment: real pudbrawl
processes (callers on pipes, the clock fixed at 2026-12-16 10:00 UTC with
libfaketime) logging in and out together, hanging up together, fighting the
same victim while she shops, reading their battle reports together, and the
sysop's PBMAINT and PBBULL running while doors play. Every call, drop, point,
dollar, piece of food, battle report and log line must be accounted for, and
no program may ever see a missing or torn data file.

The nodes are started together and kept in step with barriers; every wait is
for something a node shows. The only timed hold is the test's own hold of the
directory's lock (standing for another program), which makes the nodes queue
behind it; the results do not depend on its length."""

import fcntl
import os
import random
import re
import signal
import threading
import time
import unittest

import pudbrawl_harness as h
from test_combat import ITEMS, food

TODAY = (16, 12, 126)
DAY_START = 1797379200  # 2026-12-16 00:00 UTC
YESTERDAY = (15, 12, 126)
ARENA = "Enter your choice --->"
LIST_PROMPT = re.compile(r"Enter player number, (More, )?(Relist, )?Quit: ")
SUMMARY = re.compile(r"You hit (\d+) times and missed (\d+) times.*?You did (-?\d+) points of damage"
                     r".*?You gained (-?\d+) points", re.S)
# The HIT and MISS banners' middle rows as the caller's terminal shows them.
HIT_ROW = "█▄▄█  █    █"
MISS_ROW = "█ █ █  █  █▄▄▄ █▄▄▄"
STORE = "Which item would you like to buy"

def player(real_name, alias, when=YESTERDAY, **fields):
    rec = dict(real_name=real_name, alias=alias, money=100, score=0,
               last_day=when[0], last_month=when[1], last_year=when[2])
    rec.update(fields)
    return rec


def together(*jobs, timeout=120.0):
    """Run each job in its own thread, all released at the same moment; the
    first real failure is raised (a broken barrier only follows another)."""
    start = threading.Barrier(len(jobs))
    errors = []

    def run(job):
        try:
            start.wait(timeout=30)
            job()
        except BaseException as e:  # noqa: B902 - every failure is reported
            errors.append(e)
            start.abort()
            for b in Step.all:
                b.abort()

    threads = [threading.Thread(target=run, args=(job,), daemon=True) for job in jobs]
    for t in threads:
        t.start()
    deadline = time.monotonic() + timeout
    for t in threads:
        t.join(max(0.1, deadline - time.monotonic()))
    stuck = [t for t in threads if t.is_alive()]
    real = [e for e in errors if not isinstance(e, threading.BrokenBarrierError)]
    if real:
        raise real[0]
    if errors:
        raise errors[0]
    if stuck:
        raise AssertionError(f"{len(stuck)} node(s) still busy after {timeout}s")


class Step(threading.Barrier):
    """A barrier between the nodes' threads; a failing node breaks them all."""
    all: list = []

    def __init__(self, parties):
        super().__init__(parties)
        Step.all.append(self)

    def wait(self, timeout=60):
        return super().wait(timeout)


class HeldLock:
    """The directory's lock held by the test, as another program (a node in
    the middle of a rewrite, PBMAINT) holds it. POSIX record locks and the
    programs' open-file-description locks conflict."""

    def __init__(self, door, exclusive=True):
        self.fd = os.open(door.path / "PUDBRAWL.LCK", os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.lockf(self.fd, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)

    def release(self):
        if self.fd is not None:
            fcntl.lockf(self.fd, fcntl.LOCK_UN)
            os.close(self.fd)
            self.fd = None


def walk_login(caller, fast=True, alias="", on_reports=None, timeout=45.0):
    """From the first byte to the main menu: F (fast) or another key, Enter at
    every pause, the alias and Y for a new player, Y to the ANSI question.
    on_reports(caller) runs at the pause under the battle reports, before
    Enter. Starts from the beginning of the output, so the title screen may
    already be there when it is called."""
    prompts = {"title": "for FAST login", "pause": "Press (Enter) to continue",
               "alias": "Please enter your alias", "confirm": "Is this what you want?",
               "ansi": "Do you wish to continue?", "menu": h.MAIN_MENU}
    since = 0
    deadline = time.monotonic() + timeout
    while True:
        before = since
        name, since = caller.wait_new(prompts, since, max(0.1, deadline - time.monotonic()))
        if name == "menu":
            return
        if name == "pause" and on_reports and "The following happened to you" in caller.output_since(before):
            on_reports(caller)
        caller.send({"title": b"F" if fast else b"x", "pause": b"\r", "confirm": b"Y", "ansi": b"Y",
                     "alias": alias.encode("cp437") + b"\r"}[name])


def press(caller, keys, expect, timeout=30.0):
    """Send keys and wait for `expect` after them; the text seen since."""
    since = caller.mark()
    caller.send(keys)
    caller.wait_new({"x": expect}, since, timeout)
    return caller.output_since(since)


def shop(caller, item, count):
    """Buy `count` of catalogue item `item` in the food store and stay there."""
    press(caller, str(item).encode() + b"\r", "How many would you like?")
    out = press(caller, str(count).encode() + b"\r", STORE)
    assert "cannot afford" not in out and "cannot carry" not in out, caller.report()


def leave_arena(caller):
    """X: both records are written; a message offer (when there is one) is declined."""
    since = caller.mark()
    caller.send(b"X")
    name, _ = caller.wait_new({"menu": h.MAIN_MENU, "offer": "Would you like to leave a message?"},
                              since, 30)
    if name == "offer":
        press(caller, b"N", h.MAIN_MENU)


def quit_game(caller):
    code = caller.quit(timeout=60)
    assert code == 0, caller.report()


def arena_scores(caller):
    """(caller's score, opponent's score) as the arena shows them."""
    return int(caller.row(6)[55:61]), int(caller.row(22)[36:42])


def report_rows(caller):
    """The battle report lines on the screen (rows 8 to 21 from column 6)."""
    rows = []
    for n in range(8, 22):
        text = caller.row(n)[5:].rstrip()
        if not text:
            break
        rows.append(text)
    return rows


def event_lines(door):
    """DAILY.LOG without its day markers."""
    return [line for line in door.text("DAILY.LOG").split("\n") if line and not line.startswith("DATE")]


class Thrower:
    """One attacker's view of the throws: what the victim lost, the reports and
    news lines each throw must have left."""

    def __init__(self, caller, alias, victim):
        self.caller, self.alias, self.victim = caller, alias, victim
        self.reports, self.events = [], []
        self.own_start = self.foe_start = None

    def enter(self, number=b"1"):
        press(self.caller, b"F", LIST_PROMPT)
        out = press(self.caller, number + b"\r", ARENA)
        assert f"Name: {self.victim}" in out, self.caller.report()
        self.own_start, self.foe_start = arena_scores(self.caller)

    def single(self, key, food_name):
        out = press(self.caller, key, ARENA)
        if HIT_ROW in out:
            damage = int(next(i.split(",")[1] for i in ITEMS if i.startswith(food_name)))
            self.reports.append(f"{self.alias} threw a {food_name} at you for {damage} points")
            self.events.append(f"{self.alias} threw a {food_name} at {self.victim} and HIT")
        else:
            assert MISS_ROW in out, self.caller.report()
            self.reports.append(f"{self.alias} threw a {food_name} at you and missed")
            self.events.append(f"{self.alias} threw a {food_name} at {self.victim} and MISSED")

    def all_of(self, key, food_name=None):
        """Throw-all (Z) or all of one type (Ctrl-A..Ctrl-J); the summary."""
        out = press(self.caller, key, "Press any key")
        hits, misses, damage, gained = map(int, SUMMARY.search(out).groups())
        if food_name is None:
            self.reports.append(f"{self.alias} threw all their food at you for {damage} points")
            self.events.append(f"{self.alias} threw all their food at {self.victim}")
        else:
            self.reports.append(f"{self.alias} threw all their {food_name}s at you for {damage} points")
            self.events.append(f"{self.alias} threw all their {food_name}s at {self.victim}")
        press(self.caller, b" ", ARENA)
        return hits, misses, damage, gained

    def deltas(self):
        """(caller's score change, victim's score change) over the visit so far."""
        own, foe = arena_scores(self.caller)
        return own - self.own_start, foe - self.foe_start


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class NodesTestCase(unittest.TestCase):

    def setUp(self):
        Step.all = []

    def make_door(self, players=None, state=None, battles=None, log=None):
        # Config line 1 "LINE": each node's drop file is its second argument.
        door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(door.cleanup)
        door.write("ITEM.DAT", h.dos_text(ITEMS))
        if players is not None:
            door.write_players(players)
        if state is not None:
            door.write_door_state(**state)
        if battles is not None:
            door.write_battles(battles)
        if log is not None:
            door.write("DAILY.LOG", "".join(line + "\n" for line in log))
        return door

    def node(self, door, name, number, **kwargs):
        """A pudbrawl for `name` on node `number`, with the node's own DOOR.SYS."""
        node_dir = door.path / f"NODE{number}"
        node_dir.mkdir(exist_ok=True)
        (node_dir / "DOOR.SYS").write_bytes(h.door_sys(name=name, node=number))
        return door.start(args=[str(node_dir / "DOOR.SYS")], **kwargs)

    def assert_no_temporaries(self, door):
        left = [p.name for p in door.path.iterdir() if p.name.startswith(".")]
        self.assertEqual(left, [], "temporary files were left behind")

    def assert_clean_screens(self, callers):
        for c in callers:
            text = c.output_text()
            for fault in ("FILE SHARE VIOLATION", "Error opening", "corruption abounds", "retry: 60"):
                self.assertNotIn(fault, text, c.report())


class LoginsAndLogoffs(NodesTestCase):
    NODES = 6
    ROUNDS = 3

    def test_six_nodes_log_in_and_out_together_and_every_call_counts(self):
        # A brand-new game: no PLAYER.DAT, PUDBRAWL.DAT or DAILY.LOG yet. The
        # six first callers race to create them, and each is a new player.
        door = self.make_door()
        names = [f"CALLER NUMBER{n}" for n in range(1, self.NODES + 1)]
        aliases = {name: f"Brawler {n}" for n, name in enumerate(names, 1)}
        calls = 0
        for round_no in range(self.ROUNDS):
            callers = [self.node(door, name, n) for n, name in enumerate(names, 1)]
            at_menu = Step(self.NODES)

            def call(caller, name, fast=round_no != 1):
                walk_login(caller, fast=fast, alias=aliases[name])
                at_menu.wait()  # all six are in the game before anyone leaves
                quit_game(caller)

            together(*[lambda c=c, n=n: call(c, n) for c, n in zip(callers, names)])
            calls += self.NODES
            self.assert_clean_screens(callers)

        state = door.door_state()
        # The call that created the game is not counted; every other one is.
        self.assertEqual(state.total_uses, calls - 1)
        self.assertEqual((state.dropped_carriers, state.keyboard_timeouts, state.time_expired), (0, 0, 0))
        self.assertIn(state.last_user, names)
        self.assertEqual((state.log_day, state.log_month, state.log_year), TODAY)
        # One day marker, for today, and nothing else in the news.
        self.assertRegex(door.text("DAILY.LOG"), r"\ADATE(\d+)\n\Z")
        self.assertEqual(int(door.text("DAILY.LOG")[4:]) // 86400, DAY_START // 86400)
        # Each new player exactly once, whole, with the starting money.
        data = door.read("PLAYER.DAT")
        self.assertEqual(len(data), self.NODES * h.PLAYER.size)
        players = door.players()
        self.assertEqual(sorted(p.real_name for p in players), names)
        for p in players:
            self.assertEqual(p.alias, aliases[p.real_name].upper())  # aliases are kept in capitals
            self.assertEqual(p.money, 200)
        self.assertEqual(door.read("BANK.DAT"), b"")
        self.assert_no_temporaries(door)


class HangUps(NodesTestCase):
    NAMES = [f"LINE USER{n}" for n in range(1, 7)]

    def start_nodes(self, door, first_node):
        callers = [self.node(door, name, first_node + i) for i, name in enumerate(self.NAMES)]
        ready = Step(len(callers))

        def play(caller, n):
            walk_login(caller)
            # Something only this call knows: three Rotten Tomatoes ($1 each)
            # and n Cream Pies ($4 each), kept in memory until the call ends.
            press(caller, b"G", STORE)
            shop(caller, 1, 3)
            shop(caller, 3, n)
            press(caller, b"Q\r", h.MAIN_MENU)
            ready.wait()

        together(*[lambda c=c, n=n: play(c, n) for n, c in enumerate(callers, 1)])
        return callers

    def hang_up_all(self, callers):
        # Half lose the line, half get SIGHUP from the BBS, all at once.
        for i, c in enumerate(callers):
            if i % 2:
                c.signal(1)
            else:
                c.hangup()

    def test_six_hang_ups_at_once_each_counted_once_and_each_record_kept(self):
        door = self.make_door(players=[player(name, f"Liner {n}", money=100)
                                       for n, name in enumerate(self.NAMES, 1)],
                              state={})
        # First wave: every node hangs up while another program holds the
        # directory's lock, so all six wait with their line gone.
        callers = self.start_nodes(door, 1)
        lock = HeldLock(door)
        try:
            self.hang_up_all(callers)
            time.sleep(2.5)  # long enough for every node to be queued; any length gives the same result
        finally:
            lock.release()
        self.assertEqual([c.wait_exit(timeout=60) for c in callers], [1] * 6)
        state = door.door_state()
        self.assertEqual((state.total_uses, state.dropped_carriers), (6, 6))

        # Second wave: the six nodes only compete with one another.
        callers += self.start_nodes(door, 7)
        self.hang_up_all(callers[6:])
        self.assertEqual([c.wait_exit(timeout=60) for c in callers[6:]], [1] * 6)

        state = door.door_state()
        self.assertEqual((state.total_uses, state.dropped_carriers), (12, 12))
        self.assertEqual((state.keyboard_timeouts, state.sysop_requests, state.time_expired), (0, 0, 0))
        players = door.players()
        self.assertEqual([p.real_name for p in players], self.NAMES)
        for n, p in enumerate(players, 1):
            # Both calls' shopping, each written once.
            self.assertEqual(p.money, 100 - 2 * (3 + 4 * n), p.real_name)
            self.assertEqual(p.food, food(a=6, c=2 * n), p.real_name)
        self.assert_no_temporaries(door)
        self.assert_clean_screens(callers)

    def test_thrower_hangs_up_while_another_program_holds_the_files(self):
        # John throws a Wedding Cake at Annie and hangs up during the HIT
        # banner, while another program holds the directory's lock: the
        # report, the news line and Annie's loss must still be written,
        # as John's gain is.
        door = self.make_door(players=[player("JOHN DOE", "Pie Man", score=100, food=food(j=1)),
                                       player("ANN LEE", "Annie", score=500)], state={})
        john = self.node(door, "JOHN DOE", 1)
        pie_man = Thrower(john, "Pie Man", "Annie")
        walk_login(john)
        pie_man.enter()
        # The throw takes its food from the file under the lock; the other
        # program takes the lock once the cake is in the air.
        since = john.mark()
        john.send(b"J")
        john.wait_new({"banner": re.compile(f"{re.escape(HIT_ROW)}|{re.escape(MISS_ROW)}")}, since)
        lock = HeldLock(door)
        try:
            hit = HIT_ROW in john.output_since(since)
            john.hangup()
            time.sleep(1.5)  # the node reaches the lock while it is held; any length gives the same result
        finally:
            lock.release()
        self.assertEqual(john.wait_exit(timeout=60), 1)
        j, a = door.player("JOHN DOE"), door.player("ANN LEE")
        gained = j.score - 100
        if hit:
            self.assertEqual((gained, a.score), (50, 450))
            report = "Pie Man threw a Wedding Cake at you for 50 points"
        else:
            self.assertEqual(a.score, 501)
            report = "Pie Man threw a Wedding Cake at you and missed"
        self.assertEqual(j.food, food())
        self.assertEqual([(r.recipient, r.text) for r in door.battles()], [("ANN LEE", report)])
        self.assertEqual(len(event_lines(door)), 1)
        self.assertEqual(door.door_state().dropped_carriers, 1)


    def test_sigterm_right_after_sighup_still_writes_record_and_count(self):
        # Many BBSes end a call with SIGHUP and, a millisecond later, SIGTERM:
        # the second signal must not cut short the exit sequence the first
        # one started.
        names = [f"LINE USER{n}" for n in range(1, 11)]
        door = self.make_door(players=[player(name, f"Liner {n}", money=100)
                                       for n, name in enumerate(names, 1)], state={})
        for n, name in enumerate(names, 1):
            caller = self.node(door, name, n)
            walk_login(caller)
            press(caller, b"G", STORE)
            shop(caller, 1, n)
            press(caller, b"Q\r", h.MAIN_MENU)
            pid = caller.proc.pid
            os.kill(pid, signal.SIGHUP)
            time.sleep(0.001)
            os.kill(pid, signal.SIGTERM)
            self.assertEqual(caller.wait_exit(timeout=60), 1, caller.report())
            p = door.player(name)
            self.assertEqual((p.money, p.food), (100 - n, food(a=n)), name)
            self.assertEqual(door.door_state().dropped_carriers, n)
        self.assert_no_temporaries(door)

    def test_a_node_that_does_not_act_on_sighup_is_ended_by_a_later_sigterm(self):
        # A node logging in while another program holds the files is not yet
        # in its exit sequence: SIGHUP alone leaves it waiting for the files,
        # SIGTERM right after is ignored, but one a few seconds later ends it.
        door = self.make_door(players=[player(self.NAMES[0], "Liner 1")], state={})
        caller = self.node(door, self.NAMES[0], 1)
        caller.wait_for("for FAST login")
        lock = HeldLock(door)
        try:
            caller.send(b"F")
            caller.wait_for("retry: 1")
            caller.signal(signal.SIGHUP)
            time.sleep(0.001)
            caller.signal(signal.SIGTERM)
            time.sleep(6)  # past the time the node has to act on the first
            self.assertTrue(caller.running(), caller.report())
            caller.signal(signal.SIGTERM)
            self.assertEqual(caller.wait_exit(timeout=15), -signal.SIGTERM, caller.report())
        finally:
            lock.release()

    def test_hung_up_nodes_wait_one_minute_in_all_for_the_files(self):
        # Another program holds the directory's lock. Node 1 hangs up and
        # finds it held for longer than a minute: it gives up after about one
        # minute in all (not one per record and count). Node 2 hangs up 25 s
        # later and gets the lock within its minute: its record and its
        # dropped carrier are written.
        door = self.make_door(players=[player(name, f"Liner {n}", money=100)
                                       for n, name in enumerate(self.NAMES[:2], 1)], state={})
        callers = [self.node(door, name, n) for n, name in enumerate(self.NAMES[:2], 1)]
        for n, caller in enumerate(callers, 1):
            walk_login(caller)
            press(caller, b"G", STORE)
            shop(caller, 1, n)
            press(caller, b"Q\r", h.MAIN_MENU)
        lock = HeldLock(door)
        try:
            start = time.monotonic()
            callers[0].hangup()
            time.sleep(25)  # the test's own hold stands for a stuck program
            callers[1].signal(signal.SIGHUP)
            self.assertEqual(callers[0].wait_exit(timeout=50), 1, callers[0].report())
            first_ended = time.monotonic() - start
            time.sleep(max(0.0, 75 - (time.monotonic() - start)))
        finally:
            lock.release()
        self.assertLess(first_ended, 72)
        self.assertEqual(callers[1].wait_exit(timeout=30), 1, callers[1].report())
        first, second = door.player(self.NAMES[0]), door.player(self.NAMES[1])
        # The sale was written when it was made; the held files kept out the
        # first node's exit (its dropped carrier is not counted).
        self.assertEqual((first.money, first.food), (99, food(a=1)))
        self.assertEqual((second.money, second.food), (98, food(a=2)))
        self.assertEqual(door.door_state().dropped_carriers, 1)
        self.assert_no_temporaries(door)


class SameVictim(NodesTestCase):
    CAROLS = ["Grumpy threw a Cream Pie at you for 5 points",
              "Grumpy threw a Jello Mold at you and missed",
              "Grumpy threw all their food at you for 31 points"]
    DAVES = "Grumpy threw a Meat Loaf at you for 10 points"

    def test_two_attackers_one_shopping_victim_and_two_readers_lose_nothing(self):
        battles = [dict(recipient="CAROL KING", text=self.CAROLS[0]),
                   dict(recipient="DAVE DOBBS", text=self.DAVES),
                   dict(recipient="CAROL KING", text=self.CAROLS[1]),
                   dict(recipient="CAROL KING", text=self.CAROLS[2])]
        door = self.make_door(
            players=[player("JOHN DOE", "Pie Man", score=100, food=food(a=10, j=2)),
                     player("BOB BAKER", "Bobby", score=90, food=food(a=8, b=2, j=1)),
                     player("ANN LEE", "Annie", score=500, food=food(c=1)),
                     player("CAROL KING", "Carol", score=300),
                     player("DAVE DOBBS", "Davy", score=50)],
            state={}, battles=battles)

        # Round one: John and Bob both throw at Annie while she shops.
        john, bob, ann = (self.node(door, "JOHN DOE", 1), self.node(door, "BOB BAKER", 2),
                          self.node(door, "ANN LEE", 3))
        pie_man, bobby = Thrower(john, "Pie Man", "Annie"), Thrower(bob, "Bobby", "Annie")
        in_place = Step(3)
        deltas = {}

        def attack(t, plan):
            walk_login(t.caller)
            t.enter()
            in_place.wait()
            plan(t)
            deltas[t.alias] = t.deltas()
            leave_arena(t.caller)
            quit_game(t.caller)

        def john_plan(t):
            t.single(b"J", "Wedding Cake")
            t.all_of(b"\x01", "Rotten Tomato")  # all of type A only: one Wedding Cake stays

        def bob_plan(t):
            t.single(b"J", "Wedding Cake")
            t.all_of(b"Z")

        def shopping():
            walk_login(ann)
            in_place.wait()
            press(ann, b"G", STORE)
            shop(ann, 4, 5)  # 5 Jello Molds at $6
            shop(ann, 3, 2)  # 2 Cream Pies at $4
            press(ann, b"Q\r", h.MAIN_MENU)
            quit_game(ann)

        together(lambda: attack(pie_man, john_plan), lambda: attack(bobby, bob_plan), shopping)
        self.assert_clean_screens([john, bob, ann])

        j, b, a = door.player("JOHN DOE"), door.player("BOB BAKER"), door.player("ANN LEE")
        self.assertEqual(j.score, 100 + deltas["Pie Man"][0])
        self.assertEqual(b.score, 90 + deltas["Bobby"][0])
        self.assertEqual(a.score, 500 + deltas["Pie Man"][1] + deltas["Bobby"][1])
        self.assertEqual((j.food, b.food), (food(j=1), food()))
        self.assertEqual((j.money, b.money), (100, 100))
        self.assertEqual(a.money, 100 - 5 * 6 - 2 * 4)
        self.assertEqual(a.food, food(c=3, d=5))
        self.assertEqual(len(door.players()), 5)
        # Every report: the old ones in their places, the new ones after them.
        annies = pie_man.reports + bobby.reports
        on_file = door.battles()
        self.assertEqual([(r.recipient, r.text) for r in on_file[:4]],
                         [(r["recipient"], r["text"]) for r in battles])
        self.assertEqual(sorted((r.recipient, r.text) for r in on_file[4:]),
                         sorted(("ANN LEE", text) for text in annies))
        events = event_lines(door)
        for line in pie_man.events + bobby.events:
            self.assertEqual(events.count(line), 1, line)

        # Round two: Annie and Carol read their reports at the same moment,
        # and while they read, John throws his last Wedding Cake at Annie.
        john = self.node(door, "JOHN DOE", 1)
        ann, carol = self.node(door, "ANN LEE", 3), self.node(door, "CAROL KING", 4)
        late = Thrower(john, "Pie Man", "Annie")
        reading, thrown = Step(3), Step(3)
        seen = {}

        def read_reports(caller, name):
            def at_reports(c):
                seen[name] = report_rows(c)
                reading.wait()  # both have read BATTLE.DAT and show it
                thrown.wait()   # the new report is on file before they go on
            walk_login(caller, fast=False, on_reports=at_reports)
            quit_game(caller)

        def throw_meanwhile():
            walk_login(john)
            late.enter()
            reading.wait()
            late.single(b"J", "Wedding Cake")
            thrown.wait()
            deltas["late"] = late.deltas()
            leave_arena(john)
            quit_game(john)

        together(lambda: read_reports(ann, "ANN LEE"), lambda: read_reports(carol, "CAROL KING"),
                 throw_meanwhile)
        self.assert_clean_screens([john, ann, carol])
        self.assertEqual(sorted(seen["ANN LEE"]), sorted(annies))
        self.assertEqual(seen["CAROL KING"], self.CAROLS)
        # What was read is gone; Dave's line and John's late throw are kept.
        self.assertEqual([(r.recipient, r.text) for r in door.battles()],
                         [("DAVE DOBBS", self.DAVES), ("ANN LEE", late.reports[0])])
        a = door.player("ANN LEE")
        self.assertEqual(a.score, 500 + deltas["Pie Man"][1] + deltas["Bobby"][1] + deltas["late"][1])
        self.assertEqual(a.money, 62)

        # Annie's next call shows the late report once, and then it is gone.
        ann = self.node(door, "ANN LEE", 3)
        again = {}
        walk_login(ann, fast=False, on_reports=lambda c: again.setdefault("rows", report_rows(c)))
        quit_game(ann)
        self.assertEqual(again["rows"], late.reports)
        self.assertEqual([(r.recipient, r.text) for r in door.battles()], [("DAVE DOBBS", self.DAVES)])
        self.assert_no_temporaries(door)


class UtilitiesWhileDoorsPlay(NodesTestCase):
    STALE = [player(f"OLD TIMER{n:02d}", f"Old {n:02d}", when=(1, 1, 120), score=n) for n in range(1, 21)]
    OLD_LOG = [f"DATE{DAY_START + 1}"] + [f"Old news number {n}" for n in range(1, 21)]

    def poll_files(self, door, stop, seen, faults):
        """Read the data files the way a door opens them, again and again."""
        known = {"JOHN DOE", "ANN LEE"} | {p["real_name"] for p in self.STALE}
        while not stop.is_set():
            for name, size in (("PLAYER.DAT", h.PLAYER.size), ("PUDBRAWL.DAT", h.DOOR_STATE.size)):
                try:
                    data = (door.path / name).read_bytes()
                except FileNotFoundError:
                    faults.append(f"{name} missing")
                    continue
                seen[name] = seen.get(name, 0) + 1
                if name == "PUDBRAWL.DAT":
                    if len(data) != size:
                        faults.append(f"PUDBRAWL.DAT of {len(data)} bytes")
                    continue
                if len(data) % size:
                    faults.append(f"PLAYER.DAT of {len(data)} bytes")
                    continue
                names = [r.real_name for r in h.PLAYER.decode_file(data)]
                if not {"JOHN DOE", "ANN LEE"} <= set(names) or not set(names) <= known \
                        or len(set(names)) != len(names):
                    faults.append(f"PLAYER.DAT holds {names}")

    def test_purge_trim_and_bulletins_while_two_doors_fight(self):
        door = self.make_door(
            players=[player("JOHN DOE", "Pie Man", score=1000, money=200)] + self.STALE[:10]
            + [player("ANN LEE", "Annie", score=1000, money=200)] + self.STALE[10:],
            state=dict(log_day=16, log_month=12, log_year=126), log=self.OLD_LOG)
        john, ann = self.node(door, "JOHN DOE", 1), self.node(door, "ANN LEE", 2)
        throwers = {"Pie Man": Thrower(john, "Pie Man", "Annie"), "Annie": Thrower(ann, "Annie", "Pie Man")}
        summaries = {alias: [] for alias in throwers}
        stop, seen, faults = threading.Event(), {}, []
        poller = threading.Thread(target=self.poll_files, args=(door, stop, seen, faults), daemon=True)
        poller.start()
        self.addCleanup(stop.set)
        warmed_up = Step(3)
        utilities_done = threading.Event()
        runs = []

        def fight(t):
            walk_login(t.caller)
            cycles = 0
            # Shop and throw until the utilities are done, then once more.
            while True:
                finished = utilities_done.is_set()
                press(t.caller, b"G", STORE)
                shop(t.caller, 1, 3)
                press(t.caller, b"Q\r", h.MAIN_MENU)
                t.enter()
                summaries[t.alias].append(t.all_of(b"Z"))
                leave_arena(t.caller)
                cycles += 1
                if cycles == 1:
                    warmed_up.wait()
                if finished:
                    break
            quit_game(t.caller)

        def utilities():
            warmed_up.wait()
            # One trim (DAILY.BAK then shows what it cut), purges and
            # bulletins around it.
            for argv in (["pbbull", "PUDBRAWL.CFG"], ["pbmaint", "30"], ["pbbull", "PUDBRAWL.CFG"],
                         ["pbmaint", "30"], ["pbmaint", "LOG=5"], ["pbbull", "PUDBRAWL.CFG"],
                         ["pbmaint", "30"], ["pbbull", "PUDBRAWL.CFG"]):
                done = h.run_program([str(h.binary(argv[0]))] + argv[1:], door.path, timeout=60)
                runs.append((argv, done.returncode, done.stdout.decode("utf-8", "replace")))
            utilities_done.set()

        together(lambda: fight(throwers["Pie Man"]), lambda: fight(throwers["Annie"]), utilities)
        stop.set()
        poller.join(10)

        self.assertEqual(faults, [])
        self.assertGreater(seen.get("PLAYER.DAT", 0), 10)
        for argv, code, out in runs:
            self.assertEqual(code, 0, f"{argv}: {out}")
        self.assertIn("Kept: 2    Deleted: 20", runs[1][2])
        for n in (3, 6):
            self.assertIn("Kept: 2    Deleted: 0", runs[n][2])
        self.assert_clean_screens([john, ann])

        # Every throw-all moved both players' scores; every tomato was paid for.
        j, a = door.player("JOHN DOE"), door.player("ANN LEE")
        self.assertEqual([p.real_name for p in door.players()], ["JOHN DOE", "ANN LEE"])

        def moved(alias):
            return sum(g for _, _, _, g in summaries[alias])

        def taken(alias):  # the victim loses damage minus misses, then gains a point per miss
            return sum(-(d - m) + m for _, m, d, _ in summaries[alias])

        self.assertEqual(j.score, 1000 + moved("Pie Man") + taken("Annie"))
        self.assertEqual(a.score, 1000 + moved("Annie") + taken("Pie Man"))
        self.assertEqual(j.money, 200 - 3 * len(summaries["Pie Man"]))
        self.assertEqual(a.money, 200 - 3 * len(summaries["Annie"]))
        self.assertEqual((j.food, a.food), (food(), food()))
        reports = sorted(r.text for r in door.battles())
        self.assertEqual(reports, sorted(throwers["Pie Man"].reports + throwers["Annie"].reports))

        # The trim kept the last five lines it found under their day marker,
        # and every line the doors wrote after it is there.
        backup = door.text("DAILY.BAK").split("\n")[:-1]
        log = door.text("DAILY.LOG").split("\n")[:-1]
        marker = [line for line in backup[:-5] if line.startswith("DATE")][-1:]
        kept = marker + backup[-5:]
        self.assertEqual(log[:len(kept)], kept)
        written = len(backup) - len(self.OLD_LOG) + len(log) - len(kept)
        self.assertEqual(written, len(throwers["Pie Man"].events) + len(throwers["Annie"].events))
        self.assertTrue(all(line.startswith(("Pie Man threw all", "Annie threw all"))
                            for line in backup[len(self.OLD_LOG):] + log[len(kept):]))

        # The last bulletin was written after the purge: the two fighters only.
        bulletin = door.text("PUDBULL.TXT")
        self.assertIn("Pie Man", bulletin)
        self.assertIn("Annie", bulletin)
        self.assertNotIn("Old ", bulletin)
        self.assert_no_temporaries(door)


class OnePlayerOneNode(NodesTestCase):
    """A player is in the game on one node at a time."""
    ALREADY = "You are already playing Pudbrawl on another node."

    def test_second_login_of_a_playing_player_is_turned_away(self):
        door = self.make_door(players=[player("JOHN DOE", "Pie Man", money=100)], state={})
        first = self.node(door, "JOHN DOE", 1)
        walk_login(first)
        press(first, b"G", STORE)
        shop(first, 1, 3)  # in memory on node 1 only, until it leaves
        press(first, b"Q\r", h.MAIN_MENU)

        second = self.node(door, "john doe", 2)  # the BBS may spell it in any case
        second.wait_for("for FAST login")
        second.send("F")
        second.wait_for(self.ALREADY)
        self.assertNotIn("for FAST login", second.screen_text())  # on a cleared screen
        second.send("\r")
        self.assertEqual(second.wait_exit(), 0, second.report())
        self.assertEqual(door.door_state().total_uses, 1)  # the refused call is not counted

        quit_game(first)
        rec = door.player("JOHN DOE")
        self.assertEqual((rec.money, rec.food), (97, food(a=3)))
        # Once node 1 is done the player may come back on any node.
        third = self.node(door, "JOHN DOE", 2)
        walk_login(third)
        quit_game(third)
        self.assertEqual(door.door_state().total_uses, 2)

    def test_players_whose_names_share_a_hash_play_at_once(self):
        """ZBDHIVRVUEDO and PYXTRDXWTONE have the same 40-bit FNV-1a hash: when
        the claim sat at a slot taken from that hash, one locked the other out
        (and hid him from pbmaint and ZAP!). Both play, and the same name on a
        third node is still turned away."""
        first_name, second_name = "ZBDHIVRVUEDO", "PYXTRDXWTONE"
        door = self.make_door(players=[player(first_name, "Pie Man", money=100),
                                       player(second_name, "Annie", money=100)], state={})
        first = self.node(door, first_name, 1)
        walk_login(first)
        second = self.node(door, second_name, 2)
        walk_login(second)
        self.assertNotIn(self.ALREADY, second.output_text())
        third = self.node(door, first_name, 3)
        third.wait_for("for FAST login")
        third.send("F")
        third.wait_for(self.ALREADY)
        third.send("\r")
        self.assertEqual(third.wait_exit(), 0, third.report())
        quit_game(second)
        quit_game(first)

    def test_login_waits_for_the_players_node_on_its_way_out(self):
        # A caller who leaves and calls straight back: the old node is still
        # writing him back (another program holds the files), and the new
        # login waits for it instead of turning him away.
        door = self.make_door(players=[player("JOHN DOE", "Pie Man", money=100)], state={})
        old = self.node(door, "JOHN DOE", 1)
        walk_login(old)
        press(old, b"G", STORE)
        shop(old, 1, 3)
        press(old, b"Q\r", h.MAIN_MENU)
        new = self.node(door, "JOHN DOE", 2)
        new.wait_for("for FAST login")
        lock = HeldLock(door)
        try:
            since = old.mark()
            old.send(b"Q")
            old.wait_new({"counter": "retry: 1"}, since, 30)  # its exit is waiting for the files
            new.send("F")
            new.wait_for(re.compile(r"retry: \d"))
        finally:
            lock.release()
        name, _ = old.wait_new({"offer": "Would you like to leave a message?", "bye": "Returning to"},
                               since, 60)
        if name == "offer":
            old.send(b"N")
        self.assertEqual(old.wait_exit(timeout=60), 0, old.report())
        h.reach_menu(new, timeout=60)
        self.assertNotIn(self.ALREADY, new.output_text())
        self.assertIn("Money:    $97", new.screen_text())  # the old call's shopping is there
        quit_game(new)

    def test_two_new_players_cannot_take_one_alias_at_once(self):
        door = self.make_door(state={})
        callers = [self.node(door, name, n) for n, name in enumerate(["ANN ONE", "BOB TWO"], 1)]
        for c in callers:
            c.wait_for("for FAST login")
            c.send("F")
            c.wait_for(h.PAUSE)
            c.send("\r")
            c.wait_for("Please enter your alias")
            c.type_line("TWIN")
            c.wait_for("Is this what you want?")
        # Both answer Y while another program reads the files: both find the
        # alias free at once, and both must wait to append it.
        lock = HeldLock(door, exclusive=False)
        try:
            marks = [c.mark() for c in callers]
            for c in callers:
                c.send("Y")
            time.sleep(1.5)  # both queue behind the reader; any length gives the same result
        finally:
            lock.release()
        outcomes = [c.wait_new({"taken": "that name is already taken", "menu": h.MAIN_MENU}, m, 30)[0]
                    for c, m in zip(callers, marks)]
        self.assertEqual(sorted(outcomes), ["menu", "taken"], [c.report() for c in callers])
        loser = callers[outcomes.index("taken")]
        since = loser.mark()
        loser.send("\r")
        loser.wait_new({"alias": "Please enter your alias"}, since, 30)
        loser.type_line("OTHER")
        loser.wait_for("Is this what you want?")
        loser.send("Y")
        for c in callers:
            h.reach_menu(c)
            quit_game(c)
        self.assertEqual(sorted(p.alias for p in door.players()), ["OTHER", "TWIN"])


class KillNine(NodesTestCase):
    """Nodes killed with SIGKILL at random moments of their calls, a few
    hundred times: after every kill each data file is the old one or the
    new one (whole records, both players, the door state whole), and the
    next login removes what the killed rewrites left behind."""
    ROUNDS = 100  # two nodes killed a round
    # The clock runs 20 times fast, so the arena's banners and pauses pass
    # quickly and the kills land all through the calls.
    FAST_CLOCK = h.DEFAULT_FAKETIME + " x20"
    NAMES = ["KILL ONE", "KILL TWO"]
    # Keys typed ahead: fast login, shopping, a fight with single and all
    # throws, leaving it, then the same again; wherever a kill lands, some
    # record, report or log line is being written.
    SCRIPT = (b"F\r" + b"G1\r5\r3\r5\rQ\r" + b"F1\rAACC\x01Z \rX" + b"N" + b"L\r\r") * 3

    def assert_whole(self, door, after):
        data = door.read("PLAYER.DAT")
        self.assertEqual(len(data) % h.PLAYER.size, 0, f"torn PLAYER.DAT after {after}")
        self.assertEqual([p.real_name for p in door.players()], self.NAMES, f"PLAYER.DAT after {after}")
        self.assertEqual(len(door.read("PUDBRAWL.DAT")), h.DOOR_STATE.size, f"PUDBRAWL.DAT after {after}")
        if door.exists("BATTLE.DAT"):
            self.assertEqual(len(door.read("BATTLE.DAT")) % h.BATTLE.size, 0, f"torn BATTLE.DAT after {after}")
        for name in ("DAILY.LOG", "SYSOP.LOG"):
            if door.exists(name):
                text = door.read(name)
                self.assertTrue(text == b"" or text.endswith(b"\n"), f"torn {name} after {after}")

    def test_nodes_killed_at_any_moment_leave_every_file_old_or_new(self):
        door = self.make_door(players=[player(name, f"Target {n}", money=20000, food=food(a=40, c=40))
                                       for n, name in enumerate(self.NAMES, 1)], state={})
        rng = random.Random(8)
        temporaries_seen = 0
        for r in range(self.ROUNDS):
            nodes = [self.node(door, name, n, faketime=self.FAST_CLOCK) for n, name in enumerate(self.NAMES, 1)]
            for c in nodes:
                c.send(self.SCRIPT)
            time.sleep(rng.uniform(0.0, 0.6))
            for c in nodes:
                c.signal(signal.SIGKILL)
            for c in nodes:
                c.wait_exit(timeout=30)
                c.close()
            door.callers.clear()
            self.assert_whole(door, f"round {r + 1}")
            temporaries_seen += sum(1 for p in door.path.iterdir() if p.name.startswith("."))
        # The next login sweeps up; its own call changes nothing else.
        last = self.node(door, self.NAMES[0], 1)
        walk_login(last)
        quit_game(last)
        self.assert_whole(door, "the last call")
        self.assert_no_temporaries(door)
        print(f"\n{2 * self.ROUNDS} kills, {temporaries_seen} temporary files seen between them")


if __name__ == "__main__":
    unittest.main()
