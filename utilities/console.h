// console.h - the text console of the two offline utilities: the PC's 16
// text colours and cursor positions, drawn with ANSI sequences when the
// output is a terminal and left out when it is a file or a pipe (a batch log
// then holds only the words).
//
// Where this differs from the DOS original: the utilities wrote straight
// into video memory and cleared the screen by running the command
// interpreter's "cls"; here everything goes to standard output in order and
// "cls" is an ANSI clear. The console text is UTF-8 for the Linux terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Output of one utility run, collected so tests can compare it.
struct UtilityConsole {
  bool ansi = false;           // draw colours, positions and clears
  std::FILE* sink = nullptr;   // when set, every piece is written and flushed at once
  std::string out;             // everything written, in order

  // Plain text, as written to standard output or the console window.
  void text(std::string_view s) {
    out.append(s);
    if (sink != nullptr) {
      std::fwrite(s.data(), 1, s.size(), sink);
      std::fflush(sink);
    }
  }

  // One of the 16 PC text colours (0 black .. 15 white).
  void color(int pc) {
    if (!ansi) return;
    // PC colour order is blue-green-red bits; ANSI's is red-green-blue.
    static constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    char buf[16];
    std::snprintf(buf, sizeof buf, "\x1b[0;%s3%dm", (pc & 8) ? "1;" : "", ansi_of_pc[pc & 7]);
    text(buf);
  }

  // Cursor to (column, row), both from 1. Without ANSI a new row starts a
  // new line so the words do not run together.
  void go(int column, int row) {
    if (ansi) {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
      text(buf);
    } else if (!out.empty() && out.back() != '\n' && out.back() != '\r') {
      text("\n");
    }
  }

  // Clear the screen and home the cursor (the classic "cls").
  void clear() {
    if (ansi) text("\x1b[2J\x1b[H");
  }

  // Back to the terminal's normal colours (at exit).
  void reset() {
    if (ansi) text("\x1b[0m");
  }
};
