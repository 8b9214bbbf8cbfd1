// The key decoder: a table of byte ranges per state, as terminals send keys.
// The first rule of the current state that holds the byte decides what is
// done with it and which state follows.
//
// Sequences by terminal (all read as one key):
//   xterm, VTE, Windows Terminal: ESC [ A..D/H/F, ESC O A..D/H/F (application
//     cursor mode), ESC O P..S (F1-F4), ESC [ n ~ (Insert, Delete, PgUp, PgDn,
//     F5-F12), modifiers as ESC [ 1 ; m X and ESC [ n ; m ~
//   PuTTY: ESC [ 1..6 ~ for the editing keys, ESC [ 11..24 ~ for F1-F12,
//     ESC [ [ A..E for F1-F5 in its Linux mode
//   Linux console: ESC [ [ A..E (F1-F5), ESC [ 1..6 ~, ESC [ 17..34 ~
//   SyncTERM and other ANSI-BBS terminals: ESC [ A..D, ESC [ H (Home),
//     ESC [ K (End), ESC [ V / ESC [ U (PgUp / PgDn), ESC [ @ (Insert)
//   rxvt: ESC [ n $ / ESC [ n ^ / ESC [ n @ (shift / ctrl / both), ESC O a..d
// Where it differs from what terminals send:
//   - 8-bit C1 forms (0x9B for CSI) are not read: on a CP437 line 0x9B is
//     a character.
//   - A sequence longer than 16 bytes is no key; it is dropped unread.
#include "door/key_decoder.h"

#include <algorithm>

#include "door/cp437.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr std::size_t kLongestKey = 16;

enum class Act : uint8_t {
  emit,        // the byte is a key
  nul,         // kept when the mode keeps NUL
  high,        // a byte above 127: UTF-8 lead, or a CP437 character
  esc_start,   // ESC: a sequence or the Escape key
  esc_again,   // ESC ESC: the first is the Escape key
  esc_other,   // ESC + another byte: Alt, or Escape and that byte
  collect,     // part of the sequence
  digit,       // a parameter digit
  separator,   // ';' or ':' between parameters
  linux_open,  // "ESC [ [": the Linux console's F1-F5
  csi_final,
  linux_final,
  ss3_final,
  bad,         // not a key's byte: the sequence is dropped, the byte read afresh
  utf8_cont,
};

using S = KeyDecoder::State;

struct KeyRule {
  S from;
  unsigned char lo, hi;
  S to;
  Act act;
};

// First matching rule per state wins.
constexpr KeyRule key_rules[] = {
    {S::ground, ESC, ESC, S::esc, Act::esc_start},
    {S::ground, 0x00, 0x00, S::ground, Act::nul},
    {S::ground, 0x80, 0xFF, S::ground, Act::high},
    {S::ground, 0x00, 0xFF, S::ground, Act::emit},

    {S::esc, '[', '[', S::csi, Act::collect},
    {S::esc, 'O', 'O', S::ss3, Act::collect},
    {S::esc, ESC, ESC, S::esc, Act::esc_again},
    {S::esc, 0x00, 0xFF, S::ground, Act::esc_other},

    {S::csi, '0', '9', S::csi, Act::digit},
    {S::csi, ';', ';', S::csi, Act::separator},
    {S::csi, ':', ':', S::csi, Act::separator},
    {S::csi, '[', '[', S::csi_linux, Act::linux_open},
    {S::csi, '<', '?', S::csi, Act::collect},   // private markers
    {S::csi, '$', '$', S::ground, Act::csi_final},  // rxvt: shift + editing key
    {S::csi, 0x20, 0x2F, S::csi, Act::collect},  // intermediates
    {S::csi, 0x40, 0x7E, S::ground, Act::csi_final},
    {S::csi, 0x00, 0xFF, S::ground, Act::bad},

    {S::csi_linux, 'A', 'E', S::ground, Act::linux_final},
    {S::csi_linux, 0x00, 0xFF, S::ground, Act::bad},

    {S::ss3, '0', '9', S::ss3, Act::digit},  // a modifier (ESC O 5 P, ESC O 1 ; 5 P)
    {S::ss3, ';', ';', S::ss3, Act::separator},
    {S::ss3, 0x40, 0x7E, S::ground, Act::ss3_final},
    {S::ss3, 0x00, 0xFF, S::ground, Act::bad},

    {S::utf8, 0x80, 0xBF, S::utf8, Act::utf8_cont},
    {S::utf8, 0x00, 0xFF, S::ground, Act::bad},
};

const KeyRule& key_rule(S state, unsigned char c) {
  for (const KeyRule& r : key_rules)
    if (r.from == state && c >= r.lo && c <= r.hi) return r;
  return key_rules[3];  // unreachable: every state ends with a 0..255 rule
}

void push_scan(std::deque<int>& out, int scan) {
  if (scan != 0) out.push_back(scan << 8);  // sequences without a PC key are dropped
}

}  // namespace

int key_scan_for_final(char final) {
  static const struct {
    char final;
    int scan;
  } table[] = {
      {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B},  // cursor keys
      {'H', 0x47}, {'F', 0x4F}, {'E', 0x4C},               // Home, End, keypad 5
      {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E},  // F1-F4
      {'Z', 0x0F},                                         // shift-Tab
      {'K', 0x4F}, {'V', 0x49}, {'U', 0x51}, {'@', 0x52},  // ANSI-BBS End, PgUp, PgDn, Insert
      {'a', 0x48}, {'b', 0x50}, {'c', 0x4D}, {'d', 0x4B},  // rxvt modified cursor keys
  };
  for (const auto& e : table)
    if (e.final == final) return e.scan;
  return 0;
}

int key_scan_for_tilde(int n) {
  static const struct {
    int n, scan;
  } table[] = {
      {1, 0x47},  {2, 0x52},  {3, 0x53},  {4, 0x4F},  {5, 0x49},  {6, 0x51},  {7, 0x47},
      {8, 0x4F},  {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E}, {15, 0x3F}, {17, 0x40},
      {18, 0x41}, {19, 0x42}, {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},
  };
  for (const auto& e : table)
    if (e.n == n) return e.scan;
  return 0;
}

int key_scan_for_alt(unsigned char c) {
  static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  if (c == '0') return 0x81;
  return 0;
}

void KeyDecoder::feed(std::string_view bytes, std::deque<int>& out) {
  for (char c : bytes) step(static_cast<unsigned char>(c), out);
}

void KeyDecoder::step(unsigned char c, std::deque<int>& out) {
  const KeyRule& rule = key_rule(state_, c);
  S next = rule.to;
  switch (rule.act) {
    case Act::emit:
      out.push_back(c);
      break;
    case Act::nul:
      if (mode_.keep_nul) out.push_back(0);
      break;
    case Act::high:
      if (!mode_.utf8) {
        out.push_back(c);
      } else if (c >= 0xC2 && c <= 0xF4) {
        pending_.assign(1, static_cast<char>(c));
        utf8_need_ = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        next = S::utf8;
      }  // stray continuation bytes and bytes that never start UTF-8: dropped
      break;
    case Act::esc_start:
      pending_.assign(1, static_cast<char>(ESC));
      break;
    case Act::esc_again:
      out.push_back(ESC);
      break;
    case Act::esc_other: {
      int alt = mode_.alt_keys ? key_scan_for_alt(c) : 0;
      reset();
      if (alt) {
        out.push_back(alt << 8);
      } else {
        out.push_back(ESC);  // Escape, then the byte on its own
        step(c, out);
      }
      return;
    }
    case Act::collect:
      pending_ += static_cast<char>(c);
      break;
    case Act::digit:
      pending_ += static_cast<char>(c);
      value_ = std::min(value_ * 10 + (c - '0'), 9999);
      digits_ = true;
      break;
    case Act::separator:
      pending_ += static_cast<char>(c);
      if (first_param_ < 0) first_param_ = digits_ ? value_ : 0;
      value_ = 0;
      digits_ = false;
      break;
    case Act::linux_open:
      if (pending_.size() != 2) {  // "[" after parameters: no key's form
        reset();
        return;
      }
      pending_ += static_cast<char>(c);
      break;
    case Act::csi_final: {
      if (first_param_ < 0) first_param_ = digits_ ? value_ : 0;
      bool numbered = first_param_ > 0 && (c == '~' || c == '$' || c == '^' || c == '@');
      push_scan(out, numbered ? key_scan_for_tilde(first_param_) : key_scan_for_final(static_cast<char>(c)));
      reset();
      return;
    }
    case Act::linux_final:
      push_scan(out, 0x3B + (c - 'A'));
      reset();
      return;
    case Act::ss3_final:
      push_scan(out, key_scan_for_final(static_cast<char>(c)));
      reset();
      return;
    case Act::bad:
      reset();
      step(c, out);  // in the ground state this cannot come back here
      return;
    case Act::utf8_cont:
      pending_ += static_cast<char>(c);
      if (pending_.size() == utf8_need_) {
        std::string one = cp437::from_utf8(pending_);
        // from_utf8 gives '?' for a character without a CP437 form: dropped.
        if (one.size() == 1 && one[0] != '?') out.push_back(static_cast<unsigned char>(one[0]));
        reset();
        return;
      }
      break;
  }
  state_ = next;
  if (pending_.size() > kLongestKey) reset();  // too long for any key: not waited for
}

void KeyDecoder::flush(std::deque<int>& out) {
  if (state_ == S::esc) out.push_back(ESC);
  reset();
}
