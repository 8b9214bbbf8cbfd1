// temp_dir.h - a throwaway door directory for the utilities' tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/data/records.h"

// A directory removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pbutil-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path / name); }
};

// The tests read dates in UTC so expected moments are plain numbers.
inline void use_utc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// A player as the game writes one: reserved words -1.
inline PlayerRecord test_player(const std::string& alias, int score, int day = 1, int month = 1,
                                int year = 124) {
  PlayerRecord r;
  set_text(r.real_name, upper_text(alias));
  set_text(r.alias, alias);
  r.score = static_cast<int16_t>(score);
  r.last_day = static_cast<int16_t>(day);
  r.last_month = static_cast<int16_t>(month);
  r.last_year = static_cast<int16_t>(year);
  r.money = 200;
  return r;
}
