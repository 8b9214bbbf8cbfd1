// The sysop's terminal: raw mode while the door runs, keys decoded from the
// escape sequences terminals send into the PC scan codes the door uses.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "door/console.h"
#include "door/cp437.h"
#include "door/terminal_guard.h"

namespace {

constexpr char ESC = 0x1B;

// Scan codes of the cursor and function keys, by CSI/SS3 final letter.
int scan_for_final(char final) {
  switch (final) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // home
    case 'F': return 0x4F;  // end
    case 'P': return 0x3B;  // F1
    case 'Q': return 0x3C;  // F2
    case 'R': return 0x3D;  // F3
    case 'S': return 0x3E;  // F4
    case 'Z': return 0x0F;  // shift-tab
    default: return 0;
  }
}

// Scan codes of the "ESC [ n ~" keys, by n.
int scan_for_tilde(int n) {
  static const struct { int n, scan; } table[] = {
      {1, 0x47},  {2, 0x52},  {3, 0x53},  {4, 0x4F},  {5, 0x49},  {6, 0x51},  {7, 0x47},
      {8, 0x4F},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
      {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
  };
  for (const auto& e : table)
    if (e.n == n) return e.scan;
  return 0;
}

// Alt + letter or digit, as the PC keyboard reports them.
int scan_for_alt(unsigned char c) {
  static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  if (c == '0') return 0x81;
  return 0;
}

class TerminalConsole : public LocalConsole {
 public:
  TerminalConsole(int in_fd, int out_fd, bool own) : in_(in_fd), out_(out_fd), own_(own) {
    raw_in_ = term_make_raw(in_);
    struct stat a {}, b {};
    if (out_ != in_ && isatty(out_) &&
        !(fstat(in_, &a) == 0 && fstat(out_, &b) == 0 && a.st_rdev == b.st_rdev))
      raw_out_ = term_make_raw(out_);
  }
  ~TerminalConsole() override { release(); }

  int read_fd() const override { return gone_ ? -1 : in_; }
  bool gone() const override { return gone_; }
  int rows() const override {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 5) return 25;
    return ws.ws_row;
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty() && out_ >= 0) {
      ssize_t n = ::write(out_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the sysop's screen is gone; the call goes on
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  int read_key() override {
    if (keys_.empty() && !gone_) {
      take(0);
      // A lone ESC (or half a sequence): give the rest a moment to arrive.
      if (!decoder_.pending.empty() && !gone_) {
        take(30);
        if (!decoder_.pending.empty()) decoder_.flush(keys_);
      }
    }
    if (keys_.empty()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }

  void run_shell(const std::string& command) override {
    bool was_raw_in = raw_in_, was_raw_out = raw_out_;
    if (raw_in_) term_restore(in_);
    if (raw_out_) term_restore(out_);
    pid_t child = fork();
    if (child == 0) {
      dup2(in_, 0);
      dup2(out_, 1);
      dup2(out_, 2);
      signal(SIGPIPE, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      execl(command.c_str(), command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child > 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (was_raw_in) term_make_raw(in_);
    if (was_raw_out) term_make_raw(out_);
  }

  void release() override {
    if (raw_in_) term_restore(in_);
    if (raw_out_) term_restore(out_);
    raw_in_ = raw_out_ = false;
    if (own_ && in_ >= 0) close(in_);
    if (own_ && out_ >= 0 && out_ != in_) close(out_);
    if (own_) in_ = out_ = -1;
    own_ = false;
  }

 private:
  // Reads what the terminal has within timeout_ms into the decoder.
  void take(int timeout_ms) {
    if (in_ < 0) return;
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || p.revents == 0) return;
    char buf[64];
    ssize_t n = ::read(in_, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), keys_);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      gone_ = true;
    }
  }

  int in_, out_;
  bool own_;
  bool raw_in_ = false, raw_out_ = false;
  bool gone_ = false;
  KeyDecoder decoder_;
  std::deque<int> keys_;
};

}  // namespace

// Decodes as many whole keys as the pending bytes hold.
void KeyDecoder::feed(std::string_view bytes, std::deque<int>& out) {
  pending.append(bytes);
  size_t i = 0;
  while (i < pending.size()) {
    unsigned char c = static_cast<unsigned char>(pending[i]);
    if (c == ESC) {
      if (i + 1 >= pending.size()) break;  // wait: ESC alone or a sequence
      unsigned char next = static_cast<unsigned char>(pending[i + 1]);
      if (next == '[' || next == 'O') {
        size_t j = i + 2;
        if (next == '[' && j < pending.size() && pending[j] == '[') {
          // Linux console F1..F5: ESC [ [ A..E
          if (j + 1 >= pending.size()) break;
          char f = pending[j + 1];
          if (f >= 'A' && f <= 'E') out.push_back((0x3B + (f - 'A')) << 8);
          i = j + 2;
          continue;
        }
        int first_param = -1, value = 0;
        bool digits = false;
        while (j < pending.size()) {
          unsigned char p = static_cast<unsigned char>(pending[j]);
          if (j - i > 16) break;  // too long for any key: not waited for (found by fuzzing)
          if (p >= '0' && p <= '9') {
            value = std::min(value * 10 + (p - '0'), 9999);
            digits = true;
          } else if (p == ';') {
            if (first_param < 0) first_param = digits ? value : 0;
            value = 0;
            digits = false;
          } else if (p >= 0x40 && p <= 0x7E) {
            break;
          } else if (p < 0x20) {
            break;  // not a sequence a key sends
          }
          ++j;
        }
        if (j >= pending.size()) break;  // the rest has not arrived
        if (first_param < 0) first_param = digits ? value : 0;
        char final = pending[j];
        int scan = final == '~' ? scan_for_tilde(first_param) : scan_for_final(final);
        if (scan) out.push_back(scan << 8);
        i = j + 1;
        continue;
      }
      int alt = scan_for_alt(next);
      if (alt) {
        out.push_back(alt << 8);
        i += 2;
        continue;
      }
      out.push_back(ESC);  // Escape, then the next byte on its own
      ++i;
      continue;
    }
    if (c >= 0xC0) {
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + len > pending.size()) break;
      std::string one = cp437::from_utf8(std::string_view(pending).substr(i, len));
      if (one.size() == 1 && one[0] != '?') out.push_back(static_cast<unsigned char>(one[0]));
      i += len;
      continue;
    }
    if (c != 0 && c < 0x80) out.push_back(c);
    ++i;  // stray continuation bytes and NUL are dropped
  }
  pending.erase(0, i);
}

// Whatever is pending after a pause: a lone ESC is the Escape key.
void KeyDecoder::flush(std::deque<int>& out) {
  if (pending.size() == 1 && pending[0] == ESC) out.push_back(ESC);
  pending.clear();
}

std::unique_ptr<LocalConsole> make_terminal_console(int in_fd, int out_fd, bool own_fds) {
  return std::make_unique<TerminalConsole>(in_fd, out_fd, own_fds);
}

// ---- the test console ----

int TestConsole::read_key() {
  if (keys.empty()) return -1;
  int k = keys.front();
  keys.pop_front();
  return k;
}
