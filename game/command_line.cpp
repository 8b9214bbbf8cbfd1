// pudbrawl's command-line options. The classic door took only positional
// arguments; the options are this port's, for the sysop's set-up on Linux.
#include "game/command_line.h"

#include <string_view>

// Walks the arguments while they look like options and stops at the first that does not.
// Everything from that point on becomes CONFIG [DROPFILE [PORTINFO]]. The first usage error
// returns at once, with `arguments` left empty. For example, "--telnet cfg drop" sets telnet and
// gives the arguments cfg and drop.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // CONFIG ends the options; anything else that begins with "-" is an
    // option ("-h" is a typo, never a configuration file named so).
    if (a.size() < 2 || a[0] != '-') break;
    // Also turns detection off, so the last charset option given wins: "--charset=auto --utf8"
    // gives plain UTF-8, and "--utf8 --charset=cp437" gives CP437.
    if (a == "--utf8") {
      cl.door.utf8 = true;
      cl.door.charset_auto = false;
    } else if (a.substr(0, 10) == "--charset=") {
      // The three flags follow the value: "auto:utf8" gives utf8 false, charset_auto true and
      // auto_utf8 true; "cp437" leaves all three false. An empty value ("--charset=") fails the
      // check below as ''.
      std::string_view value = a.substr(10);
      cl.door.utf8 = value == "utf8";
      cl.door.charset_auto = value.substr(0, 4) == "auto";
      cl.door.auto_utf8 = value == "auto:utf8";
      if (value != "utf8" && value != "cp437" && value != "auto" && value != "auto:utf8" && value != "auto:cp437")
        cl.error = "--charset wants auto, cp437 or utf8 (or auto:utf8, auto:cp437), not '" + std::string(value) + "'";
    } else if (a == "--charset") {
      // A bare "--charset" has no separate value form: the next argument is never taken as its
      // value.
      cl.error = "--charset needs a value, as in --charset=auto";
    } else if (a == "--telnet") {
      cl.door.telnet = true;
    } else if (a == "--ignore-carrier") {
      cl.door.ignore_carrier = true;
    } else if (a == "--help") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (a == "--check") {
      cl.check = true;
    } else if (a == "--check-share") {
      // Takes the next argument as the directory whatever it looks like, so "--check-share --help"
      // names a directory called "--help". As the last argument it is an error.
      if (i + 1 < args.size())
        cl.check_share = args[++i];
      else
        cl.error = "--check-share needs a directory, as in --check-share /srv/door";
    } else if (a.substr(0, 10) == "--console=") {
      // "--console=" with nothing after the sign is refused, the same as a bare "--console".
      cl.door.console = std::string(a.substr(10));
      if (cl.door.console.empty()) cl.error = "--console needs a terminal, as in --console=/dev/tty";
    } else if (a.substr(0, 14) == "--caller-name=") {
      cl.door.caller_name = std::string(a.substr(14));
      if (cl.door.caller_name.empty())
        cl.error = "--caller-name needs a name, as in --caller-name=\"JOHN DOE\"";
    } else if (a == "--console") {
      cl.error = "--console needs a terminal, as in --console=/dev/tty";
    } else {
      cl.error = "unknown option " + std::string(a);
    }
    // Stops at the first error, so later options are not examined and the positional checks below
    // are skipped.
    if (!cl.error.empty()) return cl;
  }
  // When `i` reached the end, this assigns an empty list, which only --check rejects.
  cl.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // Extra arguments are an error even when --help or --version was given; the caller decides which
  // of error, help and version to act on.
  if (cl.arguments.size() > 3) cl.error = "too many arguments (CONFIG [DROPFILE [PORTINFO]])";
  // --check needs CONFIG because check_configuration reads arguments[0] without another test.
  if (cl.check && cl.arguments.empty()) cl.error = "--check needs the configuration file, as in --check PUDBRAWL.CFG";
  return cl;
}

// Also the first line of the --help text.
const char* const command_line_usage = "Usage: pudbrawl [options] CONFIG [DROPFILE [PORTINFO]]";

std::string command_line_help() {
  return std::string(command_line_usage) +
         "\n"
         "       pudbrawl --check CONFIG [DROPFILE [PORTINFO]]\n"
         "One call of PUDBRAWL, a food fight between BBS callers, started by the BBS.\n"
         "\n"
         "  CONFIG    the door's configuration file (PUDBRAWL.CFG)\n"
         "  DROPFILE  the drop file, when line 1 of CONFIG is LINE\n"
         "  PORTINFO  the port information, when line 17 of CONFIG is LINE: STDIO,\n"
         "            SOCKET, NONE, COM1..COM4, PORT:F:n, PORT:<hex base>:<irq>\n"
         "            or PORT:/dev/<serial device>\n"
         "\n"
         "Options:\n"
         "  --charset=CHARSET the caller's encoding: cp437 (the default: CP437 bytes,\n"
         "                    as BBS terminals expect), utf8 (UTF-8 both ways: xterm,\n"
         "                    PuTTY, SSH clients) or auto (learnt from each caller's\n"
         "                    terminal before the title screen; auto:utf8 makes UTF-8\n"
         "                    what a terminal that tells nothing gets)\n"
         "  --utf8            the same as --charset=utf8\n"
         "  --telnet          speak telnet on a STDIO line (a raw TCP connection from\n"
         "                    socat or inetd); a SOCKET line always speaks telnet\n"
         "  --console=TTY     the sysop's screen and keyboard: status lines, F5 shell,\n"
         "                    F8 exit, F10 chat; needed for a local session\n"
         "                    (--console=/dev/tty from your own terminal); refused\n"
         "                    when TTY is the caller's line\n"
         "  --ignore-carrier  do not watch DCD on a serial line (null-modem cable)\n"
         "  --caller-name=NAME  the caller's name when the drop file names nobody\n"
         "                    (GENERIC.SYS); without it such a call is turned away\n"
         "  --check           read CONFIG, ITEM.DAT and DEFENSE.DAT, show every setting\n"
         "                    as the game will use it and every problem found, and exit\n"
         "                    (1 when the game could not run with them); no call is made\n"
         "  --check-share DIR  test DIR on a shared filesystem with a second copy run\n"
         "                    at the same time on the other host; says whether the\n"
         "                    door's files can live there, naming what fails\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "Exit codes: 0 the caller left normally; 1 the call ended abnormally (lost\n"
         "carrier, timeout, sysop's F8 or Ctrl-C) or the door could not start.\n";
}
