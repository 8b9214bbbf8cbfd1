// text_lines.cpp - text-mode line reading with per-line limits.
#include "game/data/text_lines.h"

// Text mode: CR LF pairs read as LF, and Ctrl-Z marks the end of the file.
TextReader::TextReader(std::string_view raw) {
  data.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\x1a') break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    data += c;
  }
}

// One read with a limit, like fgets with a buffer of max_chars + 1.
std::optional<std::string> read_text_line(TextReader& r, std::size_t max_chars, bool* reached_end) {
  if (reached_end != nullptr) *reached_end = false;
  if (r.pos >= r.data.size() || max_chars == 0) {
    if (reached_end != nullptr) *reached_end = r.pos >= r.data.size();
    if (r.pos >= r.data.size()) return std::nullopt;
    return std::string();
  }
  std::string line;
  while (line.size() < max_chars) {
    if (r.pos >= r.data.size()) {
      if (reached_end != nullptr) *reached_end = true;
      break;
    }
    char c = r.data[r.pos++];
    line += c;
    if (c == '\n') break;
  }
  return line;
}

void drop_last_char(std::string& s) {
  if (!s.empty()) s.pop_back();
}

void trim_trailing_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::vector<std::string> whole_text_lines(std::string_view raw) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\x1a') break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}
