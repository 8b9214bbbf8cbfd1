// Terminal output: everything goes to the caller and is mirrored on the
// sysop's terminal, whose lines 1..23 are the output window (a scrolling
// region) and 24..25 the status area.
//
// Differences from the DOS original, on purpose:
// - the local echo is UTF-8 (code page 437 converted) with the PC text
//   attribute turned into SGR colours;
// - escape sequences in door_print_ansi's local echo are filtered: cursor
//   rows below 23 are clamped, screen clears keep the status area, and
//   sequences that would reset the terminal or make it answer are dropped;
// - door_show_file sends a lone LF as CR LF (files edited on Linux).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/door_internal.h"
#include "door/platform/files.h"

namespace {

const std::array<std::string_view, 17> color_table = {
    "\x1b[0m",    "\x1b[34;40m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m",  "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m",  "\x1b[1;33m", "\x1b[1;37m", "\x1b[0;30;47m",
};

// Glyphs the PC shows for control bytes written as characters.
const char* const control_glyphs[32] = {
    "",  "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// Bytes collected before a send even when the door does not wait: a full
// status screen (about 2,500 bytes) fits.
constexpr size_t kQueueLimit = 4096;

bool door_live(DoorSession& s) { return s.internals->opened && !s.internals->closed; }

// One control byte of the plain echo: the teletype's own ones act, others show.
void append_control(DoorSession& s, std::string& out, unsigned char c) {
  switch (c) {
    case 7:
      if (!s.local_quiet) out += '\a';
      break;
    case 8:
    case 10:
    case 13:
      out += static_cast<char>(c);
      break;
    default:
      out += control_glyphs[c];
  }
}

// A CSI sequence of the ANSI echo, made safe for the output window.
void local_csi(DoorSession& s, std::string& out, const std::string& params, char final) {
  DoorInternals& in = *s.internals;
  switch (final) {
    case 'H':
    case 'f': {
      int row = 1, col = 1;
      if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &row, &col);
      if (row < 1) row = 1;
      if (col < 1) col = 1;
      const int bottom = window_bottom(s);
      if (row > bottom) {
        // Keeps the classic window guard: a move below the window scrolls it
        // once and lands on its last line.
        if (row != in.last_clamped_row) out += "\x1b[" + std::to_string(bottom) + ";1H\n";
        in.last_clamped_row = row;
        row = bottom;
      }
      out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
      break;
    }
    case 'J':  // a screen clear stops at the window (ANSI.SYS also homes)
      for (int r = 1; r <= window_bottom(s); ++r) out += "\x1b[" + std::to_string(r) + ";1H\x1b[2K";
      out += "\x1b[1;1H";
      break;
    case 'm':
    case 'K':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 's':
    case 'u':
    case 'h':
    case 'l':
      out += "\x1b[" + params + final;
      break;
    default:
      break;  // scroll regions, reports, window operations: not for the sysop's screen
  }
}

// A descriptor that is a directory is no display file (open() takes one).
int refuse_directory(int fd) {
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Case-blind open of a display file in its directory (the directory's
// names come from the lookup's listing, not a new scan each time).
int open_display_file(const std::string& path) {
  int fd = refuse_directory(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd >= 0 || errno != ENOENT) return fd;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = dir_path(dir, base);
  if (found == (slash == std::string::npos ? base : dir + base)) return -1;  // no other spelling there
  return refuse_directory(open(found.c_str(), O_RDONLY | O_CLOEXEC));
}

// First word of the input buffer (spaces and semicolons separate words).
std::string first_word(const DoorSession& s) {
  std::string_view text = door_input_text(s);
  size_t b = text.find_first_not_of(" ;");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_first_of(" ;", b);
  return std::string(text.substr(b, e == std::string_view::npos ? e : e - b));
}

// The More prompt: 0 nonstop, 1 continue, 2 stop.
int more_prompt(DoorSession& s) {
  const auto& msg = *s.door_messages;
  int saved = s.local_attribute;
  door_set_color(s, 14);
  door_print(s, msg[11]);
  door_set_color(s, 10);
  door_print(s, msg[10]);
  door_set_color(s, saved);
  // An unused local extended key ends the line editor as Enter (and leaves
  // key_source 0 behind); it is no answer, so the prompt is read again.
  do {
    door_input_line(s);
  } while (!s.door_abort && s.extended_key);
  std::string answer(door_input_text(s));
  door_backspace(s, static_cast<int>(answer.size() + msg[10].size() + msg[11].size()));
  if (answer.compare(0, 2, "NS") == 0) return 0;
  if (answer.empty()) return 1;
  std::string word = first_word(s);
  if ((!word.empty() && word[0] == 'N') || s.output_aborted) return 2;
  return 1;
}

}  // namespace

std::string_view door_input_text(const DoorSession& s) {
  return std::string_view(s.input_buffer.data(), strnlen(s.input_buffer.data(), s.input_buffer.size()));
}

// SGR for a PC text attribute (foreground 0..15, background 0..7, blink).
std::string attribute_sgr(int attr) {
  static const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string out = "\x1b[0;";
  out += std::to_string(fg >= 8 ? 90 + pc_to_ansi[fg - 8] : 30 + pc_to_ansi[fg]);
  out += ";" + std::to_string(40 + pc_to_ansi[bg]);
  if (attr & 0x80) out += ";5";
  return out + "m";
}

void local_echo_plain(DoorSession& s, std::string_view text) {
  if (!s.console || !door_live(s)) return;
  DoorInternals& in = *s.internals;
  std::string out;
  for (unsigned char c : text) {
    bool acts = c == 0 || c == 7 || c == 8 || c == 10 || c == 13;
    if (acts) {
      append_control(s, out, c);
      continue;
    }
    if (in.term_attr != s.local_attribute) {
      out += attribute_sgr(s.local_attribute);
      in.term_attr = s.local_attribute;
    }
    if (c < 0x20)
      append_control(s, out, c);
    else
      out += cp437::to_utf8(c);
  }
  in.image.put_text(text, s.local_attribute);
  in.image.set_attribute(s.local_attribute);
  console_send(s, out);
}

void local_echo_ansi(DoorSession& s, std::string_view text) {
  if (!s.console || !door_live(s)) return;
  DoorInternals& in = *s.internals;
  std::string out;
  for (unsigned char c : text) {
    switch (in.ansi_state) {
      case 0:
        if (c == 0x1B) {
          in.ansi_state = 1;
        } else if (c < 0x20) {
          append_control(s, out, c);
        } else {
          out += cp437::to_utf8(c);
        }
        break;
      case 1:
        in.ansi_state = c == '[' ? 2 : 0;  // other escapes are dropped
        in.ansi_seq.clear();
        break;
      case 2:
        if (c >= 0x40 && c <= 0x7E) {
          local_csi(s, out, in.ansi_seq, static_cast<char>(c));
          in.ansi_state = 0;
        } else if (c >= 0x20 && c < 0x40 && in.ansi_seq.size() < 32) {
          in.ansi_seq += static_cast<char>(c);
        } else {
          in.ansi_state = 0;  // not a sequence after all
        }
        break;
    }
  }
  in.term_attr = -1;  // the text may have set any colour
  in.image.put_ansi(text);
  console_send(s, out);
}

void redraw_local_window(DoorSession& s) {
  if (!s.console || !s.local_display || !door_live(s) || !image_current(s)) return;
  DoorInternals& in = *s.internals;
  console_send(s, in.image.render(attribute_sgr, [](unsigned char c) {
    return c < 0x20 ? std::string(control_glyphs[c]) : cp437::to_utf8(c);
  }));
  in.term_attr = -1;
}

// The caller's copy uses the colour codes every ANSI terminal knows (bold for
// the bright colours) and the characters as they are.
void redraw_caller_screen(DoorSession& s, const ScreenImage& image) {
  if (!s.ansi_enabled || s.remote_off) return;
  auto sgr = [](int attr) {
    static const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out = "\x1b[0;";
    if (attr & 0x08) out += "1;";
    if (attr & 0x80) out += "5;";
    return out + std::to_string(30 + pc_to_ansi[attr & 7]) + ";" +
           std::to_string(40 + pc_to_ansi[(attr >> 4) & 7]) + "m";
  };
  auto glyph = [](unsigned char c) { return std::string(1, c < 0x20 ? ' ' : static_cast<char>(c)); };
  remote_send(s, image.render(sgr, glyph, 25));
}

// Queues bytes for the caller. The old door wrote every byte on its own
// (hundreds of writes and packets for one screen); now a screen goes out in
// a few writes when the door next waits.
bool remote_send(DoorSession& s, std::string_view bytes) {
  DoorInternals& in = *s.internals;
  if (!door_live(s) || s.local_session || !s.line || s.remote_off) return false;
  // A Ctrl-K during a file display drops the rest of the display.
  bool queued = !(s.ctrl_k_watch && s.output_aborted);
  if (queued) {
    if (bytes.find('\x1b') != std::string_view::npos) in.remote_color = -1;
    in.tx.append(bytes);
    if (in.tx.size() >= kQueueLimit) door_flush(s);
  }
  if (!s.ctrl_k_watch) s.output_aborted = 0;
  return queued;
}

void remote_send_keep_color(DoorSession& s, std::string_view bytes) {
  int color = s.internals->remote_color;
  if (remote_send(s, bytes)) s.internals->remote_color = color;
}

void console_send(DoorSession& s, std::string_view bytes) {
  if (!s.console) return;
  DoorInternals& in = *s.internals;
  in.console_tx.append(bytes);
  if (in.console_tx.size() >= kQueueLimit || !door_live(s)) door_flush(s);
}

// Sends the queues: the sysop's terminal at once, the caller's line as fast
// as it takes it, with the watch running between writes.
void door_flush(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (in.flushing) return;
  in.flushing = true;
  if (!in.console_tx.empty()) {
    if (s.console) s.console->write(in.console_tx);
    in.console_tx.clear();
  }
  size_t done = 0;
  int xoff_rounds = 0;
  while (done < in.tx.size()) {
    if (s.remote_off || !s.line || s.local_session) break;
    input_pump(s);
    if (s.remote_off || (s.ctrl_k_watch && s.output_aborted)) break;
    if (in.xoff_paused) {
      // The caller's Ctrl-S holds output until the next byte, for at most 40 s.
      if (s.door_abort) break;
      if (++xoff_rounds > 200) {
        in.xoff_paused = false;
      } else {
        wait_io(s, 200, false);
        continue;
      }
    }
    int n = s.line->write(std::string_view(in.tx).substr(done));
    if (n < 0) {
      carrier_lost(s);
      break;
    }
    if (n > 0) in.line_keys.answered();  // a LF from now on is a key of its own
    done += static_cast<size_t>(n);
    if (done >= in.tx.size() || in.kbd_timeout_flag) break;
    if (n == 0) {
      ++in.tx_overflows;  // the line's queue is full: the port status says so
      wait_io(s, 1000, false, true);
    }
  }
  if (done < in.tx.size()) in.remote_color = -1;  // the rest is dropped
  in.tx.clear();
  in.flushing = false;
}

void door_print(DoorSession& s, std::string_view text) {
  if (s.local_display) local_echo_plain(s, text);
  if (!s.remote_off) remote_send(s, text);
}

// The caller's copy of an ANSI text: every screen clear (ESC[2J) is followed
// by a cursor home. ANSI-BBS terminals home on the clear themselves; xterm and
// the other VT100-family terminals leave the cursor where it was, and every
// screen drawn after a clear expects it at the top left. The match survives
// across calls, as door_show_file sends a file byte by byte.
static std::string home_after_clears(DoorSession& s, std::string_view text) {
  static constexpr std::string_view clear = "\x1b[2J";
  int& matched = s.internals->clear_matched;
  std::string out;
  out.reserve(text.size() + 3);
  for (char c : text) {
    out += c;
    if (c == clear[static_cast<size_t>(matched)])
      ++matched;
    else
      matched = c == clear[0] ? 1 : 0;
    if (matched == static_cast<int>(clear.size())) {
      out += "\x1b[H";
      matched = 0;
    }
  }
  return out;
}

void door_print_ansi(DoorSession& s, std::string_view text) {
  if (s.local_display) local_echo_ansi(s, text);
  if (!s.remote_off) remote_send(s, home_after_clears(s, text));
}

void door_printf(DoorSession& s, const char* format, ...) {
  char buf[82];  // the classic 82-byte buffer: at most 81 characters
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  door_print(s, std::string_view(buf, strnlen(buf, sizeof buf)));
}

void door_put_char(DoorSession& s, char c) {
  if (s.local_display) local_echo_plain(s, std::string_view(&c, 1));
  if (!s.remote_off) remote_send(s, std::string_view(&c, 1));
}

void door_newline(DoorSession& s) { door_print(s, "\r\n"); }

// Keeps the caller's colour known: the code is sent only when the terminal
// has another one (setting the same colour twice shows nothing different).
void door_set_color(DoorSession& s, int code) {
  if (!(s.color_enabled & 1) || code > 16 || code < 0) code = 7;
  s.local_attribute = static_cast<uint8_t>(code);
  if (!s.color_enabled) return;
  std::string_view seq = color_table[static_cast<size_t>(code)];
  if (s.local_display) local_echo_ansi(s, seq);
  DoorInternals& in = *s.internals;
  in.clear_matched = 0;  // a colour code is no part of a screen clear
  if (s.remote_off || in.remote_color == code) return;
  if (remote_send(s, seq)) in.remote_color = code;
}

void door_set_ansi(DoorSession& s, int flag) { s.ansi_enabled = static_cast<int16_t>(flag); }

// door_print_ansi for a sequence that leaves the colours alone.
static void print_ansi_keep_color(DoorSession& s, std::string_view seq) {
  s.internals->clear_matched = 0;
  if (s.local_display) local_echo_ansi(s, seq);
  if (!s.remote_off) remote_send_keep_color(s, seq);
}

void door_goto(DoorSession& s, int row, int column) {
  if (!s.ansi_enabled || row < 1 || row > 25 || column < 1 || column > 80) return;
  char seq[16];
  int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, column);
  print_ansi_keep_color(s, std::string_view(seq, static_cast<size_t>(n)));
}

void door_clear_line(DoorSession& s, int row) {
  if (!s.ansi_enabled) return;
  door_goto(s, row, 1);
  door_clear_eol(s);
}

void door_clear_screen(DoorSession& s) {
  if (s.door_abort) return;
  if (s.ansi_enabled) {
    door_print_ansi(s, "\x1b[2J");
    return;
  }
  if (!s.remote_off) remote_send(s, "\f");
  s.internals->remote_color = -1;  // a form feed may reset the terminal
  local_echo_ansi(s, "\x1b[2J");  // whatever local_display says
}

void door_clear_eol(DoorSession& s) {
  if (s.ansi_enabled) print_ansi_keep_color(s, "\x1b[K");
}

void door_backspace(DoorSession& s, int n) {
  for (int i = 0; i < n; ++i) door_print(s, "\b \b");
}

void door_clear_local(DoorSession& s) {
  if (s.console && door_live(s)) console_send(s, "\x1b[0m\x1b[2J\x1b[1;1H");
  s.internals->term_attr = -1;
  s.status_refresh = 1;
}

// Paged display of a text or ANSI file.
int door_show_file(DoorSession& s, const std::string& path) {
  door_newline(s);
  uint8_t saved_attribute = s.local_attribute;
  bool paging = s.page_length != 0 && first_word(s).compare(0, 2, "NS") != 0;
  int fd = open_display_file(path);
  if (fd < 0) {
    door_print(s, "ERROR: Unable to open file!\a\r\n");
    return 1;
  }
  s.ctrl_k_watch = 1;
  char line[255];  // the 254-byte line buffer and its terminator
  size_t fill = 0, sent = 0;
  int columns = 0, lines = 0;
  bool more_due = false, stop = false;
  unsigned char previous = 0;
  char block[2000];

  // Sends the part of the line buffer filled since the last send; a zero
  // byte made from Ctrl-Z hides the rest of its chunk, as it always did.
  auto send_chunk = [&]() {
    line[fill] = 0;
    door_print_ansi(s, std::string_view(line + sent, strlen(line + sent)));
    sent = fill;
    idle_restart(s);
    int key = door_poll_key(s);
    if (key == 0x0B || s.output_aborted) {
      s.output_aborted = 1;
      stop = true;
    }
    if (fill >= 254) fill = sent = 0;
  };
  // Appends one byte, counting lines the classic way (LF or 82 columns).
  auto put = [&](unsigned char c) {
    line[fill++] = static_cast<char>(c);
    if (c == '\n' || ++columns > 81) {
      ++lines;
      columns = 0;
    }
    if (paging) send_chunk();
    else if (fill >= 254) send_chunk();
    if (paging && lines == s.page_length) {
      lines = 0;
      more_due = true;
    }
  };

  while (!stop) {
    ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) break;  // end of file or a read error
    for (ssize_t i = 0; i < got && !stop; ++i) {
      if (s.door_abort || s.output_aborted) {
        stop = true;
        break;
      }
      if (more_due) {
        more_due = false;
        int answer = more_prompt(s);
        if (answer == 0) paging = false;
        if (answer == 2 || s.door_abort) {
          stop = true;
          break;
        }
      }
      unsigned char c = static_cast<unsigned char>(block[i]);
      if (c == '\t') c = ' ';
      if (c == 0x1A) c = 0;
      if (c == '\n' && previous != '\r') {
        put('\r');
        if (stop) break;
      }
      previous = c;
      put(c);
    }
    if (!paging && !stop && fill > sent) send_chunk();
  }
  close(fd);
  s.local_attribute = saved_attribute;
  s.input_buffer.fill(0);
  s.ctrl_k_watch = 0;
  s.output_aborted = 0;
  return 0;
}
