// A modem on a serial device through termios. Speed and framing stay as the
// BBS set them; the door adds raw mode and RTS/CTS flow control and reads the
// carrier from DCD, sampled by the watch's tick.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "door/line.h"
#include "door/terminal_guard.h"

namespace {

class SerialLine : public Line {
 public:
  explicit SerialLine(int fd) : fd_(fd) {
    term_make_raw(fd_);
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      t.c_cflag |= CRTSCTS | CREAD | CLOCAL;  // DCD is sampled, not enforced
      tcsetattr(fd_, TCSANOW, &t);
    }
    int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);
  }
  ~SerialLine() override { release(); }

  int read_fd() const override { return fd_; }
  int write_fd() const override { return fd_; }

  int read(char* buf, int max) override {
    if (fd_ < 0) return -1;
    ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n == 0) return 0;  // no data; the carrier is judged from DCD
    return -1;
  }

  int write(std::string_view bytes) override {
    if (fd_ < 0) return -1;
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }

  bool carrier() override {
    int bits = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    return (bits & TIOCM_CD) != 0;
  }
  bool samples_carrier() const override { return true; }

  void release() override {
    if (fd_ < 0) return;
    term_restore(fd_);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Line> make_serial_line(const std::string& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<SerialLine>(fd);
}
