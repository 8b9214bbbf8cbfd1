// printer.cpp - the sysop's printer on Linux.
//
// The classic door wrote its lists to the DOS printer device without a check.
// Here the lists go to the command in PUDBRAWL_PRINTER (for example "lpr" or
// "lpr -P office"), split at blanks and run without a shell, so nothing in
// the text or the setting is ever interpreted by one; or, when it is not set,
// they are appended to PRN.TXT in the door directory under the exclusive
// lock. A command that fails, or a PRN.TXT that cannot be written, is told to
// the sysop and the call goes on. The text is sent as UTF-8 with Unix line
// ends, as Linux printers and editors expect; the form feed between lists
// stays.
#include "sysop/printer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "door/platform/process.h"
#include "game/call_flow.h"
#include "game/shared_files.h"

namespace {
constexpr const char* printer_variable = "PUDBRAWL_PRINTER";
constexpr const char* printer_file = "PRN.TXT";
}  // namespace

std::string print_text(Game& g, std::string_view text) {
  const std::string bytes = cp437::to_utf8(text);
  const char* command = std::getenv(printer_variable);
  if (command != nullptr) {
    std::vector<std::string> argv = command_words(command);
    if (!argv.empty()) {
      ProcessResult r = run_with_input(argv, bytes);
      return r.ok ? std::string() : r.error;
    }
  }
  LockHold hold = share_lock(g, printer_file, share_write);
  if (append_text_file(game_path(g, printer_file), bytes)) return {};
  return std::string(printer_file) + ": " + std::strerror(errno);
}

void print_listing(Game& g, std::string_view text) {
  std::string error = print_text(g, text);
  if (error.empty()) return;
  DoorSession& d = g.door;
  door_clear_line(d, 22);
  door_clear_line(d, 23);
  door_goto(d, 22, 1);
  door_set_color(d, 12);
  door_print(d, " The printer failed: ");
  door_print(d, error.substr(0, 57));
  press_any_key(g);
}
