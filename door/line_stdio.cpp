// The caller on standard input and output: how Linux BBS packages, socat,
// inetd and SSH forced commands start a native door.
//
// Writes go through a descriptor of our own opened with O_NONBLOCK (a fresh
// open of /proc/self/fd/1), so the BBS's shared file description is never
// changed; a socket is written with MSG_DONTWAIT instead.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "door/line.h"
#include "door/terminal_guard.h"

namespace {

class StdioLine : public Line {
 public:
  StdioLine() {
    raw_in_ = term_make_raw(0);
    struct stat in_st {}, out_st {};
    bool in_ok = fstat(0, &in_st) == 0;
    if (fstat(1, &out_st) == 0) {
      if (isatty(1) && !(in_ok && isatty(0) && in_st.st_rdev == out_st.st_rdev))
        raw_out_ = term_make_raw(1);
      out_is_socket_ = S_ISSOCK(out_st.st_mode);
    }
    if (!out_is_socket_) {
      own_out_ = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (own_out_ < 0) {
        // No /proc: fall back to the shared description, put back at release.
        saved_flags_ = fcntl(1, F_GETFL);
        if (saved_flags_ >= 0) fcntl(1, F_SETFL, saved_flags_ | O_NONBLOCK);
      }
    }
  }
  ~StdioLine() override { release(); }

  int read_fd() const override { return gone_ ? -1 : 0; }
  int write_fd() const override { return gone_ ? -1 : (own_out_ >= 0 ? own_out_ : 1); }

  int read(char* buf, int max) override {
    if (gone_) return -1;
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || p.revents == 0) return 0;
    ssize_t n = ::read(0, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    gone_ = true;  // end of file, hang-up (EIO) or reset
    return -1;
  }

  int write(std::string_view bytes) override {
    if (gone_) return -1;
    ssize_t n;
    if (out_is_socket_)
      n = send(1, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    else
      n = ::write(own_out_ >= 0 ? own_out_ : 1, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    gone_ = true;  // EPIPE, EIO, ECONNRESET
    return -1;
  }

  bool carrier() override { return !gone_; }

  void release() override {
    if (raw_in_) term_restore(0);
    if (raw_out_) term_restore(1);
    raw_in_ = raw_out_ = false;
    if (own_out_ >= 0) close(own_out_);
    own_out_ = -1;
    if (saved_flags_ >= 0) fcntl(1, F_SETFL, saved_flags_);
    saved_flags_ = -1;
  }

 private:
  bool raw_in_ = false;
  bool raw_out_ = false;
  bool out_is_socket_ = false;
  int own_out_ = -1;
  int saved_flags_ = -1;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<Line> make_stdio_line() { return std::make_unique<StdioLine>(); }

// ---- the test line ----

int TestLine::read(char* buf, int max) {
  if (gone) return -1;
  int n = static_cast<int>(std::min<size_t>(input.size(), static_cast<size_t>(max)));
  input.copy(buf, static_cast<size_t>(n));
  input.erase(0, static_cast<size_t>(n));
  return n;
}

int TestLine::write(std::string_view bytes) {
  if (gone) return -1;
  size_t n = bytes.size();
  if (write_limit >= 0) n = std::min(n, static_cast<size_t>(write_limit));
  output.append(bytes.substr(0, n));
  return static_cast<int>(n);
}
