// main.cpp - PBMAINT: run in the door directory by the sysop.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "utilities/pbmaint/maint.h"

// Collect the arguments, run, and hand the exit code to the batch file.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  UtilityConsole con;
  con.ansi = ::isatty(STDOUT_FILENO) != 0;
  con.sink = stdout;
  MaintEnv env;
  env.dir = ".";
  env.now = std::time(nullptr);
  return run_pbmaint(args, env, con);
}
