// cp437.h - code page 437, the character set of the game's texts and files.
//
// Source literals are UTF-8 for readability; "╔══╗"_cp437 turns one into the
// CP437 bytes the caller receives, at compile time. A glyph with no CP437
// form fails the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code points of bytes 0x80..0xFF.
inline constexpr std::array<char32_t, 128> high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// CP437 byte for a code point; -1 when there is none.
constexpr int from_unicode(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (std::size_t i = 0; i < high.size(); ++i)
    if (high[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

// UTF-8 text of one CP437 byte (control bytes pass through as themselves).
std::string to_utf8(unsigned char byte);
// A whole CP437 text as UTF-8, for the sysop's Linux terminal.
std::string to_utf8(std::string_view text);
// UTF-8 to CP437 at run time; characters with no CP437 form become '?'.
std::string from_utf8(std::string_view text);

template <std::size_t N>
struct Utf8Literal {
  char chars[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
};

template <std::size_t N>
struct Cp437Text {
  char bytes[N]{};
  std::size_t length = 0;
  constexpr operator std::string_view() const { return {bytes, length}; }
  std::string str() const { return std::string(bytes, length); }
};

template <std::size_t N>
consteval Cp437Text<N> convert(const Utf8Literal<N>& in) {
  Cp437Text<N> out{};
  std::size_t i = 0;
  while (i + 1 < N) {
    unsigned char c = static_cast<unsigned char>(in.chars[i]);
    char32_t cp = 0;
    std::size_t len = 1;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else { cp = c & 0x07; len = 4; }
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(in.chars[i + k]) & 0x3F);
    int b = from_unicode(cp);
    if (b < 0) throw "glyph has no code page 437 form";  // stops the build
    out.bytes[out.length++] = static_cast<char>(b);
    i += len;
  }
  return out;
}

}  // namespace cp437

template <cp437::Utf8Literal S>
consteval auto operator""_cp437() {
  return cp437::convert(S);
}
