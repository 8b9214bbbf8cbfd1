// pudbrawl's command line: options before the configuration file, "--" ends
// them, and a usage error names what was wrong.
#include "game/command_line.h"

#include <gtest/gtest.h>

// Options are read only until the first argument that is not one, so the second "--utf8" after
// "CFG" is kept as an argument; door.utf8 is true only because of the first one.
TEST(CommandLine, OptionsThenTheClassicArguments) {
  CommandLine cl = parse_command_line(
      {"--utf8", "--telnet", "--console=/dev/tty3", "--ignore-carrier", "CFG", "--utf8", "STDIO"});
  EXPECT_EQ(cl.error, "");
  EXPECT_TRUE(cl.door.utf8 && cl.door.telnet && cl.door.ignore_carrier);
  EXPECT_EQ(cl.door.console, "/dev/tty3");
  // After the configuration file everything is an argument (a drop file may
  // have any name).
  EXPECT_EQ(cl.arguments, (std::vector<std::string>{"CFG", "--utf8", "STDIO"}));

  // "--" ends the options, so "--odd.cfg" is kept as a configuration file name and no door flag is
  // set.
  CommandLine plain = parse_command_line({"--", "--odd.cfg"});
  EXPECT_EQ(plain.arguments, std::vector<std::string>{"--odd.cfg"});
  EXPECT_FALSE(plain.door.utf8);
  EXPECT_TRUE(parse_command_line({"--help"}).help);
  // --version is recognised even with a configuration file after it, and --check keeps that file
  // in arguments.
  EXPECT_TRUE(parse_command_line({"--version", "CFG"}).version);
  EXPECT_TRUE(parse_command_line({}).arguments.empty());
  CommandLine check = parse_command_line({"--check", "CFG"});
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.arguments, std::vector<std::string>{"CFG"});
  // A lone "-" is an argument, as it always was.
  EXPECT_EQ(parse_command_line({"-"}).arguments, std::vector<std::string>{"-"});
}

// Each case checks three door fields at once because the last charset option sets all of them:
// "--charset=auto" then "--utf8" clears charset_auto.
TEST(CommandLine, TheCharsetTheLastOneGivenWins) {
  struct Case {
    std::vector<std::string> args;
    // learn and learn_utf8 are the expected values of door.charset_auto and door.auto_utf8.
    bool utf8, learn, learn_utf8;
  } cases[] = {
      {{"--charset=utf8"}, true, false, false},
      {{"--charset=cp437"}, false, false, false},
      {{"--charset=auto"}, false, true, false},
      {{"--charset=auto:utf8"}, false, true, true},
      {{"--charset=auto:cp437"}, false, true, false},
      {{"--charset=auto", "--utf8"}, true, false, false},  // --utf8 is --charset=utf8
      {{"--utf8", "--charset=auto"}, false, true, false},
      {{"--charset=auto", "--charset=cp437"}, false, false, false},
  };
  for (auto& c : cases) {
    // A configuration file is added to every case, so only the charset options can cause an error.
    c.args.push_back("CFG");
    CommandLine cl = parse_command_line(c.args);
    // The case's first argument goes into the failure message to show which case failed.
    EXPECT_EQ(cl.error, "") << c.args[0];
    EXPECT_EQ(cl.door.utf8, c.utf8) << c.args[0];
    EXPECT_EQ(cl.door.charset_auto, c.learn) << c.args[0];
    EXPECT_EQ(cl.door.auto_utf8, c.learn_utf8) << c.args[0];
  }
}

// "-h" is an unknown option, not a configuration file name, and four plain arguments are too many.
TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus", "CFG"}, "unknown option --bogus"},
      {{"--console", "CFG"}, "--console needs a terminal"},
      {{"--console=", "CFG"}, "--console needs a terminal"},
      {{"A", "B", "C", "D"}, "too many arguments"},
      {{"-h"}, "unknown option -h"},  // never a configuration file named "-h"
      {{"-x", "CFG"}, "unknown option -x"},
      {{"--check"}, "--check needs the configuration file"},
      {{"--charset=latin1", "CFG"}, "--charset wants auto, cp437 or utf8"},
      {{"--charset=", "CFG"}, "--charset wants auto, cp437 or utf8"},
      {{"--charset", "CFG"}, "--charset needs a value"},
  };
  for (const auto& c : cases) {
    CommandLine cl = parse_command_line(c.args);
    // rfind(prefix, 0) returns 0 only when the error starts with the expected text, so detail
    // after it is allowed; the full error is printed on failure.
    EXPECT_EQ(cl.error.rfind(c.error, 0), 0u) << cl.error;
  }
}
