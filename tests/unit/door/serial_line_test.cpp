// The serial line over a pseudo-terminal pair (a null-modem cable), with the
// modem lines played by a fake: DCD is the carrier, DTR and RTS are raised for
// the call and the lines are given back as found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "door/line.h"

namespace {

struct FakeModem : ModemLines {
  int* bits;
  explicit FakeModem(int* b) : bits(b) {}
  int get() override { return *bits; }
  void set(int b) override { *bits = b; }
};

struct PtyPair {
  int modem = -1, door = -1;
  PtyPair() {
    openpty(&modem, &door, nullptr, nullptr, nullptr);
    fcntl(door, F_SETFL, fcntl(door, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    if (modem >= 0) close(modem);
  }
  std::string take() {
    char buf[256];
    usleep(20000);
    ssize_t n = ::read(modem, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

}  // namespace

TEST(SerialLine, CarrierIsDcdAndTheModemLinesAreGivenBack) {
  PtyPair pty;
  ASSERT_GE(pty.door, 0);
  int bits = TIOCM_CD | TIOCM_CTS;  // as the BBS left the port: DTR down
  auto line = make_serial_line(pty.door, std::make_unique<FakeModem>(&bits), true);
  EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);  // raised for the call
  EXPECT_TRUE(line->samples_carrier());
  EXPECT_TRUE(line->carrier());
  EXPECT_EQ(line->modem_bits(), bits);

  EXPECT_EQ(line->write("hello"), 5);
  EXPECT_EQ(pty.take(), "hello");
  ASSERT_EQ(::write(pty.modem, "k", 1), 1);
  usleep(20000);
  char buf[8];
  EXPECT_EQ(line->read(buf, 8), 1);

  bits &= ~TIOCM_CD;  // the modem hangs up
  EXPECT_FALSE(line->carrier());
  line->release();
  EXPECT_EQ(bits & (TIOCM_DTR | TIOCM_RTS), 0);  // DTR and RTS back as found
}

TEST(SerialLine, IgnoredCarrierAndADeviceWithoutModemLines) {
  PtyPair pty;
  int none = -1;  // a pseudo-terminal has no modem lines
  auto watched = make_serial_line(dup(pty.door), std::make_unique<FakeModem>(&none), true);
  EXPECT_FALSE(watched->carrier());
  auto ignored = make_serial_line(pty.door, std::make_unique<FakeModem>(&none), false);
  EXPECT_FALSE(ignored->samples_carrier());
  EXPECT_TRUE(ignored->carrier());
  EXPECT_EQ(make_serial_line("/dev/null", true), nullptr);  // no terminal
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(make_serial_line("/nonexistent/ttyS9", true), nullptr);
  EXPECT_EQ(errno, ENOENT);
}
