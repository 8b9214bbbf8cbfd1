// line_keys.h - the caller's keys as the door reads them, after the line's
// codecs: Enter folded to one key however the terminal sends it (CR LF and
// CR NUL to CR, also split across reads; a LF alone stays a LF, which the
// Enter prompts read as Enter), a terminal's cursor and function key
// sequences read whole and dropped (no screen gives them a meaning), and a
// lone ESC given as the Escape key once the line's short wait has passed.
// Time is passed in, so tests need no clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "door/key_decoder.h"

class LineKeys {
 public:
  // wait_ms: how long an ESC waits for the rest of a sequence.
  explicit LineKeys(int wait_ms = 50) : wait_ms_(wait_ms) {}

  // Bytes read at now_ms; the keys they make, as bytes, are appended to out.
  void feed(std::string_view bytes, int64_t now_ms, std::string& out);
  // Time has passed: what waited the whole wait is given now (a lone ESC).
  void expire(int64_t now_ms, std::string& out);
  // The door has sent the caller something since the last key: a terminal
  // sends the two halves of an Enter without waiting for an answer, so a LF
  // that comes after one is a key of its own (Ctrl-J).
  void answered() { cr_at_ = -1; }
  // The time expire next has something to do, or -1.
  int64_t deadline() const { return held_since_ < 0 ? -1 : held_since_ + wait_ms_; }
  int wait_ms() const { return wait_ms_; }

 private:
  void fold(const std::deque<int>& keys, int64_t now_ms, std::string& out);

  KeyDecoder decoder_{KeyDecoder::line_mode()};
  int wait_ms_;
  int64_t held_since_ = -1;  // when the decoder began holding bytes
  int64_t cr_at_ = -1;       // when the last key, a CR, came; -1 when it was not one
  bool scan_next_ = false;   // a NUL was given: the next byte is a scan code
};
