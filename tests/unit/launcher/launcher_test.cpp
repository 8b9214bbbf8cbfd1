// Tests of pudbrawl-node's parts: what a typed line keeps, the password file
// and its hashes, and the DOOR.SYS it writes.
#include <gtest/gtest.h>

#include "utilities/pudbrawl-node/caller_input.h"
#include "utilities/pudbrawl-node/node_run.h"
#include "utilities/pudbrawl-node/passwords.h"

namespace {

using namespace std::string_literals;

// Collects what type_bytes saw: the first line's text, the echo of every line in a row, the count
// of line ends, and the unfinished text after the last end.
struct Typed {
  std::string text;
  std::string echo;
  int lines = 0;       // line ends seen
  std::string after;  // what the next line got (a line started after each end)
};

// Feeds the bytes one at a time to a LineFilter; feed returning true marks a line end. A filter
// restarted with the same rules then gathers the next line. With no end, text holds whatever was
// gathered; otherwise after holds the text past the last end.
Typed type_bytes(std::string_view bytes, LineRules rules = {}) {
  LineFilter filter(rules);
  Typed t;
  for (char c : bytes) {
    if (filter.feed(static_cast<unsigned char>(c), t.echo)) {
      // Only the first ended line is kept as text; later lines only raise the count.
      if (t.lines++ == 0) t.text = filter.text();
      filter.restart(rules);
    }
  }
  if (t.lines == 0) t.text = filter.text();
  else t.after = filter.text();
  return t;
}

TEST(LineFilter, KeepsWhatWasTypedAndDropsTheRest) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string echo;
  };
  // For the editing case: "Annx", then backspace gives "Ann", 'e' gives "Anne", and four DELs
  // leave "". Each erase echoes backspace, space, backspace.
  const Case cases[] = {
      {"Ann Lee\r", "Ann Lee", "Ann Lee"},
      {"\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0\xff\xfd\x03" "Ann\r"s, "Ann", "Ann"},
      {"A\xff\xff" "B\r", "AB", "AB"},  // IAC IAC is a data byte, not printable here
      {"\x1b[1;5AAnn\x1bOB\x1b[200~x\r", "Annx", "Annx"},
      {"\x1bxA\r", "xA", "xA"},  // a lone ESC goes, the byte after it counts
      {"Annx\x08" "e\x7f\x7f\x7f\x7f\r", "", "Annx\b \be\b \b\b \b\b \b\b \b"},
      {"An\tn\x01\x85\r", "Ann", "Ann"},
      // A CR inside a subnegotiation (a window 13 rows high) ends nothing.
      {"\xff\xfa\x1f\x00\x50\x00\x0d\xff\xf0" "Bo\r"s, "Bo", "Bo"},
  };
  for (const auto& c : cases) {
    Typed t = type_bytes(c.bytes);
    EXPECT_EQ(t.text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(t.echo, c.echo) << testing::PrintToString(c.bytes);
    EXPECT_EQ(t.lines, 1) << testing::PrintToString(c.bytes);
  }
}

TEST(LineFilter, EachEnterEndsOneLine) {
  // Each of the four Enter forms ends exactly one line, so two Enters give two lines. "\r\n" and
  // "\r\0" count once each.
  for (const std::string& enter : std::vector<std::string>{"\r", "\n", "\r\n", "\r\0"s}) {
    Typed t = type_bytes("Ann" + enter + "pw" + enter);
    EXPECT_EQ(t.lines, 2) << testing::PrintToString(enter);
    EXPECT_EQ(t.text, "Ann");
  }
  Typed t = type_bytes("Ann\r\r");  // CR CR is two Enters
  EXPECT_EQ(t.lines, 2);
  t = type_bytes("Ann\rx\n");  // the byte after a lone CR is the next line's
  EXPECT_EQ(t.lines, 2);
  // The NUL after CR belongs to the Enter, so the next line starts at 'p'.
  t = type_bytes("Ann\r\0pw"s);
  EXPECT_EQ(t.after, "pw");
}

TEST(LineFilter, BytesPastTheBoundAreDroppedUnseen) {
  // 3000 bytes in, yet text and echo both stop at name_bytes_kept bytes.
  Typed t = type_bytes(std::string(3000, 'A') + "\r");
  EXPECT_EQ(t.text, std::string(name_bytes_kept, 'A'));
  EXPECT_EQ(t.echo, std::string(name_bytes_kept, 'A'));
}

TEST(LineFilter, PasswordsKeepHighBytesAndEchoNothing) {
  LineRules rules;
  rules.echo = false;
  rules.keep_high = true;
  rules.max_bytes = password_bytes_kept;
  // The doubled 0xff becomes one data byte. keep_high lets it, and the UTF-8 pair, into the text.
  Typed t = type_bytes("p\xc3\xa4ss \xff\xffx\r", rules);
  EXPECT_EQ(t.text, "p\xc3\xa4ss \xffx");
  EXPECT_EQ(t.echo, "");
}

TEST(Names, SqueezedTrimmedAndCut) {
  EXPECT_EQ(squeeze_name("  Ann    Lee  "), "Ann Lee");
  EXPECT_EQ(squeeze_name("Bartholomew Fitzgerald-Smythe III"), "Bartholomew Fitzgerald-Sm");
  EXPECT_EQ(squeeze_name("Bartholomew Fitzgerald-S mythe"), "Bartholomew Fitzgerald-S");
  EXPECT_EQ(clean_given_name("Ann\r\nLee\x1b[1m \xe9"), "AnnLee");
  EXPECT_EQ(upper_name("Ann Lee-3"), "ANN LEE-3");
}

TEST(PasswordList, FindsSetsAndRemovesOneNameKeepingOtherLines) {
  // The name is everything before the last colon, since "A:B:$y$b" finds under "A:B" and not under
  // "A".
  PasswordList list = PasswordList::parse("ANN:$y$a\r\nodd line\nA:B:$y$b\n\nBOB:$y$c");
  EXPECT_EQ(list.find("ANN"), "$y$a");
  EXPECT_EQ(list.find("A:B"), "$y$b");  // a name may hold a colon
  EXPECT_EQ(list.find("A"), std::nullopt);
  EXPECT_EQ(list.find(""), std::nullopt);
  list.set("BOB", "$y$d");
  list.set("CAROL", "$y$e");
  EXPECT_TRUE(list.remove("ANN"));
  EXPECT_FALSE(list.remove("ANN"));
  // The rebuilt text uses LF endings and loses the blank line and the removed name. BOB is
  // replaced in place and CAROL goes at the end; "odd line" stays.
  EXPECT_EQ(list.text(), "odd line\nA:B:$y$b\nBOB:$y$d\nCAROL:$y$e\n");
}

TEST(PasswordHash, SaltedSlowHashesThatCheckOnlyTheirPassword) {
  auto first = password_hash("cream pie");
  auto second = password_hash("cream pie");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->rfind("$y$", 0), 0u) << *first;
  EXPECT_NE(*first, *second);  // a fresh salt each time
  EXPECT_EQ(first->find("cream"), std::string::npos);
  EXPECT_TRUE(password_matches("cream pie", *first));
  EXPECT_TRUE(password_matches("cream pie", *second));
  for (const char* wrong : {"cream pi", "cream pie ", "Cream pie", ""}) {
    EXPECT_FALSE(password_matches(wrong, *first)) << wrong;
  }
  EXPECT_FALSE(password_matches("", ""));
  // An empty hash or a "*0" hash matches nothing.
  EXPECT_FALSE(password_matches("x", "*0"));
}

TEST(DoorSys, FiftyTwoLinesWithTheLinesComPort) {
  DropFacts f;
  f.com_port = drop_com_port("COM2");
  f.node = 3;
  f.name = "Ann Lee";
  f.location = "192.0.2.7";
  f.minutes = 45;
  f.today = "12/16/26";
  f.now = "10:00";
  f.rundir = "/srv/door/nodes";
  f.nodedir = "/srv/door/nodes/node3";
  f.sysop_name = "Ima Sysop";
  const std::string text = door_sys_text(f);
  std::vector<std::string> lines;
  // Every line must end in CRLF; a final piece without one fails the ASSERT.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "COM2:");
  EXPECT_EQ(lines[3], "3");
  EXPECT_EQ(lines[9], "Ann Lee");
  EXPECT_EQ(lines[10], "192.0.2.7");
  EXPECT_EQ(lines[17], "2700");
  EXPECT_EQ(lines[18], "45");
  // Both directory lines gain a trailing slash.
  EXPECT_EQ(lines[32], "/srv/door/nodes/");
  EXPECT_EQ(lines[33], "/srv/door/nodes/node3/");
  EXPECT_EQ(lines[34], "Ima Sysop");
  EXPECT_EQ(lines[35], "Ann Lee");
}

TEST(DoorSys, ComPortFollowsThePortInformation) {
  const std::pair<const char*, const char*> cases[] = {
      {"STDIO", "COM1:"}, {"COM1", "COM1:"},       {"COM2", "COM2:"},           {"com3", "COM3:"},
      {"COM4", "COM4:"},  {"COM5", "COM1:"},       {"PORT:/dev/ttyS1", "COM2:"}, {"PORT:/dev/ttyUSB0", "COM1:"},
      {"SOCKET", "COM1:"}, {"PORT:F:2", "COM1:"},
  };
  // In the table, COM1 to COM4 are kept and upper-cased, /dev/ttyS1 gives COM2:, and the other
  // forms give COM1:.
  for (const auto& [portinfo, com] : cases) EXPECT_EQ(drop_com_port(portinfo), com) << portinfo;
}

}  // namespace
