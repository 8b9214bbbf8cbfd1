// node_run.cpp - one node for one call.
//
// Kept from the shell launcher on purpose: node locks are flock() locks on
// RUNDIR/nodeN.lock (a node is free when nobody holds its lock, so a killed
// call never keeps its node), DOOR.SYS is the same 52 lines, and the door's
// exit code (128 + the signal that killed it) is the launcher's.
// Where it differs: the COM port on DOOR.SYS's first line follows the port
// information (COM2 for a modem on ttyS1) instead of always COM1, and a
// location from the environment loses any control bytes before it goes into
// the drop file.
#include "utilities/pudbrawl-node/node_run.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "door/platform/files.h"

namespace {

std::string config_line(const std::vector<std::string>& lines, std::size_t number) {
  return number <= lines.size() ? lines[number - 1] : std::string();
}

std::string with_node(const std::string& rundir, int node, const char* suffix) {
  return rundir + "/node" + std::to_string(node) + suffix;
}

}  // namespace

std::optional<LauncherConfig> read_launcher_config(const std::string& path, std::string& error) {
  std::string text;
  if (FileRead read = read_whole_file(path, text); !read.whole()) {
    error = "cannot read the configuration " + path + " (" + read.error_text() + ")";
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  LauncherConfig config;
  config.drop_line = config_line(lines, 1);
  config.bbs_name = config_line(lines, 2);
  config.sysop_name = config_line(lines, 3);
  config.port_line = config_line(lines, 17);
  return config;
}

std::string config_refusal(const LauncherConfig& config, const std::string& path) {
  if (config.drop_line != "LINE" && config.drop_line != "SET") {
    return "line 1 of " + path + " must be LINE or SET, so that each node gets its own drop file";
  }
  const std::string& port = config.port_line;
  if (port != "LINE" && port != "SET" && port.rfind("STDIO", 0) != 0) {
    return "line 17 of " + path + " must be STDIO, LINE or SET for a caller on standard input and output";
  }
  return {};
}

std::optional<NodeLock> take_free_node(const std::string& rundir, int nodes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(rundir, ec);
  if (ec) {
    error = "cannot make " + rundir + ": " + ec.message();
    return std::nullopt;
  }
  for (int node = 1; node <= nodes; ++node) {
    const std::string path = with_node(rundir, node, ".lock");
    // No O_CLOEXEC: the door inherits the descriptor and with it the lock.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0666);
    if (fd < 0) {
      error = "cannot write " + path + ": " + ::strerror(errno);
      return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return NodeLock{node, fd};
    const int why = errno;
    ::close(fd);
    if (why != EWOULDBLOCK) {
      error = "cannot lock " + path + ": " + ::strerror(why);
      return std::nullopt;
    }
  }
  return NodeLock{};
}

std::string door_sys_text(const DropFacts& f) {
  const std::string node = std::to_string(f.node);
  const std::string& today = f.today;
  const std::vector<std::string> lines = {
      f.com_port, "38400", "8", node, "38400", "Y", "Y", "Y", "Y", f.name, f.location, "", "", "",
      "10", "1", today, std::to_string(f.minutes * 60), std::to_string(f.minutes), "GR", "24", "N", "",
      "1", "12/31/99", "2", "Z", "0", "0", "0", "9999", today, f.rundir + "/", f.nodedir + "/",
      f.sysop_name, f.name, f.now, "Y", "Y", "Y", "7", "0", today, f.now, f.now, "9999", "0", "0",
      "0", "", "0", "0"};
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string drop_com_port(std::string_view portinfo) {
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& c : u) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
  };
  const std::string port = upper(portinfo);
  for (char n = '1'; n <= '4'; ++n) {
    if (port == std::string("COM") + n) return port + ":";
    if (portinfo == std::string("PORT:/dev/ttyS") + static_cast<char>(n - 1)) {
      return std::string("COM") + n + ":";
    }
  }
  return "COM1:";
}

std::string caller_location() {
  std::string where;
  for (const char* name : {"SOCAT_PEERADDR", "REMOTE_ADDR", "REMOTE_HOST"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      where = value;
      break;
    }
  }
  if (where.empty()) {
    const char* ssh = std::getenv("SSH_CLIENT");
    if (ssh != nullptr) where = std::string(ssh).substr(0, std::string(ssh).find(' '));
  }
  std::string clean;
  for (char c : where) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) clean.push_back(c);
  }
  return clean.substr(0, 24);
}

void local_date_time(std::string& today, std::string& now) {
  time_t t = ::time(nullptr);
  tm local{};
  ::localtime_r(&t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                (local.tm_year % 100 + 100) % 100);
  today = buf;
  std::snprintf(buf, sizeof buf, "%02d:%02d", local.tm_hour, local.tm_min);
  now = buf;
}

int run_door(const DoorRun& run, std::string& error) {
  sigset_t waited;
  sigemptyset(&waited);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGCHLD}) sigaddset(&waited, sig);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &waited, &before);

  std::vector<std::string> argv_text = {run.program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot start the door: ") + ::strerror(errno);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return 127;
  }
  if (child == 0) {
    for (const auto& [sig, action] : run.child_actions) ::sigaction(sig, &action, nullptr);
    ::sigprocmask(SIG_SETMASK, &run.child_mask, nullptr);
    for (const auto& [name, value] : run.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(run.dir.c_str()) == 0) ::execv(run.program.c_str(), argv.data());
    // The launcher has one thread, so the child may still format a message.
    const char* why = ::strerror(errno);
    const char* parts[] = {"pudbrawl-node: cannot run ", run.program.c_str(), ": ", why, "\n"};
    for (const char* part : parts) {
      if (::write(STDERR_FILENO, part, ::strlen(part)) < 0) break;
    }
    ::_exit(127);
  }

  int status = 0;
  for (;;) {
    siginfo_t info{};
    int sig = ::sigwaitinfo(&waited, &info);
    if (sig < 0) continue;  // EINTR from a signal outside the set
    if (sig == SIGCHLD) {
      pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (done < 0 && errno == ECHILD) {
        status = 0;
        break;
      }
      continue;
    }
    ::kill(child, sig);  // a hang-up or stop for the launcher is the door's too
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
