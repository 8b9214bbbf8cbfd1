// Input from the caller and the sysop's keyboard, the line editor, and the
// caller's time.
#include <cstring>

#include "door/door_internal.h"

namespace {

// Longest wait between two looks at the keyboard (the watch wakes sooner).
constexpr int kKeyWaitMs = 600000;

// One key from the sysop's keyboard, or 0.
int local_poll(DoorSession& s) {
  DoorInternals& in = *s.internals;
  s.scan_code = 0;
  s.extended_key = 0;
  while (!in.local_keys.empty()) {
    int key = in.local_keys.front();
    in.local_keys.pop_front();
    idle_restart(s);
    if (key < 256) {
      if (key != 0) return key;
      continue;
    }
    s.scan_code = static_cast<uint16_t>(key);
    s.extended_key = 1;
    if (sysop_key(s, key)) {
      s.scan_code = 0;
      s.extended_key = 0;
      return 0;
    }
    return key;
  }
  return 0;
}

// One byte from the caller, with the NUL + scan code form of extended keys.
int caller_poll(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (in.rx.empty()) return 0;
  s.key_source = 2;
  auto b = static_cast<unsigned char>(rx_take(s));
  if (in.nul_pending) {
    if (b == 0x0E) return 0;  // keeps the classic quirk: 0x0E leaves the NUL pending
    s.scan_code = static_cast<uint16_t>(b << 8);
    in.nul_pending = false;
    return 13;
  }
  if (b == 0) {
    in.nul_pending = true;
    return 0;
  }
  return b;
}

// Minutes after midnight of an "HH:MM..." text.
int text_minutes(std::string_view t) { return hhmm_minutes(t); }

}  // namespace

int hhmm_minutes(std::string_view text) {
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : 0; };
  return (digit(0) * 10 + digit(1)) * 60 + digit(3) * 10 + digit(4);
}

int door_poll_key(DoorSession& s) {
  watch_run(s);
  input_pump(s);
  door_check_time(s);
  if (s.status_refresh) status_refresh_now(s);
  s.key_source = 0;
  int key = local_poll(s);
  if (key != 0) {
    s.key_source = 1;
    return key;
  }
  return caller_poll(s);
}

int door_get_key(DoorSession& s) {
  s.status_refresh = 0;
  while (true) {
    int key = door_poll_key(s);
    if (s.door_abort) return 1;  // a key taken in that poll is lost
    if (key != 0) return key;
    wait_io(s, kKeyWaitMs, true);
  }
}

void door_input_line(DoorSession& s) {
  DoorInternals& in = *s.internals;
  s.input_buffer.fill(0);
  in.words_pending = false;
  s.status_refresh = 0;
  size_t length = 0;
  while (!s.door_abort) {
    int key = door_poll_key(s) & 0xFF;
    if (s.key_source == 1 && s.extended_key) {
      key = 13;
      s.key_source = 0;
    }
    if (key == 13 || key == 10) break;  // Enter: CR, or LF as nc and line-mode clients send it
    if (key == 0) {
      if (!s.door_abort) wait_io(s, kKeyWaitMs, true);
      continue;
    }
    if (key == 8 || key == 127) {
      if (length > 0) {
        door_backspace(s, 1);
        s.input_buffer[--length] = 0;
      }
      continue;
    }
    if (key < 32) continue;
    if (length >= 127) {
      remote_send(s, "\a");
      if (!s.local_quiet && s.console && s.local_display) console_send(s, "\a");
      continue;
    }
    s.input_buffer[length++] = static_cast<char>(key);
    char echo = static_cast<char>(key);
    door_echo(s, std::string_view(&echo, 1));
  }
  for (size_t i = 0; i < length; ++i) {
    char& c = s.input_buffer[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void door_echo(DoorSession& s, std::string_view text) {
  bool shown_by_caller = s.key_source == 2 && s.line && s.line->caller_echoes();
  if (!shown_by_caller) {
    door_print(s, text);
  } else if (s.local_display) {
    local_echo_plain(s, text);
  }
}

void door_pause(DoorSession& s) {
  std::string_view prompt = (*s.door_messages)[2];
  door_print_ansi(s, prompt);
  while (!s.door_abort) {
    int key = door_poll_key(s);
    if (key == 13 || key == 10 || s.door_abort) break;
    if (key == 0) wait_io(s, kKeyWaitMs, true);
  }
  for (size_t i = 0; i <= prompt.size(); ++i) {
    if (s.ansi_enabled)
      door_print_ansi(s, " \x1b[2D");
    else
      door_print(s, " \b\b");
  }
}

int door_minutes_used(DoorSession& s) {
  if (!s.internals->opened) return 0;
  int used = text_minutes(clock_text(s)) - text_minutes(s.start_time);
  if (used < 0) used += 1440;  // the call went past midnight
  return used;
}

int door_minutes_left(DoorSession& s) { return s.minutes_allowed - door_minutes_used(s); }

int door_check_time(DoorSession& s) {
  int left = door_minutes_left(s);
  if (!s.internals->opened) return left;
  if (s.caller.drop_kind == DropKind::pcboard && !s.caller.pcb_first_layout) pcb_put_word(s, 109, left);
  if (left < 0) {
    s.door_exit_reason = exit_time_expired;
    s.door_abort = 1;
  }
  return left;
}

int door_next_word(DoorSession& s) {
  DoorInternals& in = *s.internals;
  if (!in.words_pending) {
    in.words_pending = true;
    in.word_pos = 0;
  }
  std::string_view text(s.input_buffer.data(), strnlen(s.input_buffer.data(), s.input_buffer.size()));
  // The buffer's first byte is overwritten below; the walk keeps its place.
  size_t b = text.find_first_not_of(" ;", std::min(in.word_pos, text.size()));
  if (b == std::string_view::npos) {
    in.word_buffer.clear();
    s.input_buffer[0] = 0;
    return 0;
  }
  size_t e = text.find_first_of(" ;", b);
  if (e == std::string_view::npos) e = text.size();
  in.word_buffer = std::string(text.substr(b, e - b));
  in.word_pos = e;
  // Keeps the classic marker: a found word leaves 1 in the first byte, so a
  // later walk of an exhausted line finds the buffer empty.
  s.input_buffer[0] = 1;
  return 1;
}

std::string_view door_word(const DoorSession& s) { return s.internals->word_buffer; }
