// A modem on a serial device through termios. Speed and framing stay as the
// BBS set them; the door adds raw mode and RTS/CTS flow control, reads the
// carrier from DCD (sampled by the watch's tick unless --ignore-carrier), and
// gives the device back as found: modes, and the modem control lines.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "door/line.h"
#include "door/terminal_guard.h"

namespace {

class DeviceModemLines : public ModemLines {
 public:
  explicit DeviceModemLines(int fd) : fd_(fd) {}
  int get() override {
    int bits = 0;
    return ioctl(fd_, TIOCMGET, &bits) == 0 ? bits : -1;
  }
  void set(int bits) override { ioctl(fd_, TIOCMSET, &bits); }

 private:
  int fd_;
};

// Bits a second of a termios speed; 0 when unknown.
long speed_bps(speed_t speed) {
  static const struct {
    speed_t code;
    long bps;
  } table[] = {{B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},
               {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},
               {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
               {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const auto& e : table)
    if (e.code == speed) return e.bps;
  return 0;
}

class SerialLine : public Line {
 public:
  SerialLine(int fd, std::unique_ptr<ModemLines> modem, bool watch_carrier)
      : fd_(fd), modem_(std::move(modem)), watch_carrier_(watch_carrier) {
    term_make_raw(fd_);
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      t.c_cflag |= CRTSCTS | CREAD | CLOCAL;  // DCD is sampled, not enforced
      tcsetattr(fd_, TCSANOW, &t);
    }
    found_bits_ = modem_->get();
    if (found_bits_ >= 0) modem_->set(found_bits_ | TIOCM_DTR | TIOCM_RTS);
  }
  ~SerialLine() override { release(); }

  int read_fd() const override { return fd_; }
  int write_fd() const override { return fd_; }

  // An I/O error or a hang-up ends the call even when DCD is not watched
  // (--ignore-carrier): the device stays readable then, and reading on would
  // only spin.
  int read(char* buf, int max) override {
    if (fd_ < 0 || gone_) return -1;
    ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n < 0) {
      gone_ = true;  // EIO: the other end hung up
      return -1;
    }
    // No data; the carrier is judged from DCD, unless the device reports
    // a hang-up or an error itself.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      gone_ = true;
      return -1;
    }
    return 0;
  }

  int write(std::string_view bytes) override {
    if (fd_ < 0 || gone_) return -1;
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }

  // Without modem lines (a device that has none) there is no carrier to see.
  bool carrier() override {
    if (!watch_carrier_) return true;
    int bits = fd_ < 0 ? -1 : modem_->get();
    return bits >= 0 && (bits & TIOCM_CD) != 0;
  }
  bool samples_carrier() const override { return watch_carrier_; }
  // Time for a few characters at the line's speed, at least 50 ms: a key's
  // sequence takes that long to arrive on a slow modem.
  int key_wait_ms() const override {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return 50;
    long bps = speed_bps(cfgetispeed(&t));
    return bps <= 0 ? 50 : static_cast<int>(std::max<long>(50, 80000 / bps));
  }
  int modem_bits() override { return fd_ < 0 ? -1 : modem_->get(); }
  void discard_output() override {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
  }

  void release() override {
    if (fd_ < 0) return;
    drain();
    term_restore(fd_);
    if (found_bits_ >= 0) modem_->set(found_bits_);
    close(fd_);
    fd_ = -1;
  }

 private:
  // What the device still has to send goes out, for at most five rounds of
  // 400 ms without progress (a modem that never raises CTS); then it is
  // dropped so the BBS gets the port back.
  void drain() {
    int left = 0, stalled = 0;
    while (ioctl(fd_, TIOCOUTQ, &left) == 0 && left > 0 && stalled < 5) {
      int before = left;
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 400);
      if (ioctl(fd_, TIOCOUTQ, &left) != 0) break;
      stalled = left < before ? 0 : stalled + 1;
    }
    if (left > 0) tcflush(fd_, TCOFLUSH);
  }

  int fd_;
  bool gone_ = false;
  std::unique_ptr<ModemLines> modem_;
  bool watch_carrier_;
  int found_bits_ = -1;
};

}  // namespace

std::unique_ptr<ModemLines> make_modem_lines(int fd) { return std::make_unique<DeviceModemLines>(fd); }

std::unique_ptr<Line> make_serial_line(int fd, std::unique_ptr<ModemLines> modem, bool watch_carrier) {
  return std::make_unique<SerialLine>(fd, std::move(modem), watch_carrier);
}

std::unique_ptr<Line> make_serial_line(const std::string& device, bool watch_carrier) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    errno = ENOTTY;
    return nullptr;
  }
  return make_serial_line(fd, make_modem_lines(fd), watch_carrier);
}
