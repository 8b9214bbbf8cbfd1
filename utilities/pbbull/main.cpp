// main.cpp - PBBULL: run in the door directory by the sysop or the BBS's
// nightly event, with the path of the door's configuration file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "utilities/pbbull/bull.h"

// Collect the arguments, run, and hand the exit code to the batch file.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  UtilityConsole con;
  con.ansi = ::isatty(STDOUT_FILENO) != 0;
  con.sink = stdout;
  BullEnv env;
  return run_pbbull(args, env, con);
}
