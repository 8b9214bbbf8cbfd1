// door_internal.h - the door layer's private state and the pieces its
// modules share (the watch, the two output sides, the status area).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "door/console.h"
#include "door/door.h"
#include "door/line.h"
#include "door/line_keys.h"
#include "door/platform/clock.h"
#include "door/screen_image.h"

class TelnetCodec;   // door/line_codec.h
class CharsetCodec;

// How the caller is reached.
enum class LineKind { none, stdio, socket, serial };

struct DoorInternals {
  // lifecycle
  bool opened = false;
  bool closed = false;
  LineKind line_kind = LineKind::none;
  std::string serial_device;
  // The caller's line's codecs, when it has them (owned by the line).
  TelnetCodec* telnet = nullptr;
  CharsetCodec* charset = nullptr;

  // the tick (counts of the PC timer handler, driven from the monotonic clock)
  int64_t tick_base_ms = 0;
  int64_t ticks_done = 0;
  bool paused = false;  // the sysop's shell holds the tick
  int ticks = 0;
  int carrier_divider = 10;
  int carrier_misses = 0;
  int warn_minutes = 2;
  int limit_minutes = 5;
  int idle_minutes = 0;
  int idle_seconds = 0;
  int clock_seconds = 0;
  bool kbd_timeout_flag = false;
  bool hangup_applied = false;

  // output
  int tx_overflows = 0;   // times the caller's line took nothing (TQUEUE FULL)
  int clear_matched = 0;  // bytes of ESC[2J seen so far in the caller's ANSI output

  // input
  std::deque<unsigned char> rx;  // the caller's bytes, at most 1023
  bool rts_held = false;         // rx reached 768: the line is not read until 512
  int64_t line_empty_at = -1;    // when the line was last found with nothing to read (ms)
  LineKeys line_keys;            // the caller's bytes made keys before the queue
  std::deque<int> local_keys;    // the sysop's keys, at most 15 (the BIOS buffer)
  bool nul_pending = false;
  bool xoff_paused = false;
  bool words_pending = false;
  size_t word_pos = 0;
  std::string word_buffer;

  // drop file
  std::string drop_path;
  std::string pcb_image;   // PCBOARD.SYS as read; written back at door_close
  int socket_handle = -1;  // DOOR32.SYS line 2
  int door32_comm_type = -1;
  std::string start_date;  // MM/DD/YY

  // the local screen
  bool screen_ready = false;
  int console_rows = 25;  // the sysop's terminal: the status area is its last two lines
  int term_attr = -1;     // the attribute the terminal has now; -1 unknown
  int ansi_state = 0;     // local echo's escape parser
  std::string ansi_seq;
  int last_clamped_row = -1;
  int status_mode = 1;
  int sysop_mark_choice = 0;
  char mark_shown = ' ';
  bool status_drawing = false;
  // What the door has drawn in the output window, drawn again after the
  // sysop's shell and chat.
  ScreenImage image;
  // The image's clear count when the local display went off (F9): the door's
  // output is not followed then, so the image is drawn again only after the
  // next screen clear.
  int image_stale_at = -1;

  // output waiting to be sent (see door_flush)
  std::string tx;          // to the caller
  std::string console_tx;  // to the sysop's terminal
  bool flushing = false;
  // The colour code the caller's terminal has now (door_set_color), -1 when
  // unknown: anything else with an escape sequence may have changed it.
  int remote_color = -1;
};

// ---- clock and watch (watch.cpp) ----
Clock& door_clock(DoorSession& s);
// Runs the tick for every tick that has passed and applies signals.
void watch_run(DoorSession& s);
// Takes what the caller and the sysop's keyboard have sent into the queues.
void input_pump(DoorSession& s);
// The oldest byte the caller sent, or -1; releases the held line at 512.
int rx_take(DoorSession& s);
// Sleeps until input, the next counted tick, or max_ms; with stop_on_input it
// returns at once while a key is queued.
void wait_io(DoorSession& s, int max_ms, bool stop_on_input, bool want_write = false);
// The caller is gone: nothing more is sent, the call ends with reason 1.
void carrier_lost(DoorSession& s);
// A key or a sent chunk: the keyboard inactivity count starts again.
void idle_restart(DoorSession& s);
// Current local time as HH:MM:SS and as minutes after midnight.
std::string clock_text(DoorSession& s);

// ---- the caller's encoding and screen size (charset_probe.cpp) ----
// With --charset=auto: learns the caller's encoding (telnet CHARSET, the
// cursor position probe, the question) and sets options.utf8 to it.
void charset_learn(DoorSession& s);
// A one-line warning for a caller whose telnet client told a screen smaller
// than 80x24.
void small_screen_warning(DoorSession& s);

// ---- output sides (output.cpp) ----
// The caller's side: queued, and sent by the next door_flush (at the latest
// when the door waits, sleeps or closes, or when the queue is full).
// False when the bytes are dropped (no line, or a Ctrl-K stopped a display).
bool remote_send(DoorSession& s, std::string_view bytes);
// The same, for bytes known not to change the colour (cursor moves, clear to
// the end of line), so the caller's colour stays known.
void remote_send_keep_color(DoorSession& s, std::string_view bytes);
// The sysop's terminal, queued the same way.
void console_send(DoorSession& s, std::string_view bytes);
// Local echo of door_print: glyphs in local_attribute.
void local_echo_plain(DoorSession& s, std::string_view text);
// Local echo of door_print_ansi: escape sequences kept inside lines 1..23.
void local_echo_ansi(DoorSession& s, std::string_view text);
// SGR for a PC text attribute.
std::string attribute_sgr(int attr);
// Scrolling region and status area on the sysop's terminal; and back.
void screen_setup(DoorSession& s);
// The output window's last line and the status area's two lines on the
// sysop's terminal (23, 24 and 25 on a terminal of 25 lines).
inline int window_bottom(const DoorSession& s) { return s.internals->console_rows - 2; }
inline int status_row(const DoorSession& s, int n) { return s.internals->console_rows - 2 + n; }
void screen_restore(DoorSession& s);
// True when the image holds what the door has drawn since its last clear.
inline bool image_current(const DoorSession& s) {
  return s.internals->image.clears() != s.internals->image_stale_at;
}
// Draws the output window's image again on the sysop's terminal.
void redraw_local_window(DoorSession& s);
// Draws an image on the caller's screen (ANSI callers only).
void redraw_caller_screen(DoorSession& s, const ScreenImage& image);

// ---- status area and sysop keys (status.cpp) ----
void status_draw(DoorSession& s);
void status_refresh_now(DoorSession& s);
void status_blank(DoorSession& s);
// An extended local key; true when the sysop console used it.
bool sysop_key(DoorSession& s, int key);

// ---- drop files (dropfile.cpp) ----
// Reads the drop file into s.caller and s; 0 or an error code of door_open.
int drop_read(DoorSession& s, const std::string& path);
// Minutes after midnight of an "HH:MM" text.
int hhmm_minutes(std::string_view text);
// PCBOARD.SYS image word write (when the image holds the offset).
void pcb_put_word(DoorSession& s, size_t offset, int value);
void pcb_put_flag(DoorSession& s, size_t offset, bool on);
