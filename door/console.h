// console.h - the sysop's screen and keyboard seam. The screen is a UTF-8
// terminal (the door layer converts code page 437 before writing); keys come
// back decoded: a character code, or 256 x scan code for a function, Alt or
// cursor key, as the PC keyboard gave them.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "door/key_decoder.h"

class LocalConsole {
 public:
  virtual ~LocalConsole() = default;
  // Descriptor to poll for keys, -1 when there is none.
  virtual int read_fd() const = 0;
  // Bytes for the terminal (already UTF-8 and escape sequences).
  virtual void write(std::string_view bytes) = 0;
  // One decoded key, or -1 when none is waiting. Never blocks for long.
  virtual int read_key() = 0;
  // The keyboard is gone (end of file or hang-up on the terminal).
  virtual bool gone() const { return false; }
  // Gives the terminal back as it was found. Safe to repeat.
  virtual void release() = 0;
  // Lines of the terminal (25 when it cannot tell).
  virtual int rows() const { return 25; }
  // Runs the sysop's shell on this terminal (cooked mode) and waits for it.
  virtual void run_shell(const std::string& command) { (void)command; }
};

// The terminal on in_fd/out_fd, raw while the door runs; own_fds closes them.
std::unique_ptr<LocalConsole> make_terminal_console(int in_fd, int out_fd, bool own_fds);

// A console under a test's control.
class TestConsole : public LocalConsole {
 public:
  std::deque<int> keys;  // keys the sysop will press
  std::string screen;    // everything written to the terminal
  bool released = false;

  int read_fd() const override { return -1; }
  void write(std::string_view bytes) override { screen.append(bytes); }
  int read_key() override;
  void release() override { released = true; }
  void run_shell(const std::string& command) override { shells += command + "\n"; }
  std::string shells;  // commands run_shell was given
};
