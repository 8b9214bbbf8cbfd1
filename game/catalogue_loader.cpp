// catalogue_loader.cpp - ITEM.DAT and DEFENSE.DAT read under the share test
// and parsed by the pure catalogue readers.
#include "game/catalogue_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "game/call_flow.h"
#include "game/data/catalogues.h"
#include "game/shared_files.h"

namespace {

// The file's bytes read under a shared lock; nothing when it cannot be read
// (errno kept for the message).
std::optional<std::string> read_shared(Game& g, const std::string& name, const std::string& path) {
  LockHold hold = share_lock(g, name, share_read);
  return read_file(path);
}

// The system's error text for a failed open, on the error output.
void open_error(const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

int load_foods(Game& g) {
  std::string path = game_path(g, "ITEM.DAT");
  if (!file_exists(path)) {
    std::fputs("Item.dat does not exist...cannot run without it\n\n", startup_stream(g));
    std::fflush(startup_stream(g));
    return 1;
  }
  auto bytes = read_shared(g, "ITEM.DAT", path);
  if (!bytes) {
    open_error(path);
    return 1;
  }
  std::string error = parse_foods(*bytes, g.cat);
  if (!error.empty()) {
    std::fputs(error.c_str(), startup_stream(g));
    std::fflush(startup_stream(g));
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
  auto bytes = read_shared(g, "DEFENSE.DAT", path);
  if (!bytes) {
    open_error(path);
    return 1;
  }
  std::string error = parse_protections(*bytes, g.cat);
  if (!error.empty()) {
    std::fputs(error.c_str(), startup_stream(g));
    std::fflush(startup_stream(g));
    return 1;
  }
  return 0;
}
