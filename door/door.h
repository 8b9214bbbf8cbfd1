// door.h - the door layer's front: everything the game calls to talk to the
// caller, the sysop's screen and the BBS. Game code includes this header and
// nothing POSIX.
//
// Texts handed to the output calls are code page 437 bytes. Literals with
// box drawing or other non-ASCII glyphs are written in UTF-8 in the source
// and converted at compile time with the _cp437 literal (door/cp437.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/cp437.h"

class Line;          // the caller's line (door/line.h)
class LocalConsole;  // the sysop's screen and keyboard (door/console.h)
class Clock;         // wall clock and monotonic ticks (door/platform/clock.h)

// Why a call ended; door_exit_reason.
enum ExitReason : int {
  exit_normal = 0,
  exit_carrier_lost = 1,
  exit_keyboard_timeout = 2,
  exit_sysop_request = 3,
  exit_time_expired = 4,
};

enum class DropKind { none, pcboard, callinfo, dorinfo, door_sys, generic, door32 };

// The door layer's prompt texts ("More: ", " Press (Enter) to continue: " ...).
using DoorMessages = std::array<std::string_view, 12>;
extern const DoorMessages default_door_messages;

// What the drop file says about the caller and the line.
struct CallerInfo {
  std::string caller_name;      // up to 25
  std::string caller_location;  // up to 24
  std::string security_text;    // up to 5
  int16_t record_number = 0;
  std::string node_text = "     ";  // up to 5; blanks until a drop file sets it
  std::string connect_text;         // up to 5, "Local" for a local session
  std::string dte_text;
  int16_t error_corrected = 0;
  int16_t com_number = 0;
  std::string logon_text;  // HH:MM
  int16_t logon_minutes = 0;
  int16_t time_allowed = 0;
  int16_t minutes_added = 0;
  std::string event_text;
  int16_t event_active = 0;
  int16_t event_slide = 0;
  int16_t printer_flag = 0;
  int16_t page_bell = 0;
  int16_t caller_alarm = 0;
  int16_t ansi_capable = 0;
  DropKind drop_kind = DropKind::none;
  int16_t pcb_first_layout = 0;
  uint8_t drop_untouched = 0;
};

struct DoorInternals;  // door layer private state (tick counters, queues, images)

// How the sysop started the door (pudbrawl's command-line options).
struct DoorOptions {
  bool utf8 = false;            // UTF-8 to and from the caller, not CP437 bytes (--charset=utf8,
                                // --utf8; with --charset=auto: what the door learnt)
  bool charset_auto = false;    // --charset=auto: the caller's encoding is learnt at the start
  bool auto_utf8 = false;       // --charset=auto:utf8: UTF-8 when nothing could be learnt
  bool telnet = false;          // --telnet: speak telnet on a STDIO line
  bool ignore_carrier = false;  // --ignore-carrier: a serial line's DCD is not watched
  std::string console;          // --console=TTY: the sysop's screen and keyboard
  std::string caller_name;      // --caller-name=NAME: for drop files that name nobody
};

// door_open's codes beyond the drop-file ones.
enum DoorOpenError : int {
  open_console_refused = 10,     // --console names the caller's line or no usable terminal
  open_not_sysop_terminal = 11,  // a local session with no sysop's terminal named
  open_line_failed = 12,         // the caller's line (a serial device) cannot be opened
};

// The door layer's session state. The game reads or sets the fields of the
// first block; the rest belongs to the door layer.
struct DoorSession {
  DoorSession();
  ~DoorSession();
  DoorSession(const DoorSession&) = delete;
  DoorSession& operator=(const DoorSession&) = delete;

  // --- read or set by the game ---
  int16_t door_abort = 0;
  int16_t door_exit_reason = exit_normal;
  std::array<char, 128> input_buffer{};  // last line typed, upper-cased, NUL-terminated
  uint16_t scan_code = 0;                // extended key: scan code in the high byte
  uint8_t page_length = 23;
  int16_t color_enabled = 0;
  int16_t ansi_enabled = 0;
  int16_t minutes_allowed = 0;
  int16_t exit_color = 13;
  CallerInfo caller;

  // --- door layer ---
  int16_t local_display = 1;
  int16_t remote_off = 0;
  int16_t local_session = 0;
  uint8_t local_attribute = 0;
  int16_t output_aborted = 0;
  int16_t ctrl_k_watch = 0;
  int16_t extended_key = 0;
  int16_t key_source = 0;
  int16_t local_quiet = 0;
  int16_t status_refresh = 0;
  std::string start_time;  // HH:MM:SS at door_open
  // Exit texts by door_exit_reason; the game empties entry 0.
  std::array<std::string, 5> exit_messages;
  // The prompt table; a program may point it at its own texts.
  const DoorMessages* door_messages = &default_door_messages;
  std::string door_name = "PUD-BRAWL";  // right end of the status area
  DoorOptions options;
  // Why door_open failed, in words for the sysop (empty for the drop-file codes).
  std::string open_error;
  // door_open opens the real line, the sysop's terminal and the signal
  // handlers. A test clears it and sets line/console itself (door_open keeps
  // a line or console that is already set).
  bool attach_devices = true;

  std::unique_ptr<Line> line;
  std::unique_ptr<LocalConsole> console;
  Clock* clock = nullptr;  // not owned; the process clock unless a test sets one
  std::unique_ptr<DoorInternals> internals;
};

// The input buffer as text.
std::string_view door_input_text(const DoorSession& s);

// ---- output ----
// Send text to the caller and echo it locally as plain glyphs.
void door_print(DoorSession& s, std::string_view text);
// Send text to the caller and let the local console interpret escape sequences.
void door_print_ansi(DoorSession& s, std::string_view text);
// Format at most 81 characters and door_print them.
void door_printf(DoorSession& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One character to both sides.
void door_put_char(DoorSession& s, char c);
// CR LF.
void door_newline(DoorSession& s);
// Colour code 0..16; anything else is 7; sends nothing with colour off.
void door_set_color(DoorSession& s, int code);
void door_set_ansi(DoorSession& s, int flag);
// Row 1..25, column 1..80; ignored otherwise or without ANSI.
void door_goto(DoorSession& s, int row, int column);
void door_clear_line(DoorSession& s, int row);
void door_clear_screen(DoorSession& s);
void door_clear_eol(DoorSession& s);
void door_backspace(DoorSession& s, int n);
// Echo of a typed key: shown locally, and sent to the caller unless the key
// came from the caller and the caller's terminal shows what it types itself
// (a telnet client that refused the door's echo).
void door_echo(DoorSession& s, std::string_view text);
// Paged display of a text or ANSI file: 0 shown, 1 cannot be opened.
int door_show_file(DoorSession& s, const std::string& path);
// Clear the whole local screen (not the caller's).
void door_clear_local(DoorSession& s);
// Send what the output calls above have collected. The door layer does it
// itself whenever it waits for the caller or sleeps, at door_close and when
// the queue fills; game code calls it only before it blocks elsewhere (a
// lock wait). Blocks, with the watch running, until the line took it all.
void door_flush(DoorSession& s);

// ---- input and the watch ----
// Wait for a key: 1..255, 256 x scan code for an unused local extended key, 13
// for a caller's extended key; 1 at once when door_abort is set.
int door_get_key(DoorSession& s);
// One waiting key or 0; runs the watch.
int door_poll_key(DoorSession& s);
// Edited line of at most 127 characters into input_buffer, upper-cased.
void door_input_line(DoorSession& s);
// " Press (Enter) to continue: " and wait for Enter.
void door_pause(DoorSession& s);
int door_minutes_used(DoorSession& s);
int door_minutes_left(DoorSession& s);
// Minutes left; ends the session (reason 4) when below zero.
int door_check_time(DoorSession& s);
// Next word of input_buffer into the word buffer: 1 found, 0 none.
int door_next_word(DoorSession& s);
std::string_view door_word(const DoorSession& s);
// Sleep for ms milliseconds while the watch keeps running (carrier, signals);
// returns early once door_abort is set.
void door_sleep(DoorSession& s, int ms);

// ---- open and close ----
// Read the drop file, open the line; 0 or the error code of the drop file rules
// (or a DoorOpenError, with open_error saying why).
int door_open(DoorSession& s, const std::string& drop_path, const std::optional<std::string>& port_info);
// Write PCBOARD.SYS back, show the exit text, hand the line back. Once.
void door_close(DoorSession& s);
// The game's exit sequence has begun: from now on SIGHUP/SIGTERM only mark the
// caller gone and never end the process, so the records are always written.
void door_exit_begins();
