// line_editor.h - the one-line message editor with word wrap at column 75,
// as a pure state machine: a key goes in, what to show and what line (if
// any) to store come out. The message writers draw the result and collect
// the stored lines.
#pragma once

#include <array>
#include <optional>
#include <string>

// Columns a message line holds; the line is full at this column.
constexpr int editor_line_columns = 75;

// Keys the editor knows besides the typed characters.
constexpr int editor_backspace = 8;
constexpr int editor_delete = 127;  // what VT100-family terminals send for Backspace
constexpr int editor_enter = 13;
constexpr int editor_abort = 24;  // Ctrl-X
constexpr int editor_save = 27;   // ESC

// The editor's state for the whole call, kept from key to key.
struct LineEditor {
  std::array<char, 80> buffer{};
  int column = 0;       // 0..75
  int word_length = 0;  // characters typed since the last space, Enter or wrap
};

// What a key asks of the message writer.
enum class EditorAnswer { go_on = 0, wrapped = 1, save = 2, abort = 3 };

// The effect of one key, in the order it is drawn: echo `echo`, erase
// `erase` characters, end the screen line when `newline`, echo `carried`.
struct EditorStep {
  EditorAnswer answer = EditorAnswer::go_on;
  std::optional<std::string> stored;  // a finished line for the message
  std::string echo;
  int erase = 0;
  bool newline = false;
  std::string carried;
};

// True for a key that is typed into the text: a printable character of the
// code page (no control character, so nothing typed can reach another
// caller's terminal as a command).
bool editor_text_key(int key);
// One key through the editor.
EditorStep editor_key(LineEditor& e, int key);
// Empties the editor (after a message ends with ESC or Ctrl-X).
void editor_reset(LineEditor& e);
