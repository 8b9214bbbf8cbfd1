// Opening the door layer (drop file, port information, line, console,
// status area) and closing it again (PCBOARD.SYS write-back, exit text,
// the line and the terminal handed back).
//
// Port information, first 15 characters, any case:
//   STDIO             the caller on standard input/output (this port's addition)
//   SOCKET[:fd]       an inherited telnet socket; the descriptor from the text
//                     or from DOOR32.SYS (this port's addition)
//   PORT:F:n          serial /dev/ttyS(n-1) (was a FOSSIL driver's port)
//   PORT:D:n          serial /dev/ttySn (was a DigiBoard port)
//   PORT:<hex>:<irq>  the serial device whose I/O port is <hex>
//   anything else     serial /dev/ttyS(com-1) for the drop file's COM port
// STDIO and SOCKET are looked at before the drop file's "local" mark, so a
// BBS that writes COM0 or Local can still run the door for a remote caller.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "door/door_internal.h"
#include "door/terminal_guard.h"

const DoorMessages default_door_messages = {
    "<Screen Display On>",
    "Warning, Time adjusted due to upcoming event!",
    " Press (Enter) to continue: ",
    "Press (ESC) to end chat mode. Sysop chat active. ",
    "\r\nSysop chat ended. ",
    "Sysop has exited to DOS, please standby ...",
    "Sysop has returned. Thanks for waiting. ",
    "(Enter=none)? ",
    "(Enter=yes) ",
    "(Enter=no) ",
    " (Enter) or (Y)es, (N)o, (NS)nonstop? ",
    "More: ",
};

namespace {

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool is_hex(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The serial device whose I/O port is `base` (from sysfs), or "".
std::string device_for_base(unsigned base) {
  DIR* d = opendir("/sys/class/tty");
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("ttyS", 0) != 0) continue;
    std::ifstream port("/sys/class/tty/" + name + "/port");
    unsigned value = 0;
    std::string text;
    if (port >> text && std::sscanf(text.c_str(), "%x", &value) == 1 && value == base) {
      found = "/dev/" + name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Picks the caller's line from the port information and the drop file.
// 0, or 7 (malformed) / 8 (a driver port that is not there).
int choose_line(DoorSession& s, const std::optional<std::string>& port_info) {
  DoorInternals& in = *s.internals;
  std::string pi = port_info ? upper(port_info->substr(0, 15)) : std::string();
  size_t lead = pi.find_first_not_of(' ');
  std::string key = lead == std::string::npos ? std::string() : pi.substr(lead);
  s.local_session = 0;
  if (key.rfind("STDIO", 0) == 0) {
    in.line_kind = LineKind::stdio;
    return 0;
  }
  bool door32_socket = s.caller.drop_kind == DropKind::door32 && in.door32_comm_type == 2;
  if (key.rfind("SOCKET", 0) == 0 || (door32_socket && key.find("PORT") == std::string::npos)) {
    int fd = in.socket_handle;
    if (key.rfind("SOCKET:", 0) == 0) {
      fd = -1;
      if (key.size() > 7 && key[7] >= '0' && key[7] <= '9') fd = std::atoi(key.c_str() + 7);
    }
    struct stat st {};
    if (fd < 0 || (s.attach_devices && (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)))) return 7;
    in.socket_handle = fd;
    in.line_kind = LineKind::socket;
    return 0;
  }
  if (s.caller.connect_text.find('L') != std::string::npos) {
    s.local_session = 1;
    in.line_kind = LineKind::none;
    return 0;
  }
  in.line_kind = LineKind::serial;
  if (pi.find("PORT") == std::string::npos) {
    if (s.caller.com_number >= 1) in.serial_device = "/dev/ttyS" + std::to_string(s.caller.com_number - 1);
    return 0;
  }
  std::string first12 = pi.substr(0, 12);
  if (std::count(first12.begin(), first12.end(), ':') != 2) {
    s.local_session = 1;
    return 7;
  }
  size_t c1 = pi.find(':'), c2 = pi.find(':', c1 + 1);
  std::string field2 = pi.substr(c1 + 1, std::min<size_t>(4, c2 - c1 - 1));
  std::string field3 = pi.substr(c2 + 1);
  int digit = !field3.empty() && field3[0] >= '0' && field3[0] <= '9' ? field3[0] - '0' : -1;
  if (field2 == "F" || field2 == "D") {
    int port = field2 == "F" ? digit - 1 : digit;
    if (digit < 0 || port < 0) {
      s.local_session = 1;
      return 8;
    }
    in.serial_device = "/dev/ttyS" + std::to_string(port);
    if (s.attach_devices && access(in.serial_device.c_str(), R_OK | W_OK) != 0) {
      s.local_session = 1;
      return 8;
    }
    return 0;
  }
  std::string irq_text = field3.substr(0, 2);
  if (!is_hex(field2) || irq_text.empty() || irq_text[0] < '0' || irq_text[0] > '9') {
    s.local_session = 1;
    return 7;
  }
  if (std::atoi(irq_text.c_str()) > 15) {
    s.local_session = 1;
    return 7;
  }
  unsigned base = 0;
  std::sscanf(field2.c_str(), "%x", &base);
  in.serial_device = device_for_base(base);
  return 0;
}

// Opens what choose_line picked (unless a test set it) and the sysop's terminal.
void open_devices(DoorSession& s) {
  DoorInternals& in = *s.internals;
  door_install_signal_handlers();
  if (!s.line && !s.local_session) {
    switch (in.line_kind) {
      case LineKind::stdio: s.line = make_stdio_line(); break;
      case LineKind::socket: s.line = make_socket_line(in.socket_handle); break;
      case LineKind::serial:
        if (!in.serial_device.empty()) s.line = make_serial_line(in.serial_device);
        break;
      case LineKind::none: break;
    }
  }
  if (s.console) return;
  if (s.local_session) {
    s.console = make_terminal_console(0, 1, false);
  } else if (in.line_kind == LineKind::serial && isatty(0) && isatty(1) && tcgetpgrp(0) == getpgrp()) {
    s.console = make_terminal_console(0, 1, false);
  } else {
    s.console = open_separate_console();
  }
}

// The PCBOARD.SYS image back over the file, as the BBS expects it.
void pcb_write_back(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (s.caller.drop_kind != DropKind::pcboard || in.pcb_image.empty()) return;
  pcb_put_word(s, s.caller.pcb_first_layout ? 119 : 78, s.caller.minutes_added);
  int fd = open(in.drop_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;  // write errors are not reported
  std::string_view rest = in.pcb_image;
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
}

// The line and the terminal back to their owners.
void release_devices(DoorSession& s) {
  if (s.line) s.line->release();
  screen_restore(s);
  if (s.console) s.console->release();
}

}  // namespace

DoorSession::DoorSession() : internals(std::make_unique<DoorInternals>()) {
  exit_messages = {
      "Returning to system, Please wait...      \r\n",
      "\r\n\aCARRIER LOST!!",
      "\r\n\aAutomatic disconnect, Keyboard Timeout!",
      "\r\n\aSysop has requested your return to the board...",
      "\r\n\a Returning to system, time Expired!",
  };
}

// A session that was never closed still gives the terminal back.
DoorSession::~DoorSession() {
  if (internals && internals->opened && !internals->closed) {
    door_flush(*this);
    internals->closed = true;
    release_devices(*this);
  }
}

void screen_setup(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!s.console) return;
  // Lines 1..23 scroll as the output window; 24 and 25 keep the status area.
  console_send(s, "\x1b[0m\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b[1;23r\x1b[23;1H");
  in.screen_ready = true;
  in.term_attr = -1;
}

void screen_restore(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!s.console || !in.screen_ready) return;
  console_send(s, "\x1b[0m\x1b[r\x1b[25;1H\r\n");
  in.screen_ready = false;
}

int door_open(DoorSession& s, const std::string& drop_path, const std::optional<std::string>& port_info) {
  DoorInternals& in = *s.internals;
  if (in.opened) return 0;
  s.local_attribute = 7;
  int rc = drop_read(s, drop_path);
  if (rc != 0) return rc;
  rc = choose_line(s, port_info);
  if (rc != 0) return rc;

  Clock& clock = door_clock(s);
  WallTime now = clock.local_time();
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month % 100, now.day % 100, now.year % 100);
  in.start_date = date;
  s.start_time = clock_text(s);
  if (s.caller.drop_untouched) s.caller.logon_text = s.start_time.substr(0, 5);

  if (s.attach_devices) open_devices(s);
  in.tick_base_ms = clock.monotonic_ms();
  in.ticks_done = 0;
  in.opened = true;
  if (!s.local_session && (!s.line || (s.line->samples_carrier() && !s.line->carrier())))
    carrier_lost(s);  // no line or no carrier at the start: the call ends at once

  screen_setup(s);
  s.input_buffer.fill(0);
  status_refresh_now(s);

  // Upcoming event (PCBOARD.SYS second layout): the call must end before it.
  const CallerInfo& c = s.caller;
  int now_minutes = now.hour * 60 + now.minute;
  if (c.drop_kind == DropKind::pcboard && !c.pcb_first_layout && c.event_active && c.event_slide != 1) {
    int until = hhmm_minutes(c.event_text) - now_minutes;
    if (until < 0) until += 1440;
    if (s.minutes_allowed > until) {
      s.minutes_allowed = static_cast<int16_t>(until);
      door_newline(s);
      door_set_color(s, 12);
      door_print_ansi(s, (*s.door_messages)[1]);
    }
  }
  door_newline(s);
  if (c.drop_kind == DropKind::pcboard && c.pcb_first_layout) {
    int since_logon = now_minutes - hhmm_minutes(c.logon_text);
    if (since_logon < 0) since_logon += 1440;
    s.minutes_allowed = static_cast<int16_t>(c.time_allowed - since_logon);
  }
  return 0;
}

void door_close(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!in.opened || in.closed) return;
  pcb_write_back(s);
  door_flush(s);  // a line that went away shows here, before the farewell
  if (!s.remote_off) {
    door_newline(s);
    if (s.color_enabled) door_set_color(s, s.exit_color);
  } else {
    s.door_exit_reason = exit_carrier_lost;
    s.local_display = 1;
  }
  if (s.door_exit_reason >= 0 && s.door_exit_reason < static_cast<int>(s.exit_messages.size())) {
    const std::string& text = s.exit_messages[static_cast<size_t>(s.door_exit_reason)];
    if (!s.remote_off)
      door_print_ansi(s, text);
    else
      local_echo_ansi(s, text);
  }
  int16_t abort_seen = s.door_abort;
  s.door_abort = 0;
  door_flush(s);
  in.closed = true;
  release_devices(s);
  s.door_abort = abort_seen;
}
