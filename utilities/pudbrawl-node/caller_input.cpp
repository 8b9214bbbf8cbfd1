// caller_input.cpp - the launcher's prompts on the caller's line.
//
// Kept from the shell launcher on purpose: telnet commands and escape
// sequences are dropped wherever they come (a telnet client sends its
// options before and between the keys), a lone ESC is dropped and the byte
// after it counts, and control bytes and bytes above 127 never reach a name.
// Where it differs: bytes past the bound are read and dropped (a long line
// costs one read per byte and no memory), SS3 sequences (ESC O A, the
// cursor keys of many terminals) are dropped whole, and the LF or NUL of a
// CR that ended a line is taken with that line.
#include "utilities/pudbrawl-node/caller_input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <limits>

namespace {

constexpr unsigned char iac = 0xff;
constexpr unsigned char sb = 0xfa;
constexpr unsigned char se = 0xf0;
constexpr unsigned char esc = 0x1b;

// How long the LF or NUL of a final CR may lag behind it (a telnet client
// sends both in one write; this covers a slow link).
constexpr int cr_pair_wait_ms = 50;

int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void LineFilter::restart(LineRules rules) {
  rules_ = rules;
  text_.clear();
}

void LineFilter::keep(unsigned char byte, std::string& echo) {
  if (text_.size() >= rules_.max_bytes) return;
  text_.push_back(static_cast<char>(byte));
  if (rules_.echo && byte >= 0x20 && byte < 0x7f) echo.push_back(static_cast<char>(byte));
}

bool LineFilter::feed(unsigned char byte, std::string& echo) {
  if (after_cr_) {
    after_cr_ = false;
    if (byte == '\n' || byte == 0) return false;  // the rest of CR LF or CR NUL
  }
  switch (state_) {
    case State::text:
      break;
    case State::esc:
      state_ = State::text;
      if (byte == '[') state_ = State::csi;
      if (byte == 'O') state_ = State::ss3;
      if (state_ != State::text) return false;
      break;  // a lone ESC: dropped, the byte after it counts
    case State::csi:
      if (byte >= 0x20 && byte <= 0x3f) return false;  // parameters, intermediates
      state_ = State::text;
      if (byte >= 0x40 && byte <= 0x7e) return false;  // the final byte
      break;                                           // a broken sequence: the byte counts
    case State::ss3:
      state_ = State::text;
      if (byte >= 0x20 && byte <= 0x7e) return false;
      break;
    case State::iac:
      state_ = State::text;
      if (byte == iac) {
        if (rules_.keep_high) keep(byte, echo);  // IAC IAC: a data byte 255
      } else if (byte == sb) {
        state_ = State::sb;
      } else if (byte >= 0xfb && byte <= 0xfe) {
        state_ = State::iac_option;  // WILL, WONT, DO, DONT and their option
      }
      return false;
    case State::iac_option:
      state_ = State::text;
      return false;
    case State::sb:
      if (byte == iac) state_ = State::sb_iac;
      return false;
    case State::sb_iac:
      state_ = byte == se ? State::text : State::sb;
      return false;
  }

  if (byte == iac) {
    state_ = State::iac;
  } else if (byte == esc) {
    state_ = State::esc;
  } else if (byte == '\r' || byte == '\n') {
    if (!rules_.line_ends) return false;
    after_cr_ = byte == '\r';
    return true;
  } else if (byte == 0x08 || byte == 0x7f) {
    if (!text_.empty()) {
      text_.pop_back();
      if (rules_.echo) echo += "\b \b";
    }
  } else if (byte >= 0x20 && (byte < 0x7f || (byte >= 0x80 && rules_.keep_high))) {
    keep(byte, echo);
  }
  return false;
}

std::string squeeze_name(std::string_view typed) {
  std::string name;
  for (char c : typed) {
    if (c == ' ' && (name.empty() || name.back() == ' ')) continue;
    name.push_back(c);
  }
  if (name.size() > name_length) name.resize(name_length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string clean_given_name(std::string_view given) {
  LineRules rules;
  rules.max_bytes = std::numeric_limits<std::size_t>::max();
  rules.echo = false;
  rules.line_ends = false;
  LineFilter filter(rules);
  std::string unused;
  for (char c : given) filter.feed(static_cast<unsigned char>(c), unused);
  return squeeze_name(filter.text());
}

std::string upper_name(std::string_view name) {
  std::string up(name);
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return up;
}

CallerLine::CallerLine(int in_fd, int out_fd, int idle_ms, const sigset_t& wait_mask)
    : in_(in_fd), out_(out_fd), idle_ms_(idle_ms), wait_mask_(wait_mask) {}

void CallerLine::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(out_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the caller is gone; the next read says so
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

LineResult CallerLine::read_byte(unsigned char& byte, int timeout_ms) {
  const int64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return LineResult::timeout;
    timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
    pollfd pfd{in_, POLLIN, 0};
    int ready = ::ppoll(&pfd, 1, &wait, &wait_mask_);
    if (ready < 0) {
      if (errno == EINTR) return LineResult::stopped;  // only our stop signals get through
      return LineResult::eof;
    }
    if (ready == 0) continue;  // the deadline is checked above
    ssize_t n = ::read(in_, &byte, 1);
    if (n == 1) return LineResult::enter;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return LineResult::eof;
  }
}

LineResult CallerLine::read_line(std::string& line, LineRules rules) {
  filter_.restart(rules);
  std::string echo;
  for (;;) {
    unsigned char byte = 0;
    LineResult got = read_byte(byte, idle_ms_);
    if (got != LineResult::enter) return got;
    echo.clear();
    const bool ended = filter_.feed(byte, echo);
    if (!echo.empty()) write(echo);
    if (ended) {
      write("\r\n");
      line = filter_.text();
      return LineResult::enter;
    }
  }
}

bool CallerLine::peek_byte(unsigned char& byte) {
  struct stat st{};
  if (::fstat(in_, &st) != 0) return false;
  if (S_ISSOCK(st.st_mode)) return ::recv(in_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
  if (!S_ISFIFO(st.st_mode)) return false;
  // A pipe: tee() copies its next byte into a scratch pipe without taking it.
  int scratch[2];
  if (::pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  bool seen = ::tee(in_, scratch[1], 1, SPLICE_F_NONBLOCK) == 1 && ::read(scratch[0], &byte, 1) == 1;
  ::close(scratch[0]);
  ::close(scratch[1]);
  return seen;
}

void CallerLine::finish() {
  if (!filter_.after_cr()) return;
  filter_.forget_cr();
  timespec wait{0, cr_pair_wait_ms * 1000000L};
  pollfd pfd{in_, POLLIN, 0};
  if (::ppoll(&pfd, 1, &wait, &wait_mask_) <= 0) return;
  unsigned char byte = 0;
  if (peek_byte(byte) && (byte == '\n' || byte == 0)) ::read(in_, &byte, 1);
}
