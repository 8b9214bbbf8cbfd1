// main.cpp - PBMAINT: run in the door directory by the sysop.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "utilities/pbmaint/maint.h"

// Check the arguments, run, and hand the exit code to the batch file.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // This port's options for the sysop on Linux; the classic arguments follow.
  MaintRequest request = parse_pbmaint_args(args);
  switch (request.kind) {
    case MaintRequest::Kind::help:
      std::fputs(pbmaint_help().c_str(), stdout);
      return 0;
    case MaintRequest::Kind::version:
      std::printf("pbmaint %s\n", pbmaint_version().c_str());
      return 0;
    case MaintRequest::Kind::refused:
      // Nothing has been touched: no file, not even the screen.
      std::fprintf(stderr, "pbmaint: %s\n%s\nTry 'pbmaint --help'.\n", request.error.c_str(),
                   pbmaint_usage_line);
      return 1;
    default:
      break;
  }
  UtilityConsole con;
  con.ansi = ::isatty(STDOUT_FILENO) != 0;
  con.sink = stdout;
  MaintEnv env;
  env.dir = ".";
  env.now = std::time(nullptr);
  return run_pbmaint(args, env, con);
}
