// Drop files: PCBOARD.SYS (binary, two layouts, kept and written back),
// CALLINFO.BBS, DORINFOn.DEF, DOOR.SYS, GENERIC.SYS, and DOOR32.SYS (this
// port's addition, for the SOCKET line).
//
// Differences from the DOS original, on purpose:
// - a text drop file may end its lines with LF alone (files written on
//   Linux); CR LF still works as before;
// - a drop file above 64 KiB is refused with code 9 (it cannot be one).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "door/door_internal.h"

namespace {

constexpr size_t kMaxDropFile = 64 * 1024;

// The lines of a text drop file, 1-based; missing lines read as empty.
struct TextLines {
  std::vector<std::string> lines;
  size_t ended = 0;  // lines that had a line end
  const std::string& at(size_t n) const {
    static const std::string empty;
    return n >= 1 && n <= lines.size() ? lines[n - 1] : empty;
  }
};

TextLines split_lines(std::string_view data) {
  TextLines t;
  size_t eof = data.find('\x1A');
  if (eof != std::string_view::npos) data = data.substr(0, eof);
  size_t start = 0;
  while (start < data.size()) {
    size_t lf = data.find('\n', start);
    if (lf == std::string_view::npos) {
      t.lines.emplace_back(data.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && data[end - 1] == '\r') --end;
    t.lines.emplace_back(data.substr(start, end - start));
    ++t.ended;
    start = lf + 1;
  }
  return t;
}

// text(n): the line cut to n characters (NUL bytes end it).
std::string text(const std::string& line, size_t n) {
  std::string out = line.substr(0, std::min(n, line.find('\0')));
  return out;
}

// number(n): a decimal integer from at most n characters.
int number(const std::string& line, size_t n) {
  std::string part = line.substr(0, n);
  size_t i = part.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (part[i] == '-' || part[i] == '+') negative = part[i++] == '-';
  long value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
    value = std::min(value * 10 + (part[i] - '0'), 99999L);
  return static_cast<int>(negative ? -value : value);
}

// Y/N: 1 when (the character - 'N') is odd, so Y gives 1 and N gives 0.
int16_t yes_no(const std::string& line) {
  int c = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
  return static_cast<int16_t>((c - 'N') & 1);
}

// COMn: only the fourth character (the digit) counts.
int16_t com_digit(const std::string& line) {
  return static_cast<int16_t>(line.size() > 3 && line[3] >= '0' && line[3] <= '9' ? line[3] - '0' : 0);
}

int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

void read_callinfo(DoorSession& s, const TextLines& t) {
  CallerInfo& c = s.caller;
  c.caller_name = text(t.at(1), 25);
  static const char* const speeds[] = {"2400", "300", "1200", "9600", "19200", "Local"};
  int code = t.at(2).empty() ? -1 : t.at(2)[0] - '0';
  if (code >= 0 && code <= 5) c.connect_text = speeds[code];
  if (code == 5) c.com_number = 0;
  c.caller_location = text(t.at(3), 24);
  c.security_text = text(t.at(4), 5);
  s.minutes_allowed = clamp16(number(t.at(5), 5));
  int first = t.at(6).empty() ? 0 : static_cast<unsigned char>(t.at(6)[0]);
  s.color_enabled = static_cast<int16_t>(((first - 'M') >> 1) & 1);
  if (s.color_enabled) s.ansi_enabled = 1;
  c.record_number = clamp16(number(t.at(8), 5));
  s.page_length = static_cast<uint8_t>(number(t.at(23), 3));
  if (!t.at(29).empty() && t.at(29)[0] == 'L') {
    c.connect_text = "Local";
    c.com_number = 0;
  } else if (c.connect_text == "Local") {
    c.connect_text.clear();  // line 29 says the caller is remote after all
  }
  if (t.at(29).empty() || t.at(29)[0] != 'L') c.com_number = com_digit(t.at(30));
  c.dte_text = text(t.at(32), 5);
  c.error_corrected = yes_no(t.at(34));
  c.node_text = text(t.at(37), 3);
}

void read_dorinfo(DoorSession& s, const TextLines& t) {
  CallerInfo& c = s.caller;
  c.com_number = com_digit(t.at(4));
  c.connect_text = c.com_number == 0 ? "Local" : text(t.at(5), 5);
  c.caller_name = text(t.at(7) + " " + t.at(8), 25);
  c.caller_location = text(t.at(9), 24);
  int graphics = number(t.at(10), 5);
  if (graphics & 1) s.ansi_enabled = c.ansi_capable = 1;
  if (graphics & 2) s.color_enabled = s.ansi_enabled = 1;
  c.security_text = text(t.at(11), 5);
  s.minutes_allowed = clamp16(number(t.at(12), 5));
}

void read_door_sys(DoorSession& s, const TextLines& t) {
  CallerInfo& c = s.caller;
  c.com_number = com_digit(t.at(1));
  c.connect_text = c.com_number == 0 ? "Local" : text(t.at(2), 5);
  c.node_text = text(t.at(4), 3);
  c.dte_text = text(t.at(5), 5);
  s.local_display = yes_no(t.at(6));
  c.printer_flag = yes_no(t.at(7));
  c.page_bell = yes_no(t.at(8));
  c.caller_alarm = yes_no(t.at(9));
  c.caller_name = text(t.at(10), 25);
  c.caller_location = text(t.at(11), 24);
  c.security_text = text(t.at(15), 5);
  s.minutes_allowed = clamp16(number(t.at(19), 5));
  int second = t.at(20).size() > 1 ? static_cast<unsigned char>(t.at(20)[1]) : 0;
  s.color_enabled = (second & 4) == 0 ? 1 : 0;
  if (s.color_enabled) s.ansi_enabled = 1;
  s.page_length = static_cast<uint8_t>(number(t.at(21), 3));
  c.record_number = clamp16(number(t.at(26), 5));
  // The short forms (31 and 35 lines) stop before the extended fields.
  if (t.ended != 31 && t.ended != 35) {
    c.error_corrected = yes_no(t.at(38));
    c.ansi_capable = yes_no(t.at(39));
    if (c.ansi_capable) s.ansi_enabled = 1;
  }
}

void read_generic(DoorSession& s, const TextLines& t) {
  s.caller.com_number = com_digit(t.at(2));
  if (s.caller.com_number == 0) s.caller.connect_text = "Local";
  s.minutes_allowed = clamp16(number(t.at(3), 5));
}

// DOOR32.SYS: comm type, handle, speed, BBS, record, real name, alias,
// security, minutes left, emulation, node.
void read_door32(DoorSession& s, const TextLines& t) {
  CallerInfo& c = s.caller;
  DoorInternals& in = *s.internals;
  in.door32_comm_type = number(t.at(1), 5);
  in.socket_handle = number(t.at(2), 10);
  c.com_number = static_cast<int16_t>(in.door32_comm_type == 1 ? std::clamp(in.socket_handle, 0, 99) : 0);
  c.connect_text = in.door32_comm_type == 0 ? "Local" : text(t.at(3), 5);
  c.record_number = clamp16(number(t.at(5), 5));
  c.caller_name = text(t.at(6), 25);
  c.security_text = text(t.at(8), 5);
  s.minutes_allowed = clamp16(number(t.at(9), 5));
  if (number(t.at(10), 3) >= 1) s.color_enabled = s.ansi_enabled = c.ansi_capable = 1;
  c.node_text = text(t.at(11), 3);
}

// ---- PCBOARD.SYS ----

unsigned char byte_at(const std::string& img, size_t offset) {
  return offset < img.size() ? static_cast<unsigned char>(img[offset]) : 0;
}
int word_at(const std::string& img, size_t offset) {
  return byte_at(img, offset) | (byte_at(img, offset + 1) << 8);
}
// A blank-ended text field (missing bytes end it too).
std::string blank_ended(const std::string& img, size_t offset, size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) {
    unsigned char c = byte_at(img, offset + i);
    if (c == ' ' || c == 0) break;
    out += static_cast<char>(c);
  }
  return out;
}
// The name field: the bytes before its third blank.
std::string name_field(const std::string& img, size_t offset) {
  std::string out;
  int blanks = 0;
  for (size_t i = 0; i < 25; ++i) {
    unsigned char c = byte_at(img, offset + i);
    if (c == 0) break;
    if (c == ' ' && ++blanks == 3) break;
    out += static_cast<char>(c);
  }
  return out;
}
std::string fixed_text(const std::string& img, size_t offset, size_t width) {
  std::string out;
  for (size_t i = 0; i < width && byte_at(img, offset + i) != 0; ++i) out += static_cast<char>(byte_at(img, offset + i));
  return out;
}
bool blank_at(const std::string& img, size_t offset) {
  unsigned char c = byte_at(img, offset);
  return c == ' ' || c == 0;
}

// A Microsoft binary format single (as BASIC wrote it) as a double.
double mbf_single(const std::string& img, size_t offset) {
  unsigned char b0 = byte_at(img, offset), b1 = byte_at(img, offset + 1);
  unsigned char b2 = byte_at(img, offset + 2), exponent = byte_at(img, offset + 3);
  if (exponent == 0) return 0.0;
  double mantissa = static_cast<double>(((b2 | 0x80) << 16) | (b1 << 8) | b0);
  double value = mantissa;
  int power = exponent - 128 - 24;
  for (; power > 0; --power) value *= 2.0;
  for (; power < 0; ++power) value /= 2.0;
  return (b2 & 0x80) ? -value : value;
}

// Seconds as a BASIC single, in whole minutes. The clamp comes before the
// conversion: a damaged exponent gives values no int can hold.
int16_t mbf_minutes(const std::string& img, size_t offset) {
  double minutes = std::clamp(mbf_single(img, offset) / 60.0, -32768.0, 32767.0);
  return static_cast<int16_t>(minutes);
}

// Graphics byte: "7" keeps the colour setting, otherwise bit 0 is colour.
void pcb_graphics(DoorSession& s, unsigned char g) {
  if (g == '7') return;
  s.color_enabled = g & 1;
  if (s.color_enabled) s.ansi_enabled = 1;
}

int read_pcboard(DoorSession& s, const std::string& img) {
  CallerInfo& c = s.caller;
  s.local_display = byte_at(img, 0) & 1;
  c.printer_flag = byte_at(img, 2) & 1;
  c.page_bell = byte_at(img, 4) & 1;
  c.caller_alarm = byte_at(img, 6) & 1;
  bool all_blank = true;
  for (size_t i = 9; i < 29; ++i) all_blank = all_blank && blank_at(img, i);
  if (all_blank) return 2;
  if (byte_at(img, 114) != ':') {
    c.pcb_first_layout = 1;
    if (blank_at(img, 41)) return 2;
    c.connect_text = blank_ended(img, 10, 4);
    if (!c.connect_text.empty() && c.connect_text[0] == 'L') {
      c.connect_text = "Local";
      c.com_number = 0;
    } else {
      c.com_number = 1;
    }
    c.caller_name = name_field(img, 14);
    pcb_graphics(s, byte_at(img, 56));
    c.record_number = static_cast<int16_t>(word_at(img, 70));
    c.logon_minutes = mbf_minutes(img, 72);
    c.time_allowed = mbf_minutes(img, 76);
    c.logon_text = fixed_text(img, 84, 5);
    c.minutes_added = static_cast<int16_t>(word_at(img, 119));
    c.error_corrected = byte_at(img, 125) & 1;
    return 0;
  }
  c.pcb_first_layout = 0;
  if (blank_at(img, 25)) return 2;
  c.error_corrected = byte_at(img, 9) & 1;
  pcb_graphics(s, byte_at(img, 11));
  c.dte_text = blank_ended(img, 13, 5);
  c.connect_text = blank_ended(img, 18, 5);
  c.record_number = static_cast<int16_t>(word_at(img, 23));
  c.logon_minutes = static_cast<int16_t>(word_at(img, 52));
  c.logon_text = fixed_text(img, 56, 5);
  c.time_allowed = static_cast<int16_t>(word_at(img, 61));
  c.minutes_added = static_cast<int16_t>(word_at(img, 78));
  c.caller_name = name_field(img, 84);
  s.minutes_allowed = static_cast<int16_t>(word_at(img, 109));
  int node = byte_at(img, 111);
  if (node == 255 || img.size() > 128) node = word_at(img, img.size() - 2);
  c.node_text = std::to_string(node).substr(0, 5);
  c.event_text = fixed_text(img, 112, 5);
  c.event_active = byte_at(img, 117) & 1;
  c.event_slide = byte_at(img, 119) & 1;
  c.com_number = static_cast<int16_t>(static_cast<int>(byte_at(img, 125)) - '0');
  if (img.size() > 128 && (byte_at(img, 128) & 1)) s.ansi_enabled = c.ansi_capable = 1;
  return 0;
}

std::string upper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

}  // namespace

int drop_read(DoorSession& s, const std::string& path) {
  std::string up = upper(path);
  DropKind kind = DropKind::none;
  static const struct { const char* text; DropKind kind; } kinds[] = {
      {"PCBOARD", DropKind::pcboard},   {"CALLINFO.BBS", DropKind::callinfo},
      {"DORINFO", DropKind::dorinfo},   {"DOOR.SYS", DropKind::door_sys},
      {"GENERIC.SYS", DropKind::generic}, {"DOOR32.SYS", DropKind::door32},
  };
  for (const auto& k : kinds) {
    if (up.find(k.text) != std::string::npos) {
      kind = k.kind;
      break;
    }
  }
  if (kind == DropKind::none) return 3;
  s.caller.drop_kind = kind;
  if (kind == DropKind::dorinfo) {
    size_t at = up.find("DORINFO") + 7;
    s.caller.node_text = at < up.size() ? up.substr(at, 1) : "";  // from the upper-cased path
  }

  // A directory or a file that cannot be read is a drop file that cannot be
  // opened (a stream would open a directory and read it as empty).
  // PCBOARD.SYS is written back at the end of the call, so it must open for
  // writing too (the classic reader opened it read-write or gave up with 1).
  int fd = ::open(path.c_str(), (kind == DropKind::pcboard ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return 1;
  }
  std::string data;
  char chunk[4096];
  while (true) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return 1;
    }
    if (got == 0) break;
    data.append(chunk, static_cast<size_t>(got));
    if (data.size() > kMaxDropFile) {
      ::close(fd);
      return 9;
    }
  }
  ::close(fd);
  if (data.size() == 1) return 2;
  s.internals->drop_path = path;

  if (kind == DropKind::pcboard) {
    int rc = read_pcboard(s, data);
    if (rc != 0) return rc;
    s.internals->pcb_image = data;
    return 0;
  }
  TextLines t = split_lines(data);
  s.local_display = 1;
  switch (kind) {
    case DropKind::callinfo: read_callinfo(s, t); break;
    case DropKind::dorinfo: read_dorinfo(s, t); break;
    case DropKind::door_sys: read_door_sys(s, t); break;
    case DropKind::generic: read_generic(s, t); break;
    case DropKind::door32: read_door32(s, t); break;
    default: break;
  }
  s.caller.drop_untouched = 1;
  return 0;
}

void pcb_put_word(DoorSession& s, size_t offset, int value) {
  std::string& img = s.internals->pcb_image;
  if (offset + 2 > img.size()) return;
  img[offset] = static_cast<char>(value & 0xFF);
  img[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void pcb_put_flag(DoorSession& s, size_t offset, bool on) {
  std::string& img = s.internals->pcb_image;
  if (offset + 2 > img.size()) return;
  img[offset] = on ? '-' : ' ';
  img[offset + 1] = on ? '1' : '0';
}
