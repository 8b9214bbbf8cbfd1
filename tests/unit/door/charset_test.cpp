// The caller's encoding and window size as the line tells them: telnet
// CHARSET and NAWS, and the charset codec that holds the caller's bytes while
// the door's probe runs.
#include <gtest/gtest.h>

#include "door/line_codec.h"

namespace {

using T = TelnetCodec;
using C = TelnetCodec::Charset;

// Builds a three-byte telnet negotiation: IAC, then the verb (DO, DONT, WILL or WONT), then the
// option. For example, cmd(T::DO, T::CHARSET) is the client agreeing to the door's offer.
std::string cmd(unsigned char verb, unsigned char option) {
  return std::string{static_cast<char>(T::IAC), static_cast<char>(verb), static_cast<char>(option)};
}

// Wraps a body as a subnegotiation: IAC SB option, the body, IAC SE. The body is appended as
// given, so any 0xFF byte in it must already be doubled by the caller, as the NAWS case
// "\0\xff\xff\0\x19" is.
std::string sub(unsigned char option, std::string_view body) {
  std::string out{static_cast<char>(T::IAC), static_cast<char>(T::SB), static_cast<char>(option)};
  out += body;
  out += static_cast<char>(T::IAC);
  out += static_cast<char>(T::SE);
  return out;
}

// Puts a CHARSET subcommand byte (REQUEST, ACCEPTED, REJECTED, TTABLE_IS and so on) in front of
// the text that follows it.
std::string code(unsigned char c, std::string_view rest = "") { return std::string(1, static_cast<char>(c)) + std::string(rest); }

// The client's bytes fed in pieces of `step`; what the door read and answered.
struct Fed {
  // data gathers what decode passed through as the caller's input; reply gathers what the codec
  // asked to send back to the client.
  std::string data, reply;
};
// Decodes the bytes in order, in pieces of at most `step` bytes; substr shortens the last piece. A
// step of 1 cuts every command and subnegotiation across calls, so the parser must keep its place
// between them.
Fed feed(T& t, const std::string& bytes, size_t step) {
  Fed f;
  for (size_t at = 0; at < bytes.size(); at += step) f.data += t.decode(bytes.substr(at, step), f.reply);
  return f;
}

}  // namespace

TEST(TelnetCharset, TheDoorAsksForUtf8OrCp437AndReadsTheClientsChoice) {
  struct Case {
    const char* what;
    std::string client;  // after the door's greeting
    std::string reply;   // the door's answers
    // The codec's charset state once every client byte has been read.
    C result;
  } cases[] = {
      {"accepts UTF-8", cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::ACCEPTED, "UTF-8")),
       sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")), C::utf8},
      {"accepts IBM437 in lower case", cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::ACCEPTED, "ibm437")),
       sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")), C::cp437},
      {"rejects both", cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::REJECTED)),
       sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")), C::rejected},
      {"accepts a name never offered", cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::ACCEPTED, "KOI8-R")),
       sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")), C::rejected},
      {"refuses the option (netkit telnet)", cmd(T::DONT, T::CHARSET), "", C::refused},
      {"offers it itself", cmd(T::WILL, T::CHARSET) + sub(T::CHARSET, code(T::ACCEPTED, "CP437")),
       cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")), C::cp437},
      {"its own request, UTF-8 second",
       cmd(T::DONT, T::CHARSET) + cmd(T::WILL, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, " KOI8-R UTF-8")),
       cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")) +
           sub(T::CHARSET, code(T::ACCEPTED, "UTF-8")),
       C::utf8},
      {"its own request with a translation table",
       cmd(T::WILL, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, "[TTABLE]\x01;CP437")),
       cmd(T::DO, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, ";UTF-8;IBM437;CP437")) +
           sub(T::CHARSET, code(T::ACCEPTED, "CP437")),
       C::cp437},
      {"its own request, nothing known",
       cmd(T::DONT, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, ";EBCDIC")),
       sub(T::CHARSET, code(T::REJECTED)), C::refused},
      {"a table sent unasked", cmd(T::DONT, T::CHARSET) + sub(T::CHARSET, code(T::TTABLE_IS, "\x01xyz")),
       sub(T::CHARSET, code(T::TTABLE_REJECTED)), C::refused},
  };
  // Each case runs at four piece sizes, from byte by byte to all at once, and must give the same
  // data, reply and state each time.
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
      // Built with true, the codec puts WILL CHARSET in its greeting and starts in the asked
      // state; the next two checks hold this for every case.
      T t(true);
      EXPECT_NE(t.greeting().find(cmd(T::WILL, T::CHARSET)), std::string::npos);
      EXPECT_EQ(t.charset(), C::asked);
      // The client's bytes sit between 'a' and 'b', so exactly "ab" coming out shows that no
      // telnet byte leaked into the data and no text was lost.
      Fed f = feed(t, "a" + c.client + "b", step);
      EXPECT_EQ(f.data, "ab") << c.what << " step " << step;
      EXPECT_EQ(f.reply, c.reply) << c.what << " step " << step;
      EXPECT_EQ(t.charset(), c.result) << c.what << " step " << step;
    }
  }
}

// Built without the flag, the greeting offers no CHARSET. A client's WILL CHARSET is answered with
// DONT, the REQUEST after it gets no reply, and the state stays not_asked.
TEST(TelnetCharset, WithoutAutoTheOptionIsRefusedAndAnswersAreIgnored) {
  T t;
  EXPECT_EQ(t.greeting().find(cmd(T::WILL, T::CHARSET)), std::string::npos);
  Fed f = feed(t, cmd(T::WILL, T::CHARSET) + sub(T::CHARSET, code(T::REQUEST, ";UTF-8")) + "k", 1000);
  EXPECT_EQ(f.data, "k");
  EXPECT_EQ(f.reply, cmd(T::DONT, T::CHARSET));
  EXPECT_EQ(t.charset(), C::not_asked);
}

// A NAWS body is four bytes: width high, width low, height high, height low. "\0\x3c\0\x14" gives
// 60 by 20, and "\x01\x00\0\x19" gives 256 by 25. A body of the wrong length leaves
// window_answered false. WONT marks the size as answered but leaves it at 0 by 0.
TEST(TelnetWindowSize, TheClientsSizeIsReadWholeOrSplit) {
  struct Case {
    std::string client;
    bool answered;
    int columns, rows;
  } cases[] = {
      {cmd(T::WILL, T::NAWS) + sub(T::NAWS, std::string("\0\x3c\0\x14", 4)), true, 60, 20},
      {sub(T::NAWS, std::string("\x01\x00\0\x19", 4)), true, 256, 25},
      {sub(T::NAWS, std::string("\0\xff\xff\0\x19", 5)), true, 255, 25},  // IAC doubled inside
      {sub(T::NAWS, std::string("\0\x50\0", 3)), false, 0, 0},            // too short: ignored
      {sub(T::NAWS, std::string(300, '\x01')), false, 0, 0},              // too long: ignored
      {cmd(T::WONT, T::NAWS), true, 0, 0},                                // refused: no size
  };
  for (const auto& c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{1000}}) {
      T t;
      t.greeting();
      // The trailing 'x' must come through alone, whatever the negotiation did.
      Fed f = feed(t, c.client + "x", step);
      EXPECT_EQ(f.data, "x");
      EXPECT_EQ(t.window_answered(), c.answered) << step;
      EXPECT_EQ(t.columns(), c.columns) << step;
      EXPECT_EQ(t.rows(), c.rows) << step;
    }
  }
}

TEST(CharsetCodec, PositionAnswersAreTakenOutAndTypedKeysHeldForTheChosenEncoding) {
  using M = CharsetCodec::Mode;
  CharsetCodec c;
  std::string reply;
  EXPECT_EQ(c.encode("\x1b[6n\xe2\x94\x8c"), "\x1b[6n\xe2\x94\x8c");  // as it is while undecided
  // Typed ahead: F, Up and é (UTF-8), around and inside the two answers, in pieces.
  const std::string in = "F\x1b[3;7R\x1b[A\xc3\xa9\x1b[3;8Rq";
  // Two-byte pieces cut the position reports and the two bytes of é across calls. Every decode
  // still returns nothing, because the codec holds all input while undecided.
  for (size_t at = 0; at < in.size(); at += 2) EXPECT_EQ(c.decode(in.substr(at, 2), reply), "");
  ASSERT_EQ(c.positions().size(), 2u);
  EXPECT_EQ(c.positions()[0].row, 3);
  EXPECT_EQ(c.positions()[0].column, 7);
  EXPECT_EQ(c.positions()[1].column, 8);
  // Before decide, held_input gives nothing out, though 'F', Up, é and 'q' are held.
  EXPECT_EQ(c.held_input(), "");
  // Choosing UTF-8 converts the held bytes. é (C3 A9) becomes CP437 0x82, ESC [ A stays as it is,
  // and both position reports are already gone.
  c.decide(M::utf8);
  EXPECT_EQ(c.held_input(), "F\x1b[A\x82q");  // é as its CP437 byte; the Up sequence for the key reader
  // The held keys are handed over once; a second call finds them gone.
  EXPECT_EQ(c.held_input(), "");
  // Once UTF-8 is chosen, encode turns CP437 bytes into UTF-8 and decode turns UTF-8 back into
  // CP437.
  EXPECT_EQ(c.encode("\xda"), "\xe2\x94\x8c");
  EXPECT_EQ(c.decode("\xc3\xa9", reply), "\x82");

  CharsetCodec bytes;
  // The "\x1b[1" at the end of this piece is held as the start of a report. The ";2R" in the next
  // call completes it, giving the second position (row 1, column 2).
  bytes.decode("\x1b[12;40R\x82x\x1b[1", reply);  // the start of an answer stays held
  bytes.decode(";2R", reply);
  EXPECT_EQ(bytes.positions().size(), 2u);
  // With CP437 chosen, held bytes come out unchanged and encode passes bytes through.
  bytes.decide(M::cp437);
  EXPECT_EQ(bytes.held_input(), "\x82x");
  EXPECT_EQ(bytes.encode("\xda"), "\xda");
  // Neither codec wrote anything to reply.
  EXPECT_EQ(reply, "");
}

// take_answer(mark) looks only at bytes held after mark. It returns the first Y or N there in
// upper case, or 0 if there is none. Everything from mark up to and including the answer is
// removed; bytes before mark and after the answer stay held.
TEST(CharsetCodec, TheAnswerIsTheFirstYOrNTypedAfterTheQuestion) {
  struct Case {
    std::string before, after;
    char answer;
    std::string kept;
  } cases[] = {
      {"ab", "y", 'Y', "ab"},         // typed before the question: kept
      {"", "xN!", 'N', "!"},          // what came before the answer goes with it
      {"Y", "", 0, "Y"},              // a Y typed before the question is no answer
      {"", "\r", 0, "\r"},
  };
  for (const auto& c : cases) {
    CharsetCodec codec;
    std::string reply;
    codec.decode(c.before, reply);
    // The mark is the held size when the question is asked, so keys typed earlier can never count
    // as the answer.
    size_t mark = codec.held_size();
    codec.decode(c.after, reply);
    EXPECT_EQ(codec.take_answer(mark), c.answer) << c.after;
    // decide is needed before held_input gives anything out, so the remaining keys can be
    // compared.
    codec.decide(CharsetCodec::Mode::cp437);
    EXPECT_EQ(codec.held_input(), c.kept) << c.after;
  }
}

// The converted line owns both the device and the codec. While the codec is undecided, a read
// returns 0: 'k' is held and the position report is taken out. After decide, a read hands over the
// held 'k' from the codec.
TEST(CharsetCodec, AConvertedLineGivesTheHeldKeysOnceDecided) {
  auto inner = std::make_unique<TestLine>();
  TestLine* dev = inner.get();
  auto codec = std::make_unique<CharsetCodec>();
  CharsetCodec* charset = codec.get();
  auto line = make_converted_line(std::move(inner), std::move(codec));
  dev->input = "k\x1b[1;1R";
  char buf[16];
  EXPECT_EQ(line->read(buf, sizeof buf), 0);
  charset->decide(CharsetCodec::Mode::cp437);
  ASSERT_EQ(line->read(buf, sizeof buf), 1);  // nothing new on the device
  EXPECT_EQ(buf[0], 'k');
}
