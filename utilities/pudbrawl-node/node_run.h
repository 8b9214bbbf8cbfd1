// node_run.h - one node for one call: the configuration lines the launcher
// checks, the first free node lock, the node's DOOR.SYS, and the door run as
// a child that inherits the node lock.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The configuration lines the launcher needs (CR removed).
struct LauncherConfig {
  std::string drop_line;  // line 1: LINE or SET
  std::string port_line;  // line 17: STDIO..., LINE or SET
  std::string bbs_name;   // line 2
  std::string sysop_name; // line 3
};

// Read the configuration; nothing (and `error` set) when it cannot be read.
std::optional<LauncherConfig> read_launcher_config(const std::string& path, std::string& error);
// Why this configuration would make nodes share one drop file or one port;
// empty when it suits the launcher.
std::string config_refusal(const LauncherConfig& config, const std::string& path);

// A held node: its number and the descriptor whose lock marks it taken (left
// open across exec, so the door holds the node too).
struct NodeLock {
  int node = 0;
  int fd = -1;
};

// The first free node from 1 to `nodes` under `rundir` (made when missing):
// node 0 when all are taken; nothing (and `error` set) when a lock file
// cannot be made.
std::optional<NodeLock> take_free_node(const std::string& rundir, int nodes, std::string& error);

// What the launcher's DOOR.SYS says.
struct DropFacts {
  std::string com_port = "COM1:";
  int node = 1;
  std::string name;
  std::string location;
  long minutes = 60;
  std::string today;  // MM/DD/YY
  std::string now;    // HH:MM
  std::string rundir;
  std::string nodedir;
  std::string sysop_name;
};

// The 52-line DOOR.SYS, CR LF after every line.
std::string door_sys_text(const DropFacts& facts);
// The COM port DOOR.SYS names for the port information: COM1..COM4 (also as
// PORT:/dev/ttyS0..3) name themselves; anything else, STDIO included, is
// "COM1:", a remote caller.
std::string drop_com_port(std::string_view portinfo);
// Where the caller is from, as socat, inetd wrappers, a web gateway or SSH
// say: at most 24 printable characters.
std::string caller_location();
// Today as MM/DD/YY and the time as HH:MM, local time.
void local_date_time(std::string& today, std::string& now);

// Everything the door is started with.
struct DoorRun {
  std::string program;
  std::vector<std::string> args;                                  // after argv[0]
  std::vector<std::pair<std::string, std::string>> environment;  // added
  std::string dir;                                                // its working directory
  sigset_t child_mask{};                                          // the mask the launcher was given
  std::vector<std::pair<int, struct sigaction>> child_actions;   // dispositions put back
};

// Run the door and wait for it, passing HUP, TERM and INT on to it (they must
// be blocked in the caller). Its exit code, 128 + the signal that killed it,
// or 127 (and `error` set) when it could not be started.
int run_door(const DoorRun& run, std::string& error);
