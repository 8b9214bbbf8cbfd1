"""Scripted callers through the login: new and returning players, fast login,
banned names, the ANSI warning, the score-floor lockout and the plays-per-day
limit. The clock is 2026-12-16 10:00 UTC (libfaketime), so "today" is the 16th
of December, year 126 since 1900."""

import unittest

import pudbrawl_harness as h
from pudbrawl_harness import PAUSE, reach_menu

TODAY_DAY, TODAY_MONTH, TODAY_YEAR = 16, 12, 126


def returning_player(**fields):
    """A PLAYER.DAT record for JOHN DOE, last played yesterday."""
    values = dict(real_name="JOHN DOE", alias="PIE MAN", last_day=15, last_month=12,
                  last_year=TODAY_YEAR, score=120, money=77)
    values.update(fields)
    return values


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class LoginTest(unittest.TestCase):
    def door(self, **kwargs) -> h.DoorDir:
        door = h.DoorDir(**kwargs)
        self.addCleanup(door.cleanup)
        return door

    def quit_from_menu(self, caller):
        reach_menu(caller)
        caller.send("Q")
        self.assertEqual(caller.wait_exit(), 0, caller.report())

    @h.each_terminal
    def test_new_player_chooses_alias_and_reaches_status_screen(self, terminal):
        door = self.door()
        caller = door.start(terminal=terminal)
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("NEW PLAYER")
        caller.wait_for("You have been given $200")
        caller.wait_for("first person to reach  5000 points")
        caller.wait_for(PAUSE)
        self.assertEqual(caller.find("enjoy the game"), (22, 34))  # clear of the prompt
        self.assertEqual(caller.find("NEW PLAYER"), (6, 36))
        caller.send("\r")  # the record is built, press any key
        caller.wait_for("Please enter your alias")
        caller.type_line("the chef")
        caller.wait_for("You have entered THE CHEF for your alias.")
        caller.wait_for("Is this what you want?")
        caller.send("y")
        reach_menu(caller)
        self.assertIn("Name: THE CHEF", caller.row(7))
        self.assertIn("Score: 0", caller.row(8))
        self.assertIn("Money:    $200", caller.row(8))
        rec = door.player("JOHN DOE")
        self.assertIsNotNone(rec)
        self.assertEqual(rec.alias, "THE CHEF")
        self.assertEqual(rec.money, 200)
        self.assertEqual(rec.reserved, [-1] * 5)
        self.quit_from_menu(caller)
        self.assertEqual(len(door.players()), 1)

    def test_new_player_pressing_return_gets_bbs_name_unless_taken(self):
        door = self.door()
        door.write_players([returning_player(real_name="SOMEONE ELSE", alias="john doe")])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("NEW PLAYER")
        caller.send("\r")
        caller.wait_for("Please enter your alias")
        caller.type_line("")
        caller.wait_for("You have entered JOHN DOE for your alias.")
        caller.send("Y")
        caller.wait_for("that name is already taken")
        caller.send("\r")
        caller.wait_for("Please enter your alias")
        caller.type_line("a very long alias that goes on and on")
        # Cut to its first 26 characters.
        caller.wait_for("You have entered A VERY LONG ALIAS THAT GOE for your alias.")
        caller.send("n")  # no: asked again
        caller.wait_for("Please enter your alias")
        caller.type_line("custard")
        caller.wait_for("You have entered CUSTARD")
        caller.send("Y")
        self.quit_from_menu(caller)
        self.assertEqual(door.player("JOHN DOE").alias, "CUSTARD")

    def test_an_alias_with_a_blank_drawn_by_0xff_is_taken(self):
        # 0xFF shows as a blank: "JOE" and "JOE" with a 0xFF after it look alike.
        door = self.door()
        door.write_players([returning_player(real_name="SOMEONE ELSE", alias="JOE\u00a0")])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("NEW PLAYER")
        caller.send("\r")
        caller.wait_for("Please enter your alias")
        caller.type_line("joe")
        caller.wait_for("You have entered JOE for your alias.")
        caller.send("Y")
        caller.wait_for("that name is already taken")
        caller.send("\r")
        caller.wait_for("Please enter your alias")
        caller.type_line("custard")
        caller.wait_for("You have entered CUSTARD")
        caller.send("Y")
        self.quit_from_menu(caller)
        self.assertEqual(door.player("JOHN DOE").alias, "CUSTARD")

    def test_returning_player_sees_own_status(self):
        door = self.door()
        door.write_players([returning_player(food=[0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 9])])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        reach_menu(caller)
        self.assertIn("Name: PIE MAN", caller.row(7))
        self.assertIn("Score: 120", caller.row(8))
        self.assertIn("Money:    $77", caller.row(8))
        self.assertIn("Rotten Tomato   :3", caller.row(9))
        self.assertIn("Wedding Cake    :9", caller.row(13))
        self.assertNotIn("NEW PLAYER", caller.output_text())
        self.quit_from_menu(caller)
        self.assertEqual(len(door.players()), 1)

    def test_fast_login_goes_straight_to_the_menu(self):
        door = self.door()
        door.write_players([returning_player()])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        reach_menu(caller)
        self.assertNotIn("Press (Enter) to continue", caller.output_text())
        self.quit_from_menu(caller)

    @h.each_terminal
    def test_title_screen_shows_version_and_node(self, terminal):
        door = self.door()
        caller = door.start(terminal=terminal)
        caller.wait_for("for FAST login")
        self.assertIn("version: 4.3", caller.screen_text())
        self.assertIn("node: 1", caller.screen_text())
        self.assertEqual(caller.find("Press F for FAST login"), (23, 12))
        caller.hangup()
        self.assertEqual(caller.wait_exit(), 1)

    def test_banned_name_is_turned_away_without_a_trace(self):
        door = self.door()
        # Only the length of the caller's name is compared: JOHN DOE is banned
        # by JOHN DOEBERMAN.
        door.write("BADNAMES.LST", h.dos_text(["SOMEBODY", "john doeberman"]))
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("the Pudbrawl door is temporarily closed")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertEqual(door.players(), [])
        self.assertIsNone(door.door_state())  # the use was not counted
        self.assertNotIn("Returning to", caller.output_text())

    def test_banned_name_shows_baduser_bbs_when_present(self):
        door = self.door()
        door.write("BADNAMES.LST", h.dos_text(["JOHN DOE"]))
        door.write("baduser.bbs", h.dos_text(["Go away, you food flinger."]))
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("Go away, you food flinger.")
        # The file display polls (and drops) keys until its last byte is out:
        # answer the pause only once it is on the screen.
        caller.wait_for("Press (Enter) to continue")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())

    def test_last_badnames_line_without_line_end_is_not_used(self):
        door = self.door()
        door.write("BADNAMES.LST", h.dos_text(["SOMEBODY", "JOHN DOE"], final_newline=False))
        door.write_players([returning_player()])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        self.quit_from_menu(caller)

    def test_caller_without_a_name_is_turned_away_and_never_the_sysop(self):
        # An empty sysop name on line 3 and a drop file without a user name:
        # the caller is neither the sysop nor a new, nameless player.
        door = self.door(config={3: ""}, drop=h.door_sys(name=""))
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("x")
        caller.wait_for("your BBS did not tell Pudbrawl your user name")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 1, caller.report())
        self.assertEqual(door.players(), [])
        self.assertIsNone(door.door_state())  # nothing counted
        for where in (door.text("SYSOP.LOG"), bytes(caller.stderr_output).decode()):
            self.assertIn("A caller without a user name in the drop file was turned away", where)

    def test_caller_named_by_the_sysop_when_the_drop_file_names_nobody(self):
        # A BBS whose drop files never name the caller: the sysop names the
        # player with --caller-name, and the bad-names list still applies.
        door = self.door(config={3: ""}, drop=h.door_sys(name=""))
        caller = door.start(options=["--caller-name=Guest  Player "])
        caller.login(fast=False, alias="")
        self.quit_from_menu(caller)
        self.assertEqual([p.real_name for p in door.players()], ["GUEST  PLAYER"])
        door.write("BADNAMES.LST", h.dos_text(["GUEST  PLAYER"]))
        barred = door.start(options=["--caller-name=Guest  Player"])
        barred.wait_for("for FAST login")
        barred.send("x")
        barred.wait_for("Press (Enter) to continue")
        barred.send("\r")
        barred.wait_exit()
        self.assertEqual(len(door.players()), 1)

    def test_control_characters_of_the_bbs_name_never_reach_the_files(self):
        # A BBS that lets a caller sign up as "\e[2J\aEVIL" must not hand the
        # escape sequence to every other caller who sees his name or alias.
        door = self.door(drop=h.door_sys(name="\x1b[2J\x07EVIL \x1b[5mGUY"))
        caller = door.start()
        caller.login(fast=False, alias="")  # Enter: the BBS name as the alias
        self.assertIn("Name: [2JEVIL [5MGUY", caller.screen_text())
        self.quit_from_menu(caller)
        rec = door.players()[0]
        self.assertEqual(rec.real_name, "[2JEVIL [5MGUY")
        self.assertEqual(rec.alias, "[2JEVIL [5MGUY")
        # The next call with the same drop file is the same player.
        again = door.start()
        again.login()
        self.quit_from_menu(again)
        self.assertEqual(len(door.players()), 1)

    def test_caller_without_ansi_is_warned_and_may_leave(self):
        door = self.door(drop=h.door_sys(graphics="NG", ansi=False))
        caller = door.start()
        caller.wait_for("for FAST login", where="output")
        caller.send("x")
        caller.wait_for("Do you wish to continue?", where="output")
        caller.send("q")  # ignored
        caller.send("n")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertEqual(door.players(), [])

    def test_player_reset_today_is_locked_out(self):
        door = self.door()
        door.write_players([returning_player(last_day=TODAY_DAY, last_month=TODAY_MONTH,
                                             last_year=9999, score=0, money=0)])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        caller.wait_for("your score has been reset, and you cannot")
        caller.wait_for("play again until tomorrow")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertEqual(door.player("JOHN DOE").last_year, 9999)

    def test_player_below_the_floor_is_reset_then_locked_out_for_the_day(self):
        door = self.door()
        door.write_players([returning_player(score=-501, money=50)])  # floor is -500
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        caller.wait_for("your score has gone below the acceptable")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        rec = door.player("JOHN DOE")
        self.assertEqual((rec.score, rec.money, rec.last_day, rec.last_month, rec.last_year),
                         (0, 0, TODAY_DAY, TODAY_MONTH, 9999))
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        caller.wait_for("play again until tomorrow")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())

    def test_player_reset_on_another_day_plays(self):
        door = self.door()
        door.write_players([returning_player(last_day=TODAY_DAY - 1, last_month=TODAY_MONTH,
                                             last_year=9999, score=0)])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        self.quit_from_menu(caller)

    def test_plays_per_day_limit(self):
        door = self.door(config={26: "2"})
        door.write_players([returning_player(plays_day=TODAY_DAY, plays_today=1)])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        self.quit_from_menu(caller)
        rec = door.player("JOHN DOE")
        self.assertEqual((rec.plays_day, rec.plays_today), (TODAY_DAY, 2))

        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        caller.wait_for("You have exceeded the maximum number of plays per day")
        caller.wait_for("You are only allowed 2 plays per day")
        caller.wait_for("Perhaps you can call back tomorrow")
        caller.send("\r")
        self.assertEqual(caller.wait_exit(), 0, caller.report())
        self.assertEqual(door.player("JOHN DOE").plays_today, 2)

    def test_plays_count_starts_again_on_a_new_day(self):
        door = self.door(config={26: "1"})
        door.write_players([returning_player(plays_day=TODAY_DAY - 1, plays_today=1)])
        caller = door.start()
        caller.wait_for("for FAST login")
        caller.send("f")
        self.quit_from_menu(caller)
        rec = door.player("JOHN DOE")
        self.assertEqual((rec.plays_day, rec.plays_today), (TODAY_DAY, 1))


@unittest.skipUnless(h.have_binary(), "pudbrawl is not built")
class StartUpTest(unittest.TestCase):
    def test_no_argument_prints_usage_and_touches_nothing(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        before = door.snapshot()
        result = h.run_program([str(h.binary())], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The proper syntax is PUDBRAWL <config file>", result.stdout)
        self.assertIn(b"<config file> is the complete path and name of the PUDBRAWL config file",
                      result.stdout)
        self.assertEqual(door.snapshot(), before)

    def test_missing_configuration_file_is_fatal_before_the_door_opens(self):
        door = h.DoorDir()
        self.addCleanup(door.cleanup)
        result = h.run_program([str(h.binary()), str(door.path / "NOSUCH.CFG")], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        # The error screen's lines, indented as on the caller's screen.
        path = str(door.path / "NOSUCH.CFG").encode()
        self.assertIn(b"\n" * 6 + b" " * 20 + path + b" does not exist in this directory\n"
                      + b" " * 20 + b"Program Terminating\n", result.stdout)
        self.assertFalse(door.exists("PUDBRAWL.DAT"))

    def test_door_that_cannot_open_ends_with_exit_code_1(self):
        door = h.DoorDir(drop=None)  # no drop file
        self.addCleanup(door.cleanup)
        result = h.run_program([str(h.binary()), str(door.config_path())], cwd=door.path)
        self.assertEqual(result.returncode, 1)
        self.assertFalse(door.exists("PUDBRAWL.DAT"))


if __name__ == "__main__":
    unittest.main()
