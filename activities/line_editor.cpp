// line_editor.cpp - the message editor's rules, free of the screen.
//
// Classic behaviour kept on purpose:
// - A full line breaks before the characters typed since the last space, so
//   the stored line keeps that space at its end and the started word moves
//   on. Characters carried by a wrap do not count as typed: a carried word
//   that is continued until the line fills again stays behind as a line of
//   its own, and only what was typed after the wrap moves on.
// - Backspace lowers the word length by one whatever it erases (a space
//   included), and never goes back to an earlier line.
// - ESC stores the line in hand even when it is empty, so a message saved
//   at the start of a line ends with an empty line.
// Where this differs from the classic door:
// - Control characters (ESC sequences above all) are never stored: only
//   printable characters are typed into the text; other control keys do
//   nothing. DEL works as Backspace, as VT100-family terminals send it.
// - A line of 75 characters without a space (nothing to break at) is stored
//   whole and the next line starts empty.
// - Backspace at the start of a line sends nothing (the classic erased a
//   character that was not there).
#include "activities/line_editor.h"

namespace {

std::string line_of(const LineEditor& e, int length) {
  return std::string(e.buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

bool editor_text_key(int key) { return (key >= 32 && key < 127) || (key >= 128 && key <= 255); }

void editor_reset(LineEditor& e) {
  e.buffer.fill('\0');
  e.column = 0;
  e.word_length = 0;
}

EditorStep editor_key(LineEditor& e, int key) {
  EditorStep step;
  switch (key) {
    case editor_backspace:
    case editor_delete:
      if (e.word_length > 0) --e.word_length;
      if (e.column > 0) {
        --e.column;
        step.erase = 1;
      }
      return step;
    case editor_enter:
      step.newline = true;
      step.stored = line_of(e, e.column);
      e.column = 0;
      e.word_length = 0;
      return step;
    case editor_abort:
      editor_reset(e);
      step.answer = EditorAnswer::abort;
      return step;
    case editor_save:
      step.stored = line_of(e, e.column);
      editor_reset(e);
      step.answer = EditorAnswer::save;
      return step;
    default:
      break;
  }
  if (!editor_text_key(key)) return step;

  const char c = static_cast<char>(key);
  step.echo = std::string(1, c);
  e.buffer[static_cast<std::size_t>(e.column)] = c;
  e.word_length = c == ' ' ? 0 : e.word_length + 1;
  ++e.column;
  if (e.column < editor_line_columns) return step;

  // The line is full: break before the word in hand.
  int carry = e.word_length;
  if (carry >= editor_line_columns) carry = 0;  // no space to break at
  step.answer = EditorAnswer::wrapped;
  step.stored = line_of(e, editor_line_columns - carry);
  step.carried =
      std::string(e.buffer.data() + (editor_line_columns - carry), static_cast<std::size_t>(carry));
  step.erase = carry;
  step.newline = true;
  e.buffer.fill('\0');
  for (int i = 0; i < carry; ++i)
    e.buffer[static_cast<std::size_t>(i)] = step.carried[static_cast<std::size_t>(i)];
  e.column = carry;
  e.word_length = 0;
  return step;
}
