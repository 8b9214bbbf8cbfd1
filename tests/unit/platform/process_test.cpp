// The helper-program seam behind the sysop's printer: words without a shell,
// text on standard input, failures told apart.
#include "door/platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

TEST(Process, CommandWordsSplitAtBlanksWithoutAShell) {
  EXPECT_EQ(command_words("  lpr  -P\toffice "), (std::vector<std::string>{"lpr", "-P", "office"}));
  EXPECT_EQ(command_words("cat > file; rm x"), (std::vector<std::string>{"cat", ">", "file;", "rm", "x"}));
  EXPECT_TRUE(command_words(" \t").empty());
}

TEST(Process, TextReachesStandardInput) {
  char path[] = "/tmp/pb-process-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string text(200000, 'x');  // more than a pipe holds at once
  text += "\f";
  ProcessResult r = run_with_input({"dd", "status=none", std::string("of=") + path}, text);
  EXPECT_TRUE(r.ok) << r.error;
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), text);
  std::remove(path);
}

TEST(Process, FailuresAreReported) {
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  };
  const Case cases[] = {
      {{"false"}, "exit status 1"},
      {{"/no/such/printer"}, "/no/such/printer: No such file or directory"},
      {{"sh", "-c", "kill -9 $$"}, "killed by signal 9"},
      {{"true"}, ""},  // a program that reads nothing still succeeds
      {{}, "no command"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run_with_input(c.argv, std::string(100000, 'y'));
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Process, AProgramThatNeverEndsIsKilledAtTheDeadline) {
  ProcessResult r = run_with_input({"sleep", "30"}, "x", 300);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no answer in time (stopped)");
}

// A wrapper script that hangs goes with what it started: nothing of it
// stays behind once the deadline has passed. The deadline leaves a loaded
// machine time to start the wrapper and write down its child.
TEST(Process, AHangingCommandIsStoppedWithEverythingItStarted) {
  char path[] = "/tmp/pb-process-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ProcessResult r =
      run_with_input({"sh", "-c", std::string("sleep 30 & echo $! > ") + path + "; wait"}, "x", 3000);
  EXPECT_EQ(r.error, "no answer in time (stopped)");
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  std::remove(path);
  ASSERT_GT(pid, 0);
  // Gone, or a zombie waiting for whoever adopted it: not running.
  auto running = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] != 'Z';
  };
  for (int i = 0; i < 500 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running());
}
