// pudbrawl-node - starts one call of the door for one connection that arrives
// on standard input and output (socat, inetd "nowait", a systemd socket with
// Accept=yes, an SSH forced command, a modem line): takes the first free node
// number, asks the caller's name and password (or takes the name SSH
// checked), writes that node's own DOOR.SYS, runs pudbrawl in the door
// directory and removes the drop file when the call ends. Several
// connections at once get several nodes; a node is held by a lock the kernel
// drops when the door ends, so a killed call never keeps its node.
//
// The configuration must take the drop file from the command line or the
// environment (line 1 LINE or SET) and the line from standard input and
// output (line 17 STDIO, LINE or SET); anything else would make every node
// read one drop file or open a serial port.
//
// Where this differs from the shell launcher it replaces: the node is taken
// before anything is asked (a full house is told so at once); a name asked
// at the prompt must be proven with a password (PASSWORD.DAT); the prompts
// end after a minute without a key; the launcher's complaints go to its
// standard error only, the caller gets one plain line; the umask keeps the
// door directory group-writable for several accounts sharing one door.
#include <errno.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "utilities/pudbrawl-node/caller_input.h"
#include "utilities/pudbrawl-node/node_run.h"
#include "utilities/pudbrawl-node/passwords.h"

namespace {

constexpr const char* prog = "pudbrawl-node";
constexpr const char* version = "4.3";
constexpr int name_tries = 3;
constexpr int password_tries = 3;

const char* const usage_text =
    "usage: pudbrawl-node [-n NODES] [-r RUNDIR] [-c CONFIG] [-p PUDBRAWL] [-u NAME]\n"
    "                     [-t MINUTES] [-P PORTINFO] [-T SECONDS] [-C CHARSET] DOORDIR\n"
    "                     [-- PUDBRAWL-OPTIONS...]\n"
    "       pudbrawl-node --reset-password NAME [DOORDIR]\n"
    "       pudbrawl-node --help | --version\n"
    "  -n NODES     nodes that may play at once (default 4)\n"
    "  -r RUNDIR    where each node's DOOR.SYS and lock go (default DOORDIR/nodes)\n"
    "  -c CONFIG    configuration file (default DOORDIR/PUDBRAWL.CFG)\n"
    "  -p PUDBRAWL  the door program (default: next to pudbrawl-node, else from PATH)\n"
    "  -u NAME      the caller's name, already checked (SSH); without it the caller\n"
    "               is asked a name and that name's password (PASSWORD.DAT)\n"
    "  -t MINUTES   minutes the caller may play (default 60)\n"
    "  -P PORTINFO  port information for a configuration with LINE or SET on\n"
    "               line 17 (default STDIO)\n"
    "  -T SECONDS   seconds without a key that end a call at the prompts (default 60)\n"
    "  -C CHARSET   the caller's encoding for the door: auto (default: learnt from\n"
    "               each caller's terminal), auto:utf8, cp437 or utf8\n"
    "  --reset-password NAME  forget NAME's password (DOORDIR: default the current\n"
    "               directory); the next call under NAME chooses a new one\n"
    "Options after -- go to pudbrawl (for example --telnet or --utf8).\n";

struct Options {
  int nodes = 4;
  std::string rundir;
  std::string config;
  std::string program;
  std::optional<std::string> name;
  long minutes = 60;
  std::string portinfo = "STDIO";
  int idle_seconds = 60;
  std::string charset = "auto";
  std::string doordir;
  std::vector<std::string> door_options;
};

volatile sig_atomic_t stop_signal = 0;
void on_stop(int sig) { stop_signal = sig; }

// The signal set-up the launcher was started with, for the door.
struct Inherited {
  sigset_t mask{};
  std::vector<std::pair<int, struct sigaction>> actions;
};

// Stop signals are blocked except while a prompt waits (ppoll lets them in),
// so a hang-up at a prompt ends the wait at once and never a write half done.
Inherited take_signals(sigset_t& wait_mask) {
  Inherited inherited;
  ::sigprocmask(SIG_SETMASK, nullptr, &inherited.mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    inherited.actions.emplace_back(sig, old);
  }
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) ::sigaction(sig, &stop, nullptr);
  struct sigaction plain {};
  sigemptyset(&plain.sa_mask);
  plain.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &plain, nullptr);  // a caller gone is seen as a failed write
  plain.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &plain, nullptr);  // the door's end must be seen

  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&stops, sig);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  wait_mask = inherited.mask;
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigdelset(&wait_mask, sig);
  return inherited;
}

void complain(const std::string& text) { std::fprintf(stderr, "%s: %s\n", prog, text.c_str()); }

// A small decimal number, or nothing.
std::optional<long> small_number(const char* text, long low, long high) {
  std::string_view s = text;
  if (s.empty() || s.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A path as an absolute one, "." and ".." taken out (as `cd DIR && pwd`).
std::string absolute_path(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    p = std::filesystem::current_path(ec) / p;
  }
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The door program: as given, else pudbrawl beside this program, else on PATH.
std::string find_door_program(const std::string& given) {
  auto on_path = [](const std::string& name) -> std::string {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
      auto colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (is_executable_file(candidate)) return absolute_path(candidate);
      if (colon == std::string_view::npos) return {};
      dirs.remove_prefix(colon + 1);
    }
  };
  if (!given.empty()) return given.find('/') != std::string::npos ? absolute_path(given) : on_path(given);
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::string beside = (self.parent_path() / "pudbrawl").string();
    if (is_executable_file(beside)) return beside;
  }
  return on_path("pudbrawl");
}

// One entry of the door's SYSOP.LOG, in the door's own form, under the
// directory's lock. Never given a password.
void log_sysop(const std::string& doordir, const std::string& who, const std::string& text) {
  time_t now = ::time(nullptr);
  char when[64];
  if (::ctime_r(&now, when) == nullptr) std::snprintf(when, sizeof when, "??? ??? ?? ??:??:?? ????\n");
  std::string entry = "User's Real Name: " + who + "\n   " + when + "   " + text + "\n";
  DirLock lock(doordir);
  if (!lock.acquire_for(LockMode::exclusive, 10000) ||
      !append_text_file(dir_path(doordir, "SYSOP.LOG"), entry)) {
    complain("cannot add to " + dir_path(doordir, "SYSOP.LOG") + ": " + text);
  }
}

// The caller's line in character mode while the launcher asks: a terminal
// line (SSH, a modem) would otherwise echo a password and hold back a name
// until Enter. Put back before the door starts.
class TerminalModes {
 public:
  explicit TerminalModes(int fd) : fd_(fd) {
    if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    changed_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~TerminalModes() { restore(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  void restore() {
    if (changed_) ::tcsetattr(fd_, TCSANOW, &saved_);
    changed_ = false;
  }

 private:
  int fd_;
  termios saved_{};
  bool changed_ = false;
};

// The prompts of one call. Each ask returns false when the call ends there
// (the caller left, was silent too long or the launcher was stopped);
// `end_code` is then the launcher's exit code.
class Prompts {
 public:
  Prompts(CallerLine& line, const Options& o, const LauncherConfig& config, int node)
      : line_(line), o_(o), config_(config), node_(node), store_(o.doordir) {}

  int end_code = 1;

  bool ask(const char* prompt, std::string& answer, LineRules rules) {
    line_.write(prompt);
    switch (line_.read_line(answer, rules)) {
      case LineResult::enter:
        return true;
      case LineResult::eof:
        return false;  // the caller left
      case LineResult::timeout: {
        char text[96];
        std::snprintf(text, sizeof text, "\r\n\r\nNo key for %d seconds. Goodbye.\r\n", o_.idle_seconds);
        line_.write(text);
        complain("no key for " + std::to_string(o_.idle_seconds) + " seconds at a prompt on node " +
                 std::to_string(node_) + from() + "; call ended");
        return false;
      }
      case LineResult::stopped:
        end_code = 128 + stop_signal;
        return false;
    }
    return false;
  }

  // The caller's name, three tries; the sysop's name is not taken from an
  // unchecked caller.
  bool ask_name(std::string& name) {
    line_.write("\r\n" + config_.bbs_name + "\r\n");
    const std::string sysop = upper_name(config_.sysop_name);
    for (int t = 0; t < name_tries; ++t) {
      std::string typed;
      if (!ask("\r\nYour name: ", typed, LineRules{})) return false;
      std::string cleaned = squeeze_name(typed);
      if (cleaned.empty()) continue;
      const std::string up = upper_name(cleaned);
      if (up == sysop || up == "SYSOP") {
        line_.write("\r\nThat name is kept for the sysop.\r\n");
        continue;
      }
      name = cleaned;
      return true;
    }
    line_.write("\r\nGoodbye.\r\n");
    return false;
  }

  // The name's password: chosen (typed twice) at its first call, given at
  // every later one.
  bool prove(const std::string& name) {
    const std::string key = upper_name(name);
    std::string hash;
    switch (store_.lookup(key, hash)) {
      case StoreResult::done:
        return give(key, hash);
      case StoreResult::absent:
        return choose(key);
      default:
        return fail(store_.error());
    }
  }

  // A launcher fault: the sysop reads why, the caller one plain line.
  bool fail(const std::string& why) {
    complain(why);
    line_.write("\r\nSorry, the game cannot be played just now. Please call again later.\r\n");
    end_code = 1;
    return false;
  }

 private:
  static LineRules password_rules() {
    LineRules rules;
    rules.max_bytes = password_bytes_kept;
    rules.echo = false;
    rules.keep_high = true;
    return rules;
  }

  std::string from() const {
    std::string where = caller_location();
    return where.empty() ? std::string() : " from " + where;
  }

  bool give(const std::string& key, const std::string& hash) {
    for (int t = 0; t < password_tries; ++t) {
      std::string typed;
      if (!ask("\r\nPassword: ", typed, password_rules())) return false;
      const bool right = password_matches(typed, hash);
      ::explicit_bzero(typed.data(), typed.size());
      if (right) return true;
      if (!pause_seconds(1 << t)) return false;  // 1, 2, 4 seconds
      if (t + 1 < password_tries) line_.write("\r\nWrong password.\r\n");
    }
    line_.write("\r\nWrong password. Goodbye.\r\n");
    const std::string where = " on node " + std::to_string(node_) + from() + "; call ended";
    complain("three wrong passwords for " + key + where);
    log_sysop(o_.doordir, key, "Three wrong passwords at the launcher" + where);
    return false;
  }

  bool choose(const std::string& key) {
    line_.write("\r\nThis name is new here. Choose a password for it: every call under this\r\n"
                "name will have to give it.\r\n");
    for (int t = 0; t < password_tries; ++t) {
      std::string first, second;
      if (!ask("\r\nNew password: ", first, password_rules())) return false;
      if (first.empty()) continue;
      if (!ask("\r\nThe same again: ", second, password_rules())) return false;
      const bool same = first == second;
      ::explicit_bzero(second.data(), second.size());
      if (!same) {
        ::explicit_bzero(first.data(), first.size());
        line_.write("\r\nThe two were not the same.\r\n");
        continue;
      }
      auto hash = password_hash(first);
      if (!hash) {
        ::explicit_bzero(first.data(), first.size());
        return fail("the crypt library made no password hash");
      }
      std::string stored = *hash;
      StoreResult added = store_.add(key, stored);
      if (added == StoreResult::exists) {
        // Another call chose one for this name a moment ago: it must be given.
        const bool right = password_matches(first, stored);
        ::explicit_bzero(first.data(), first.size());
        if (right) return true;
        line_.write("\r\nAnother caller has just taken this name.\r\n");
        return false;
      }
      ::explicit_bzero(first.data(), first.size());
      if (added != StoreResult::done) return fail(store_.error());
      return true;
    }
    line_.write("\r\nGoodbye.\r\n");
    return false;
  }

  // The delay after a wrong password; a stop signal ends it.
  bool pause_seconds(int seconds) {
    timespec wait{seconds, 0};
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigdelset(&mask, sig);
    if (::ppoll(nullptr, 0, &wait, &mask) < 0 && errno == EINTR && stop_signal != 0) {
      end_code = 128 + stop_signal;
      return false;
    }
    return true;
  }

  CallerLine& line_;
  const Options& o_;
  const LauncherConfig& config_;
  int node_;
  PasswordStore store_;
};

int serve(Options& o, const Inherited& inherited, const sigset_t& wait_mask) {
  CallerLine line(STDIN_FILENO, STDOUT_FILENO, o.idle_seconds * 1000, wait_mask);
  auto fail = [&](const std::string& why) {
    complain(why);
    line.write("\r\nSorry, the game cannot be played just now. Please call again later.\r\n");
    return 1;
  };

  struct stat st {};
  if (::stat(o.doordir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("no door directory " + o.doordir);
  o.doordir = absolute_path(o.doordir);
  o.config = o.config.empty() ? o.doordir + "/PUDBRAWL.CFG" : absolute_path(o.config);
  o.rundir = o.rundir.empty() ? o.doordir + "/nodes" : absolute_path(o.rundir);
  const std::string program = find_door_program(o.program);
  if (program.empty()) return fail(o.program.empty() ? "pudbrawl is not on PATH (use -p)" : "cannot find " + o.program);
  if (!is_executable_file(program)) return fail("cannot run " + program);
  std::string error;
  auto config = read_launcher_config(o.config, error);
  if (!config) return fail(error);
  if (std::string refused = config_refusal(*config, o.config); !refused.empty()) return fail(refused);
  if (config->port_line.rfind("STDIO", 0) == 0) o.portinfo = "STDIO";

  // The node first: a full house is told so before anything is typed.
  auto node = take_free_node(o.rundir, o.nodes, error);
  if (!node) return fail(error);
  if (node->node == 0) {
    line.write("\r\nAll " + std::to_string(o.nodes) + " nodes are in use. Please call again later.\r\n");
    return 1;
  }

  std::string name;
  if (o.name) {
    name = clean_given_name(*o.name);
    if (name.empty()) return fail("-u gives an empty name");
  } else {
    TerminalModes modes(STDIN_FILENO);
    for (const auto& option : o.door_options) {
      // A telnet client is asked to leave the echo (and line editing) to
      // this end; the door negotiates the rest.
      if (option == "--telnet") line.write("\xff\xfb\x01\xff\xfb\x03");
    }
    Prompts prompts(line, o, *config, node->node);
    if (!prompts.ask_name(name) || !prompts.prove(name)) return prompts.end_code;
    line.finish();
    modes.restore();
  }

  const std::string nodedir = o.rundir + "/node" + std::to_string(node->node);
  std::error_code ec;
  std::filesystem::create_directories(nodedir, ec);
  if (ec) return fail("cannot make " + nodedir + ": " + ec.message());
  const std::string drop = nodedir + "/DOOR.SYS";
  DropFacts facts;
  facts.com_port = drop_com_port(o.portinfo);
  facts.node = node->node;
  facts.name = name;
  facts.location = caller_location();
  facts.minutes = o.minutes;
  local_date_time(facts.today, facts.now);
  facts.rundir = o.rundir;
  facts.nodedir = nodedir;
  facts.sysop_name = config->sysop_name;
  if (!atomic_write(drop, door_sys_text(facts))) return fail("cannot write " + drop + ": " + ::strerror(errno));

  DoorRun run;
  run.program = program;
  // The charset first: one the sysop gives after -- (--utf8, --charset=)
  // comes later and is the one the door takes.
  run.args = {"--charset=" + o.charset};
  run.args.insert(run.args.end(), o.door_options.begin(), o.door_options.end());
  run.args.insert(run.args.end(), {o.config, drop, o.portinfo});
  run.environment = {{"DROPFILE", drop},
                     {"PORTINFO", o.portinfo},
                     {"PUDBRAWL_NODE", std::to_string(node->node)},
                     {"PWD", o.doordir}};
  run.dir = o.doordir;
  run.child_mask = inherited.mask;
  run.child_actions = inherited.actions;
  const int status = run_door(run, error);
  if (!error.empty()) complain(error);
  ::unlink(drop.c_str());
  return status;
}

int reset_password(const std::string& given, const std::string& doordir) {
  const std::string key = upper_name(clean_given_name(given));
  if (key.empty()) {
    complain("--reset-password wants a player's name");
    return 1;
  }
  struct stat st {};
  if (::stat(doordir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    complain("no door directory " + doordir);
    return 1;
  }
  PasswordStore store(doordir);
  switch (store.remove(key)) {
    case StoreResult::done:
      log_sysop(doordir, key, "Password reset by the sysop; the next call chooses a new one");
      std::printf("%s: %s's password is gone; the next call under that name chooses a new one.\n", prog,
                  key.c_str());
      return 0;
    case StoreResult::absent:
      complain(key + " has no password in " + dir_path(doordir, password_file_name));
      return 1;
    default:
      complain(store.error());
      return 1;
  }
}

int usage_error(const std::string& why) {
  complain(why);
  std::fputs(usage_text, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The door directory and nodes/ stay writable for the group, so several
  // accounts in one group can share a door; nothing is left to others.
  ::umask(007);

  Options o;
  std::optional<std::string> reset;
  static const option long_options[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'V'},
                                        {"reset-password", required_argument, nullptr, 'R'},
                                        {nullptr, 0, nullptr, 0}};
  ::opterr = 0;
  for (;;) {
    int opt = ::getopt_long(argc, argv, "+:n:r:c:p:u:t:P:T:C:h", long_options, nullptr);
    if (opt == -1) break;
    std::optional<long> number;
    switch (opt) {
      case 'h':
        std::fputs(usage_text, stdout);
        return 0;
      case 'V':
        std::printf("%s %s\n", prog, version);
        return 0;
      case 'R':
        reset = optarg;
        break;
      case 'n':
        if (!(number = small_number(optarg, 1, 999))) return usage_error("-n wants a number of nodes from 1 to 999");
        o.nodes = static_cast<int>(*number);
        break;
      case 't':
        if (!(number = small_number(optarg, 0, 99999))) return usage_error("-t wants minutes, not '" + std::string(optarg) + "'");
        o.minutes = *number;
        break;
      case 'T':
        if (!(number = small_number(optarg, 1, 86400))) return usage_error("-T wants seconds from 1 to 86400");
        o.idle_seconds = static_cast<int>(*number);
        break;
      case 'r':
        o.rundir = optarg;
        break;
      case 'c':
        o.config = optarg;
        break;
      case 'p':
        o.program = optarg;
        break;
      case 'u':
        o.name = optarg;
        break;
      case 'P':
        o.portinfo = optarg;
        break;
      case 'C': {
        const std::string_view value = optarg;
        if (value != "auto" && value != "auto:utf8" && value != "auto:cp437" && value != "cp437" && value != "utf8")
          return usage_error("-C wants auto, auto:utf8, cp437 or utf8, not '" + std::string(value) + "'");
        o.charset = optarg;
        break;
      }
      case ':':
        return usage_error(std::string("option ") + argv[optind - 1] + " wants a value");
      default:
        return usage_error(std::string("unknown option ") +
                           (::optopt != 0 ? std::string("-") + static_cast<char>(::optopt) : argv[optind - 1]));
    }
  }

  if (reset) {
    if (argc - optind > 1) return usage_error("--reset-password takes a name and a door directory");
    return reset_password(*reset, optind < argc ? argv[optind] : ".");
  }
  if (optind >= argc) return usage_error("which door directory?");
  o.doordir = argv[optind++];
  if (optind < argc && std::string_view(argv[optind]) == "--") ++optind;
  for (; optind < argc; ++optind) o.door_options.emplace_back(argv[optind]);

  sigset_t wait_mask;
  Inherited inherited = take_signals(wait_mask);
  return serve(o, inherited, wait_mask);
}
