// The messages' files and editor: IMESSAGE.DAT read and written back byte
// for byte, a typed line never starting a message, DEAD.DAT, the note of an
// interrupted removal and the queue of waiting ones read back as written, and
// the line editor's state kept in bounds whatever keys arrive.
#include <string>
#include <vector>

#include "activities/dead_list.h"
#include "activities/line_editor.h"
#include "activities/message_file.h"
#include "activities/player_removal.h"
#include "fuzz.h"
#include "game/data/clean_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);

  // IMESSAGE.DAT: a rewrite keeps the file (up to a Ctrl-Z) as it was.
  MessageFile file = parse_messages(bytes);
  FUZZ_CHECK(encode_messages(file) == bytes.substr(0, std::min(bytes.find('\x1a'), bytes.size())));
  std::string name = file.messages.empty() ? "JOHN" : message_addressee(file.messages.front().to_line);
  remove_messages_to(file, name);
  FUZZ_CHECK(messages_to(parse_messages(encode_messages(file)), name).empty());

  // Typed lines (control characters never reach the file) are one message.
  std::vector<std::string> typed;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      typed.push_back(clean_text(line));
      line.clear();
    } else {
      line += c;
    }
  }
  typed.push_back(clean_text(line));
  MessageFile one = parse_messages(encode_new_message("ANN", "Pie Man", typed));
  FUZZ_CHECK(one.messages.size() == 1);
  FUZZ_CHECK(one.messages[0].lines.size() == typed.size() + 1);
  for (std::size_t i = 0; i < typed.size(); ++i)
    FUZZ_CHECK(typed_text_line(one.messages[0].lines[i + 1]) == typed[i]);

  // DEAD.DAT and the removal note.
  DeadList dead = parse_dead_list(bytes);
  DeadList again = parse_dead_list(encode_dead_list(dead));
  FUZZ_CHECK(again.entries.size() == dead.entries.size());
  (void)dead_verdict(dead, name, 0);
  if (auto removal = parse_removal(bytes)) {
    auto back = parse_removal(encode_removal(*removal));
    FUZZ_CHECK(back && back->real_name == removal->real_name && back->match == removal->match);
  }
  RemovalQueue queue = parse_removal_queue(bytes);
  RemovalQueue queue_again = parse_removal_queue(encode_removal_queue(queue.removals));
  FUZZ_CHECK(queue_again.damaged == 0 && queue_again.removals.size() == queue.removals.size());

  // The editor: every key is taken, the state stays in its bounds.
  LineEditor editor;
  for (unsigned char key : bytes) {
    EditorStep step = editor_key(editor, key);
    FUZZ_CHECK(editor.column >= 0 && editor.column < editor_line_columns);
    FUZZ_CHECK(editor.word_length >= 0 && editor.word_length <= editor.column);
    if (step.stored) {
      FUZZ_CHECK(step.stored->size() <= static_cast<std::size_t>(editor_line_columns));
      FUZZ_CHECK(is_clean_text(*step.stored));
    }
  }
  return 0;
}
