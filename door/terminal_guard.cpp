#include "door/terminal_guard.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "door/door.h"

volatile sig_atomic_t door_signal_hangup = 0;
volatile sig_atomic_t door_signal_break = 0;
volatile sig_atomic_t door_signal_resize = 0;
volatile sig_atomic_t door_exit_sequence = 0;

namespace {

// Terminals in raw mode; a fixed table so the signal handlers can walk it.
struct SavedModes {
  volatile sig_atomic_t active;
  int fd;
  termios modes;
};
constexpr int kMaxSaved = 4;
SavedModes saved[kMaxSaved];

// Seconds the door has to act on a SIGHUP/SIGTERM before a second one ends it
// at once. Many BBSes send SIGHUP and SIGTERM a millisecond apart; the second
// must not cut short the exit sequence the first one is starting.
constexpr time_t kHangupGraceSeconds = 5;
volatile time_t first_hangup_at = 0;

time_t monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return now.tv_sec;
}

// A second SIGHUP/SIGTERM well after the first means the first was not acted
// on (a door stuck somewhere): leave now. Once the exit sequence runs, or
// while the first is still fresh, it is ignored: the records get written,
// and only SIGKILL stops that (the files are then still old or new).
void on_hangup(int sig) {
  if (!door_signal_hangup) {
    first_hangup_at = monotonic_seconds();
    door_signal_hangup = 1;
    return;
  }
  if (door_exit_sequence || monotonic_seconds() - first_hangup_at < kHangupGraceSeconds) return;
  term_restore_all();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_break(int) { door_signal_break = 1; }
void on_resize(int) { door_signal_resize = 1; }

// The terminal must not stay raw after a crash.
void on_crash(int sig) {
  term_restore_all();
  signal(sig, SIG_DFL);
  raise(sig);
}

void restore_at_exit() { term_restore_all(); }

}  // namespace

// Raw mode on fd, remembering the modes found.
bool term_make_raw(int fd) {
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) return false;
  int slot = -1;
  for (int i = 0; i < kMaxSaved; ++i) {
    if (saved[i].active && saved[i].fd == fd) return true;  // already raw
    if (!saved[i].active && slot < 0) slot = i;
  }
  if (slot < 0) return false;
  saved[slot].fd = fd;
  saved[slot].modes = found;
  saved[slot].active = 1;
  termios raw = found;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: a drain could wait forever on a line that does not take output.
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

// Puts fd back as found.
void term_restore(int fd) {
  for (int i = 0; i < kMaxSaved; ++i) {
    if (saved[i].active && saved[i].fd == fd) {
      tcsetattr(fd, TCSANOW, &saved[i].modes);
      saved[i].active = 0;
    }
  }
}

// Every raw terminal back as found (only async-signal-safe calls).
void term_restore_all() {
  for (int i = 0; i < kMaxSaved; ++i) {
    if (saved[i].active) {
      tcsetattr(saved[i].fd, TCSANOW, &saved[i].modes);
      saved[i].active = 0;
    }
  }
}

void door_exit_begins() { door_exit_sequence = 1; }

// Signal dispositions of a running door.
void door_install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  signal(SIGPIPE, SIG_IGN);  // a failed write reports the lost line instead

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_hangup;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = on_break;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = on_resize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = on_crash;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
  std::atexit(restore_at_exit);
}
