// Bytes from outside turned into keys: the sysop terminal's escape sequences
// and the telnet stream of a SOCKET line. Any bytes, in any pieces, give PC
// keys (a character, or a scan code times 256) and a bounded parser state.
#include <deque>

#include "door/console.h"
#include "door/line.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  // The first byte chooses how the rest is cut into reads.
  std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  KeyDecoder keys;
  TelnetFilter telnet;
  std::deque<int> out;
  std::string received;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    std::string_view piece = bytes.substr(at, step);
    keys.feed(piece, out);
    received += telnet.receive(piece);
    FUZZ_CHECK(keys.pending.size() <= 32);
  }
  keys.flush(out);
  for (int key : out) FUZZ_CHECK(key >= 0 && key <= 0xFFFF);
  FUZZ_CHECK(received.size() <= bytes.size());
  // Sending doubles IAC and nothing else.
  std::string escaped = TelnetFilter::escape(bytes);
  std::size_t iacs = 0;
  for (char c : bytes) iacs += static_cast<unsigned char>(c) == 0xFF;
  FUZZ_CHECK(escaped.size() == bytes.size() + iacs);
  return 0;
}
