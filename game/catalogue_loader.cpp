// catalogue_loader.cpp - ITEM.DAT and DEFENSE.DAT read under the share test
// and parsed by the pure catalogue readers.
#include "game/catalogue_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/call_flow.h"
#include "game/data/catalogues.h"
#include "game/logs.h"
#include "game/shared_files.h"

namespace {

// The file's bytes read under a shared lock; nothing when it cannot be read
// (`read` then tells why).
std::optional<std::string> read_shared(Game& g, const std::string& name, const std::string& path, FileRead& read) {
  LockHold hold = share_lock(g, name, share_read);
  std::string bytes;
  read = read_whole_file(path, bytes);
  if (!read.whole()) return std::nullopt;
  return bytes;
}

// The system's error text for a failed read, on the error output and in
// the call log.
void open_error(Game& g, const std::string& path, const FileRead& read) {
  std::string why = path + ": " + read.error_text();
  std::fprintf(stderr, "%s\n", why.c_str());
  set_end_reason(g, "error: " + why);
}

// A catalogue the game cannot run with: the classic message on the start-up
// stream, and one line of it for the call log.
void bad_catalogue(Game& g, const std::string& message) {
  std::fputs(message.c_str(), startup_stream(g));
  std::fflush(startup_stream(g));
  std::string line;
  for (char c : message) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  set_end_reason(g, "error: " + line);
}

}  // namespace

int load_foods(Game& g) {
  std::string path = game_path(g, "ITEM.DAT");
  if (!file_exists(path)) {
    std::fputs("Item.dat does not exist...cannot run without it\n\n", startup_stream(g));
    std::fflush(startup_stream(g));
    set_end_reason(g, "error: ITEM.DAT does not exist");
    return 1;
  }
  FileRead read;
  auto bytes = read_shared(g, "ITEM.DAT", path, read);
  if (!bytes) {
    open_error(g, path, read);
    return 1;
  }
  std::string error = parse_foods(*bytes, g.cat);
  if (!error.empty()) {
    bad_catalogue(g, error);
    return 1;
  }
  return 0;
}

int load_protections(Game& g) {
  std::string path = game_path(g, "DEFENSE.DAT");
  if (!file_exists(path)) {
    g.config.protection_disabled = 1;
    g.cat.protection_count = 0;
    return 0;
  }
  FileRead read;
  auto bytes = read_shared(g, "DEFENSE.DAT", path, read);
  if (!bytes) {
    open_error(g, path, read);
    return 1;
  }
  std::string error = parse_protections(*bytes, g.cat);
  if (!error.empty()) {
    bad_catalogue(g, error);
    return 1;
  }
  return 0;
}
