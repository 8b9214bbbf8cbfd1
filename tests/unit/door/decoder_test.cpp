// The key decoder shared by the sysop's terminal and the caller's line, with
// the keys of today's terminals as they send them, and the caller's Enter.
#include <gtest/gtest.h>

#include "door/console.h"
#include "door/key_decoder.h"
#include "door/line_keys.h"

namespace {

std::vector<int> decode(KeyDecoder::Mode mode, const std::vector<std::string>& reads) {
  KeyDecoder d(mode);
  std::deque<int> out;
  for (const auto& r : reads) d.feed(r, out);
  return {out.begin(), out.end()};
}

// What terminals send for their cursor, editing and function keys, and the PC
// key each is on the sysop's console (0: a key the PC keyboard has not).
struct TerminalKey {
  const char* terminal;
  const char* key;
  const char* bytes;
  int scan;
};

const TerminalKey terminal_keys[] = {
    {"xterm", "Up", "\x1b[A", 0x48},
    {"xterm", "Down", "\x1b[B", 0x50},
    {"xterm", "Right", "\x1b[C", 0x4D},
    {"xterm", "Left", "\x1b[D", 0x4B},
    {"xterm", "Up (application cursor)", "\x1bOA", 0x48},
    {"xterm", "Home", "\x1b[H", 0x47},
    {"xterm", "End", "\x1b[F", 0x4F},
    {"xterm", "End (application cursor)", "\x1bOF", 0x4F},
    {"xterm", "Insert", "\x1b[2~", 0x52},
    {"xterm", "Delete", "\x1b[3~", 0x53},
    {"xterm", "PgUp", "\x1b[5~", 0x49},
    {"xterm", "PgDn", "\x1b[6~", 0x51},
    {"xterm", "F1", "\x1bOP", 0x3B},
    {"xterm", "F2", "\x1bOQ", 0x3C},
    {"xterm", "F3", "\x1bOR", 0x3D},
    {"xterm", "F4", "\x1bOS", 0x3E},
    {"xterm", "F5", "\x1b[15~", 0x3F},
    {"xterm", "F6", "\x1b[17~", 0x40},
    {"xterm", "F7", "\x1b[18~", 0x41},
    {"xterm", "F8", "\x1b[19~", 0x42},
    {"xterm", "F9", "\x1b[20~", 0x43},
    {"xterm", "F10", "\x1b[21~", 0x44},
    {"xterm", "F11", "\x1b[23~", 0x85},
    {"xterm", "F12", "\x1b[24~", 0x86},
    {"xterm", "Shift-Up", "\x1b[1;2A", 0x48},
    {"xterm", "Ctrl-Right", "\x1b[1;5C", 0x4D},
    {"xterm", "Ctrl-Alt-End", "\x1b[1;7F", 0x4F},
    {"xterm", "Ctrl-F1", "\x1b[1;5P", 0x3B},
    {"xterm", "Shift-F5", "\x1b[15;2~", 0x3F},
    {"xterm", "Ctrl-Delete", "\x1b[3;5~", 0x53},
    {"xterm", "Shift-Tab", "\x1b[Z", 0x0F},
    {"xterm", "keypad 5", "\x1b[E", 0x4C},
    {"PuTTY", "Home", "\x1b[1~", 0x47},
    {"PuTTY", "End", "\x1b[4~", 0x4F},
    {"PuTTY", "F1", "\x1b[11~", 0x3B},
    {"PuTTY", "F4", "\x1b[14~", 0x3E},
    {"PuTTY", "Ctrl-Up", "\x1bOA", 0x48},
    {"PuTTY Linux mode", "F2", "\x1b[[B", 0x3C},
    {"Linux console", "F1", "\x1b[[A", 0x3B},
    {"Linux console", "F5", "\x1b[[E", 0x3F},
    {"Linux console", "F12", "\x1b[24~", 0x86},
    {"Linux console", "Shift-F1", "\x1b[25~", 0},
    {"Linux console", "keypad 5", "\x1b[G", 0},
    {"SyncTERM", "Up", "\x1b[A", 0x48},
    {"SyncTERM", "Home", "\x1b[H", 0x47},
    {"SyncTERM", "End", "\x1b[K", 0x4F},
    {"SyncTERM", "PgUp", "\x1b[V", 0x49},
    {"SyncTERM", "PgDn", "\x1b[U", 0x51},
    {"SyncTERM", "Insert", "\x1b[@", 0x52},
    {"SyncTERM", "F1", "\x1bOP", 0x3B},
    {"SyncTERM", "F5", "\x1bOt", 0},
    {"rxvt", "Shift-Insert", "\x1b[2$", 0x52},
    {"rxvt", "Ctrl-PgUp", "\x1b[5^", 0x49},
    {"rxvt", "Ctrl-Up", "\x1bOa", 0x48},
    {"rxvt", "Shift-Up", "\x1b[a", 0x48},
    {"bracketed paste", "start", "\x1b[200~", 0},
};

}  // namespace

TEST(KeyDecoder, EachTerminalKeyIsOneKeyWholeOrSplitAtAnyByte) {
  for (const TerminalKey& k : terminal_keys) {
    SCOPED_TRACE(std::string(k.terminal) + " " + k.key);
    std::string bytes = k.bytes;
    std::vector<int> console_key;
    if (k.scan) console_key.push_back(k.scan << 8);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      std::vector<std::string> reads = {"x" + bytes.substr(0, cut), bytes.substr(cut) + "y"};
      // The sysop's console: the PC key; the caller's line: nothing but x and y.
      std::vector<int> expected = {'x'};
      expected.insert(expected.end(), console_key.begin(), console_key.end());
      expected.push_back('y');
      EXPECT_EQ(decode(KeyDecoder::console_mode(), reads), expected) << "cut at " << cut;
      std::vector<int> scans = decode(KeyDecoder::line_mode(), reads);
      scans.erase(std::remove_if(scans.begin(), scans.end(), [](int key) { return key > 0xFF; }),
                  scans.end());
      EXPECT_EQ(scans, (std::vector<int>{'x', 'y'})) << "cut at " << cut;
    }
  }
}

TEST(KeyDecoder, EscapeAltKeysUtf8AndBytesThatEndNoSequence) {
  struct Case {
    KeyDecoder::Mode mode;
    std::vector<std::string> reads;
    std::vector<int> keys;
  } cases[] = {
      {KeyDecoder::console_mode(), {"\x1bh"}, {0x2300}},  // Alt-H
      {KeyDecoder::console_mode(), {"\x1bn"}, {0x3100}},  // Alt-N
      {KeyDecoder::console_mode(), {"\x1bX"}, {0x2D00}},  // Alt-X
      {KeyDecoder::line_mode(), {"\x1bh"}, {27, 'h'}},    // a caller's ESC then a key: both
      {KeyDecoder::console_mode(), {"\x1b\x1b"}, {27}},   // ESC, then a lone ESC still waiting
      {KeyDecoder::console_mode(), {"\xc3", "\xa9"}, {0x82}},  // é split, as CP437
      {KeyDecoder::line_mode(), {"\x82\x9b"}, {0x82, 0x9B}},   // CP437 bytes as they are
      {KeyDecoder::console_mode(), {std::string("a\0b", 3)}, {'a', 'b'}},
      {KeyDecoder::line_mode(), {std::string("\0H", 2)}, {0, 'H'}},  // NUL + scan code
      {KeyDecoder::line_mode(), {"\x1b[1;\r"}, {'\r'}},  // Enter inside a broken sequence counts
      {KeyDecoder::line_mode(), {"\x1b[" + std::string(20, '1') + "~q"}, {'1', '1', '1', '1', '1', '~', 'q'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads[0]);
    std::vector<int> keys = decode(c.mode, c.reads);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(KeyDecoder, ALoneEscapeIsEscapeOnlyAfterTheWait) {
  KeyDecoder d;
  std::deque<int> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.waiting());
  d.flush(out);
  EXPECT_EQ(out, std::deque<int>{27});
  out.clear();
  d.feed("\x1b[2", out);  // half a sequence when the wait ends: no key
  d.flush(out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(d.waiting());
}

TEST(LineKeys, EnterIsOneKeyHoweverItIsSent) {
  struct Case {
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {{"a\rb"}, "a\rb"},
      {{"a\nb"}, "a\nb"},                     // LF alone: the Enter prompts read it as Enter
      {{"a\r\nb"}, "a\rb"},
      {{"a\r", "\nb"}, "a\rb"},               // split across reads
      {{std::string("a\r\0b", 4)}, "a\rb"},   // CR NUL
      {{"a\r", std::string("\0", 1)}, "a\r"},
      {{"\r\n\r\n"}, "\r\r"},                 // two Enters
      {{"\n\n"}, "\n\n"},
      {{"\r\n\n"}, "\r\n"},
      {{"\r\r"}, "\r\r"},
      {{std::string("\0\n", 2)}, std::string("\0\n", 2)},  // NUL + scan code stays as it is
      {{"\x1b[A\r\n"}, "\r"},                  // an arrow, then Enter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads[0]);
    LineKeys k;
    std::string out;
    for (const auto& r : c.reads) k.feed(r, 1000, out);
    EXPECT_EQ(out, c.keys);
  }
  // A LF that comes long after the CR, or after the door answered the CR,
  // is a key of its own (Ctrl-J).
  LineKeys k;
  std::string out;
  k.feed("\r", 1000, out);
  k.feed("\n", 2000, out);
  k.feed("\r", 3000, out);
  k.answered();
  k.feed("\n", 3001, out);
  EXPECT_EQ(out, "\r\n\r\n");
}

TEST(LineKeys, EscapeWaitsTheLinesWaitThenIsAKey) {
  for (int wait : {50, 266}) {
    SCOPED_TRACE(wait);
    LineKeys k(wait);
    std::string out;
    k.feed("\x1b", 1000, out);
    EXPECT_EQ(k.deadline(), 1000 + wait);
    k.expire(1000 + wait - 1, out);
    EXPECT_EQ(out, "");
    k.feed("[", 1000 + wait - 1, out);  // the rest of a slow sequence keeps coming
    k.feed("D", 1000 + wait - 1, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(k.deadline(), -1);
    k.feed("\x1b", 5000, out);
    k.expire(5000 + wait, out);
    EXPECT_EQ(out, "\x1b");
    k.feed("q", 5000 + wait + 1, out);  // a key typed right after it
    EXPECT_EQ(out, "\x1bq");
  }
}
