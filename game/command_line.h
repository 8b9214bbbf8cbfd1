// command_line.h - pudbrawl's command line:
//   pudbrawl [options] CONFIG [DROPFILE [PORTINFO]]
// Options come before the configuration file; "--" ends them.
#pragma once

#include <string>
#include <vector>

#include "door/door.h"

struct CommandLine {
  DoorOptions door;                    // --utf8, --telnet, --console=TTY, --ignore-carrier, --caller-name
  bool help = false;                   // --help
  bool version = false;                // --version
  bool check = false;                  // --check: report on CONFIG and the catalogues, no call
  std::string check_share;             // --check-share DIR
  std::vector<std::string> arguments;  // CONFIG [DROPFILE [PORTINFO]]
  std::string error;                   // a usage error, in words
};

// Splits the arguments after the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);
// The one-line usage, and the --help text.
extern const char* const command_line_usage;
std::string command_line_help();
