// The sysop's status area (lines 24 and 25 of the local terminal) and the
// sysop's function keys.
//
// Differences from the DOS original, on purpose:
// - the port status view names the Linux line ("STDIO", "SOCKET", the serial
//   device) where the PC showed its UART type;
// - the shell key runs COMSPEC, else SHELL, else /bin/sh, on the sysop's
//   terminal (never on the caller's line).
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "door/door_internal.h"

namespace {

constexpr int kStatusAttr = 0x70;
constexpr int kBlinkAttr = 0xF0;

// Text for one row of the status area, with attributes, built left to right.
struct StatusRow {
  std::string out;
  int column = 1;  // next column to write
  int attr = -1;
  void set_attr(int a) {
    if (a != attr) out += attribute_sgr(a);
    attr = a;
  }
  void put(std::string_view text) {
    for (unsigned char c : text) {
      if (column > 80) return;
      out += c < 0x20 ? std::string(" ") : cp437::to_utf8(c);
      ++column;
    }
  }
  void pad_to(int col) {
    while (column < col && column <= 80) put(" ");
  }
};

bool drop_is(const DoorSession& s, DropKind k) { return s.caller.drop_kind == k; }

std::string line_name(const DoorSession& s) {
  switch (s.internals->line_kind) {
    case LineKind::stdio:
      return "STDIO";
    case LineKind::socket:
      return "SOCKET";
    case LineKind::serial:
      return s.internals->serial_device;
    default:
      return "N/A";
  }
}

// The node number at the start of line 24.
void draw_node(DoorSession& s, StatusRow& row) {
  bool plain = (drop_is(s, DropKind::pcboard) && s.caller.pcb_first_layout) || drop_is(s, DropKind::generic);
  row.set_attr(plain ? kStatusAttr : 0x0B);
  std::string node = s.caller.node_text;
  while (!node.empty() && node.back() == ' ') node.pop_back();
  if (!node.empty()) {
    row.put(node);
    row.put(" ");
  }
  row.set_attr(kStatusAttr);
}

void draw_caller_line(DoorSession& s, StatusRow& r24, StatusRow& r25) {
  const CallerInfo& c = s.caller;
  if (!drop_is(s, DropKind::generic))
    r24.put("(" + c.connect_text + (c.error_corrected && !s.local_session ? "E) " : ") "));
  r24.put(c.record_number == 1 ? std::string("SYSOP") : c.caller_name);
  if (!c.caller_location.empty()) r24.put(" - " + c.caller_location);
  r24.pad_to(69);
  r24.put(clock_text(s).substr(0, 5) + " " + c.logon_text + " ");
  r24.pad_to(81);

  r25.set_attr(kStatusAttr);
  r25.put(s.internals->start_date);
  if (drop_is(s, DropKind::callinfo) || drop_is(s, DropKind::dorinfo) || drop_is(s, DropKind::door_sys))
    r25.put("  Sec=" + c.security_text);
  r25.put("          ");
  if (drop_is(s, DropKind::pcboard) || drop_is(s, DropKind::generic)) {
    if (c.caller_alarm) r25.put("(A)");
    if (c.page_bell) r25.put("(B)");
    if (c.printer_flag) r25.put("(P)");
  }
  r25.pad_to(46);
  r25.put("ALT-H=Help");
  r25.pad_to(80 - static_cast<int>(s.door_name.size()));
  r25.put(s.door_name);
  r25.pad_to(81);
}

void draw_help(StatusRow& r24, StatusRow& r25) {
  r24.put(" Alt ->  N=Next X=DOS H=Com port status");
  r24.pad_to(81);
  r25.set_attr(kStatusAttr);
  r25.pad_to(3);
  r25.put(" F3=Print F4=Page F5=Shell F7=CallAlarm F8=Exit Door F9=Screen F10=Chat");
  r25.pad_to(81);
}

void draw_port_status(DoorSession& s, StatusRow& r24, StatusRow& r25) {
  const CallerInfo& c = s.caller;
  bool carrier = s.line && !s.remote_off && s.line->carrier();
  // A serial device shows its modem lines; other lines have none to show.
  int bits = s.line && !s.remote_off ? s.line->modem_bits() : -1;
  bool cts = bits >= 0 ? (bits & TIOCM_CTS) != 0 : carrier;
  bool dcd = bits >= 0 ? (bits & TIOCM_CD) != 0 : carrier;
  bool dsr = bits >= 0 ? (bits & TIOCM_DSR) != 0 : carrier;
  bool dtr = bits >= 0 ? (bits & TIOCM_DTR) != 0 : s.line != nullptr && !s.remote_off;
  // A pipe or a socket has no modem lines: "-" rather than a made-up reading.
  const bool has_lines = bits >= 0;
  auto with_digits = [has_lines](std::string text, bool a, bool b) {
    text[6] = !has_lines ? '-' : a ? '1' : '0';
    text[13] = !has_lines ? '-' : b ? '1' : '0';
    return text;
  };
  r24.put(" DTE Baud: " + c.dte_text);
  r24.pad_to(20);
  r24.put(std::string(" ErrCorr: ") + (c.error_corrected ? "Yes" : "No"));
  r24.pad_to(50);
  r24.put(with_digits(" CTS:   DCD:  ", cts, dcd));
  r24.pad_to(81);
  r25.set_attr(kStatusAttr);
  r25.pad_to(3);
  r25.put(" Carrier : " + c.connect_text);
  r25.pad_to(20);
  const bool local = !c.connect_text.empty() && c.connect_text[0] == 'L';
  r25.put(" Line   : " + (local ? std::string("N/A") : line_name(s) + (has_lines ? "" : " (no modem)")));
  r25.pad_to(50);
  r25.put(with_digits(" DSR:   DTR:  ", dsr, dtr));
  r25.pad_to(81);
  if (s.internals->xoff_paused) {
    r25.out += "\x1b[" + std::to_string(status_row(s, 2)) + ";67H" + attribute_sgr(kBlinkAttr) + "FLOW";
    r25.attr = kBlinkAttr;
  }
  if (s.internals->tx_overflows != 0) {
    r24.out +=
        "\x1b[" + std::to_string(status_row(s, 1)) + ";67H" + attribute_sgr(kBlinkAttr) + "TQUEUE FULL";
    r24.attr = kBlinkAttr;
  }
}

// The sysop-next mark at line 24, column 74 (PCBOARD.SYS only).
std::string mark_text(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!drop_is(s, DropKind::pcboard) || in.pcb_image.size() < 9) return {};
  char mark = in.pcb_image[8];
  if (in.sysop_mark_choice != 2) {
    char letter = in.sysop_mark_choice == 0 ? 'N' : 'X';
    mark = in.mark_shown == letter ? ' ' : letter;
    in.pcb_image[8] = mark;
  }
  in.mark_shown = mark;
  return "\x1b[" + std::to_string(status_row(s, 1)) + ";74H" +
         attribute_sgr(mark == ' ' ? kStatusAttr : kBlinkAttr) +
         cp437::to_utf8(static_cast<unsigned char>(mark));
}

void set_mode_and_draw(DoorSession& s, int mode) {
  s.internals->status_mode = mode;
  status_draw(s);
}

// F9: the local display on or off.
void toggle_local_display(DoorSession& s) {
  s.local_display = s.local_display ? 0 : 1;
  pcb_put_flag(s, 0, s.local_display);
  if (!s.local_display) {
    door_clear_local(s);
    s.internals->image_stale_at = s.internals->image.clears();
    return;
  }
  if (s.console) {
    console_send(s, "\x1b[1;1H" + attribute_sgr(7) + std::string((*s.door_messages)[0]));
    s.internals->term_attr = -1;
  }
  status_blank(s);
  status_refresh_now(s);
}

// F10: the sysop and the caller type to each other until the sysop's ESC.
void chat(DoorSession& s) {
  DoorInternals& in = *s.internals;
  const auto& msg = *s.door_messages;
  const ScreenImage before = in.image;  // the screen the chat comes back to
  const bool restorable = image_current(s);
  door_clear_screen(s);
  door_print_ansi(s, msg[3]);
  door_newline(s);
  while (!s.door_abort) {
    watch_run(s);
    input_pump(s);
    if (!in.rx.empty()) {
      char c = static_cast<char>(rx_take(s));
      door_put_char(s, c);
      if (c == '\r') door_put_char(s, '\n');
    }
    if (!in.local_keys.empty()) {
      int key = in.local_keys.front();
      in.local_keys.pop_front();
      idle_restart(s);
      if (key == 27) break;
      if (key >= 256) {
        sysop_key(s, key);
      } else {
        door_put_char(s, static_cast<char>(key));
        if (key == '\r') door_put_char(s, '\n');
      }
    }
    if (in.rx.empty() && in.local_keys.empty()) wait_io(s, 60000, true);
  }
  door_clear_screen(s);
  // The classic door wrote the saved screen back here; both screens get the
  // one they showed before the chat, and the message goes below its cursor.
  if (restorable) {
    in.image = before;
    redraw_local_window(s);
    redraw_caller_screen(s, before);
  }
  door_print_ansi(s, msg[4]);
}

// F5: the sysop's shell on the sysop's terminal.
void dos_shell(DoorSession& s) {
  DoorInternals& in = *s.internals;
  const auto& msg = *s.door_messages;
  door_newline(s);
  door_print_ansi(s, msg[5]);
  door_newline(s);
  in.paused = true;
  uint8_t saved_attribute = s.local_attribute;
  if (s.console) {
    screen_restore(s);
    const char* shell = std::getenv("COMSPEC");
    if (!shell || !*shell) shell = std::getenv("SHELL");
    if (!shell || !*shell) shell = "/bin/sh";
    door_flush(s);
    s.console->run_shell(shell);
    screen_setup(s);
    redraw_local_window(s);  // the shell's output goes, the game's screen comes back
  }
  s.local_attribute = saved_attribute;
  watch_run(s);  // skips the ticks of the shell
  in.paused = false;
  status_blank(s);
  status_refresh_now(s);
  door_newline(s);
  door_print_ansi(s, msg[6]);
  door_newline(s);
}

// Toggles of the flags PCBOARD.SYS carries back to the BBS.
void toggle_flag(DoorSession& s, int16_t& flag, size_t offset) {
  flag = flag ? 0 : 1;
  pcb_put_flag(s, offset, flag);
  status_refresh_now(s);
}

}  // namespace

void status_draw(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!s.local_display || !s.console || in.status_drawing || !in.screen_ready) return;
  in.status_drawing = true;
  StatusRow r24, r25;
  int mode = in.status_mode;
  if (mode == 4 || mode < 1 || mode > 6) mode = in.status_mode = 1;
  std::string out =
      "\x1b"
      "7";  // keep the cursor and its colours
  if (mode == 6) {
    r24.set_attr(kStatusAttr);
    r24.pad_to(81);
    r25.set_attr(kStatusAttr);
    r25.pad_to(81);
  } else if (mode == 5) {
    out += mark_text(s);
  } else {
    draw_node(s, r24);
    if (mode == 1) draw_caller_line(s, r24, r25);
    if (mode == 2) draw_help(r24, r25);
    if (mode == 3) draw_port_status(s, r24, r25);
  }
  if (!r24.out.empty()) out += "\x1b[" + std::to_string(status_row(s, 1)) + ";1H" + r24.out;
  if (!r25.out.empty()) out += "\x1b[" + std::to_string(status_row(s, 2)) + ";1H" + r25.out;
  if (mode == 1 && drop_is(s, DropKind::pcboard)) {
    int choice = in.sysop_mark_choice;
    in.sysop_mark_choice = 2;
    out += mark_text(s);
    in.sysop_mark_choice = choice;
  }
  out +=
      "\x1b"
      "8";
  console_send(s, out);
  in.term_attr = -1;
  in.status_drawing = false;
}

void status_refresh_now(DoorSession& s) {
  s.internals->status_mode = 1;
  status_draw(s);
  s.status_refresh = 0;
}

void status_blank(DoorSession& s) {
  int previous = s.internals->status_mode;
  set_mode_and_draw(s, 6);
  s.internals->status_mode = previous;
  s.status_refresh = 0;
}

bool sysop_key(DoorSession& s, int key) {
  int scan = (key >> 8) & 0xFF;
  bool text_drop = drop_is(s, DropKind::door_sys) || drop_is(s, DropKind::callinfo);
  DoorInternals& in = *s.internals;
  switch (scan) {
    case 0x23: {  // Alt-H: caller line -> key help -> port status
      int next = in.status_mode == 1 ? 2 : in.status_mode == 2 ? 3 : 1;
      status_blank(s);
      set_mode_and_draw(s, next);
      return true;
    }
    case 0x3F:
      dos_shell(s);
      return true;
    case 0x42:  // F8
      s.door_exit_reason = exit_sysop_request;
      s.door_abort = 1;
      return true;
    case 0x43:
      toggle_local_display(s);
      return true;
    case 0x44:
      chat(s);
      return true;
    case 0x2D:
    case 0x31:
      if (text_drop) return false;
      in.sysop_mark_choice = scan == 0x2D ? 1 : 0;
      set_mode_and_draw(s, 5);
      in.status_mode = 1;
      return true;
    case 0x3D:
      if (text_drop) return false;
      toggle_flag(s, s.caller.printer_flag, 2);
      return true;
    case 0x3E:
      if (text_drop) return false;
      toggle_flag(s, s.caller.page_bell, 4);
      return true;
    case 0x41:
      if (text_drop) return false;
      s.caller.caller_alarm = s.caller.caller_alarm ? 0 : 1;
      s.local_quiet = s.caller.caller_alarm;
      pcb_put_flag(s, 6, s.caller.caller_alarm);
      status_refresh_now(s);
      return true;
    default:
      return false;
  }
}
