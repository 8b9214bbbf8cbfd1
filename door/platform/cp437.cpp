/*
 * Converts text between code page 437 bytes and UTF-8. Bytes below 0x80 pass through as ASCII, and
 * higher bytes map through `high`, indexed by byte minus 0x80. from_utf8 decodes each UTF-8
 * sequence and maps it back with from_unicode, writing '?' for anything unmappable.
 */
#include "door/cp437.h"

namespace cp437 {

static void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two-byte form: U+00E9, for example, becomes 0xC3 0xA9. At most three bytes are written, so
    // code points must stay below 0x10000.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_utf8(unsigned char byte) {
  std::string out;
  append_utf8(out, byte < 0x80 ? char32_t(byte) : high[byte - 0x80]);
  return out;
}

std::string to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) append_utf8(out, c < 0x80 ? char32_t(c) : high[c - 0x80]);
  return out;
}

std::string from_utf8(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0) { cp = c & 0x07; len = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
    // A sequence cut short by the end of the text yields one '?' and advances one byte, so its
    // remaining bytes are decoded again.
    if (i + len > text.size()) len = 1, cp = '?';
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    int b = from_unicode(cp);
    // A negative from_unicode result means no byte matches the code point.
    out += static_cast<char>(b < 0 ? '?' : b);
    i += len;
  }
  return out;
}

}  // namespace cp437
