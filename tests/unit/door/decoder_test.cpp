// Key decoding of the sysop's terminal and the telnet filter of the SOCKET line.
#include <gtest/gtest.h>

#include "door/console.h"
#include "door/line.h"

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case { const char* bytes; std::vector<int> keys; } cases[] = {
      {"a", {'a'}},
      {"\x1bOR", {0x3D00}},        // F3
      {"\x1b[13~", {0x3D00}},      // F3, rxvt
      {"\x1b[15~", {0x3F00}},      // F5
      {"\x1b[19~", {0x4200}},      // F8
      {"\x1b[20~", {0x4300}},      // F9
      {"\x1b[21~", {0x4400}},      // F10
      {"\x1b[[E", {0x3F00}},       // F5, Linux console
      {"\x1bh", {0x2300}},         // Alt-H
      {"\x1bn", {0x3100}},         // Alt-N
      {"\x1bX", {0x2D00}},         // Alt-X
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1b[1;5C", {0x4D00}},     // with a modifier
      {"\x1b[3~\x1b[H\x1bOF", {0x5300, 0x4700, 0x4F00}},
      {"\xc3\xa9", {0x82}},         // é in UTF-8 is CP437 0x82
      {"\x1b\x1b", {27}},           // ESC, then a lone ESC still pending
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    KeyDecoder d;
    std::deque<int> out;
    d.feed(c.bytes, out);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.keys);
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsAndLoneEscape) {
  KeyDecoder d;
  std::deque<int> out;
  d.feed("\x1b[2", out);
  EXPECT_TRUE(out.empty());
  d.feed("1~", out);
  EXPECT_EQ(out, std::deque<int>{0x4400});
  out.clear();
  d.feed("\x1b", out);
  d.flush(out);
  EXPECT_EQ(out, std::deque<int>{27});
}
