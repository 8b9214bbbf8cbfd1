// A telnet socket inherited from the BBS (DOOR32.SYS style). The BBS has
// already negotiated the options; the door only strips the commands a
// client sends and doubles IAC bytes it sends itself.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "door/line.h"

namespace {

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;

enum TelnetState { t_data, t_iac, t_option, t_sub, t_sub_iac };

class SocketLine : public Line {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}
  ~SocketLine() override { release(); }

  int read_fd() const override { return gone_ ? -1 : fd_; }
  int write_fd() const override { return gone_ ? -1 : fd_; }

  int read(char* buf, int max) override {
    if (gone_) return -1;
    // Telnet commands vanish in the filter; keep reading until data or nothing.
    while (true) {
      char raw[512];
      ssize_t n = recv(fd_, raw, sizeof raw, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        gone_ = true;
        return -1;
      }
      if (n < 0) return 0;
      pending_in_ += filter_.receive(std::string_view(raw, static_cast<size_t>(n)));
      if (!pending_in_.empty()) break;
    }
    int k = static_cast<int>(std::min(pending_in_.size(), static_cast<size_t>(max)));
    pending_in_.copy(buf, static_cast<size_t>(k));
    pending_in_.erase(0, static_cast<size_t>(k));
    return k;
  }

  int write(std::string_view bytes) override {
    if (gone_) return -1;
    // First the half of a doubled IAC a short send left behind.
    if (!pending_out_.empty()) {
      int r = send_some(pending_out_);
      if (r < 0) return -1;
      pending_out_.erase(0, static_cast<size_t>(r));
      if (!pending_out_.empty()) return 0;
    }
    std::string escaped = TelnetFilter::escape(bytes);
    int sent = send_some(escaped);
    if (sent < 0) return -1;
    // Map the escaped bytes sent back onto the caller's bytes.
    int consumed = 0;
    size_t pos = 0;
    for (unsigned char c : bytes) {
      size_t width = c == IAC ? 2 : 1;
      if (pos + width > static_cast<size_t>(sent)) {
        if (pos < static_cast<size_t>(sent)) {  // first IAC of the pair went out
          pending_out_.assign(1, static_cast<char>(IAC));
          ++consumed;
        }
        break;
      }
      pos += width;
      ++consumed;
    }
    return consumed;
  }

  bool carrier() override { return !gone_; }
  void release() override {}

 private:
  int send_some(std::string_view b) {
    ssize_t n = send(fd_, b.data(), b.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    gone_ = true;
    return -1;
  }

  int fd_;
  bool gone_ = false;
  TelnetFilter filter_;
  std::string pending_in_;
  std::string pending_out_;
};

}  // namespace

std::unique_ptr<Line> make_socket_line(int fd) { return std::make_unique<SocketLine>(fd); }

// Strips IAC commands and option negotiation; Enter (CR LF or CR NUL) is CR.
std::string TelnetFilter::receive(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (state) {
      case t_data:
        if (c == IAC) {
          state = t_iac;
          continue;
        }
        if (last_cr && (c == '\n' || c == 0)) {
          last_cr = false;
          continue;
        }
        last_cr = c == '\r';
        out += static_cast<char>(c);
        break;
      case t_iac:
        if (c == IAC) {
          out += static_cast<char>(IAC);
          last_cr = false;
          state = t_data;
        } else if (c >= WILL && c <= DONT) {
          state = t_option;
        } else if (c == SB) {
          state = t_sub;
        } else {
          state = t_data;  // NOP, AYT, GA and the like
        }
        break;
      case t_option:
        state = t_data;
        break;
      case t_sub:
        if (c == IAC) state = t_sub_iac;
        break;
      case t_sub_iac:
        state = c == SE ? t_data : t_sub;
        break;
    }
  }
  return out;
}

std::string TelnetFilter::escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    out += static_cast<char>(c);
    if (c == IAC) out += static_cast<char>(IAC);
  }
  return out;
}
