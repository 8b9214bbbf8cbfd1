// message_file.h - IMESSAGE.DAT, the private messages, as text: each
// message is a "TO:" line with the addressee's real name, a "FROM:" line with
// the sender's alias and its text lines; a line beginning with "TO:" (any
// case) starts the next message. Free of files and screens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One message as it stands in the file (lines without their line ends).
struct PrivateMessage {
  std::string to_line;             // "TO:" and the addressee
  std::vector<std::string> lines;  // the FROM line, then the text lines as stored
  std::string raw;                 // its bytes in the file, line ends as they were
};

// The file: lines before the first "TO:" (kept as they are), then messages.
struct MessageFile {
  std::vector<std::string> preamble;
  std::string preamble_raw;
  std::vector<PrivateMessage> messages;
};

// Marks a stored text line that would otherwise read as the start of a
// message (or that begins with the mark itself). A control character, so no
// typed line can begin with it.
constexpr char message_line_mark = '\x01';

// True when a line begins with "TO:" without regard to case.
bool starts_message(std::string_view line);
// The addressee of a "TO:" line: the text after its first ':'.
std::string message_addressee(std::string_view to_line);
// A typed line as stored: marked when it would start a message.
std::string stored_text_line(std::string_view typed);
// A stored text line as typed (the mark taken off).
std::string typed_text_line(std::string_view stored);

// The file's bytes read as text lines (CR LF or LF; a Ctrl-Z ends the file).
MessageFile parse_messages(std::string_view bytes);
// The file again: what is left of it byte for byte, line ends as they were.
std::string encode_messages(const MessageFile& file);
// A new message to `real_name` from `alias` with the typed lines, ready to
// append.
std::string encode_new_message(std::string_view real_name, std::string_view alias,
                               const std::vector<std::string>& typed);

// True when the message is addressed to `real_name` (case-blind).
bool addressed_to(const PrivateMessage& m, std::string_view real_name);
// The messages of `file` addressed to `real_name`, in file order.
std::vector<PrivateMessage> messages_to(const MessageFile& file, std::string_view real_name);
// Removes every message addressed to `real_name`; true when one was there.
bool remove_messages_to(MessageFile& file, std::string_view real_name);
// Removes, for each of `consumed`, the first equal message still in `file`,
// so messages stored meanwhile by other nodes stay.
void remove_consumed(MessageFile& file, const std::vector<PrivateMessage>& consumed);
