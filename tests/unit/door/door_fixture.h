// door_fixture.h - a door session on a test line, a test console and a
// manual clock, with drop files written to a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/console.h"
#include "door/door.h"
#include "door/line.h"
#include "door/platform/clock.h"

// CR LF text file from lines.
inline std::string dos_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A 52-line DOOR.SYS with the usual values; `changes` replaces lines (1-based).
inline std::string door_sys(std::map<int, std::string> changes = {}, int count = 52) {
  std::vector<std::string> lines(static_cast<size_t>(count), "");
  std::map<int, std::string> base = {
      {1, "COM1:"},  {2, "38400"},        {3, "8"},          {4, "3"},     {5, "38400"},
      {6, "Y"},      {7, "N"},            {8, "Y"},          {9, "Y"},     {10, "JOHN DOE"},
      {11, "Springfield"}, {15, "100"},   {19, "60"},        {20, "GR"},   {21, "23"},
      {26, "42"},    {38, "N"},           {39, "Y"},
  };
  for (auto& [n, v] : changes) base[n] = v;
  for (auto& [n, v] : base)
    if (n >= 1 && n <= count) lines[static_cast<size_t>(n - 1)] = v;
  return dos_text(lines);
}

// How often `part` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A session whose devices are test doubles.
class DoorFixture : public ::testing::Test {
 protected:
  ManualClock clock;
  DoorSession s;
  TestLine* line = nullptr;
  TestConsole* console = nullptr;
  std::string dir;

  void SetUp() override {
    char tmpl[] = "/tmp/door_test_XXXXXX";
    dir = mkdtemp(tmpl);
    s.attach_devices = false;
    s.clock = &clock;
    auto l = std::make_unique<TestLine>();
    line = l.get();
    s.line = std::move(l);
    auto c = std::make_unique<TestConsole>();
    console = c.get();
    s.console = std::move(c);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string write_file(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string read_file(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // door_open on a drop file written with these bytes; output so far dropped.
  int open(const std::string& name, const std::string& bytes,
           std::optional<std::string> port = std::string("STDIO")) {
    int rc = door_open(s, write_file(name, bytes), port);
    door_flush(s);
    line->output.clear();
    if (console) console->screen.clear();
    return rc;
  }
  // The usual remote caller with ANSI colour on STDIO.
  void open_caller(std::map<int, std::string> changes = {}) {
    ASSERT_EQ(open("DOOR.SYS", door_sys(std::move(changes))), 0);
  }
  static int count(const std::string& text, const std::string& part) { return occurrences(text, part); }
  // What the caller's line and the sysop's terminal got, the queues sent first.
  std::string& sent() {
    door_flush(s);
    return line->output;
  }
  std::string& shown() {
    door_flush(s);
    return console->screen;
  }
};
