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
  // This port's options for the sysop on Linux; the classic arguments follow.
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(
        "Usage: pbmaint DAYS | LOG=LINES\n"
        "PUDBRAWL's maintenance, run in the door directory (for example nightly from cron).\n"
        "\n"
        "  DAYS       delete the players who have not played for DAYS days or more\n"
        "  LOG=LINES  trim DAILY.LOG (the daily news) to its last LINES lines; the untrimmed\n"
        "             log stays in daily.bak\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Without an argument it prints its usage. Exit code 1 when PLAYER.DAT is missing or\n"
        "is not a PUDBRAWL player file, 0 otherwise.\n",
        stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("pbmaint %s\n", pbmaint_version().c_str());
    return 0;
  }
  UtilityConsole con;
  con.ansi = ::isatty(STDOUT_FILENO) != 0;
  con.sink = stdout;
  MaintEnv env;
  env.dir = ".";
  env.now = std::time(nullptr);
  return run_pbmaint(args, env, con);
}
