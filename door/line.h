// line.h - the caller's line seam. The door layer only reads waiting bytes,
// writes what the line takes without blocking, and samples the carrier; the
// waiting itself is done in one place (the watch) with poll().
//
// Real lines: STDIO (the caller on standard input and output), SOCKET (an
// inherited telnet socket) and a serial device through termios.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Line {
 public:
  virtual ~Line() = default;
  // Descriptor to poll for input, -1 when there is none (a test line).
  virtual int read_fd() const = 0;
  // Descriptor to poll for room to write, -1 when there is none.
  virtual int write_fd() const = 0;
  // Bytes waiting, without blocking: the count, 0 for none, -1 when the line
  // is gone (end of file, hang-up, reset).
  virtual int read(char* buf, int max) = 0;
  // Writes as much as the line takes now: the count (may be 0), -1 when the
  // line is gone.
  virtual int write(std::string_view bytes) = 0;
  // Carrier sample for the ten-miss rule (DCD on a serial line).
  virtual bool carrier() = 0;
  // True when the carrier must be sampled on the tick (a serial line);
  // the others report a lost line through read and write at once.
  virtual bool samples_carrier() const { return false; }
  // Gives the line back as it was found (terminal modes). Safe to repeat.
  virtual void release() = 0;
  // True while output the line took is still held back (a converting line
  // whose device was full); flush pushes it on: 0, or -1 when the line is gone.
  virtual bool output_pending() const { return false; }
  virtual int flush() { return 0; }
  // The modem lines (TIOCM_* bits) for the port status view; -1 for none.
  virtual int modem_bits() { return -1; }
  // Drops what the device has not sent yet (the caller's Ctrl-K).
  virtual void discard_output() {}
  // How long a lone ESC waits for the rest of a key's sequence: longer on a
  // slow serial line, where a sequence takes time to arrive.
  virtual int key_wait_ms() const { return 50; }
  // True when the caller's own terminal shows what is typed (a telnet client
  // that refused the door's echo): the door then echoes nothing back.
  virtual bool caller_echoes() const { return false; }
  // True when the line holds bytes for read() that its descriptor no longer
  // shows (a codec's decoded or held-back input): the door then reads without
  // waiting for the descriptor.
  virtual bool holds_input() { return false; }
};

// A serial device's modem control and status lines (TIOCM_* bits); a seam, so
// tests can play the modem on a pseudo-terminal, which has none.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // The lines now, or -1 when the device has none.
  virtual int get() = 0;
  virtual void set(int bits) = 0;
};
std::unique_ptr<ModemLines> make_modem_lines(int fd);

// The caller on fds 0 and 1; a terminal is put into raw mode until release.
std::unique_ptr<Line> make_stdio_line();
// An inherited socket descriptor (the telnet protocol is a codec on top).
std::unique_ptr<Line> make_socket_line(int fd);
// A serial device (e.g. /dev/ttyS0); nullptr (errno set) when it cannot be
// opened or is no terminal. watch_carrier false: DCD is not looked at
// (--ignore-carrier, a null-modem cable).
std::unique_ptr<Line> make_serial_line(const std::string& device, bool watch_carrier);
// The same on an open terminal descriptor (owned) with the given modem lines.
std::unique_ptr<Line> make_serial_line(int fd, std::unique_ptr<ModemLines> modem, bool watch_carrier);

// A line under a test's control: scripted input, captured output.
class TestLine : public Line {
 public:
  std::string input;    // bytes the caller will send, taken from the front
  std::string output;   // everything the door sent
  bool carrier_on = true;
  bool gone = false;     // read and write report a lost line
  int write_limit = -1;  // bytes taken per write call (-1: all)
  bool sampled = false;  // behave like a serial line (tick samples carrier)
  bool released = false;

  int read_fd() const override { return -1; }
  int write_fd() const override { return -1; }
  int read(char* buf, int max) override;
  int write(std::string_view bytes) override;
  bool carrier() override { return carrier_on; }
  bool samples_carrier() const override { return sampled; }
  void release() override { released = true; }
};
