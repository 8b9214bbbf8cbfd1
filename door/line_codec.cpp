// Byte conversions at the caller's line boundary (see line_codec.h).
//
// The telnet decoder is a table of byte ranges per state, as the protocol
// reads: the first rule of the current state that holds the byte decides what
// happens to it and which state follows.
#include "door/line_codec.h"

#include <algorithm>

#include "door/cp437.h"

// ---- UTF-8 ----

std::string Utf8Codec::encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out += static_cast<char>(c);  // ASCII, control bytes and escape sequences as they are
    else
      out += cp437::to_utf8(c);
  }
  return out;
}

std::string Utf8Codec::decode(std::string_view bytes, std::string& /*reply*/) {
  std::string out;
  for (unsigned char c : bytes) {
    if (after_nul_) {  // the scan code of an extended key
      after_nul_ = false;
      out += static_cast<char>(c);
      continue;
    }
    if (!partial_.empty()) {
      if ((c & 0xC0) == 0x80) {
        partial_ += static_cast<char>(c);
        auto lead = static_cast<unsigned char>(partial_[0]);
        size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (partial_.size() < need) continue;
        std::string one = cp437::from_utf8(partial_);
        // from_utf8 gives '?' for a character without a CP437 form: dropped.
        if (one.size() == 1 && one[0] != '?') out += one;
        partial_.clear();
        continue;
      }
      partial_.clear();  // a sequence cut short: dropped, the byte is read afresh
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      after_nul_ = c == 0;
    } else if (c >= 0xC2 && c <= 0xF4) {
      partial_.assign(1, static_cast<char>(c));
    }
    // stray continuation bytes and bytes that never start UTF-8: dropped
  }
  return out;
}

// ---- telnet ----

namespace {

enum class Act : uint8_t { drop, keep, keep_iac, negotiate, cr_nul, sub_byte, sub_end };

struct TelnetRule {
  TelnetCodec::State from;
  unsigned char lo, hi;
  TelnetCodec::State to;
  Act act;
};

using T = TelnetCodec;

// First matching rule per state wins.
constexpr TelnetRule telnet_rules[] = {
    {T::data, T::IAC, T::IAC, T::iac, Act::drop},
    {T::data, '\r', '\r', T::cr, Act::keep},
    {T::data, 0, 255, T::data, Act::keep},

    {T::cr, '\n', '\n', T::data, Act::drop},  // CR LF: Enter
    {T::cr, 0, 0, T::data, Act::cr_nul},      // CR NUL: Enter (or NUL + scan in binary)
    {T::cr, T::IAC, T::IAC, T::iac, Act::drop},
    {T::cr, '\r', '\r', T::cr, Act::keep},
    {T::cr, 0, 255, T::data, Act::keep},

    {T::iac, T::IAC, T::IAC, T::data, Act::keep_iac},  // a doubled IAC is the byte 255
    {T::iac, T::WILL, T::WILL, T::will, Act::drop},
    {T::iac, T::WONT, T::WONT, T::wont, Act::drop},
    {T::iac, T::DO, T::DO, T::do_, Act::drop},
    {T::iac, T::DONT, T::DONT, T::dont, Act::drop},
    {T::iac, T::SB, T::SB, T::sub, Act::drop},
    {T::iac, 0, 255, T::data, Act::drop},  // NOP, GA, AYT, break and the like

    {T::will, 0, 255, T::data, Act::negotiate},
    {T::wont, 0, 255, T::data, Act::negotiate},
    {T::do_, 0, 255, T::data, Act::negotiate},
    {T::dont, 0, 255, T::data, Act::negotiate},

    {T::sub, T::IAC, T::IAC, T::sub_iac, Act::drop},
    {T::sub, 0, 255, T::sub, Act::sub_byte},
    {T::sub_iac, T::SE, T::SE, T::data, Act::sub_end},
    {T::sub_iac, T::IAC, T::IAC, T::sub, Act::sub_byte},  // a doubled IAC inside
    {T::sub_iac, 0, 255, T::sub, Act::drop},
};

const TelnetRule& telnet_rule(TelnetCodec::State state, unsigned char c) {
  for (const TelnetRule& r : telnet_rules)
    if (r.from == state && c >= r.lo && c <= r.hi) return r;
  return telnet_rules[0];  // unreachable: every state ends with a 0..255 rule
}

// What the door does itself, and what it lets the client do.
bool door_offers(unsigned char option, bool charset) {
  return option == TelnetCodec::BINARY || option == TelnetCodec::ECHO || option == TelnetCodec::SGA ||
         (charset && option == TelnetCodec::CHARSET);
}
bool door_accepts(unsigned char option, bool charset) {
  return option == TelnetCodec::BINARY || option == TelnetCodec::SGA || option == TelnetCodec::NAWS ||
         (charset && option == TelnetCodec::CHARSET);
}

// A character set name as clients write it, upper-cased.
TelnetCodec::Charset charset_named(std::string_view name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "UTF-8" || upper == "UTF8") return TelnetCodec::Charset::utf8;
  if (upper == "IBM437" || upper == "CP437" || upper == "IBM-437" || upper == "CP-437" || upper == "437")
    return TelnetCodec::Charset::cp437;
  return TelnetCodec::Charset::rejected;
}

// Bytes inside a subnegotiation, IAC doubled.
void send_sub_data(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == TelnetCodec::IAC) out += c;
  }
}

void send_command(std::string& out, unsigned char verb, unsigned char option) {
  out += static_cast<char>(TelnetCodec::IAC);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

std::string TelnetCodec::greeting() {
  std::string out;
  for (unsigned char option : {ECHO, SGA, BINARY}) {
    us_[option] = asked;
    send_command(out, WILL, option);
  }
  for (unsigned char option : {SGA, BINARY, NAWS}) {
    him_[option] = asked;
    send_command(out, DO, option);
  }
  if (ask_charset_) {
    us_[CHARSET] = asked;
    send_command(out, WILL, CHARSET);
    charset_ = Charset::asked;
  }
  return out;
}

void TelnetCodec::send_charset_request(std::string& reply) {
  if (request_sent_) return;
  request_sent_ = true;
  charset_ = Charset::requested;
  reply += static_cast<char>(IAC);
  reply += static_cast<char>(SB);
  reply += static_cast<char>(CHARSET);
  reply += static_cast<char>(REQUEST);
  reply += ";UTF-8;IBM437;CP437";
  reply += static_cast<char>(IAC);
  reply += static_cast<char>(SE);
}

// The client's own request: the first name the door can speak is accepted.
void TelnetCodec::charset_request(std::string_view list, std::string& reply) {
  const std::string_view ttable = "[TTABLE]";
  if (list.substr(0, ttable.size()) == ttable) list.remove_prefix(std::min(list.size(), ttable.size() + 1));
  std::string answer;
  Charset chosen = Charset::rejected;
  if (!list.empty()) {
    char sep = list[0];
    list.remove_prefix(1);
    while (chosen == Charset::rejected && !list.empty()) {
      size_t end = list.find(sep);
      std::string_view name = list.substr(0, end);
      chosen = charset_named(name);
      if (chosen != Charset::rejected) answer = std::string(name);
      list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
  }
  reply += static_cast<char>(IAC);
  reply += static_cast<char>(SB);
  reply += static_cast<char>(CHARSET);
  if (chosen == Charset::rejected) {
    reply += static_cast<char>(REJECTED);
  } else {
    reply += static_cast<char>(ACCEPTED);
    send_sub_data(reply, answer);
  }
  reply += static_cast<char>(IAC);
  reply += static_cast<char>(SE);
  // A rejected request of the client's leaves the door's own offer standing.
  if (chosen != Charset::rejected) charset_ = chosen;
}

// A whole subnegotiation (IAC SB ... IAC SE) has been read.
void TelnetCodec::subnegotiation(std::string& reply) {
  if (sub_long_ || sub_.empty()) return;
  auto option = static_cast<unsigned char>(sub_[0]);
  std::string_view body = std::string_view(sub_).substr(1);
  if (option == NAWS && body.size() == 4) {
    auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(body[i])); };
    columns_ = byte(0) * 256 + byte(1);
    rows_ = byte(2) * 256 + byte(3);
    window_answered_ = true;
  } else if (option == CHARSET && ask_charset_ && !body.empty()) {
    auto code = static_cast<unsigned char>(body[0]);
    body.remove_prefix(1);
    if (code == ACCEPTED && charset_ == Charset::requested) {
      charset_ = charset_named(body);
    } else if (code == REJECTED && charset_ == Charset::requested) {
      charset_ = Charset::rejected;
    } else if (code == REQUEST) {
      charset_request(body, reply);
    } else if (code == TTABLE_IS) {
      reply += static_cast<char>(IAC);
      reply += static_cast<char>(SB);
      reply += static_cast<char>(CHARSET);
      reply += static_cast<char>(TTABLE_REJECTED);
      reply += static_cast<char>(IAC);
      reply += static_cast<char>(SE);
    }
  }
}

std::string TelnetCodec::encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    out += static_cast<char>(c);
    if (c == IAC) out += static_cast<char>(IAC);
    // Outside binary mode a bare CR is CR NUL on the wire.
    if (c == '\r' && !ours(BINARY) && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) out += '\0';
  }
  return out;
}

// One option request from the client; answers only what changes, so two
// sides that both follow this never loop.
void TelnetCodec::negotiate(State verb, unsigned char option, std::string& reply) {
  switch (verb) {
    case do_:
      if (!door_offers(option, ask_charset_)) {
        if (!refused_do_[option]) send_command(reply, WONT, option);
        refused_do_[option] = true;
      } else if (us_[option] != on) {
        if (us_[option] == off) send_command(reply, WILL, option);
        us_[option] = on;
        if (option == CHARSET) send_charset_request(reply);
      }
      break;
    case dont:
      if (us_[option] == on) send_command(reply, WONT, option);
      us_[option] = off;
      if (option == CHARSET && charset_ == Charset::asked) charset_ = Charset::refused;
      break;
    case will:
      if (!door_accepts(option, ask_charset_)) {
        if (!refused_will_[option]) send_command(reply, DONT, option);
        refused_will_[option] = true;
      } else if (him_[option] != on) {
        if (him_[option] == off) send_command(reply, DO, option);
        him_[option] = on;
        if (option == CHARSET) send_charset_request(reply);
      }
      break;
    case wont:
      if (him_[option] == on) send_command(reply, DONT, option);
      him_[option] = off;
      if (option == NAWS) window_answered_ = true;
      break;
    default:
      break;
  }
}

std::string TelnetCodec::decode(std::string_view bytes, std::string& reply) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    const TelnetRule& rule = telnet_rule(state_, c);
    switch (rule.act) {
      case Act::drop:
        break;
      case Act::keep:
      case Act::keep_iac:
        out += static_cast<char>(c);
        break;
      case Act::negotiate:
        negotiate(state_, c, reply);
        break;
      case Act::cr_nul:
        // Outside binary mode CR NUL is Enter by the protocol. In binary mode
        // a NUL with a byte behind it is an extended key pressed after Enter.
        if (theirs(BINARY) && i + 1 < bytes.size()) out += '\0';
        break;
      case Act::sub_byte:
        if (sub_.size() < kSubLimit)
          sub_ += static_cast<char>(c);
        else
          sub_long_ = true;
        break;
      case Act::sub_end:
        subnegotiation(reply);
        break;
    }
    if (rule.to == sub && state_ != sub && state_ != sub_iac) {  // IAC SB: a new one begins
      sub_.clear();
      sub_long_ = false;
    }
    state_ = rule.to;
  }
  return out;
}

// ---- the caller's encoding learnt at the start ----

std::string CharsetCodec::encode(std::string_view bytes) {
  if (mode_ == Mode::utf8) return utf8_.encode(bytes);
  return std::string(bytes);
}

std::string CharsetCodec::decode(std::string_view bytes, std::string& reply) {
  switch (mode_) {
    case Mode::utf8:
      return utf8_.decode(bytes, reply);
    case Mode::cp437:
      return std::string(bytes);
    case Mode::undecided:
      break;
  }
  held_ += bytes;
  take_positions();
  if (held_.size() > kHeldLimit) held_.erase(0, held_.size() - kHeldLimit);
  return {};
}

// Takes every whole ESC [ digits ; digits R out of the held bytes. A start
// of one at the end stays held until the rest comes.
void CharsetCodec::take_positions() {
  size_t at = 0;
  while ((at = held_.find('\x1b', at)) != std::string::npos) {
    size_t i = at + 1;
    if (i < held_.size() && held_[i] != '[') {
      ++at;
      continue;
    }
    ++i;
    int numbers[2] = {0, 0};
    int which = 0;
    size_t digits = 0;
    bool whole = false, broken = false;
    for (; i < held_.size(); ++i) {
      char c = held_[i];
      if (c >= '0' && c <= '9' && digits < 5) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        ++digits;
      } else if (c == ';' && which == 0 && digits > 0) {
        which = 1;
        digits = 0;
      } else if (c == 'R' && which == 1 && digits > 0) {
        whole = true;
        break;
      } else {
        broken = true;
        break;
      }
    }
    if (whole) {
      positions_.push_back({numbers[0], numbers[1]});
      held_.erase(at, i + 1 - at);
    } else if (broken) {
      ++at;
    } else {
      break;  // its rest has not come yet
    }
  }
}

char CharsetCodec::take_answer(size_t since) {
  for (size_t i = since; i < held_.size(); ++i) {
    char c = held_[i];
    if (c == 'Y' || c == 'y' || c == 'N' || c == 'n') {
      held_.erase(since, i + 1 - since);  // the answer and what was typed before it
      return c == 'Y' || c == 'y' ? 'Y' : 'N';
    }
  }
  return 0;
}

void CharsetCodec::decide(Mode mode) {
  if (mode_ != Mode::undecided || mode == Mode::undecided) return;
  mode_ = mode;
  std::string reply;
  decided_ += decode(held_, reply);
  held_.clear();
}

std::string CharsetCodec::held_input() {
  std::string out;
  out.swap(decided_);
  return out;
}

// ---- a line seen through a codec ----

namespace {

class ConvertedLine : public Line {
 public:
  ConvertedLine(std::unique_ptr<Line> inner, std::unique_ptr<LineCodec> codec)
      : inner_(std::move(inner)), codec_(std::move(codec)) {
    held_ = codec_->greeting();
    flush();
  }

  int read_fd() const override { return inner_->read_fd(); }
  int write_fd() const override { return inner_->write_fd(); }

  int read(char* buf, int max) override {
    // Bytes that are all protocol vanish here; keep reading until data or
    // nothing, for a bounded number of rounds so a flood of commands cannot
    // keep the door from its tick.
    if (in_.empty()) in_ = codec_->held_input();
    for (int round = 0; in_.empty(); ++round) {
      if (round == kReadRounds) return 0;
      char raw[512];
      int n = inner_->read(raw, static_cast<int>(sizeof raw));
      if (n <= 0) return n;
      std::string reply;
      in_ += codec_->decode(std::string_view(raw, static_cast<size_t>(n)), reply);
      if (!reply.empty()) {
        if (held_.size() + reply.size() > kHeldLimit) return -1;  // never read: taken for gone
        held_ += reply;
        if (flush() < 0) return -1;
      }
    }
    size_t k = std::min(in_.size(), static_cast<size_t>(std::max(max, 0)));
    in_.copy(buf, k);
    in_.erase(0, k);
    return static_cast<int>(k);
  }

  int write(std::string_view bytes) override {
    if (flush() < 0) return -1;
    if (!held_.empty()) return 0;  // the line is full: the door waits for room
    held_ = codec_->encode(bytes);
    if (flush() < 0) return -1;
    return static_cast<int>(bytes.size());
  }

  int flush() override {
    while (!held_.empty()) {
      int n = inner_->write(held_);
      if (n < 0) return -1;
      if (n == 0) break;
      held_.erase(0, static_cast<size_t>(n));
    }
    return inner_->flush();
  }
  bool output_pending() const override { return !held_.empty() || inner_->output_pending(); }

  bool carrier() override { return inner_->carrier(); }
  bool samples_carrier() const override { return inner_->samples_carrier(); }
  void release() override { inner_->release(); }
  int modem_bits() override { return inner_->modem_bits(); }
  void discard_output() override { inner_->discard_output(); }
  int key_wait_ms() const override { return inner_->key_wait_ms(); }
  bool caller_echoes() const override { return codec_->caller_echoes() || inner_->caller_echoes(); }
  bool holds_input() override {
    if (in_.empty()) in_ = codec_->held_input();
    return !in_.empty() || inner_->holds_input();
  }

 private:
  static constexpr int kReadRounds = 64;
  static constexpr size_t kHeldLimit = 256 * 1024;

  std::unique_ptr<Line> inner_;
  std::unique_ptr<LineCodec> codec_;
  std::string in_;    // decoded bytes the door has not read yet
  std::string held_;  // encoded bytes the line has not taken yet
};

}  // namespace

std::unique_ptr<Line> make_converted_line(std::unique_ptr<Line> inner, std::unique_ptr<LineCodec> codec) {
  return std::make_unique<ConvertedLine>(std::move(inner), std::move(codec));
}
