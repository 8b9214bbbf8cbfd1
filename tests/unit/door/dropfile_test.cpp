// Drop files, port information, the upcoming event and the PCBOARD.SYS
// write-back.
#include <random>

#include "door_fixture.h"

// Uses the fixture's manual clock, scratch directory and session with its test line and test
// console.
class DropFile : public DoorFixture {};

TEST_F(DropFile, DoorSysFields) {
  ASSERT_EQ(open("DOOR.SYS", door_sys({{38, "Y"}})), 0);
  const CallerInfo& c = s.caller;
  EXPECT_EQ(c.drop_kind, DropKind::door_sys);
  EXPECT_EQ(c.caller_name, "JOHN DOE");
  EXPECT_EQ(c.caller_location, "Springfield");
  EXPECT_EQ(c.node_text, "3");
  EXPECT_EQ(c.com_number, 1);
  EXPECT_EQ(c.connect_text, "38400");
  EXPECT_EQ(c.security_text, "100");
  EXPECT_EQ(c.record_number, 42);
  EXPECT_EQ(c.page_bell, 1);
  EXPECT_EQ(c.printer_flag, 0);
  EXPECT_EQ(c.error_corrected, 1);
  EXPECT_EQ(c.ansi_capable, 1);
  EXPECT_EQ(s.minutes_allowed, 60);
  EXPECT_EQ(s.color_enabled, 1);
  EXPECT_EQ(s.ansi_enabled, 1);
  EXPECT_EQ(s.page_length, 23);
  EXPECT_EQ(s.local_session, 0);
  EXPECT_EQ(c.logon_text, "12:00");  // the door's own start time
}

// Each DOOR.SYS is cut to `lines` lines. With 31 or 35 lines, ansi_capable stays 0 even though the
// last two lines are Y. With 40 or 52 lines it is 1, so the extended fields are read only from the
// longer forms.
TEST_F(DropFile, DoorSysShortFormsStopBeforeTheExtendedFields) {
  struct Case { int lines; int16_t ansi_capable; } cases[] = {{31, 0}, {35, 0}, {52, 1}, {40, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // A fresh session per case, set up like the fixture's, so no state from an earlier case can
    // affect the next.
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    // Lines 38 and 39 given even to the short forms, as their last lines.
    auto text = door_sys({{c.lines - 1, "Y"}, {c.lines, "Y"}, {38, "Y"}, {39, "Y"}}, c.lines);
    fresh.line = std::make_unique<TestLine>();
    ASSERT_EQ(door_open(fresh, write_file("DOOR.SYS", text), std::string("STDIO")), 0);
    EXPECT_EQ(fresh.caller.ansi_capable, c.ansi_capable);
  }
}

TEST_F(DropFile, GraphicsLinesAndLocalMarks) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> port;
    int16_t color, ansi, local;
  } cases[] = {
      {"DOOR.SYS", door_sys({{20, "NG"}, {39, "N"}}), "STDIO", 0, 0, 0},
      {"DOOR.SYS", door_sys({{20, "7E"}, {39, "N"}}), "STDIO", 0, 0, 0},
      {"DORINFO1.DEF", dos_text({"BBS", "SYS", "OP", "COM1", "2400 BAUD", "0", "MARY", "SMITH", "Here", "2", "10", "30"}), "STDIO", 1, 1, 0},
      {"DORINFO1.DEF", dos_text({"BBS", "SYS", "OP", "COM1", "2400 BAUD", "0", "MARY", "SMITH", "Here", "1", "10", "30"}), "STDIO", 0, 1, 0},
      {"DORINFO1.DEF", dos_text({"BBS", "SYS", "OP", "COM0", "2400", "0", "MARY", "SMITH", "Here", "3", "10", "30"}), std::nullopt, 1, 1, 1},
      {"GENERIC.SYS", dos_text({"0", "COM0:", "30"}), std::nullopt, 0, 0, 1},
      // A BBS that writes COM0 into its drop file still runs the door on STDIO.
      {"DOOR.SYS", door_sys({{1, "COM0:"}}), "stdio", 1, 1, 0},
      {"DOOR.SYS", door_sys({{1, "COM0:"}}), std::nullopt, 1, 1, 1},
  };
  for (const auto& c : cases) {
    // The trace shows the file kind and its first 40 bytes, which tells apart cases that share a
    // name.
    SCOPED_TRACE(c.name + (" " + c.text.substr(0, 40)));
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    ASSERT_EQ(door_open(fresh, write_file(c.name, c.text), c.port), 0);
    EXPECT_EQ(fresh.color_enabled, c.color);
    EXPECT_EQ(fresh.ansi_enabled, c.ansi);
    EXPECT_EQ(fresh.local_session, c.local);
  }
}

// The node "7" comes from the digit in the file name, and the name joins the first and last name
// lines. The connect text keeps only the first five bytes of "9600 BAUD,N,8,1", giving "9600 ".
TEST_F(DropFile, DorinfoNameNodeAndMinutes) {
  ASSERT_EQ(open("DORINFO7.DEF", dos_text({"BBS", "SYS", "OP", "COM2", "9600 BAUD,N,8,1", "0", "MARY",
                                            "SMITH", "Town", "2", "20", "45"})),
            0);
  EXPECT_EQ(s.caller.caller_name, "MARY SMITH");
  EXPECT_EQ(s.caller.node_text, "7");
  EXPECT_EQ(s.caller.connect_text, "9600 ");
  EXPECT_EQ(s.caller.com_number, 2);
  EXPECT_EQ(s.minutes_allowed, 45);
}

std::vector<std::string> callinfo_lines(const std::string& speed, const std::string& line29) {
  std::vector<std::string> l(38, "");
  l[0] = "BOB JONES";
  l[1] = speed;
  l[2] = "Town";
  l[3] = "50";
  l[4] = "30";
  l[5] = "COLOR";
  l[7] = "9";
  l[22] = "20";
  l[28] = line29;
  l[29] = "COM2";
  l[31] = "19200";
  l[33] = "Y";
  l[36] = "4";
  return l;
}

TEST_F(DropFile, CallinfoSpeedCodeFiveIsLocalUnlessLine29SaysRemote) {
  ASSERT_EQ(open("CALLINFO.BBS", dos_text(callinfo_lines("5", "L")), std::nullopt), 0);
  EXPECT_EQ(s.caller.connect_text, "Local");
  EXPECT_EQ(s.local_session, 1);
  EXPECT_EQ(s.caller.caller_name, "BOB JONES");
  EXPECT_EQ(s.color_enabled, 1);
  EXPECT_EQ(s.page_length, 20);
  EXPECT_EQ(s.caller.node_text, "4");

  DoorSession remote;
  remote.attach_devices = false;
  remote.clock = &clock;
  remote.line = std::make_unique<TestLine>();
  ASSERT_EQ(door_open(remote, write_file("CALLINFO.BBS", dos_text(callinfo_lines("5", "R"))), std::string("STDIO")), 0);
  EXPECT_EQ(remote.local_session, 0);
  EXPECT_EQ(remote.caller.com_number, 2);
  EXPECT_EQ(remote.caller.error_corrected, 1);
}

// Every CR is removed, so each line ends in LF alone. The lower-case name door.sys is also
// recognised.
TEST_F(DropFile, LfOnlyLineEndsAreRead) {
  std::string text = door_sys();
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  ASSERT_EQ(open("door.sys", lf), 0);
  EXPECT_EQ(s.caller.caller_name, "JOHN DOE");
  EXPECT_EQ(s.minutes_allowed, 60);
}

// Return codes: 1 for a file that cannot be opened, 2 for unusable contents, 3 for an unknown
// name, 7 for a bad port. A port written "PORT:address:irq" needs a hex address and an IRQ of at
// most 15, in either case. A local DOOR.SYS never looks at the port.
TEST_F(DropFile, ErrorCodes) {
  struct Case { const char* name; std::optional<std::string> bytes; std::optional<std::string> port; int code; } cases[] = {
      {"DOOR.SYS", std::nullopt, "STDIO", 1},                 // cannot be opened
      {"DOOR.SYS", "X", "STDIO", 2},                          // one byte
      {"USER.DAT", door_sys(), "STDIO", 3},                   // no known kind
      {"PCBOARD.SYS", std::string(128, ' '), std::nullopt, 2},  // blank name area
      {"DOOR.SYS", door_sys(), "PORT:3E8", 7},                // one colon
      {"DOOR.SYS", door_sys(), "port:3E8:16", 7},             // IRQ above 15
      {"DOOR.SYS", door_sys(), "PORT:XYZ:5", 7},              // no address
      {"DOOR.SYS", door_sys(), "SOCKET", 7},                  // no descriptor named
      {"DOOR.SYS", door_sys(), "port:3e8:5", 0},              // a UART address (no device here)
      {"DOOR.SYS", door_sys(), "PORT:F:2", 0},
      {"DOOR.SYS", door_sys({{1, "COM0:"}}), "PORT:3E8", 0},  // local: port not looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.port.value_or("-"));
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    std::string path = dir + "/" + c.name;
    // Any file from an earlier case is removed, so the case with no bytes really finds no file.
    std::filesystem::remove(path);
    if (c.bytes) write_file(c.name, *c.bytes);
    EXPECT_EQ(door_open(fresh, path, c.port), c.code);
  }
}

// The noise is fixed by the seed, so a failure repeats. Each file must open (0) or be refused as
// unusable (2), and the name, location and security fields must stay within 25, 24 and 5 bytes.
// Files that open are also closed.
TEST_F(DropFile, GarbageAndTruncatedFilesNeverCrash) {
  std::mt19937 rng(1234);
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>(rng() & 0xFF);
  struct Case { const char* name; std::string bytes; } cases[] = {
      {"DOOR.SYS", noise},
      {"DOOR.SYS", dos_text(std::vector<std::string>(60, std::string(500, 'Z')))},
      {"DOOR.SYS", "\r\n\r\n"},
      {"DOOR.SYS", std::string("COM9:\r\n\0\x1a\xff", 10)},
      {"DORINFO1.DEF", noise},
      {"CALLINFO.BBS", dos_text(callinfo_lines("9", ""))},
      {"GENERIC.SYS", noise.substr(0, 40)},
      {"PCBOARD.SYS", noise.substr(0, 60)},
      {"PCBOARD.SYS", noise},
      {"PCBOARD.SYS", "XX"},
      {"DOOR32.SYS", noise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    int rc = door_open(fresh, write_file(c.name, c.bytes), std::string("STDIO"));
    EXPECT_TRUE(rc == 0 || rc == 2) << rc;
    EXPECT_LE(fresh.caller.caller_name.size(), 25u);
    EXPECT_LE(fresh.caller.caller_location.size(), 24u);
    EXPECT_LE(fresh.caller.security_text.size(), 5u);
    if (rc == 0) door_close(fresh);
  }
}

// ---- PCBOARD.SYS ----

void put(std::string& img, size_t at, const std::string& bytes) { img.replace(at, bytes.size(), bytes); }
// Stores a 16-bit value low byte first; for example, 660 is written as 0x94 then 0x02.
void put_word(std::string& img, size_t at, int v) {
  img[at] = static_cast<char>(v & 0xFF);
  img[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The second layout (colon at offset 114), 128 bytes unless grown.
std::string pcboard_second(const std::string& name = "TOM GREEN") {
  // The tests use these offsets: minutes added at 78, the name at 84, minutes left at 109, the
  // node byte at 111, the event time at 112 and the layout colon at 114.
  std::string img(128, ' ');
  put(img, 0, "-1 0 0-1 ");
  put(img, 9, "1 Y 1920019200");
  put_word(img, 23, 77);
  put(img, 25, "TOM            ");
  put_word(img, 52, 11 * 60);
  put(img, 56, "11:00");
  put_word(img, 61, 90);
  put_word(img, 78, 5);
  // The name is padded with blanks or cut to exactly 25 bytes.
  put(img, 84, (name + std::string(25, ' ')).substr(0, 25));
  put_word(img, 109, 60);
  img[111] = 3;
  put(img, 112, "12:30");
  put(img, 114, ":");
  put(img, 117, "-1");
  // " 0" here lets the upcoming event shorten the time, while "-1" leaves it alone (see
  // EventWarningAndEventsBehindUs).
  put(img, 119, " 0");
  img[125] = '1';
  return img;
}

// The first layout, with the BASIC single-precision times.
std::string pcboard_first(const std::string& name) {
  std::string img(128, ' ');
  put(img, 0, "-1 0 0 0 ");
  put(img, 10, "2400");
  put(img, 14, (name + std::string(25, ' ')).substr(0, 25));
  put(img, 41, "JOHN           ");
  put(img, 56, "1 ");
  put_word(img, 70, 12);
  put(img, 72, std::string("\x00\xb0\x1a\x90", 4));  // 39600 s = 11:00
  put(img, 76, std::string("\x00\x00\x61\x8c", 4));  // 3600 s = 60 minutes
  put(img, 84, "11:00");
  put_word(img, 119, 9);
  img[125] = '1';
  return img;
}

// Minutes left at 109 are 60, but with the clock at 12:00 and the event at 12:30 only 30 are
// allowed. The other fields come from the offsets written by pcboard_second.
TEST_F(DropFile, PcboardSecondLayoutFieldsAndEventAdjustment) {
  ASSERT_EQ(open("PCBOARD.SYS", pcboard_second()), 0);
  const CallerInfo& c = s.caller;
  EXPECT_EQ(c.pcb_first_layout, 0);
  EXPECT_EQ(c.caller_name, "TOM GREEN ");  // the bytes before the third blank
  EXPECT_EQ(c.connect_text, "19200");
  EXPECT_EQ(c.record_number, 77);
  EXPECT_EQ(c.node_text, "3");
  EXPECT_EQ(c.logon_text, "11:00");
  EXPECT_EQ(c.time_allowed, 90);
  EXPECT_EQ(c.minutes_added, 5);
  EXPECT_EQ(c.com_number, 1);
  EXPECT_EQ(c.caller_alarm, 1);
  EXPECT_EQ(c.error_corrected, 1);
  EXPECT_EQ(s.color_enabled, 1);
  EXPECT_EQ(s.local_display, 1);
  // 12:00 with an event at 12:30: 60 minutes become 30.
  EXPECT_EQ(s.minutes_allowed, 30);
}

TEST_F(DropFile, EventWarningAndEventsBehindUs) {
  // Cases: an event at 12:30 shortens the time to 30 and warns. An event at 11:59 is already
  // behind the 12:00 clock, so it changes nothing. A "-1" at 119 keeps the full 60 without a
  // warning.
  struct Case { const char* event; const char* slide; int minutes; bool warned; } cases[] = {
      {"12:30", " 0", 30, true}, {"11:59", " 0", 60, false}, {"12:30", "-1", 60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    auto l = std::make_unique<TestLine>();
    TestLine* out = l.get();
    fresh.line = std::move(l);
    std::string img = pcboard_second();
    put(img, 112, c.event);
    put(img, 119, c.slide);
    ASSERT_EQ(door_open(fresh, write_file("PCBOARD.SYS", img), std::nullopt), 0);
    EXPECT_EQ(fresh.minutes_allowed, c.minutes);
    // Flushing sends the queued warning to the test line before its output is searched.
    door_flush(fresh);
    EXPECT_EQ(out->output.find("\x1b[1;31mWarning, Time adjusted due to upcoming event!") != std::string::npos,
              c.warned);
  }
}

// A node byte of 255 makes the node come from the last two bytes as a little-endian word: 12 here.
TEST_F(DropFile, PcboardNodeFromTheLastTwoBytes) {
  std::string exact = pcboard_second();
  exact[111] = static_cast<char>(255);
  put_word(exact, 126, 12);
  ASSERT_EQ(open("PCBOARD.SYS", exact), 0);
  EXPECT_EQ(s.caller.node_text, "12");

  DoorSession longer;
  longer.attach_devices = false;
  longer.clock = &clock;
  longer.line = std::make_unique<TestLine>();
  // A 131-byte image whose last word is 301 gives node "301", and this longer image also reads as
  // ANSI-capable.
  std::string img = pcboard_second() + std::string("\x01\x00\x00", 3);
  put_word(img, img.size() - 2, 301);
  ASSERT_EQ(door_open(longer, write_file("PCBOARD.SYS", img), std::nullopt), 0);
  EXPECT_EQ(longer.caller.node_text, "301");
  EXPECT_EQ(longer.caller.ansi_capable, 1);
}

// Both cases keep the bytes before the third blank of the 25-byte field. "JOHN DOE" has blanks at
// 4, 8 and 9, giving "JOHN DOE ". "MARY ANN SMITH" has blanks at 4, 8 and 14, giving the full
// name.
TEST_F(DropFile, PcboardFirstLayoutNamesAndTimes) {
  struct Case { std::string name, taken; } cases[] = {
      {"JOHN DOE", "JOHN DOE "}, {"MARY ANN SMITH", "MARY ANN SMITH"}};
  for (const auto& c : cases) {
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    // At 11:30, 30 of the 60 allowed minutes have gone since logon at 11:00 (660 minutes).
    clock.set_time(11, 30);
    ASSERT_EQ(door_open(fresh, write_file("PCBOARD.SYS", pcboard_first(c.name)), std::nullopt), 0);
    EXPECT_EQ(fresh.caller.caller_name, c.taken);
    EXPECT_EQ(fresh.caller.pcb_first_layout, 1);
    EXPECT_EQ(fresh.caller.logon_minutes, 660);
    EXPECT_EQ(fresh.caller.time_allowed, 60);
    EXPECT_EQ(fresh.minutes_allowed, 30);  // 60 allowed, 30 used since 11:00
    // The first layout has no node field read from it, so the node text is the five blank bytes of
    // the image.
    EXPECT_EQ(fresh.caller.node_text, "     ");
  }
}

// Write-back must change only four places and keep the size. The F3 and Alt-X keys queued on the
// console are handled during the key polls. With the clock at 12:10, 10 of the 30 event-adjusted
// minutes are used, leaving 20.
TEST_F(DropFile, PcboardWriteBackCarriesMinutesLeftTogglesAndNothingElse) {
  std::string before = pcboard_second();
  console->keys = {0x3D00, 0x2D00};  // F3: printer on; Alt-X: the sysop-next mark
  ASSERT_EQ(open("PCBOARD.SYS", before, std::nullopt), 0);
  clock.set_time(12, 10);
  // Two keys on the line let each door_get_key return without waiting.
  line->input = "kk";
  door_get_key(s);  // polls take the sysop's keys and update the minutes left
  door_get_key(s);
  // The minutes added set in memory are what close writes at offset 78.
  s.caller.minutes_added = 7;
  door_close(s);
  std::string after = read_file("PCBOARD.SYS");
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  put(expected, 2, "-1");
  expected[8] = 'X';
  put_word(expected, 109, 20);  // 30 allowed after the event, 10 used
  put_word(expected, 78, 7);
  EXPECT_EQ(after, expected);
}

TEST_F(DropFile, Door32SysOnASocketDescriptor) {
  ASSERT_EQ(open("DOOR32.SYS", dos_text({"2", "5", "38400", "Mystic", "7", "ANN LEE", "Annie", "20", "44", "1", "2"}),
                 std::string("SOCKET")),
            0);
  EXPECT_EQ(s.caller.caller_name, "ANN LEE");
  EXPECT_EQ(s.minutes_allowed, 44);
  EXPECT_EQ(s.caller.node_text, "2");
  EXPECT_EQ(s.color_enabled, 1);
  EXPECT_EQ(s.local_session, 0);
}

// The same four bytes go into both the logon time at 72 and the time allowed at 76. The
// seconds-to-minutes conversion must saturate at the int16_t limits instead of wrapping.
TEST_F(DropFile, PcboardFirstLayoutHugeTimesAreClampedNotWrapped) {
  struct Case { std::string bytes; int16_t minutes; } cases[] = {
      {std::string("\x00\x00\x00\xff", 4), 32767},   // about 1.7e38 seconds
      {std::string("\x00\x00\x80\xff", 4), -32768},  // the same, negative
      {std::string("\x00\x00\x00\x00", 4), 0},       // exponent 0 is zero
  };
  for (const auto& c : cases) {
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    std::string img = pcboard_first("JOHN DOE");
    put(img, 72, c.bytes);
    put(img, 76, c.bytes);
    ASSERT_EQ(door_open(fresh, write_file("PCBOARD.SYS", img), std::nullopt), 0);
    EXPECT_EQ(fresh.caller.logon_minutes, c.minutes);
    EXPECT_EQ(fresh.caller.time_allowed, c.minutes);
  }
}

// A directory at the drop file's path gives code 1, the same as a file that cannot be opened.
TEST_F(DropFile, ADirectoryIsADropFileThatCannotBeOpened) {
  std::filesystem::create_directory(dir + "/DOOR.SYS");
  EXPECT_EQ(door_open(s, dir + "/DOOR.SYS", std::string("STDIO")), 1);
}

// The node is the character after DORINFO in the upper-cased name, so dorinfoa.def gives "A".
TEST_F(DropFile, DorinfoNodeComesFromTheUpperCasedPath) {
  ASSERT_EQ(open("dorinfoa.def", dos_text({"BBS", "SYS", "OP", "COM1", "2400", "0", "A", "B", "C", "0", "1", "9"})), 0);
  EXPECT_EQ(s.caller.node_text, "A");
}

// Random drop files of every kind: line-shaped noise, binary noise, and
// PCBOARD.SYS images of both layouts with random bytes. None may crash or
// leave a field longer than its limit; a file that opens also closes.
TEST_F(DropFile, FuzzedDropFilesNeverCrash) {
  // A fixed seed makes any failing round repeatable; 600 rounds cycle through six kinds, 100 of
  // each.
  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const names[] = {"DOOR.SYS", "DORINFO1.DEF", "CALLINFO.BBS", "GENERIC.SYS", "DOOR32.SYS", "PCBOARD.SYS"};
  const std::string alphabet = "0123456789YNLCMGR:- \r\n\r\n\x1A\t\xFF\x00";
  for (int round = 0; round < 600; ++round) {
    std::string name = names[round % 6];
    std::string bytes;
    // One round in four may reach 3000 bytes; the others stay under 200.
    int size = pick(4) == 0 ? pick(3000) : pick(200);
    // One byte in three is fully random; the rest come from the alphabet of characters typical of
    // drop files.
    for (int i = 0; i < size; ++i)
      bytes += pick(3) == 0 ? static_cast<char>(rng() & 0xFF) : alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
    // Half of the PCBOARD.SYS rounds are shaped into an image of 115 to 154 bytes. The colon at
    // 114 is set or not, and the node byte is sometimes 255 for the node-from-the-end path. Bytes
    // 25 and 41 are set to 'A' so that the first-name check refuses fewer images.
    if (name == "PCBOARD.SYS" && pick(2) == 0) {
      bytes.resize(static_cast<size_t>(115 + pick(40)), ' ');
      bytes[114] = pick(2) ? ':' : 'x';
      bytes[111] = static_cast<char>(pick(2) ? 255 : rng() & 0xFF);
      bytes[25] = bytes[41] = 'A';
    }
    SCOPED_TRACE(name + " round " + std::to_string(round));
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    fresh.console = std::make_unique<TestConsole>();
    // The port is STDIO or absent at random, covering both the remote and the local paths.
    int rc = door_open(fresh, write_file(name, bytes), pick(2) ? std::optional<std::string>("STDIO") : std::nullopt);
    ASSERT_TRUE(rc == 0 || rc == 2) << rc;
    const CallerInfo& c = fresh.caller;
    EXPECT_LE(c.caller_name.size(), 25u);
    EXPECT_LE(c.caller_location.size(), 24u);
    EXPECT_LE(c.security_text.size(), 5u);
    EXPECT_LE(c.node_text.size(), 5u);
    EXPECT_LE(c.connect_text.size(), 5u);
    EXPECT_LE(c.dte_text.size(), 5u);
    // Only sessions that opened go on to the time check and the close with its write-back.
    if (rc != 0) continue;
    door_check_time(fresh);
    door_close(fresh);
  }
}

// A blank at the first name's start (25 in the second layout, 41 in the first) gives code 2. The
// same files padded with 70000 extra bytes give code 9.
TEST_F(DropFile, BlankFirstNameIsUnusableAndAnOversizedFileIsRefused) {
  std::string second = pcboard_second();
  second[25] = ' ';
  std::string first = pcboard_first("JOHN DOE");
  first[41] = ' ';
  struct Case { const char* name; std::string bytes; int code; } cases[] = {
      {"PCBOARD.SYS", second, 2},
      {"PCBOARD.SYS", first, 2},
      {"DOOR.SYS", door_sys() + std::string(70000, 'x'), 9},
      {"PCBOARD.SYS", pcboard_second() + std::string(70000, 'x'), 9},
  };
  for (const auto& c : cases) {
    DoorSession fresh;
    fresh.attach_devices = false;
    fresh.clock = &clock;
    fresh.line = std::make_unique<TestLine>();
    EXPECT_EQ(door_open(fresh, write_file(c.name, c.bytes), std::nullopt), c.code) << c.name << " " << c.bytes.size();
  }
}

// A PCBOARD.SYS that cannot be written is refused at open with code 1. The test is skipped for
// root, since root can still write the file.
TEST_F(DropFile, PcboardThatCannotBeWrittenBackCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  std::string path = write_file("PCBOARD.SYS", pcboard_second());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_EQ(door_open(s, path, std::nullopt), 1);
}
