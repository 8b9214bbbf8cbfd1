// Conversions at the caller's line: telnet, UTF-8, and the
// converting line that holds what its device did not take.
#include "door/line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using T = TelnetCodec;

std::string cmd(unsigned char verb, unsigned char option) {
  return std::string{static_cast<char>(T::IAC), static_cast<char>(verb), static_cast<char>(option)};
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

}  // namespace

TEST(Telnet, InputLosesCommandsAndFoldsEnter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a" + cmd(T::WILL, 200) + "b", "ab"},
      {bytes({255, 255}), bytes({255})},
      {"x\r\ny\r", "x\ry\r"},
      {std::string("z\r\0w", 4), "z\rw"},                            // outside binary mode CR NUL is Enter
      {bytes({255, 250, 24, 1, 255, 255, 7, 255, 240}) + "q", "q"},  // subnegotiation
      {bytes({255, 241}) + "p", "p"},                                // NOP
  };
  for (const auto& c : cases) {
    T t;
    std::string reply;
    EXPECT_EQ(t.decode(c.in, reply), c.out);
  }
  T split;
  std::string reply;
  std::string out = split.decode(bytes({255}), reply);
  out += split.decode(bytes({253}), reply);
  out += split.decode(bytes({24}) + "k", reply);
  EXPECT_EQ(out, "k");
  EXPECT_EQ(reply, cmd(T::WONT, 24));
}

TEST(Telnet, NegotiationAnswersOnlyWhatChanges) {
  T t;
  EXPECT_EQ(t.greeting(), cmd(T::WILL, T::ECHO) + cmd(T::WILL, T::SGA) + cmd(T::WILL, T::BINARY) +
                              cmd(T::DO, T::SGA) + cmd(T::DO, T::BINARY) + cmd(T::DO, T::NAWS));
  struct Step {
    std::string in, reply;
  } steps[] = {
      {cmd(T::DO, T::ECHO) + cmd(T::DO, T::SGA) + cmd(T::DO, T::BINARY), ""},  // our offers taken
      {cmd(T::WILL, T::BINARY) + cmd(T::WILL, T::SGA), ""},                    // our requests granted
      {cmd(T::DO, 24), cmd(T::WONT, 24)},                                      // terminal type: no
      {cmd(T::WILL, 24), cmd(T::DONT, 24)},                                    // terminal type: no
      {cmd(T::WILL, T::NAWS), ""},                                             // window size: asked for
      {cmd(T::DO, T::CHARSET), cmd(T::WONT, T::CHARSET)},                      // not offered: no
      {cmd(T::DONT, T::ECHO), cmd(T::WONT, T::ECHO)},
      {cmd(T::DONT, T::ECHO), ""},  // already off: no answer, no loop
      {cmd(T::DO, T::ECHO), cmd(T::WILL, T::ECHO)},
      {cmd(T::WONT, T::BINARY), cmd(T::DONT, T::BINARY)},
  };
  for (const auto& step : steps) {
    std::string reply;
    EXPECT_EQ(t.decode(step.in, reply), "");
    EXPECT_EQ(reply, step.reply);
  }
  EXPECT_TRUE(t.ours(T::ECHO));
  EXPECT_TRUE(t.ours(T::BINARY));
  EXPECT_FALSE(t.theirs(T::BINARY));
}

TEST(Telnet, OutputDoublesIacAndKeepsCrNulOutsideBinary) {
  T t;
  EXPECT_EQ(t.encode("a\xff"
                     "b\r\nc\r"),
            std::string("a\xff\xff"
                        "b\r\nc\r\0",
                        9));
  std::string reply;
  t.decode(cmd(T::DO, T::BINARY) + cmd(T::WILL, T::BINARY), reply);
  EXPECT_EQ(t.encode("c\r"), "c\r");
  // In binary mode the client's NUL after Enter starts an extended key.
  EXPECT_EQ(t.decode(std::string("\r\0H", 3), reply), std::string("\r\0H", 3));
  EXPECT_EQ(t.decode(std::string("\r\0", 2), reply), "\r");
}

TEST(Utf8, CodePage437GoesOutAsUtf8AndComesBack) {
  Utf8Codec u;
  EXPECT_EQ(u.encode("\x1b[1;33m\xc9\xcd\xbb \x82\r\n"), "\x1b[1;33m╔═╗ é\r\n");
  struct Case {
    std::vector<std::string> reads;
    std::string out;
  } cases[] = {
      {{"é"}, "\x82"},
      {{"\xc3", "\xa9x"}, "\x82x"},    // a character split over two reads
      {{"\xe2\x95", "\x94"}, "\xc9"},  // ╔ in three bytes, split
      {{"a€b"}, "ab"},                 // no CP437 form: dropped
      {{"\xa9z\xc3"
        "A"},
       "zA"},                                                  // a stray and a cut-short sequence
      {{"\xff\xc0\x80q"}, "q"},                                // bytes that never start UTF-8
      {{std::string("\0\x85", 2)}, std::string("\0\x85", 2)},  // NUL + scan code as it is
  };
  for (const auto& c : cases) {
    Utf8Codec d;
    std::string out, reply;
    for (const auto& r : c.reads) out += d.decode(r, reply);
    EXPECT_EQ(out, c.out) << c.reads[0];
    EXPECT_EQ(reply, "");
  }
}

// A device that takes `room` more bytes, then nothing until given more.
struct TightLine : TestLine {
  size_t room = 0;
  int write(std::string_view b) override {
    size_t n = std::min(room, b.size());
    room -= n;
    output.append(b.substr(0, n));
    return static_cast<int>(n);
  }
};

TEST(ConvertedLine, HoldsWhatTheDeviceDidNotTakeAndAnswersTheClient) {
  auto inner = std::make_unique<TightLine>();
  TightLine* dev = inner.get();
  dev->room = 4;
  auto line = make_converted_line(std::move(inner), std::make_unique<TelnetCodec>());
  EXPECT_EQ(dev->output.size(), 4u);  // the greeting began going out
  EXPECT_TRUE(line->output_pending());
  EXPECT_EQ(line->write("ab"), 0);  // nothing new while the greeting waits
  dev->room = 15;
  EXPECT_EQ(line->write("\xff\xff\xff"), 3);  // taken whole, held in part
  EXPECT_TRUE(line->output_pending());
  dev->room = 100;
  EXPECT_EQ(line->flush(), 0);
  EXPECT_FALSE(line->output_pending());
  EXPECT_EQ(dev->output.substr(18), std::string(6, '\xff'));
  dev->output.clear();
  dev->input = cmd(T::DO, 24) + "k";
  char buf[8];
  EXPECT_EQ(line->read(buf, 8), 1);
  EXPECT_EQ(buf[0], 'k');
  EXPECT_EQ(dev->output, cmd(T::WONT, 24));
  dev->gone = true;
  EXPECT_EQ(line->read(buf, 8), -1);
}

TEST(Telnet, ARefusedOptionIsAnsweredOnceHoweverOftenItIsAsked) {
  T t;
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += cmd(T::DO, 24) + cmd(T::WILL, 24) + cmd(T::DONT, 24) + cmd(T::WILL, T::NAWS);
  std::string reply;
  EXPECT_EQ(t.decode(flood, reply), "");
  EXPECT_EQ(reply, cmd(T::WONT, 24) + cmd(T::DONT, 24) + cmd(T::DO, T::NAWS));
}

TEST(ConvertedLine, APeerThatAsksWithoutEndAndNeverReadsIsALostLine) {
  auto inner = std::make_unique<TightLine>();  // takes nothing: the peer never reads
  TightLine* dev = inner.get();
  auto line = make_converted_line(std::move(inner), std::make_unique<TelnetCodec>());
  // Turning the door's echo on and off is answered each time; the answers pile up.
  std::string toggles;
  for (int i = 0; i < 64; ++i) toggles += cmd(T::DONT, T::ECHO) + cmd(T::DO, T::ECHO);
  char buf[16];
  int result = 0;
  size_t fed = 0;
  for (int round = 0; round < 20000 && result == 0; ++round) {
    dev->input += toggles;
    fed += toggles.size();
    result = line->read(buf, sizeof buf);
    ASSERT_LT(dev->input.size(), 64u * 1024) << "the flood is read, not left to pile up";
  }
  EXPECT_EQ(result, -1);
  EXPECT_LT(fed, 1024u * 1024) << "ended once the held answers passed the bound";
}

TEST(ConvertedLine, ASerialLineUnderUtf8KeepsItsModemLinesAndFlush) {
  struct ModemDevice : TestLine {
    int discards = 0;
    int modem_bits() override { return 0x40; }
    void discard_output() override { ++discards; }
    int key_wait_ms() const override { return 266; }
  };
  auto inner = std::make_unique<ModemDevice>();
  ModemDevice* dev = inner.get();
  auto line = make_converted_line(std::move(inner), std::make_unique<Utf8Codec>());
  EXPECT_EQ(line->modem_bits(), 0x40);
  line->discard_output();
  EXPECT_EQ(dev->discards, 1);
  EXPECT_EQ(line->key_wait_ms(), 266);
}

TEST(Telnet, TheCallerEchoesOnlyAfterRefusingTheDoorsEcho) {
  T t;
  t.greeting();
  EXPECT_FALSE(t.caller_echoes());  // asked, no answer yet: the door echoes
  std::string reply;
  t.decode(cmd(T::DO, T::ECHO), reply);
  EXPECT_FALSE(t.caller_echoes());
  t.decode(cmd(T::DONT, T::ECHO), reply);  // netkit telnet's "mode line"
  EXPECT_TRUE(t.caller_echoes());
}
