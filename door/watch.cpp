// The session watch: the PC timer tick recreated from the monotonic clock,
// the one place the door sleeps, and the intake of the caller's bytes and
// the sysop's keys.
//
// The tick handler's counts are kept exactly (19 ticks a second, 59 seconds a
// minute, carrier every 10 then 9 ticks); ticks are counted from elapsed
// time, so the process sleeps until the next tick that changes something and
// then catches up, instead of waking 18 times a second: it wakes when the
// shown clock is due, when the keyboard-idle warning or timeout is, when the
// caller's time runs out, for a serial line's carrier sample, or for input.
// Each wake is one poll(): a line just found empty is not read again for a
// tenth of a second, short of a wait (what arrives meanwhile ends the next
// poll at once, and output still looks for the caller's Ctrl-K and Ctrl-S
// that often).
#include <algorithm>
#include <cstdio>

#include "door/door_internal.h"
#include "door/terminal_guard.h"

namespace {

constexpr int64_t kTickNumerator = 10000;  // a tick is 10000/182 ms
constexpr size_t kRxLimit = 1023;  // the receive queue's capacity
constexpr size_t kRxHoldAt = 768;  // the line is held from here ...
constexpr size_t kRxResumeAt = 512;  // ... until the queue is down to here
constexpr int64_t kTicksPer10s = 182;
constexpr size_t kLocalKeys = 15;  // the BIOS keyboard buffer
constexpr int64_t kLineEmptyMs = 100;  // a line found empty is taken as empty this long

// Keyboard inactivity warning: the local bell and a BEL straight to the caller.
void idle_warning(DoorSession& s) {
  if (s.local_display && !s.local_quiet && s.console) s.console->write("\a");
  if (!s.local_session && s.line && !s.remote_off) s.line->write("\a");
}

// One timer tick, as the PC handler counted it.
void tick(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (s.remote_off) return;
  ++in.ticks;
  if (!s.local_session && s.line && s.line->samples_carrier()) {
    if (--in.carrier_divider == 0) {
      in.carrier_divider = 9;
      if (!s.line->carrier() && ++in.carrier_misses > 9) {
        carrier_lost(s);
        return;
      }
    }
  }
  if (in.ticks <= 18) return;
  in.ticks = 0;
  if (++in.clock_seconds >= 59) {
    in.clock_seconds = 0;
    s.status_refresh = 1;
  }
  if (++in.idle_seconds < 59) return;
  in.idle_seconds = 0;
  ++in.idle_minutes;
  if (in.idle_minutes < in.warn_minutes) return;
  if (in.idle_minutes == in.limit_minutes) {
    in.kbd_timeout_flag = true;  // no send waits on a caller who is not there
    s.door_exit_reason = exit_keyboard_timeout;
    idle_warning(s);
    s.door_abort = 1;
  } else {
    idle_warning(s);
  }
}

// One byte from the caller, through the receive rules of the line driver.
void receive_byte(DoorSession& s, unsigned char b) {
  DoorInternals& in = *s.internals;
  idle_restart(s);
  if (b == 0x0B) {  // Ctrl-K: stop a file display
    s.output_aborted = 1;
    if (s.ctrl_k_watch) {  // what is queued for the caller goes at once
      in.tx.clear();
      in.remote_color = -1;  // a dropped colour code leaves it unknown
      if (s.line) s.line->discard_output();
    }
    return;
  }
  s.output_aborted = 0;
  if (b == 0x13) {  // Ctrl-S: pause output until the next byte
    in.xoff_paused = true;
    return;
  }
  if (in.xoff_paused) {  // the byte that resumes output is not kept
    in.xoff_paused = false;
    return;
  }
  if (in.rx.size() >= kRxLimit) in.rx.pop_front();
  in.rx.push_back(b);
}

// The sysop's terminal changed its size: the output window and the status
// area move to its new last lines.
void console_resized(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!s.console || !in.screen_ready || s.console->rows() == in.console_rows) return;
  console_send(s, "\x1b[r\x1b[0m\x1b[2J");  // the old region and status lines go
  screen_setup(s);
  redraw_local_window(s);
  status_draw(s);
}

// Ticks from the tick base to the next one that changes something anyone
// sees: the status clock's refresh at the 59th counted second, the end of an
// idle minute that warns or ends the call, a serial line's carrier sample.
// The seconds in between only count.
int64_t ticks_to_next_event(DoorSession& s) {
  DoorInternals& in = *s.internals;
  const int64_t to_second = 19 - in.ticks;
  int64_t seconds = 59 - in.clock_seconds;
  const int64_t idle_minutes = std::max(1, in.warn_minutes - in.idle_minutes);
  seconds = std::min<int64_t>(seconds, (59 - in.idle_seconds) + 59 * (idle_minutes - 1));
  int64_t n = to_second + 19 * std::max<int64_t>(seconds - 1, 0);
  if (!s.local_session && s.line && s.line->samples_carrier()) n = std::min<int64_t>(n, in.carrier_divider);
  return n < 1 ? 1 : n;
}

// Milliseconds to the next minute of the wall clock when the caller's time
// runs out at it, else -1.
int64_t ms_to_time_out(DoorSession& s) {
  if (!s.internals->opened || door_minutes_left(s) > 0) return -1;
  const WallTime now = door_clock(s).local_time();
  return (60 - std::clamp(now.second, 0, 59)) * int64_t{1000};
}

// A line with a descriptor that was found empty a moment ago.
bool line_known_empty(DoorSession& s, int64_t now) {
  const DoorInternals& in = *s.internals;
  return s.line->read_fd() >= 0 && in.line_empty_at >= 0 && now - in.line_empty_at < kLineEmptyMs &&
         !s.line->holds_input();
}

}  // namespace

Clock& door_clock(DoorSession& s) { return s.clock ? *s.clock : process_clock(); }

// The caller is gone.
void carrier_lost(DoorSession& s) {
  s.remote_off = 1;
  s.door_exit_reason = exit_carrier_lost;
  s.door_abort = 1;
}

void idle_restart(DoorSession& s) {
  s.internals->idle_seconds = 0;
  s.internals->idle_minutes = 0;
}

// Catches the tick up with the clock and turns signals into session ends.
void watch_run(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!in.opened || in.closed) return;
  if (door_signal_hangup && !in.hangup_applied) {
    in.hangup_applied = true;  // SIGHUP/SIGTERM from the BBS: as a lost carrier
    carrier_lost(s);
  }
  if (door_signal_break) {
    door_signal_break = 0;
    s.door_abort = 1;  // the break key ends the call, reason unchanged
  }
  if (door_signal_resize) {
    door_signal_resize = 0;
    console_resized(s);
  }
  int64_t now = door_clock(s).monotonic_ms();
  int64_t target = (now - in.tick_base_ms) * kTicksPer10s / kTickNumerator;
  if (in.paused) {
    in.ticks_done = target;
    return;
  }
  while (in.ticks_done < target) {
    ++in.ticks_done;
    tick(s);
  }
}

// Takes everything waiting on the line and the sysop's keyboard, and pushes
// on output the line still holds.
void input_pump(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!in.opened || in.closed) return;
  if (s.line && !s.local_session && !s.remote_off && s.line->output_pending() && s.line->flush() < 0)
    carrier_lost(s);
  if (s.line && !s.local_session && !s.remote_off) {
    // Keeps the classic flow control: at 768 queued bytes the line is held
    // (RTS down), so the kernel keeps what the caller sends instead of the
    // queue dropping it; reading resumes once the game has taken it to 512.
    // The bytes become keys first (line_keys.h): a terminal's key sequence
    // never reaches the queue, and an ESC waits there for its rest.
    char buf[256];
    int64_t now = door_clock(s).monotonic_ms();
    std::string keys;
    while (!in.rts_held && !line_known_empty(s, now)) {
      size_t room = kRxLimit - std::min(in.rx.size(), kRxLimit);
      if (room == 0) break;
      int n = s.line->read(buf, static_cast<int>(std::min(sizeof buf, room)));
      if (n < 0) {
        carrier_lost(s);
        break;
      }
      if (n > 0) idle_restart(s);  // a key that is dropped still shows the caller is there
      keys.clear();
      in.line_keys.feed(std::string_view(buf, static_cast<size_t>(n)), now, keys);
      for (char b : keys) receive_byte(s, static_cast<unsigned char>(b));
      if (in.rx.size() >= kRxHoldAt) in.rts_held = true;
      if (n < static_cast<int>(std::min(sizeof buf, room))) {
        in.line_empty_at = now;  // a short read took all there was
        break;
      }
    }
    keys.clear();
    in.line_keys.expire(now, keys);
    for (char b : keys) receive_byte(s, static_cast<unsigned char>(b));
  }
  if (s.console) {
    // The keyboard buffer holds 15 keys; the rest of a paste waits in the
    // console and its terminal until the game has taken those, so none is lost.
    while (in.local_keys.size() < kLocalKeys) {
      int k = s.console->read_key();
      if (k < 0) break;
      if (k == 3) {  // Ctrl-C on the sysop's keyboard is the break key
        s.door_abort = 1;
        continue;
      }
      in.local_keys.push_back(k);
    }
    // The sysop's terminal closed: in a local session that is the caller leaving.
    if (s.console->gone() && s.local_session && in.local_keys.empty()) carrier_lost(s);
  }
}

int rx_take(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (in.rx.empty()) return -1;
  unsigned char b = in.rx.front();
  in.rx.pop_front();
  if (in.rts_held && in.rx.size() <= kRxResumeAt) in.rts_held = false;
  return b;
}

// The door's only sleep.
void wait_io(DoorSession& s, int max_ms, bool stop_on_input, bool want_write) {
  DoorInternals& in = *s.internals;
  door_flush(s);  // what the caller should see before the door waits
  watch_run(s);
  input_pump(s);
  if (stop_on_input && (!in.rx.empty() || !in.local_keys.empty())) return;
  if (s.door_abort && stop_on_input) return;
  Clock& clock = door_clock(s);
  int64_t now = clock.monotonic_ms();
  int64_t next_tick = in.ticks_done + ticks_to_next_event(s);
  int64_t next_ms = in.tick_base_ms + (next_tick * kTickNumerator + kTicksPer10s - 1) / kTicksPer10s;
  int64_t timeout = std::clamp<int64_t>(next_ms - now, 1, std::max(1, max_ms));
  if (int64_t out = ms_to_time_out(s); out >= 0) timeout = std::clamp<int64_t>(out, 1, timeout);
  if (!in.opened || in.closed) timeout = std::max(1, max_ms);  // no tick to keep
  // An ESC from the caller is given once its wait has passed.
  int64_t held = in.line_keys.deadline();
  if (held >= 0) timeout = std::clamp<int64_t>(held - now, 1, timeout);

  pollfd fds[3];
  int count = 0;
  bool line_up = s.line && !s.local_session && !s.remote_off;
  // Output a converting line still holds goes out while the door waits.
  if (line_up && s.line->output_pending()) want_write = true;
  // A held line is not polled for input: its bytes wait in the kernel.
  int line_slot = -1;
  if (line_up && !in.rts_held && s.line->read_fd() >= 0) {
    line_slot = count;
    fds[count++] = pollfd{s.line->read_fd(), POLLIN, 0};
  }
  if (line_up && want_write && s.line->write_fd() >= 0) {
    if (count > 0 && fds[0].fd == s.line->write_fd())
      fds[0].events |= POLLOUT;
    else
      fds[count++] = pollfd{s.line->write_fd(), POLLOUT, 0};
  }
  if (s.console && s.console->read_fd() >= 0 && in.local_keys.size() < kLocalKeys)
    fds[count++] = pollfd{s.console->read_fd(), POLLIN, 0};
  const int ready = clock.wait(fds, count, static_cast<int>(timeout));
  // Nothing on the line when the wait ended: not read again this moment.
  in.line_empty_at = line_slot >= 0 && ready >= 0 && fds[line_slot].revents == 0 ? clock.monotonic_ms() : -1;
  watch_run(s);
  input_pump(s);
}

// Local time now as HH:MM:SS.
std::string clock_text(DoorSession& s) {
  WallTime w = door_clock(s).local_time();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", w.hour % 100, w.minute % 100, w.second % 100);
  return buf;
}

// Sleeps while the watch keeps running; returns early once the call must end.
void door_sleep(DoorSession& s, int ms) {
  Clock& clock = door_clock(s);
  int64_t deadline = clock.monotonic_ms() + ms;
  while (!s.door_abort) {
    int64_t now = clock.monotonic_ms();
    if (now >= deadline) break;
    wait_io(s, static_cast<int>(deadline - now), false);
  }
}
