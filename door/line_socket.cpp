// A socket inherited from the BBS (DOOR32.SYS style). The door speaks telnet
// on it through a TelnetCodec on top (line_codec.h); this line only moves
// bytes without blocking.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "door/line.h"

namespace {

class SocketLine : public Line {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}

  int read_fd() const override { return gone_ ? -1 : fd_; }
  int write_fd() const override { return gone_ ? -1 : fd_; }

  int read(char* buf, int max) override {
    if (gone_) return -1;
    ssize_t n = recv(fd_, buf, static_cast<size_t>(max), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    gone_ = true;  // end of file or a reset
    return -1;
  }

  int write(std::string_view bytes) override {
    if (gone_) return -1;
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    gone_ = true;
    return -1;
  }

  bool carrier() override { return !gone_; }
  void release() override {}  // the socket stays the BBS's

 private:
  int fd_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<Line> make_socket_line(int fd) { return std::make_unique<SocketLine>(fd); }
