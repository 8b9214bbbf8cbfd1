// The caller's encoding, learnt at the start of a call (--charset=auto), and
// the caller's screen size where the telnet client tells it.
//
// In order, until one answers:
//  1. a telnet client that agrees to CHARSET names the character set it
//     accepts (UTF-8 or code page 437);
//  2. one UTF-8 character is sent between two cursor position requests: a
//     UTF-8 terminal moves the cursor one column, a terminal that shows the
//     bytes singly (code page 437) three;
//  3. the caller is asked once whether a box drawn in UTF-8 shows as a box.
// With no answer at all the port's default applies. Nothing of the probe is
// left on the caller's screen, and keys typed meanwhile are kept for the game
// (the charset codec holds them and reads them in the encoding chosen).
#include <string>

#include "door/door_internal.h"
#include "door/line_codec.h"

namespace {

constexpr int kTelnetWaitMs = 1000;     // the client's answers to the door's offers
constexpr int kForcedTelnetWaitMs = 500;  // the window size alone, encoding given
constexpr int kPositionWaitMs = 1500;   // both cursor position answers
constexpr int kQuestionWaitMs = 10000;  // the caller's Y or N

// The box corner the probe sends, and the question's box, in UTF-8.
constexpr const char* kProbeCharacter = "\xe2\x94\x8c";
constexpr const char* kQuestionBox = "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90";
constexpr const char* kQuestionStart = "Do you see a box here: ";
constexpr const char* kQuestionEnd = " ? (Y/N) ";

using Mode = CharsetCodec::Mode;

// Runs the watch until done() holds, the time is up or the caller is gone.
template <typename Done>
bool wait_for(DoorSession& s, int ms, Done done) {
  Clock& clock = door_clock(s);
  const int64_t until = clock.monotonic_ms() + ms;
  for (;;) {
    if (done()) return true;
    if (s.remote_off || s.door_abort) return false;
    int64_t left = until - clock.monotonic_ms();
    if (left <= 0) return false;
    wait_io(s, static_cast<int>(left), false);
  }
}

bool telnet_settled(const TelnetCodec& t) {
  using C = TelnetCodec::Charset;
  C c = t.charset();
  bool charset_done = c == C::not_asked || c == C::refused || c == C::utf8 || c == C::cp437 || c == C::rejected;
  return charset_done && t.window_answered();
}

void send_now(DoorSession& s, const std::string& bytes) {
  remote_send_keep_color(s, bytes);
  door_flush(s);
}

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The cursor position probe; undecided when the terminal does not answer both.
Mode probe_cursor(DoorSession& s, CharsetCodec& codec) {
  const size_t before = codec.positions().size();
  send_now(s, std::string("\x1b[6n") + kProbeCharacter + "\x1b[6n");
  wait_for(s, kPositionWaitMs, [&] { return codec.positions().size() >= before + 2; });
  if (codec.positions().size() < before + 2) return Mode::undecided;
  const CharsetCodec::Position first = codec.positions()[before];
  const CharsetCodec::Position second = codec.positions()[before + 1];
  const int moved = second.column - first.column;
  if (second.row != first.row || moved <= 0) {
    // The character wrapped to the next line (or the answers make no sense):
    // both lines are cleaned from where the probe began, and the question
    // decides.
    send_now(s, cursor_to(second.row, 1) + "\x1b[K" + cursor_to(first.row, first.column) + "\x1b[K");
    return Mode::undecided;
  }
  send_now(s, cursor_to(first.row, first.column) + std::string(static_cast<size_t>(moved), ' ') +
                  cursor_to(first.row, first.column));
  return moved == 1 ? Mode::utf8 : Mode::cp437;
}

// The question, asked once; undecided when no Y or N comes.
Mode ask(DoorSession& s, CharsetCodec& codec) {
  const size_t mark = codec.held_size();
  const std::string question = std::string("\r") + kQuestionStart + kQuestionBox + kQuestionEnd;
  send_now(s, question);
  char answer = 0;
  wait_for(s, kQuestionWaitMs, [&] { return (answer = codec.take_answer(mark)) != 0; });
  // The line is blanked as wide as the question shows on a terminal that
  // shows every byte (the widest it can be).
  send_now(s, "\r" + std::string(question.size() - 1, ' ') + "\r");
  if (answer == 'Y') return Mode::utf8;
  if (answer == 'N') return Mode::cp437;
  return Mode::undecided;
}

Mode from_telnet(TelnetCodec::Charset c) {
  if (c == TelnetCodec::Charset::utf8) return Mode::utf8;
  if (c == TelnetCodec::Charset::cp437) return Mode::cp437;
  return Mode::undecided;
}

}  // namespace

void charset_learn(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (s.local_session || !s.line || s.remote_off) return;
  CharsetCodec* codec = in.charset;
  if (!codec) {
    // The encoding is given; a telnet client still gets a moment to tell its
    // window size.
    if (in.telnet) wait_for(s, kForcedTelnetWaitMs, [&] { return in.telnet->window_answered(); });
    return;
  }
  Mode mode = Mode::undecided;
  if (in.telnet) {
    wait_for(s, kTelnetWaitMs, [&] { return telnet_settled(*in.telnet); });
    mode = from_telnet(in.telnet->charset());
  }
  if (mode == Mode::undecided && !s.remote_off) mode = probe_cursor(s, *codec);
  if (mode == Mode::undecided && !s.remote_off) mode = ask(s, *codec);
  if (mode == Mode::undecided) mode = s.options.auto_utf8 ? Mode::utf8 : Mode::cp437;
  codec->decide(mode);
  s.options.utf8 = mode == Mode::utf8;
}

void small_screen_warning(DoorSession& s) {
  const TelnetCodec* t = s.internals->telnet;
  if (!t || s.remote_off || t->columns() <= 0 || t->rows() <= 0) return;
  if (t->columns() >= 80 && t->rows() >= 24) return;
  door_newline(s);
  door_print(s, "Your screen is " + std::to_string(t->columns()) + "x" + std::to_string(t->rows()) +
                    "; the game is drawn for 80x24.");
  door_newline(s);
  door_sleep(s, 2000);  // read before the title clears it
}
