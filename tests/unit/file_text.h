// file_text.h - a file's bytes for a test to look at: what the program
// wrote, or nothing when the file is absent or cannot be read.
#pragma once

#include <optional>
#include <string>

#include "door/platform/files.h"

inline std::optional<std::string> read_file(const std::string& path) {
  std::string out;
  if (!read_whole_file(path, out).whole()) return std::nullopt;
  return out;
}
