// process.cpp - fork and exec of a helper program fed through a pipe.
//
// The child gets only its three standard descriptors: the caller's socket or
// serial line, the lock file and the sysop's terminal are never inherited.
// The parent never blocks for ever: the pipe is written with poll() against a
// deadline, and a child that overstays it is killed with every process it
// started (it runs in a process group of its own).
#include "door/platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// In the child: the standard descriptors, default signals, then exec. Only
// async-signal-safe calls; errno goes back through `err_fd` on failure.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, int in_fd, int err_fd) {
  setpgid(0, 0);  // a group of its own, so whatever it starts can be ended with it
  int null_fd = open("/dev/null", O_RDWR);
  if (in_fd != 0) dup2(in_fd, 0);
  if (null_fd >= 0) {
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
  for (int fd = 3; fd < max_fd; ++fd)
    if (fd != err_fd) close(fd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGCHLD}) signal(sig, SIG_DFL);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  int e = errno;
  ssize_t ignored = write(err_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// Writes `input` to the pipe until done, the reader goes away or the deadline.
// False only when the deadline passed.
bool feed(int fd, std::string_view input, long long deadline) {
  std::size_t done = 0;
  while (done < input.size()) {
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;  // EPIPE: the program stopped reading; its status tells
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for the child until the deadline, then kills it. Its status.
int reap(pid_t child, long long deadline, bool* timed_out) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return status;
    if (r < 0 && errno != EINTR) return 0;
    if (now_ms() >= deadline) {
      *timed_out = true;
      // The whole group: a wrapper script's own children go with it.
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return status;
    }
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

std::vector<std::string> command_words(std::string_view command) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') ++i;
    if (i > start) words.emplace_back(command.substr(start, i - start));
  }
  return words;
}

ProcessResult run_with_input(const std::vector<std::string>& argv, std::string_view input, int timeout_ms) {
  if (argv.empty()) return {false, "no command"};
  int data[2], errs[2];
  if (pipe2(data, O_CLOEXEC) != 0) return {false, std::strerror(errno)};
  if (pipe2(errs, O_CLOEXEC) != 0) {
    int e = errno;
    close(data[0]);
    close(data[1]);
    return {false, std::strerror(e)};
  }
  // Writing to a reader that has gone must give EPIPE here, not end the door.
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe);

  pid_t child = fork();
  if (child == 0) exec_child(argv, data[0], errs[1]);
  int fork_errno = errno;
  if (child > 0) setpgid(child, child);  // as the child does, whichever runs first
  close(data[0]);
  close(errs[1]);
  ProcessResult result;
  if (child < 0) {
    close(data[1]);
    close(errs[0]);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    return {false, std::strerror(fork_errno)};
  }

  const long long deadline = now_ms() + timeout_ms;
  fcntl(data[1], F_SETFL, fcntl(data[1], F_GETFL) | O_NONBLOCK);
  bool timed_out = !feed(data[1], input, deadline);
  close(data[1]);
  int status = reap(child, timed_out ? now_ms() : deadline, &timed_out);

  int exec_errno = 0;
  ssize_t got;
  while ((got = read(errs[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  close(errs[0]);
  sigaction(SIGPIPE, &old_pipe, nullptr);

  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    result.error = argv[0] + ": " + std::strerror(exec_errno);
  } else if (timed_out) {
    result.error = "no answer in time (stopped)";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.error = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    result.error = "killed by signal " + std::to_string(WTERMSIG(status));
  } else {
    result.ok = true;
  }
  return result;
}
