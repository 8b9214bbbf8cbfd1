// clean_text.cpp - dropping control characters from text shown to others.
#include "game/data/clean_text.h"

namespace {

bool is_control(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

}  // namespace

// Every byte but the control characters, in order.
std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!is_control(c)) out += c;
  return out;
}

std::string clean_text_for(std::string_view text, bool utf8) {
  std::string out = clean_text(text);
  if (!utf8) std::erase(out, '\x9b');
  return out;
}

bool is_clean_text(std::string_view text) {
  for (char c : text)
    if (is_control(c)) return false;
  return true;
}

// Clean, then trimmed of blanks at both ends.
std::string clean_name(std::string_view text) {
  std::string s = clean_text(text);
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}
