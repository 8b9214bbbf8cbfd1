// caller_input.h - the launcher's prompts on the caller's line: what a typed
// line keeps of the bytes that arrive (telnet commands, escape sequences and
// control bytes dropped, a length bound, backspace), and the line itself,
// read one byte at a time so every byte after Enter is left for the door.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>

// The longest name the prompt keeps, and the longest password.
constexpr std::size_t name_bytes_kept = 40;
constexpr std::size_t password_bytes_kept = 64;
// The longest name a drop file carries.
constexpr std::size_t name_length = 25;

// How one line is edited.
struct LineRules {
  std::size_t max_bytes = name_bytes_kept;  // bytes past this are dropped unseen
  bool echo = true;                         // typed characters are echoed
  bool keep_high = false;                   // bytes 128..255 are kept (passwords)
  bool line_ends = true;                    // CR and LF end the line (false: dropped)
};

// A typed line, byte by byte: a table of states for telnet commands (IAC SB
// ... IAC SE, IAC WILL/WONT/DO/DONT option, IAC command, IAC IAC) and escape
// sequences (CSI and SS3 forms), printable bytes kept up to the bound,
// backspace and DEL erase. CR, LF, CR LF and CR NUL each end one line: the
// LF or NUL right after a CR that ended a line is dropped.
class LineFilter {
 public:
  explicit LineFilter(LineRules rules = {}) : rules_(rules) {}
  // Start a new line with these rules (the memory of a CR that ended the
  // previous line is kept).
  void restart(LineRules rules);
  // Take one byte; what the caller should see is added to `echo`. True when
  // the byte ended the line.
  bool feed(unsigned char byte, std::string& echo);
  const std::string& text() const { return text_; }
  // True when the last line ended with a CR whose LF or NUL has not come.
  bool after_cr() const { return after_cr_; }
  // The byte that followed that CR was seen elsewhere (or will not come).
  void forget_cr() { after_cr_ = false; }

 private:
  enum class State { text, esc, csi, ss3, iac, iac_option, sb, sb_iac };
  void keep(unsigned char byte, std::string& echo);
  LineRules rules_;
  State state_ = State::text;
  std::string text_;
  bool after_cr_ = false;
};

// A name as the door may use it: blanks squeezed and trimmed, at most 25
// characters. `typed` holds printable bytes only (LineFilter's text).
std::string squeeze_name(std::string_view typed);
// A name given on the command line cleaned as a typed one would be.
std::string clean_given_name(std::string_view given);
// Upper-cased (ASCII), as the door matches names.
std::string upper_name(std::string_view name);

enum class LineResult { enter, eof, timeout, stopped };

// The caller's line for the prompts: reads and writes the descriptors, one
// byte per read, with an idle limit per byte. A pending stop signal (in
// `stop_signals`, blocked outside the wait) ends a wait as `stopped`.
class CallerLine {
 public:
  CallerLine(int in_fd, int out_fd, int idle_ms, const sigset_t& wait_mask);
  // Send text to the caller (a line that is gone is ignored).
  void write(std::string_view text);
  // Read one line with these rules into `line`.
  LineResult read_line(std::string& line, LineRules rules);
  // After the last prompt: when a CR ended it and its LF or NUL arrives at
  // once, take that byte off the line too, where the line lets a byte be
  // looked at first (a socket, a pipe); anything else stays for the door.
  void finish();

 private:
  // One byte, waiting at most idle_ms for it.
  LineResult read_byte(unsigned char& byte, int timeout_ms);
  // Look at the next byte without taking it; false when none is there or
  // the line cannot be looked at.
  bool peek_byte(unsigned char& byte);
  int in_;
  int out_;
  int idle_ms_;
  sigset_t wait_mask_;
  LineFilter filter_;
};
