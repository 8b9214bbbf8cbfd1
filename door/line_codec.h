// line_codec.h - byte conversions at the caller's line boundary: UTF-8 for
// callers on VT100-family terminals (--utf8) and the telnet protocol on a
// socket (SOCKET, or STDIO with --telnet). A codec sits between the door's
// output and Line::write and after Line::read, so the door layer itself only
// ever sees code page 437 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/line.h"

class LineCodec {
 public:
  virtual ~LineCodec() = default;
  // Bytes to send when the line opens (telnet's option offers).
  virtual std::string greeting() { return {}; }
  // The door's bytes as they go on the wire.
  virtual std::string encode(std::string_view bytes) = 0;
  // Received bytes as the door reads them; anything the other side must be
  // answered (telnet negotiation) is appended to reply.
  virtual std::string decode(std::string_view bytes, std::string& reply) = 0;
  // True when the other side echoes what is typed itself.
  virtual bool caller_echoes() const { return false; }
  // Input the codec held back and now gives (decoded), without new bytes.
  virtual std::string held_input() { return {}; }
};

// Code page 437 out as UTF-8, the caller's UTF-8 back as code page 437.
class Utf8Codec : public LineCodec {
 public:
  std::string encode(std::string_view bytes) override;
  // A sequence split over two reads is joined; characters without a CP437
  // form and malformed bytes are dropped. The byte after a NUL is a scan code
  // and passes as it is.
  std::string decode(std::string_view bytes, std::string& reply) override;

 private:
  std::string partial_;  // the start of a sequence whose rest has not come
  bool after_nul_ = false;
};

// Telnet (RFC 854): the door offers to echo, to suppress go-ahead and to send
// binary, asks for the client's window size (NAWS, RFC 1073), answers the
// client's options without loops, strips commands from the input, doubles IAC
// in the output and folds Enter (CR LF, CR NUL) to CR. A request for an option
// the door refuses is answered once: a client that repeats it without end gets
// no stream of answers to hold.
//
// With ask_charset the door also offers CHARSET (RFC 2066): once the client
// agrees, it asks for UTF-8 or code page 437 and notes which one the client
// accepted (or that it rejected both). A client's own request is answered the
// same way.
class TelnetCodec : public LineCodec {
 public:
  enum State : uint8_t { data, iac, will, wont, do_, dont, sub, sub_iac, cr };
  static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  static constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, NAWS = 31, CHARSET = 42;
  // CHARSET subnegotiation codes.
  static constexpr unsigned char REQUEST = 1, ACCEPTED = 2, REJECTED = 3, TTABLE_IS = 4, TTABLE_REJECTED = 5;
  // What came of the CHARSET offer.
  enum class Charset : uint8_t { not_asked, asked, refused, requested, utf8, cp437, rejected };
  // Subnegotiation bytes kept; a longer one is read to its end and ignored.
  static constexpr size_t kSubLimit = 128;

  explicit TelnetCodec(bool ask_charset = false) : ask_charset_(ask_charset) {}

  std::string greeting() override;
  std::string encode(std::string_view bytes) override;
  std::string decode(std::string_view bytes, std::string& reply) override;

  // Options in force: ours (the door does it) and the client's.
  bool ours(unsigned char option) const { return us_[option] == on; }
  bool theirs(unsigned char option) const { return him_[option] == on; }
  // The client refused the door's echo (DONT ECHO): it shows what is typed.
  bool caller_echoes() const override { return us_[ECHO] == off; }
  State state() const { return state_; }

  Charset charset() const { return charset_; }
  // True once the client has answered the door's window size request (with
  // the size or a refusal); the size is 0 x 0 until the client sends one.
  bool window_answered() const { return window_answered_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  enum Option : uint8_t { off, on, asked };
  void negotiate(State verb, unsigned char option, std::string& reply);
  void subnegotiation(std::string& reply);
  void charset_request(std::string_view list, std::string& reply);
  void send_charset_request(std::string& reply);

  bool ask_charset_;
  Charset charset_ = Charset::not_asked;
  bool request_sent_ = false;
  bool window_answered_ = false;
  int columns_ = 0, rows_ = 0;
  std::string sub_;  // the subnegotiation being read
  bool sub_long_ = false;
  State state_ = data;
  std::array<Option, 256> us_{};
  std::array<Option, 256> him_{};
  std::array<bool, 256> refused_do_{};    // WONT sent for this option
  std::array<bool, 256> refused_will_{};  // DONT sent for this option
};

// A caller whose encoding is learnt at the start of the call (--charset=auto).
// Until decide, bytes go out as they are and the caller's bytes are held, all
// but the answers to cursor position requests (ESC [ row ; column R), which
// are taken out for the door's probe; decide then reads what was held in the
// chosen encoding, so keys typed ahead reach the game.
class CharsetCodec : public LineCodec {
 public:
  enum class Mode : uint8_t { undecided, cp437, utf8 };
  // Bytes held while undecided; beyond this the oldest typed-ahead bytes go.
  static constexpr size_t kHeldLimit = 4096;

  std::string encode(std::string_view bytes) override;
  std::string decode(std::string_view bytes, std::string& reply) override;
  std::string held_input() override;

  Mode mode() const { return mode_; }
  void decide(Mode mode);
  // Cursor position answers taken out so far (row, column), oldest first.
  struct Position {
    int row, column;
  };
  const std::vector<Position>& positions() const { return positions_; }
  // The held bytes; the probe marks where its question begins and takes the
  // answer (Y or N, any case) typed after it: 'Y', 'N' or 0 for none yet.
  size_t held_size() const { return held_.size(); }
  char take_answer(size_t since);

 private:
  void take_positions();

  Mode mode_ = Mode::undecided;
  Utf8Codec utf8_;
  std::string held_;     // the caller's bytes while undecided
  std::string decided_;  // the held bytes read in the chosen encoding
  std::vector<Position> positions_;
};

// `inner` seen through `codec`. Output the line does not take at once is held
// (output_pending) and pushed by flush; new bytes are taken only once the held
// ones are out, so the door's own waiting for room still applies. Answers the
// codec owes the other side are held the same way, up to a bound: a peer that
// keeps asking and never reads is taken for a lost line.
std::unique_ptr<Line> make_converted_line(std::unique_ptr<Line> inner, std::unique_ptr<LineCodec> codec);
