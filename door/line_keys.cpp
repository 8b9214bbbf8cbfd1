// The caller's keys after the line's codecs (see line_keys.h).
//
// A LF or NUL right behind a CR is the second half of the same Enter when it
// comes within the line's wait, even in the next read, and before the door
// has answered the CR; later it is a key of its own. A LF alone stays a LF: the line editor and the Enter prompts take
// it as Enter (nc and line-mode clients end lines with it), while a screen
// that reads single keys keeps Ctrl-J for its own use. A NUL that is not
// behind a CR stays: it is the NUL + scan code form of an extended key.
#include "door/line_keys.h"

void LineKeys::fold(const std::deque<int>& keys, int64_t now_ms, std::string& out) {
  for (int key : keys) {
    if (key > 0xFF) continue;  // a cursor or function key: no screen reads it
    if (scan_next_) {  // the scan code of a NUL + scan code key passes as it is
      scan_next_ = false;
      cr_at_ = -1;
      out += static_cast<char>(key);
      continue;
    }
    bool second_half = cr_at_ >= 0 && now_ms - cr_at_ <= wait_ms_;
    cr_at_ = -1;
    if (key == '\r') {
      cr_at_ = now_ms;
    } else if (key == '\n' || key == 0) {
      if (second_half) continue;
      if (key == 0) scan_next_ = true;
    }
    out += static_cast<char>(key);
  }
}

void LineKeys::feed(std::string_view bytes, int64_t now_ms, std::string& out) {
  if (bytes.empty()) return;
  std::deque<int> keys;
  decoder_.feed(bytes, keys);
  fold(keys, now_ms, out);
  if (!decoder_.waiting())
    held_since_ = -1;
  else if (held_since_ < 0)
    held_since_ = now_ms;
}

void LineKeys::expire(int64_t now_ms, std::string& out) {
  if (held_since_ < 0 || now_ms < held_since_ + wait_ms_) return;
  std::deque<int> keys;
  decoder_.flush(keys);
  held_since_ = -1;
  fold(keys, now_ms, out);
}
