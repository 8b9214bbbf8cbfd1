// Bytes from outside turned into keys: the sysop terminal's escape sequences,
// the caller's keys after the line's codecs, the telnet stream of a SOCKET line
// and a --utf8 caller's UTF-8. Any bytes, in any pieces, give PC keys (a
// character, or a scan code times 256), a bounded parser state, and replies
// only of whole telnet commands.
#include <deque>

#include "door/console.h"
#include "door/line_codec.h"
#include "door/line_keys.h"
#include "fuzz.h"

namespace {

// True when `reply` is whole telnet commands: IAC verb option, or a
// subnegotiation IAC SB ... IAC SE.
bool whole_commands(std::string_view reply) {
  using T = TelnetCodec;
  size_t i = 0;
  while (i < reply.size()) {
    if (static_cast<unsigned char>(reply[i]) != T::IAC || i + 2 >= reply.size()) return false;
    auto verb = static_cast<unsigned char>(reply[i + 1]);
    if (verb >= T::WILL) {
      i += 3;
      continue;
    }
    if (verb != T::SB) return false;
    size_t end = i + 2;
    for (;;) {
      if (end + 1 >= reply.size()) return false;
      if (static_cast<unsigned char>(reply[end]) == T::IAC) {
        if (static_cast<unsigned char>(reply[end + 1]) == T::SE) break;
        ++end;  // a doubled IAC inside
      }
      ++end;
    }
    i = end + 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  // The first byte chooses how the rest is cut into reads.
  std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  KeyDecoder keys;
  LineKeys caller;
  std::string caller_keys;
  int64_t now = 0;
  TelnetCodec telnet;
  TelnetCodec asking(true);
  asking.greeting();
  CharsetCodec charset;
  std::string asked_reply, asked_received;
  Utf8Codec utf8;
  std::deque<int> out;
  std::string received, reply, decoded;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    std::string_view piece = bytes.substr(at, step);
    keys.feed(piece, out);
    caller.feed(piece, now, caller_keys);
    now += data[0] % 3 == 0 ? 60 : 1;
    caller.expire(now, caller_keys);
    received += telnet.decode(piece, reply);
    decoded += utf8.decode(piece, reply);
    asked_received += asking.decode(piece, asked_reply);
    FUZZ_CHECK(charset.decode(piece, reply).empty());
    FUZZ_CHECK(charset.held_size() <= CharsetCodec::kHeldLimit);
    FUZZ_CHECK(asking.columns() >= 0 && asking.columns() <= 0xFFFF && asking.rows() >= 0 && asking.rows() <= 0xFFFF);
    FUZZ_CHECK(keys.pending_size() <= 32);
  }
  keys.flush(out);
  caller.expire(now + 1000, caller_keys);
  FUZZ_CHECK(caller.deadline() == -1);
  FUZZ_CHECK(caller_keys.size() <= bytes.size());
  for (int key : out) FUZZ_CHECK(key >= 0 && key <= 0xFFFF);
  FUZZ_CHECK(received.size() <= bytes.size());
  FUZZ_CHECK(decoded.size() <= bytes.size());
  FUZZ_CHECK(reply.size() % 3 == 0);
  FUZZ_CHECK(asked_received.size() <= bytes.size());
  FUZZ_CHECK(whole_commands(asked_reply));
  // What the probe did not take is given once the encoding is chosen, never more.
  charset.take_answer(size / 2);
  std::size_t held = charset.held_size();
  charset.decide(data[0] % 2 ? CharsetCodec::Mode::utf8 : CharsetCodec::Mode::cp437);
  FUZZ_CHECK(charset.held_input().size() <= held);
  // Sending doubles IAC (and adds a NUL after a bare CR outside binary mode).
  std::string escaped = TelnetCodec().encode(bytes);
  std::size_t iacs = 0, crs = 0;
  for (char c : bytes) {
    iacs += static_cast<unsigned char>(c) == 0xFF;
    crs += c == '\r';
  }
  FUZZ_CHECK(escaped.size() >= bytes.size() + iacs && escaped.size() <= bytes.size() + iacs + crs);
  return 0;
}
