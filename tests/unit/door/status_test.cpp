// The sysop's status area and the keys that change it.
#include "door_fixture.h"

class Status : public DoorFixture {};

TEST_F(Status, CallerLineShowsNodeNameLocationTimesAndDoorName) {
  ASSERT_EQ(open("DOOR.SYS", door_sys({{26, "1"}, {38, "Y"}})), 0);
  s.status_refresh = 1;  // the minute's redraw
  line->input = "x";
  door_poll_key(s);
  const std::string& out = shown();
  EXPECT_NE(out.find("(38400E) SYSOP - Springfield"), std::string::npos);  // record 1 is the sysop
  EXPECT_NE(out.find("12:00 12:00 "), std::string::npos);
  EXPECT_NE(out.find("06/01/24  Sec=100"), std::string::npos);
  EXPECT_NE(out.find("ALT-H=Help"), std::string::npos);
  EXPECT_NE(out.find("PUD-BRAWL"), std::string::npos);
}

TEST_F(Status, AltHCyclesHelpPortStatusAndCallerLine) {
  open_caller();
  const char* expected[] = {" Alt ->  N=Next X=DOS H=Com port status", " DTE Baud: 38400",
                            "JOHN DOE - Springfield"};
  for (const char* text : expected) {
    shown().clear();
    console->keys.push_back(0x2300);
    EXPECT_EQ(door_poll_key(s), 0);  // the key is the sysop's, not the game's
    EXPECT_NE(shown().find(text), std::string::npos) << text;
  }
}

TEST_F(Status, F9TurnsTheLocalDisplayOffAndOnAgain) {
  open_caller();
  console->keys.push_back(0x4300);
  door_poll_key(s);
  EXPECT_EQ(s.local_display, 0);
  shown().clear();
  door_print(s, "unseen");
  EXPECT_EQ(shown(), "");
  console->keys.push_back(0x4300);
  door_poll_key(s);
  EXPECT_EQ(s.local_display, 1);
  EXPECT_NE(shown().find("\x1b[1;1H\x1b[0;37;40m<Screen Display On>"), std::string::npos);
}

TEST_F(Status, ShellKeyRunsTheShellAndTellsTheCaller) {
  open_caller();
  setenv("COMSPEC", "/bin/true", 1);
  console->keys.push_back(0x3F00);
  door_poll_key(s);
  unsetenv("COMSPEC");
  EXPECT_EQ(console->shells, "/bin/true\n");
  EXPECT_NE(sent().find("Sysop has exited to DOS, please standby ..."), std::string::npos);
  EXPECT_NE(sent().find("Sysop has returned. Thanks for waiting. "), std::string::npos);
}

// After chat the screen from before it comes back, drawn from the output
// window's image, on both screens; an image that missed output while the
// local display was off is not drawn (the caller would get an old screen).
class ChatScreen : public DoorFixture {
 protected:
  void chat_after(bool display_off_between, bool drawn_again) {
    open_caller();
    door_clear_screen(s);
    door_print(s, "OLD SCREEN");
    if (display_off_between) {
      console->keys.push_back(0x4300);
      door_poll_key(s);
      door_print(s, " and more");
      console->keys.push_back(0x4300);
      door_poll_key(s);
    }
    sent().clear();
    shown().clear();
    console->keys.push_back(0x4400);
    console->keys.push_back(27);
    door_poll_key(s);
    std::string after = sent().substr(sent().rfind("\x1b[2J"));
    EXPECT_EQ(after.find("OLD SCREEN") != std::string::npos, drawn_again) << after;
    EXPECT_NE(after.find("Sysop chat ended."), std::string::npos);
    std::string local = shown().substr(shown().rfind("\x1b[2K\x1b[1;1H"));
    EXPECT_EQ(local.find("OLD SCREEN") != std::string::npos, drawn_again) << local;
  }
};

TEST_F(ChatScreen, ComesBackOnBothScreens) { chat_after(false, true); }
TEST_F(ChatScreen, NotFromAnImageThatMissedOutput) { chat_after(true, false); }
