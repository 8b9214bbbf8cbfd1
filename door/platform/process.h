// process.h - running a helper program (the sysop's printer command) with
// text on its standard input, without a shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a run went: ok, or a short reason fit for the sysop's screen.
struct ProcessResult {
  bool ok = false;
  std::string error;  // "not found", "exit status 2", "killed by signal 9" ...
};

// The words of a command line split at blanks and tabs (no quoting, no
// shell: "lpr -P office" is {"lpr", "-P", "office"}).
std::vector<std::string> command_words(std::string_view command);

// Runs argv[0] (looked up in PATH) with `input` on its standard input,
// standard output and error on /dev/null and no other descriptor of ours,
// and waits for it. A program still running after `timeout_ms` is killed,
// with everything it started (its process group).
ProcessResult run_with_input(const std::vector<std::string>& argv, std::string_view input,
                             int timeout_ms = 30000);
