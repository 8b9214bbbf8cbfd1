// key_decoder.h - what terminals send for a key, read back as one key.
//
// One decoder serves the sysop's console and the caller's line. A cursor,
// editing or function key arrives as an escape sequence (CSI "ESC [ ... final"
// with optional parameters and modifiers, SS3 "ESC O x", the Linux console's
// "ESC [ [ A".."ESC [ [ E", rxvt's "ESC [ n $"), whole or in pieces; each is
// one key, given as 256 x the PC scan code (0 when the PC keyboard has no such
// key). A lone ESC stays pending until more bytes come or the line's short
// wait has passed (flush): then it is the Escape key.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// A decoded key that is a terminal sequence without a PC key of its own.
constexpr int kUnknownSequenceKey = 0xFF00;

class KeyDecoder {
 public:
  struct Mode {
    bool utf8 = true;       // UTF-8 characters are read as their CP437 byte
    bool alt_keys = true;   // ESC + letter or digit is an Alt key (the sysop's keyboard)
    bool keep_nul = false;  // NUL passes (the NUL + scan code form of a caller's keys)
  };
  // The sysop's console: a UTF-8 terminal with Alt keys.
  static Mode console_mode() { return Mode{}; }
  // The caller's line after its codecs: CP437 bytes, ESC + key is two keys.
  static Mode line_mode() { return Mode{false, false, true}; }

  explicit KeyDecoder(Mode mode = console_mode()) : mode_(mode) {}

  // Feeds received bytes; decoded keys (a character code, or 256 x scan code)
  // are appended to out.
  void feed(std::string_view bytes, std::deque<int>& out);
  // No more bytes came within the wait: a lone ESC is the Escape key, half a
  // sequence is dropped.
  void flush(std::deque<int>& out);
  // Bytes of an unfinished key are held.
  bool waiting() const { return !pending_.empty(); }
  std::size_t pending_size() const { return pending_.size(); }

  enum class State : uint8_t { ground, esc, csi, csi_linux, ss3, utf8 };

 private:
  void step(unsigned char c, std::deque<int>& out);
  void reset() {
    pending_.clear();
    state_ = State::ground;
    first_param_ = -1;
    value_ = 0;
    digits_ = false;
  }

  Mode mode_;
  State state_ = State::ground;
  std::string pending_;  // the bytes of the key in hand
  int first_param_ = -1;
  int value_ = 0;
  bool digits_ = false;
  std::size_t utf8_need_ = 0;
};

// PC scan codes of the keys a decoder reports.
int key_scan_for_final(char final);  // CSI or SS3 final byte
int key_scan_for_tilde(int n);       // "ESC [ n ~"
int key_scan_for_alt(unsigned char c);
