"""Scripted sysop callers: the sysop menu from the status screen, door and bank
statistics, ZAP!, the user list with its pages and the player display, printing
to PRN.TXT, to a command and to a command that fails, the broadcast and its end.
The sysop is the caller named on config line 3 ("Ima Sysop"). The clock is
2026-12-16 10:00 UTC (libfaketime)."""

import calendar
import signal
import stat
import unittest

import pudbrawl_harness as h
from test_combat import ann, john, player

SYSOP_MENU = "R, D, Z, U, B, E, Q, X > "
PAUSE = "Press (Enter) to continue"
ZAP_PROMPT = "------->"


def sysop(**fields):
    return player("IMA SYSOP", "Big Boss", **fields)


def message(to, sender, *lines):
    return "".join(["TO:%s\r\n" % to, "FROM:%s\r\n" % sender] + ["%s\r\n" % l for l in lines])


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
@unittest.skipUnless(h.FAKETIME_LIB, "libfaketime is not installed")
class SysopTestCase(unittest.TestCase):
    def make_door(self, players, name="IMA SYSOP"):
        door = h.DoorDir(config={17: "STDIO"}, drop=h.door_sys(name=name))
        self.addCleanup(door.cleanup)
        door.write_players(players)
        return door

    def press(self, caller, keys, expect, timeout=30.0):
        since = caller.mark()
        caller.send(keys)
        caller.wait_new({"x": expect}, since, timeout)
        return caller.output_since(since)

    def open_menu(self, door, env=None, terminal="ansi", args=None):
        """A sysop caller at the sysop menu."""
        # The runner's own printer setting never leaks in; `env` may set one.
        caller = door.start(args=args, env=env, terminal=terminal,
                            unset=("DROPFILE", "PORTINFO", "PUDBRAWL_PRINTER"))
        caller.login(fast=True)
        self.press(caller, b"!", SYSOP_MENU)
        return caller

    def leave(self, caller):
        self.press(caller, b"Q", h.MAIN_MENU)
        self.assertEqual(caller.quit(), 0, caller.report())


class Menu(SysopTestCase):
    @h.each_terminal
    def test_sysop_gets_the_menu_and_leaves_it_with_q_or_m(self, terminal):
        door = self.make_door([sysop(), john()])
        caller = door.start(terminal=terminal)
        caller.login(fast=True)
        self.assertIn("[!] Sysop Menu", caller.screen_text())
        self.assertIn(",!,X >", caller.row(22))
        menu = self.press(caller, b"!", SYSOP_MENU)
        self.assertIn("[D]oor Statisitcs and Totals", menu)
        self.assertIn("[X] Exit back to BBS", menu)
        self.assertEqual(caller.find("[Z]AP! (delete) a player"), (12, 27))
        self.assertEqual(caller.row(9).strip(), "╔" + "═" * 32 + "╗")
        self.assertTrue(caller.row(21).startswith("("))  # the prompt below the box
        # Keys the menu does not know are ignored without a redraw.
        since = caller.mark()
        caller.send(b"K7")
        self.press(caller, b"m", h.MAIN_MENU)
        self.assertNotIn("[R]eset the Door", caller.output_since(since))
        self.press(caller, b"!", SYSOP_MENU)
        self.leave(caller)

    def test_other_callers_have_no_sysop_menu(self):
        door = self.make_door([sysop(), john()], name="JOHN DOE")
        caller = door.start()
        caller.login(fast=True)
        self.assertNotIn("Sysop Menu", caller.screen_text())
        since = caller.mark()
        caller.send(b"!")
        caller.send(b"V")  # the next key is served: "!" did nothing
        caller.wait_new({"scores": "LAST PLAYED"}, since, 20)
        self.assertNotIn("Statisitcs", caller.output_since(since))
        caller.close()


class Statistics(SysopTestCase):
    def test_door_counters_then_bank_leaders(self):
        door = self.make_door([sysop(), john(), ann()])
        door.write_door_state(total_uses=41, dropped_carriers=3, keyboard_timeouts=2,
                              sysop_requests=1, time_expired=4, last_user="ANN LEE",
                              last_lotto_winner="Pie Man", last_lotto_prize=250,
                              lotto_winners=6)
        accounts = [dict(owner_name="JOHN DOE", cash=500, loan_owed=0),
                    dict(owner_name="ANN LEE", cash=500, loan_owed=300),
                    dict(owner_name="IMA SYSOP", cash=20, loan_owed=900)]
        door.write_bank(accounts)
        caller = self.open_menu(door)
        stats = self.press(caller, b"D", "for Bank Stats, any other key for menu")
        self.assertEqual(caller.find("Press [B] for Bank Stats"), (23, 16))
        self.assertIn("Total Door Uses: 41", stats)
        self.assertIn("Total Players: 3", stats)
        self.assertIn("Last User of the Door: ANN LEE", stats)
        self.assertIn("Last lotto prize: $250", stats)
        self.assertIn("Total number of Winners: 6", stats)
        for label, value in (("Dropped Carriers", 3), ("Keyboard Timeouts", 2),
                             ("Sysop Request", 1), ("Time Expired", 4)):
            self.assertIn("%s: %d" % (label, value), stats)
        bank = self.press(caller, b"b", PAUSE)
        self.assertIn("Total Accounts: 3", bank)
        self.assertIn("Top Depositor: JOHN DOE with $500", bank)  # the first of two equal
        self.assertIn("Total Loans outstanding: 2", bank)
        self.assertIn("Top Borrower: IMA SYSOP with $900", bank)
        self.press(caller, b"\r", SYSOP_MENU)

        # Accounts without money: no depositor under a count that is not 0.
        door.write_bank([dict(owner_name="JOHN DOE"), dict(owner_name="ANN LEE")])
        self.press(caller, b"D", "for Bank Stats")
        bank = self.press(caller, b"B", PAUSE)
        self.assertIn("Total Accounts: 2", bank)
        self.assertIn("There are no bank accounts", bank)
        self.assertIn("Total Loans outstanding: 0", bank)
        self.assertNotIn("Top Borrower", bank)
        self.press(caller, b"\r", SYSOP_MENU)
        # Any other key on the statistics screen goes back to the menu.
        self.press(caller, b"D", "for Bank Stats")
        self.press(caller, b"x", SYSOP_MENU)
        self.leave(caller)


class Zap(SysopTestCase):
    def test_two_matches_go_with_the_later_ones_account_and_messages(self):
        # "kim" is KIM's real name and JOE's alias: both records go; the bank
        # account, the messages and the BADNAMES.LST line are JOE's.
        door = self.make_door([sysop(), player("KIM", "Kimmy"), john(),
                               player("JOE", "Kim")])
        door.write_bank([dict(owner_name="KIM", cash=5), dict(owner_name="JOE", cash=7),
                         dict(owner_name="JOHN DOE", cash=9)])
        door.write("IMESSAGE.DAT", message("JOE", "Pie Man", "hi joe")
                   + message("JOHN DOE", "Kim", "hello") + message("joe", "Kimmy"))
        door.write("BADNAMES.LST", "SPAMMER")  # no line end after the last name
        caller = self.open_menu(door)
        self.press(caller, b"Z", ZAP_PROMPT)
        found = self.press(caller, b"kim\r", "Do you still want to delete this player?")
        self.assertIn("I have found the player JOE (Kim)", found)
        self.press(caller, b"xY", "add this player to the BADNAMES.LST file?")
        self.assertEqual([p.real_name for p in door.players()], ["IMA SYSOP", "JOHN DOE"])
        self.assertEqual([a.owner_name for a in door.bank()], ["KIM", "JOHN DOE"])
        self.assertEqual(door.text("IMESSAGE.DAT"), message("JOHN DOE", "Kim", "hello"))
        self.press(caller, b"y", SYSOP_MENU)
        self.assertEqual(door.text("BADNAMES.LST").split(), ["SPAMMER", "JOE"])
        self.leave(caller)

    def test_a_ban_in_a_list_that_ends_in_ctrl_z_bans_the_caller(self):
        door = self.make_door([sysop(), john()])
        door.write("BADNAMES.LST", "SPAMMER\r\n\x1a")  # as a DOS editor leaves it
        caller = self.open_menu(door)
        self.press(caller, b"Z", ZAP_PROMPT)
        self.press(caller, b"pie man\r", "Do you still want to delete this player?")
        self.press(caller, b"y", "add this player to the BADNAMES.LST file?")
        self.press(caller, b"y", SYSOP_MENU)
        self.leave(caller)
        self.assertEqual(door.text("BADNAMES.LST"), "SPAMMER\r\nJOHN DOE\n")
        door.write("DOOR.SYS", h.door_sys(name="JOHN DOE"))
        banned = door.start()
        banned.wait_for("for FAST login")
        banned.send("x")
        banned.wait_for("the Pudbrawl door is temporarily closed")
        banned.send("\r")
        self.assertEqual(banned.wait_exit(), 0, banned.report())
        self.assertEqual([p.real_name for p in door.players()], ["IMA SYSOP"])

    def test_no_match_and_no_change_of_mind_leave_the_files_alone(self):
        door = self.make_door([sysop(), john(), ann()])
        door.write_bank([dict(owner_name="ANN LEE", cash=5)])
        caller = self.open_menu(door)
        before = door.snapshot()
        self.press(caller, b"Z", ZAP_PROMPT)
        missing = self.press(caller, b"Ann\r", PAUSE)  # a part of a name finds nobody
        self.assertIn("ANN was not found in the player database.", missing)
        self.press(caller, b"\r", SYSOP_MENU)
        self.press(caller, b"Z", ZAP_PROMPT)
        self.press(caller, b"ann lee\r", "Do you still want to delete this player?")
        self.press(caller, b"n", SYSOP_MENU)
        self.assertEqual(door.snapshot(), before)
        self.leave(caller)


class ZapOnAnotherNode(SysopTestCase):
    """ZAP! of a player who is in the game on another node waits for that call
    to end, however it ends. The sysop is on node 1, John (Pie Man) on node 2."""
    QUEUED = "JOHN DOE is on another node; deleted when that call ends."

    def setUp(self):
        self.fresh_door()

    def fresh_door(self):
        self.door = h.DoorDir(config={1: "LINE", 17: "STDIO"}, drop=None)
        self.addCleanup(self.door.cleanup)
        self.door.write_players([sysop(), john(money=40), ann()])
        self.door.write_bank([dict(owner_name="JOHN DOE", cash=7), dict(owner_name="ANN LEE", cash=9)])
        self.door.write("IMESSAGE.DAT", message("JOHN DOE", "Annie", "hi")
                        + message("ANN LEE", "Pie Man", "yo"))

    def node(self, number, name, env=None):
        """A call by `name` on node `number`, at the title screen."""
        drop = self.door.path / f"NODE{number}" / "DOOR.SYS"
        drop.parent.mkdir(exist_ok=True)
        drop.write_bytes(h.door_sys(name=name, node=number))
        return self.door.start(args=[str(drop)], env=env, unset=("DROPFILE", "PORTINFO", "PUDBRAWL_PRINTER"))

    def zap_while_they_play(self, names, typed, told, ban=b"n"):
        """Each of `names` logs in on a node of its own (2, 3, ...) and the
        sysop ZAP!s `typed` from node 1: the sysop is told `told`, and nothing
        is removed yet. All the calls go on."""
        calls = []
        for number, name in enumerate(names, start=2):
            calls.append(self.node(number, name))
            calls[-1].login(fast=True)
        sysop_call = self.node(1, "IMA SYSOP")
        sysop_call.login(fast=True)
        self.press(sysop_call, b"!", SYSOP_MENU)
        before = self.door.snapshot()
        self.press(sysop_call, b"Z", ZAP_PROMPT)
        self.press(sysop_call, typed + b"\r", "Do you still want to delete this player?")
        shown = self.press(sysop_call, b"y", "add this player to the BADNAMES.LST file?")
        self.assertIn(told, shown)
        self.press(sysop_call, ban, SYSOP_MENU)
        # Only the queue (and the sysop's log and ban list) changed.
        after = self.door.snapshot()
        changed = {name for name in set(before) | set(after) if before.get(name) != after.get(name)}
        self.assertLessEqual(changed - {"SYSOP.LOG", "BADNAMES.LST"}, {"ZAPQUEUE.PND"})
        return calls, sysop_call

    def zap_john_while_he_plays(self, ban=b"n"):
        """John (Pie Man) on node 2, ZAP!ed by his alias."""
        calls, sysop_call = self.zap_while_they_play(["JOHN DOE"], b"pie man", self.QUEUED, ban)
        self.assertIsNotNone(self.door.player("JOHN DOE"))
        return calls[0], sysop_call

    def assert_john_gone_once(self):
        door = self.door
        self.assertEqual([p.real_name for p in door.players()], ["IMA SYSOP", "ANN LEE"])
        self.assertEqual([a.owner_name for a in door.bank()], ["ANN LEE"])
        self.assertEqual(door.text("IMESSAGE.DAT"), message("ANN LEE", "Pie Man", "yo"))
        self.assertFalse(door.exists("ZAPQUEUE.PND"))
        self.assertFalse(door.exists("REMOVAL.PND"))
        log = door.text("SYSOP.LOG")
        self.assertEqual(log.count("Deleted JOHN DOE (ZAP!)"), 1, log)
        self.assertIn("User's Real Name: JOHN DOE", log)
        self.assertNotIn("not written", log)  # his record was not written back

    def test_the_player_goes_when_the_call_on_the_other_node_ends(self):
        for how in ("quit", "hang-up"):
            with self.subTest(how=how):
                self.fresh_door()
                john_call, sysop_call = self.zap_john_while_he_plays(ban=b"y" if how == "hang-up" else b"n")
                self.press(john_call, b"V", PAUSE)  # his call goes on as before
                self.press(john_call, b"\r", h.MAIN_MENU)
                if how == "quit":
                    self.assertEqual(john_call.quit(), 0, john_call.report())
                else:
                    john_call.hangup()
                    self.assertEqual(john_call.wait_exit(), 1, john_call.report())
                self.assert_john_gone_once()
                if how == "hang-up":
                    self.assertEqual(self.door.text("BADNAMES.LST").splitlines(), ["JOHN DOE"])
                else:
                    # Once: John calls again and starts over as a new player,
                    # and this record stays after his call and the sysop's.
                    again = self.node(2, "JOHN DOE")
                    again.login(fast=True, alias="Pie Again")
                    self.assertEqual(again.quit(), 0, again.report())
                    self.assertEqual(self.door.player("JOHN DOE").alias, "PIE AGAIN")
                self.leave(sysop_call)
                if how == "hang-up":
                    self.assert_john_gone_once()
                else:
                    self.assertIsNotNone(self.door.player("JOHN DOE"))

    def test_two_players_taken_by_one_zap_go_when_the_last_call_ends(self):
        # "kim" is KIM's real name and JOE's alias, and both play. KIM leaves
        # first: his record is not written back (PLAYER.DAT is not touched),
        # and the ZAP! waits for JOE. The bank account that goes is JOE's, the
        # later record's.
        self.door.write_players([sysop(), player("KIM", "Kimmy"), player("JOE", "Kim"), ann()])
        self.door.write_bank([dict(owner_name="KIM", cash=5), dict(owner_name="JOE", cash=7)])
        (kim, joe), sysop_call = self.zap_while_they_play(
            ["KIM", "JOE"], b"kim", "KIM is on another node; deleted when that call ends.")
        self.press(kim, b"B", "HELP on your protection purchase")
        self.press(kim, b"2", h.MAIN_MENU)  # his call goes on as before
        before = self.door.snapshot()["PLAYER.DAT"]
        self.assertEqual(kim.quit(), 0, kim.report())
        self.assertEqual(self.door.snapshot()["PLAYER.DAT"], before)
        self.assertTrue(self.door.exists("ZAPQUEUE.PND"))
        joe.hangup()
        self.assertEqual(joe.wait_exit(), 1, joe.report())
        self.assertEqual([p.real_name for p in self.door.players()], ["IMA SYSOP", "ANN LEE"])
        self.assertEqual([a.owner_name for a in self.door.bank()], ["KIM"])
        self.assertFalse(self.door.exists("ZAPQUEUE.PND"))
        self.assertEqual(self.door.text("SYSOP.LOG").count("Deleted KIM, JOE (ZAP!)"), 1)
        self.leave(sysop_call)

    def test_a_killed_node_leaves_the_removal_to_the_next_start(self):
        john_call, sysop_call = self.zap_john_while_he_plays()
        john_call.signal(signal.SIGKILL)
        john_call.wait_exit()
        self.assertIsNotNone(self.door.player("JOHN DOE"))
        ann_call = self.node(3, "ANN LEE")
        ann_call.login(fast=True)
        self.assert_john_gone_once()
        self.assertEqual(ann_call.quit(), 0, ann_call.report())
        self.leave(sysop_call)
        self.assert_john_gone_once()

    @unittest.skipUnless(h.have_read_faults(), "the read-fault library is not built")
    def test_a_player_file_that_cannot_be_read_for_the_check_removes_nobody(self):
        # The read that looks for the other nodes' players fails once; the
        # removal's own read would succeed, and must not be reached.
        john_call = self.node(2, "JOHN DOE")
        john_call.login(fast=True)
        armed = self.door.path / "ARMED"
        sysop_call = self.node(1, "IMA SYSOP", env=h.read_fault_env("PLAYER.DAT", "eio", armed=armed))
        sysop_call.login(fast=True)
        self.press(sysop_call, b"!", SYSOP_MENU)
        self.press(sysop_call, b"Z", ZAP_PROMPT)
        self.press(sysop_call, b"pie man\r", "Do you still want to delete this player?")
        before = self.door.snapshot(ignore=("PUDBRAWL.LCK", "PLAYERS.LCK", "SYSOP.LOG", "ARMED"))
        armed.touch()
        self.press(sysop_call, b"y", "Please try again later")
        self.press(sysop_call, b"\r", SYSOP_MENU)
        self.assertEqual(self.door.snapshot(ignore=("PUDBRAWL.LCK", "PLAYERS.LCK", "SYSOP.LOG", "ARMED")),
                         before)
        self.assertIn("Could not read PLAYER.DAT", self.door.text("SYSOP.LOG"))
        armed.unlink()
        self.assertEqual(john_call.quit(), 0, john_call.report())
        self.leave(sysop_call)
        self.assertIsNotNone(self.door.player("JOHN DOE"))

    def test_a_damaged_queue_is_reported_and_its_sound_entries_done(self):
        # As a node killed after the ZAP! left it, with a line mangled by hand.
        self.door.write("ZAPQUEUE.PND", "ANN\x1b[2J LEE\r\nANN LEE\r\nNAME\r\n\r\n"
                                        "JOHN DOE\r\npie man\r\nALIAS\r\n\r\n")
        ann_call = self.node(3, "ANN LEE")
        ann_call.login(fast=True)
        self.assertEqual(ann_call.quit(), 0, ann_call.report())
        self.assert_john_gone_once()
        self.assertIn("Ignored a damaged entry of ZAPQUEUE.PND", self.door.text("SYSOP.LOG"))

    def test_a_waiting_removal_of_a_player_already_deleted_does_nothing(self):
        # John kills himself while the ZAP! waits: the suicide removes him and
        # bars him; the end of his call drops the ZAP! without touching a file.
        john_call, sysop_call = self.zap_john_while_he_plays()
        self.press(john_call, b"K", "So, do you want to go for it?")
        john_call.send(b"YES")
        john_call.wait_for("you're dead")
        john_call.wait_for(PAUSE)
        # The journal is emptied at the end of every call.
        untouched = ("PUDBRAWL.LCK", "PLAYERS.LCK", "SYSOP.LOG", "ZAPQUEUE.PND", "PUDBRAWL.DAT", "PUDBRAWL.JNL")
        after_suicide = self.door.snapshot(ignore=untouched)
        john_call.send(b"\r")
        self.assertEqual(john_call.wait_exit(), 0, john_call.report())
        self.assertEqual(self.door.snapshot(ignore=untouched), after_suicide)
        self.assertFalse(self.door.exists("ZAPQUEUE.PND"))
        log = self.door.text("SYSOP.LOG")
        self.assertIn("The waiting ZAP! of JOHN DOE was dropped: already deleted", log)
        self.assertNotIn("Deleted JOHN DOE", log)
        self.assertTrue(self.door.text("DEAD.DAT").startswith("JOHN DOE"))
        self.leave(sysop_call)
        self.assertEqual([p.real_name for p in self.door.players()], ["IMA SYSOP", "ANN LEE"])


class OtherPlayersTexts(SysopTestCase):
    def test_old_aliases_reach_no_screen_with_their_escapes(self):
        # An alias stored by an older version: an OSC title sequence, a bell
        # and 0x9B (CP437's cent sign, an 8-bit CSI on VT terminals).
        evil = "EVIL\x1b]0;PWN\x07\u00a25m"
        shown = "EVIL]0;PWN5m"
        door = self.make_door([sysop(), player("BAD GUY", evil, score=40)])
        door.write("DAILY.LOG", f"DATE1797379201\r\n{evil} threw a pie\r\n")
        door.write("BATTLE.DAT", h.BATTLE.encode_file([dict(recipient="IMA SYSOP",
                                                             text=f"  ** {evil} has stolen $5 from you")]))
        caller = door.start(unset=("DROPFILE", "PORTINFO", "PUDBRAWL_PRINTER"))
        caller.wait_for("for FAST login")
        seen = [self.press(caller, b"x", "Battle Report")]
        h.reach_menu(caller)
        seen.append(self.press(caller, b"V", PAUSE))
        self.press(caller, b"\r", h.MAIN_MENU)
        self.press(caller, b"D", "Please enter the date")
        seen.append(self.press(caller, b"\r", PAUSE))
        self.press(caller, b"\r", h.MAIN_MENU)
        self.press(caller, b"R", ZAP_PROMPT[:5])
        seen.append(self.press(caller, b"evil\r", "? "))
        self.press(caller, b"N", PAUSE)  # no such player
        self.press(caller, b"\r", h.MAIN_MENU)
        self.press(caller, b"!", SYSOP_MENU)
        self.press(caller, b"U", "-----> ")
        seen.append(self.press(caller, b"\r", "to print this list, any other key to continue"))
        self.press(caller, b"x", SYSOP_MENU)
        self.leave(caller)
        for text in seen:
            self.assertIn(shown, text)
        self.assertNotIn("\x1b]", caller.output_text())
        self.assertNotIn("\x07", caller.output_text())
        self.assertNotIn("\u00a2", caller.output_text())


class UserList(SysopTestCase):
    def forty_five(self):
        others = [player("P%02d" % i, "Player %02d" % i, money=i, score=10 * i)
                  for i in range(1, 45)]
        return [sysop(money=7, score=3)] + others

    @h.each_terminal
    def test_all_players_page_by_twenty_and_print_to_prn_txt(self, terminal):
        door = self.make_door(self.forty_five())
        caller = self.open_menu(door, terminal=terminal)
        self.press(caller, b"U", "-----> ")
        first = self.press(caller, b"\r", "press any key for more")
        self.assertEqual(caller.row(1).rstrip(),
                         "ALIAS                 REAL NAME                LAST SEARCH MONEY      SCORE")
        self.assertEqual(caller.row(2).rstrip(),
                         "Big Boss              IMA SYSOP                   12/15/26  $7           3")
        self.assertIn("Player 19", first)
        self.assertNotIn("Player 20", first)
        second = self.press(caller, b" ", "press any key for more")
        self.assertIn("Player 20", second)
        self.assertIn("Player 39", caller.row(21))
        last = self.press(caller, b" ", "to print this list, any other key to continue")
        self.assertIn("Player 44", last)
        self.assertEqual(sum(1 for r in caller.rows()[1:21] if r.strip()), 5)
        self.assertEqual(caller.row(1).split()[0], "ALIAS")  # the heading stays
        self.press(caller, b"p", SYSOP_MENU)
        printed = door.read("PRN.TXT").decode()
        lines = printed.split("\n")
        self.assertEqual(lines[0].split(), ["ALIAS", "REAL", "NAME", "LAST", "SEARCH", "MONEY", "SCORE"])
        self.assertEqual(len(lines), 47)
        self.assertEqual(lines[45], "Player 44             P44                         12/15/26  $44        440")
        self.assertEqual(lines[46], "\f")
        # A second printout is appended.
        self.press(caller, b"U", "-----> ")
        self.press(caller, b"\r", "press any key for more")
        self.press(caller, b"  ", "to print this list")
        self.press(caller, b"P", SYSOP_MENU)
        self.assertEqual(door.read("PRN.TXT"), printed.encode() * 2)
        self.leave(caller)

    def display_annie(self, door, env=None, terminal="ansi"):
        caller = self.open_menu(door, env=env, terminal=terminal)
        self.press(caller, b"U", "-----> ")
        self.press(caller, b"ann\r", "Do you mean")
        self.press(caller, b"y", "to print this screen, any other key to continue")
        return caller

    @h.each_terminal
    def test_one_player_with_their_own_bank_line_printed_through_a_command(self, terminal):
        door = self.make_door([sysop(), john(),
                               ann(money=42, score=-7, protection_type=2, protection_strength=12,
                                   food=[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])])
        door.write_bank([dict(owner_name="IMA SYSOP", cash=1, loan_owed=2),
                         dict(owner_name="ANN LEE", cash=300, loan_owed=150)])
        script = door.path / "printer.sh"
        script.write_text('#!/bin/sh\ncat > "$1"\n')
        script.chmod(script.stat().st_mode | stat.S_IXUSR)
        out = door.path / "printed.txt"
        caller = self.display_annie(door, env={"PUDBRAWL_PRINTER": "%s %s" % (script, out)},
                                    terminal=terminal)
        screen = caller.screen_text()
        self.assertIn("ALIAS: Annie", screen)
        self.assertIn("REAL NAME: ANN LEE", screen)
        self.assertIn("LAST PLAYED: 12/15/26      MONEY: $42     SCORE: -7", screen)
        self.assertIn("PROTECTION: Rain Slicker [12]", screen)
        self.assertIn("BANK ACCOUNT: YES    Deposited: $300    Loan Amount: $150", screen)
        self.assertEqual(caller.row(11)[19:].rstrip(), "  Rotten Tomato.....1")
        self.assertTrue(caller.row(20).rstrip().endswith(".....10"))
        self.press(caller, b"P", SYSOP_MENU)
        printed = out.read_text()
        self.assertTrue(printed.startswith("\n\n\n\n\n                          PUDBRAWL PLAYER LISTING\n\n"))
        self.assertIn("   ALIAS: Annie                          REAL NAME: ANN LEE", printed)
        self.assertIn("   LAST PLAYED: 12/15/26      MONEY: $42     SCORE: -7    \n", printed)
        self.assertIn("                      Rotten Tomato.....1\n", printed)
        self.assertNotIn("Rain Slicker", printed)
        self.assertTrue(printed.endswith(".....10\n\f"))
        self.assertFalse(door.exists("PRN.TXT"))
        self.leave(caller)

    def test_a_failing_printer_is_reported_and_the_call_goes_on(self):
        door = self.make_door([sysop(), ann()])
        for command, reason in (("/bin/false", "exit status 1"),
                                ("/no/such/printer -x", "No such file or directory"),
                                (None, "PRN.TXT: Is a directory")):
            with self.subTest(command=command):
                if command is None:
                    (door.path / "PRN.TXT").mkdir()  # the file cannot be written
                env = {"PUDBRAWL_PRINTER": command} if command else None
                caller = self.display_annie(door, env=env)
                self.press(caller, b"P", PAUSE)
                self.assertIn("The printer failed:", caller.row(22))
                self.assertIn(reason, caller.row(22))
                self.press(caller, b"\r", SYSOP_MENU)
                self.leave(caller)
                self.assertFalse((door.path / "PRN.TXT").is_file())


class Broadcast(SysopTestCase):
    def write_broadcast(self, caller, lines):
        self.press(caller, b"B", "Do you still want to leave a Broadcast Message?")
        self.assertEqual(caller.row(9), "       │ you choose the [E]nd Broadcast Message option from the sysop │")
        self.assertEqual(caller.find("Do you still want"), (14, 16))
        self.press(caller, b"y", "--->")
        for line in lines:
            caller.type_line(line)

    @h.each_terminal
    def test_five_lines_stored_upper_cased_and_cut_then_ended(self, terminal):
        door = self.make_door([sysop(), john()])
        caller = self.open_menu(door, terminal=terminal)
        lines = ["Free pie Friday", "", "x" * 75, "Be nice", "The Sysop"]
        self.write_broadcast(caller, lines)
        caller.wait_for(PAUSE)
        self.assertEqual(door.text("BM.MSG"),
                         "FREE PIE FRIDAY\n\n" + "X" * 70 + "\nBE NICE\nTHE SYSOP\n")
        self.press(caller, b"\r", SYSOP_MENU)
        self.press(caller, b"E", SYSOP_MENU)
        self.assertFalse(door.exists("BM.MSG"))
        self.press(caller, b"e", SYSOP_MENU)  # nothing to end: no harm
        self.leave(caller)

    def test_the_next_caller_sees_it_at_login(self):
        door = self.make_door([sysop(), john()])
        caller = self.open_menu(door)
        self.write_broadcast(caller, ["Pie fight at noon", "", "Bring napkins", "", "-- the sysop"])
        caller.wait_for(PAUSE)
        self.press(caller, b"\r", SYSOP_MENU)
        self.leave(caller)
        # The file's date decides who sees it: written "today" by the door's clock.
        noon = calendar.timegm((2026, 12, 16, 12, 0, 0))
        h.set_door_mtime(door.file("BM.MSG"), noon)
        door.write("DOOR.SYS", h.door_sys(name="JOHN DOE"))
        john_caller = door.start()
        john_caller.login(fast=False)
        shown = john_caller.output_text()
        self.assertIn("A SPECIAL MESSAGE FROM THE SYSOP", shown)
        self.assertIn("PIE FIGHT AT NOON", shown)
        self.assertIn("-- THE SYSOP", shown)
        self.assertEqual(john_caller.quit(), 0)

    def test_hangup_while_typing_keeps_the_old_broadcast(self):
        door = self.make_door([sysop()])
        door.write("BM.MSG", "OLD NEWS\n\n\n\n\n")
        caller = self.open_menu(door)
        self.write_broadcast(caller, ["new one", "two"])
        caller.wait_until(lambda c: c.output_text().count("--->") == 3, what="the third line")
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1)
        self.assertEqual(door.text("BM.MSG"), "OLD NEWS\n\n\n\n\n")

    def test_no_leaves_the_broadcast_alone(self):
        door = self.make_door([sysop()])
        caller = self.open_menu(door)
        self.press(caller, b"B", "Do you still want to leave a Broadcast Message?")
        self.press(caller, b"qn", SYSOP_MENU)
        self.assertFalse(door.exists("BM.MSG"))
        self.leave(caller)


class Reset(SysopTestCase):
    def test_reset_from_the_menu_starts_the_sysop_as_the_first_player(self):
        door = self.make_door([sysop(), john()])
        door.write("BM.MSG", "OLD NEWS\n")
        caller = self.open_menu(door)
        self.press(caller, b"R", "Anything else will abort:")
        self.press(caller, b"no\r", SYSOP_MENU)
        self.assertEqual(len(door.players()), 2)
        self.press(caller, b"R", "Anything else will abort:")
        self.press(caller, b"Yes\r", "any other key to start as a new player")
        since = caller.mark()
        caller.send(b" ")
        answers = {"pause": b"\r", "alias": b"Boss Again\r", "confirm": b"Y"}
        while True:
            name, since = caller.wait_new({"menu": SYSOP_MENU, "pause": PAUSE,
                                           "alias": "Please enter your alias",
                                           "confirm": "Is this what you want?"}, since, 30)
            if name == "menu":
                break
            caller.send(answers[name])
        self.assertEqual([(p.real_name, p.alias) for p in door.players()],
                         [("IMA SYSOP", "BOSS AGAIN")])
        self.assertFalse(door.exists("BM.MSG"))
        self.leave(caller)


if __name__ == "__main__":
    unittest.main()
