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
//   PORT:/dev/...     that serial device (this port's addition)
//   COM1..COM4        serial /dev/ttyS0..ttyS3, whatever port the drop file names
//   anything else     serial /dev/ttyS(com-1) for the drop file's COM port
// STDIO and SOCKET are looked at before the drop file's "local" mark, so a
// BBS that writes COM0 or Local can still run the door for a remote caller.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "door/door_internal.h"
#include "door/line_codec.h"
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
  // PORT:/any/device (this port's addition): the path as written, whatever
  // its length.
  if (key.rfind("PORT:/", 0) == 0 && port_info) {
    in.serial_device = port_info->substr(port_info->find('/'));
    while (!in.serial_device.empty() && (in.serial_device.back() == ' ' || in.serial_device.back() == '\r'))
      in.serial_device.pop_back();
    return 0;
  }
  // COMn chooses the port itself: a set-up whose drop file names another
  // (or always COM1) still opens the line the sysop configured.
  if (key.size() >= 4 && key.rfind("COM", 0) == 0 && key[3] >= '1' && key[3] <= '4' &&
      (key.size() == 4 || key[4] == ':' || key[4] == ' ' || key[4] == '\r')) {
    in.serial_device = "/dev/ttyS" + std::to_string(key[3] - '1');
    return 0;
  }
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

// The controlling terminal's device number (from /proc), or 0.
dev_t controlling_terminal() {
  std::ifstream stat_file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> tty_nr) || tty_nr == 0) return 0;
  auto nr = static_cast<unsigned long>(tty_nr);
  return makedev((nr >> 8) & 0xFFF, (nr & 0xFF) | ((nr >> 12) & 0xFFF00));
}

// The terminal device of fd, or 0 when fd is no terminal. /dev/tty stands
// for the controlling terminal and is resolved to it.
dev_t terminal_of(int fd) {
  struct stat st {};
  if (!isatty(fd) || fstat(fd, &st) != 0) return 0;
  if (st.st_rdev == makedev(5, 0)) return controlling_terminal();
  return st.st_rdev;
}

// The sysop's console from --console=TTY. Nothing about it is inferred: a BBS
// runs doors on the caller's pty, so the controlling terminal may well be the
// caller's. Refused when it is the caller's line (the terminal on standard
// input/output of a STDIO caller, or the serial device), when it is no
// terminal, and when the door runs in its background (a read would stop it).
int open_console(DoorSession& s, dev_t caller_terminal) {
  const std::string& path = s.options.console;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    s.open_error = "the console " + path + " cannot be opened: " + std::strerror(errno);
    return open_console_refused;
  }
  dev_t console = terminal_of(fd);
  std::string why;
  if (console == 0)
    why = "is not a terminal";
  else if (console == caller_terminal)
    why = "is the caller's line";
  else if (tcgetpgrp(fd) >= 0 && tcgetpgrp(fd) != getpgrp())
    why = "has another program in its foreground";
  if (!why.empty()) {
    close(fd);
    s.open_error = "the console " + path + " " + why;
    return open_console_refused;
  }
  s.console = make_terminal_console(fd, fd, true);
  return 0;
}

// The caller's line with the conversions the options ask for: telnet on a
// socket (always) or on STDIO (--telnet), then UTF-8 (--charset=utf8), or the
// encoding learnt at the start (--charset=auto).
std::unique_ptr<Line> open_line(DoorSession& s) {
  DoorInternals& in = *s.internals;
  std::unique_ptr<Line> line;
  bool telnet = false;
  switch (in.line_kind) {
    case LineKind::stdio:
      telnet = s.options.telnet;
      line = make_stdio_line();
      break;
    case LineKind::socket:
      telnet = true;
      line = make_socket_line(in.socket_handle);
      break;
    case LineKind::serial:
      if (!in.serial_device.empty()) line = make_serial_line(in.serial_device, !s.options.ignore_carrier);
      // A device without modem-control lines (a pty, some USB adapters)
      // shows no carrier at all: watching it would end every call at once
      // as a lost carrier, so the door does not start and says why.
      if (line && !s.options.ignore_carrier && line->modem_bits() < 0) {
        s.open_error = "the serial device " + in.serial_device +
                       " has no modem-control lines, so the door cannot see the carrier; start the door "
                       "with --ignore-carrier for a line without them (a null-modem cable)";
        line.reset();
      }
      break;
    case LineKind::none:
      break;
  }
  if (!line) return line;
  if (telnet) {
    auto codec = std::make_unique<TelnetCodec>(s.options.charset_auto);
    in.telnet = codec.get();
    line = make_converted_line(std::move(line), std::move(codec));
  }
  if (s.options.charset_auto) {
    auto codec = std::make_unique<CharsetCodec>();
    in.charset = codec.get();
    line = make_converted_line(std::move(line), std::move(codec));
  } else if (s.options.utf8) {
    line = make_converted_line(std::move(line), std::make_unique<Utf8Codec>());
  }
  return line;
}

// Opens what choose_line picked (unless a test set it) and the sysop's
// console; 0 or a DoorOpenError.
int open_devices(DoorSession& s) {
  DoorInternals& in = *s.internals;
  door_install_signal_handlers();
  dev_t caller_terminal = 0;
  if (!s.local_session) {
    if (in.line_kind == LineKind::stdio) caller_terminal = terminal_of(0) ? terminal_of(0) : terminal_of(1);
    if (!s.line) {
      s.line = open_line(s);
      if (!s.line && in.line_kind == LineKind::serial) {
        int err = errno;
        if (s.open_error.empty())
          s.open_error =
            in.serial_device.empty()
                ? std::string("no serial device answers to the drop file's port")
                : "the serial device " + in.serial_device + " cannot be opened: " + std::strerror(err);
        return open_line_failed;
      }
    }
    if (in.line_kind == LineKind::serial && s.line) caller_terminal = terminal_of(s.line->read_fd());
  }
  if (s.console) return 0;
  if (s.local_session && s.options.console.empty()) {
    // The drop file says the sysop is at the keyboard, but whoever is on
    // standard input may be a caller whose BBS writes COM0 for everybody:
    // their keys must never become the sysop's (F5 is a shell).
    s.open_error =
        "the drop file is a local login, but no sysop's terminal was named: start a local session "
        "with --console=/dev/tty from your own terminal, or use port information STDIO for a caller "
        "on standard input and output";
    return open_not_sysop_terminal;
  }
  if (s.options.console.empty()) return 0;
  return open_console(s, caller_terminal);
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

// Output a converting line still holds, pushed out for at most two seconds.
void drain_line(DoorSession& s) {
  if (!s.line || s.remote_off) return;
  for (int round = 0; round < 40 && s.line->output_pending(); ++round) {
    if (s.line->flush() < 0) return;
    if (!s.line->output_pending()) return;
    pollfd p{s.line->write_fd(), POLLOUT, 0};
    if (p.fd < 0) return;
    poll(&p, 1, 50);
  }
}

// The line and the terminal back to their owners.
void release_devices(DoorSession& s) {
  drain_line(s);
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
  // The terminal's own size: the window above, the status area on its last
  // two lines (a terminal of more than 25 lines shows the whole game screen).
  in.console_rows = s.console->rows();
  if (in.image.rows() != window_bottom(s)) in.image.resize(window_bottom(s));
  const std::string bottom = std::to_string(window_bottom(s));
  console_send(s, "\x1b[0m\x1b[" + std::to_string(status_row(s, 1)) + ";1H\x1b[2K\x1b[" +
                      std::to_string(status_row(s, 2)) + ";1H\x1b[2K\x1b[1;" + bottom + "r\x1b[" + bottom +
                      ";1H");
  in.screen_ready = true;
  in.term_attr = -1;
}

void screen_restore(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!s.console || !in.screen_ready) return;
  console_send(s, "\x1b[0m\x1b[r\x1b[" + std::to_string(status_row(s, 2)) + ";1H\r\n");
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

  if (s.attach_devices) {
    rc = open_devices(s);
    if (rc != 0) {
      release_devices(s);
      return rc;
    }
  }
  in.tick_base_ms = clock.monotonic_ms();
  in.ticks_done = 0;
  if (s.line) in.line_keys = LineKeys(s.line->key_wait_ms());
  in.opened = true;
  if (!s.local_session && (!s.line || (s.line->samples_carrier() && !s.line->carrier())))
    carrier_lost(s);  // no line or no carrier at the start: the call ends at once

  screen_setup(s);
  s.input_buffer.fill(0);
  status_refresh_now(s);
  charset_learn(s);
  small_screen_warning(s);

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
    // The farewell ends its line, so what the BBS sends next starts a line of
    // its own (the classic messages other than the first stop at the text).
    std::string text = s.exit_messages[static_cast<size_t>(s.door_exit_reason)];
    if (!text.empty() && text.back() != '\n') text += "\r\n";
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
