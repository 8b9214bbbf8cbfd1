// main.cpp - PBBULL: run in the door directory by the sysop or the BBS's
// nightly event, with the path of the door's configuration file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "utilities/pbbull/bull.h"
#include "utilities/pbbull/score_pages.h"

// Collect the arguments, run, and hand the exit code to the batch file.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // This port's options for the sysop on Linux; the classic arguments follow.
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(
        "Usage: pbbull CONFIG\n"
        "       pbbull [--html FILE] [--json FILE] [CONFIG]\n"
        "Writes PUDBRAWL's top-ten score bulletin for the BBS, run in the door directory.\n"
        "\n"
        "  CONFIG     the door's configuration file (PUDBRAWL.CFG): line 5 chooses the form\n"
        "             (WILDCAT3 for @-colour codes, anything else for ANSI), line 6 names the\n"
        "             colour bulletin, line 7 the plain one (empty for none)\n"
        "  --html FILE  also write the top ten and the latest daily news as a web page\n"
        "  --json FILE  the same as JSON for the board's own web site\n"
        "             (without CONFIG only these are written)\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Exit code 0 when the bulletins were written, 1 when they could not be.\n",
        stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("pbbull %s\n", pbbull_version().c_str());
    return 0;
  }
  UtilityConsole con;
  con.ansi = ::isatty(STDOUT_FILENO) != 0;
  con.sink = stdout;
  BullEnv env;
  PageOptions pages = parse_page_options(args);
  // Any other option is a typo, never the name of a configuration file.
  for (const std::string& a : pages.error.empty() ? pages.rest : std::vector<std::string>{}) {
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr,
                   "pbbull: unknown option '%s'\nUsage: pbbull [--html FILE] [--json FILE] [CONFIG]\n"
                   "Try 'pbbull --help'.\n",
                   a.c_str());
      return 1;
    }
  }
  if (pages.any() || !pages.error.empty()) return run_pbbull_with_pages(pages, env, con);
  return run_pbbull(args, env, con);
}
