// text_lines.h - DOS text files read line by line with a limit per line, the
// way the run-time library's line reader does it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text file's contents as text mode reads them: CR LF becomes LF and a
// Ctrl-Z ends the file. `pos` is the next character to read.
struct TextReader {
  explicit TextReader(std::string_view raw);
  std::string data;
  std::size_t pos = 0;
};

// Read at most `max_chars` characters, stopping after a line feed (which is
// kept). Nothing when the file is already at its end. `reached_end` tells
// whether this read ran into the end of the file (no line feed and fewer
// than `max_chars` characters): the classic "the read reached end of file".
std::optional<std::string> read_text_line(TextReader& r, std::size_t max_chars,
                                          bool* reached_end = nullptr);
// Remove the last character, as the game cuts the line end (whatever it is).
void drop_last_char(std::string& s);
// Remove trailing blanks.
void trim_trailing_blanks(std::string& s);
// Every line of a text file read whole, without line ends (CR LF or LF; a
// Ctrl-Z ends the file; a last line without a line end still counts).
std::vector<std::string> whole_text_lines(std::string_view raw);
