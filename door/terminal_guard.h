// terminal_guard.h - raw mode for the terminals the door uses, given back on
// every way out (door_close, exit, a signal, a crash), and the signal flags
// the watch turns into the end of a call.
#pragma once

#include <csignal>

// Raw mode on fd (no echo, no line editing, no signal keys, no output
// translation); the old modes are kept for term_restore. False when fd is not
// a terminal.
bool term_make_raw(int fd);
// Puts fd's modes back as found (no-op when it was not made raw).
void term_restore(int fd);
// Every terminal back as found; async-signal-safe.
void term_restore_all();

// Ignores SIGPIPE, turns SIGHUP/SIGTERM, SIGINT and SIGWINCH into the flags below, and
// restores the terminals before a crash signal ends the process. Once.
void door_install_signal_handlers();

// SIGHUP or SIGTERM arrived: the BBS ends the call (a lost carrier).
extern volatile sig_atomic_t door_signal_hangup;
// Set by the game when its exit sequence begins: from then on SIGHUP/SIGTERM
// no longer end the process, so the caller's record is always written.
extern volatile sig_atomic_t door_exit_sequence;
// SIGINT arrived: the break key.
extern volatile sig_atomic_t door_signal_break;
// SIGWINCH arrived: the sysop's terminal may have a new size.
extern volatile sig_atomic_t door_signal_resize;
