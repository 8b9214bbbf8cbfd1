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
#include "door/terminal_guard.h"

namespace {

// Keys travel from take(), which polls and reads in_, through the KeyDecoder into keys_, and
// read_key hands them out one at a time; release() undoes raw mode and closes owned descriptors,
// and the destructor calls it.
class TerminalConsole : public LocalConsole {
 public:
  TerminalConsole(int in_fd, int out_fd, bool own) : in_(in_fd), out_(out_fd), own_(own) {
    raw_in_ = term_make_raw(in_);
    struct stat a {}, b {};
    // The output side is made raw on its own only when it is a separate terminal; when fstat shows
    // both descriptors on the same device (same st_rdev), in_'s raw setting already covers it.
    if (out_ != in_ && isatty(out_) &&
        !(fstat(in_, &a) == 0 && fstat(out_, &b) == 0 && a.st_rdev == b.st_rdev))
      raw_out_ = term_make_raw(out_);
  }
  ~TerminalConsole() override { release(); }

  int read_fd() const override { return gone_ ? -1 : in_; }
  bool gone() const override { return gone_; }
  int rows() const override {
    winsize ws{};
    // A failing ioctl or a height under 5 lines gives 25, the size the status area's layout
    // assumes.
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 5) return 25;
    return ws.ws_row;
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty() && out_ >= 0) {
      ssize_t n = ::write(out_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes also ends the loop, so a descriptor that takes nothing cannot spin it.
      if (n <= 0) return;  // the sysop's screen is gone; the call goes on
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  int read_key() override {
    if (keys_.empty() && !gone_) {
      // The first read does not wait; a second read of up to 30 ms happens only while the decoder
      // holds an unfinished sequence, and flush then gives up on the rest.
      take(0);
      // A lone ESC (or half a sequence): give the rest a moment to arrive.
      if (decoder_.waiting() && !gone_) {
        take(30);
        if (decoder_.waiting()) decoder_.flush(keys_);
      }
    }
    if (keys_.empty()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }

  void run_shell(const std::string& command) override {
    // The raw flags are saved so the same sides are made raw again after the shell, which runs
    // with the terminal in its normal mode.
    bool was_raw_in = raw_in_, was_raw_out = raw_out_;
    if (raw_in_) term_restore(in_);
    if (raw_out_) term_restore(out_);
    pid_t child = fork();
    if (child == 0) {
      dup2(in_, 0);
      dup2(out_, 1);
      dup2(out_, 2);
      // Ignored signals stay ignored across exec, so they are set back to their defaults for the
      // shell.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      // The command is a program path run with no arguments and no shell parsing; if it cannot be
      // run, the child exits with 127.
      execl(command.c_str(), command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child > 0) {
      int status = 0;
      // waitpid is retried after EINTR so raw mode is not set again while the shell still runs.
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
    // Only owned descriptors are closed, and a shared one only once; clearing own_ and the raw
    // flags makes later calls do nothing.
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
