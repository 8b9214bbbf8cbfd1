// broadcast_file.cpp - writing BM.MSG.
//
// Where this differs from the classic door:
// - The five lines are collected first and written in one atomic rewrite
//   under the exclusive lock, so a hang-up while the sysop types (or another
//   node reading the file) never sees half a broadcast.
// Classic behaviour kept: the file's modification date is part of the data
// (it decides who sees the broadcast), so every write makes a new file.
#include "activities/broadcast_file.h"

#include <cstdio>

#include "game/shared_files.h"

namespace {
constexpr const char* broadcast_file = "BM.MSG";
constexpr const char* saved_broadcast_file = "bm.sav";
constexpr std::size_t broadcast_line_length = 70;
}  // namespace

std::string broadcast_text(const BroadcastLines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line.substr(0, broadcast_line_length);
    text += '\n';
  }
  return text;
}

void write_broadcast(Game& g, const BroadcastLines& lines, bool keep_old) {
  LockHold hold = share_lock(g, broadcast_file, share_write);
  const std::string path = game_path(g, broadcast_file);
  if (keep_old && file_exists(path)) {
    // DOS rename refused an existing target: then the old broadcast is lost.
    const std::string saved = game_path(g, saved_broadcast_file);
    if (!file_exists(saved)) std::rename(path.c_str(), saved.c_str());
  }
  atomic_write(path, broadcast_text(lines));
}
