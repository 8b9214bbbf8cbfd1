// message_file.cpp - IMESSAGE.DAT as messages.
//
// Where this differs from the classic door: a typed line beginning with
// "TO:" (any case) was stored as it was and then read by everybody as the
// start of a new message: anybody could forge a message for someone else.
// Such a line (and a line beginning with the mark) is now stored behind a
// one-byte mark and shown without it, so the file still reads by the classic
// rule for every other line and the addressee sees the line as typed.
// Lines are read whole (the classic 127-character reads split a longer line
// in two, and nothing this door writes is that long), and a rewrite keeps
// every other message byte for byte.
#include "activities/message_file.h"

#include "game/data/records.h"

namespace {

bool same_message(const PrivateMessage& a, const PrivateMessage& b) {
  return a.to_line == b.to_line && a.lines == b.lines;
}

// Text-mode lines: CR LF as LF, Ctrl-Z ends the file, a last line without a
// line end still counts.

}  // namespace

bool starts_message(std::string_view line) {
  return line.size() >= 3 && same_text_ignoring_case(line.substr(0, 3), "TO:");
}

std::string message_addressee(std::string_view to_line) {
  auto colon = to_line.find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(to_line.substr(colon + 1));
}

std::string stored_text_line(std::string_view typed) {
  if (starts_message(typed) || (!typed.empty() && typed.front() == message_line_mark))
    return std::string(1, message_line_mark) + std::string(typed);
  return std::string(typed);
}

std::string typed_text_line(std::string_view stored) {
  if (!stored.empty() && stored.front() == message_line_mark) stored.remove_prefix(1);
  return std::string(stored);
}

MessageFile parse_messages(std::string_view bytes) {
  MessageFile file;
  std::size_t stop = bytes.find('\x1a');  // text mode ends the file at Ctrl-Z
  if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view raw = bytes.substr(pos, end - pos);
    pos = end;
    std::string line(raw);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (starts_message(line)) {
      file.messages.push_back(PrivateMessage{std::move(line), {}, std::string(raw)});
    } else if (file.messages.empty()) {
      file.preamble.push_back(std::move(line));
      file.preamble_raw += raw;
    } else {
      file.messages.back().lines.push_back(std::move(line));
      file.messages.back().raw += raw;
    }
  }
  return file;
}

std::string encode_messages(const MessageFile& file) {
  std::string out = file.preamble_raw;
  for (const PrivateMessage& m : file.messages) out += m.raw;
  return out;
}

std::string encode_new_message(std::string_view real_name, std::string_view alias,
                               const std::vector<std::string>& typed) {
  std::string out = "TO:" + std::string(real_name) + "\n";
  out += "FROM:" + std::string(alias) + "\n";
  for (const std::string& line : typed) out += stored_text_line(line) + "\n";
  return out;
}

bool addressed_to(const PrivateMessage& m, std::string_view real_name) {
  return same_text_ignoring_case(message_addressee(m.to_line), real_name);
}

std::vector<PrivateMessage> messages_to(const MessageFile& file, std::string_view real_name) {
  std::vector<PrivateMessage> mine;
  for (const PrivateMessage& m : file.messages)
    if (addressed_to(m, real_name)) mine.push_back(m);
  return mine;
}

bool remove_messages_to(MessageFile& file, std::string_view real_name) {
  auto before = file.messages.size();
  std::erase_if(file.messages, [&](const PrivateMessage& m) { return addressed_to(m, real_name); });
  return file.messages.size() != before;
}

void remove_consumed(MessageFile& file, const std::vector<PrivateMessage>& consumed) {
  for (const PrivateMessage& c : consumed) {
    for (auto it = file.messages.begin(); it != file.messages.end(); ++it) {
      if (same_message(*it, c)) {
        file.messages.erase(it);
        break;
      }
    }
  }
}
