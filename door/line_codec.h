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
// binary, answers the client's options without loops, strips commands from
// the input, doubles IAC in the output and folds Enter (CR LF, CR NUL) to CR.
// A request for an option the door refuses is answered once: a client that
// repeats it without end gets no stream of answers to hold.
class TelnetCodec : public LineCodec {
 public:
  enum State : uint8_t { data, iac, will, wont, do_, dont, sub, sub_iac, cr };
  static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  static constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3;

  std::string greeting() override;
  std::string encode(std::string_view bytes) override;
  std::string decode(std::string_view bytes, std::string& reply) override;

  // Options in force: ours (the door does it) and the client's.
  bool ours(unsigned char option) const { return us_[option] == on; }
  bool theirs(unsigned char option) const { return him_[option] == on; }
  // The client refused the door's echo (DONT ECHO): it shows what is typed.
  bool caller_echoes() const override { return us_[ECHO] == off; }
  State state() const { return state_; }

 private:
  enum Option : uint8_t { off, on, asked };
  void negotiate(State verb, unsigned char option, std::string& reply);

  State state_ = data;
  std::array<Option, 256> us_{};
  std::array<Option, 256> him_{};
  std::array<bool, 256> refused_do_{};    // WONT sent for this option
  std::array<bool, 256> refused_will_{};  // DONT sent for this option
};

// `inner` seen through `codec`. Output the line does not take at once is held
// (output_pending) and pushed by flush; new bytes are taken only once the held
// ones are out, so the door's own waiting for room still applies. Answers the
// codec owes the other side are held the same way, up to a bound: a peer that
// keeps asking and never reads is taken for a lost line.
std::unique_ptr<Line> make_converted_line(std::unique_ptr<Line> inner, std::unique_ptr<LineCodec> codec);
