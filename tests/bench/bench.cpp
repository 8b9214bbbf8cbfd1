// pudbrawl_bench - what the door costs on the wire and on disk, each figure
// measured beside a bare baseline in the same run (medians; the ratio is the
// figure over its baseline). It asserts nothing: run it on the machine the
// doors run on and read the figures.
//
//   pudbrawl_bench [--dir DIR] [--pudbrawl PATH] [--full] [--only PART]
//
// --dir      where the scratch door directories go (default $TMPDIR or /tmp);
//            put it on the disk the door directory lives on.
// --pudbrawl the game binary for the login figures (default: ../../pudbrawl
//            beside this program in the build tree).
// --full     adds the 16-process figure at 10,000 players (slow).
// --only     one part: redraw, save, contention or login.
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>  // tcp_info with the segment counts
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/line.h"
#include "door/platform/files.h"
#include "game/catalogue_loader.h"
#include "game/config_reader.h"
#include "game/game.h"
#include "game/main_menu.h"
#include "game/player_file.h"

namespace fs = std::filesystem;

namespace {

// ---- small helpers ----

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_ratio(const char* what, const std::string& figure, const std::string& baseline, double ratio) {
  std::printf("%-44s %s | baseline %s | ratio %.2fx\n", what, figure.c_str(), baseline.c_str(), ratio);
  std::fflush(stdout);
}

__attribute__((format(printf, 1, 2))) std::string fmt(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch door directory: the test fixtures' configuration and catalogues.
struct DoorDir {
  fs::path path;
  explicit DoorDir(const fs::path& base) {
    std::string tmpl = (base / "pudbrawl_bench.XXXXXX").string();
    path = mkdtemp(tmpl.data());
    for (const char* f : {"PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT"})
      fs::copy_file(fs::path(PUDBRAWL_FIXTURES) / f, path / f);
  }
  ~DoorDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// A DOOR.SYS for a remote ANSI caller.
std::string door_sys(const std::string& name) {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = "38400";
  lines[5] = "Y";
  lines[6] = "N";
  lines[7] = "Y";
  lines[8] = "Y";
  lines[9] = name;
  lines[10] = "Springfield";
  lines[14] = "100";
  lines[18] = "60";
  lines[19] = "GR";
  lines[20] = "23";
  lines[25] = "42";
  lines[37] = "N";
  lines[38] = "Y";
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string player_name(int i) { return "PLAYER " + std::to_string(i); }

// PLAYER.DAT with n players named PLAYER 0 .. PLAYER n-1.
std::string players(int n) {
  std::string out;
  out.reserve(static_cast<size_t>(n) * PlayerRecord::size);
  for (int i = 0; i < n; ++i) {
    PlayerRecord r;
    set_text(r.real_name, player_name(i));
    set_text(r.alias, "ALIAS " + std::to_string(i));
    r.last_day = 1;
    r.last_month = 1;
    r.last_year = 124;
    r.score = static_cast<int16_t>(i % 3000);
    r.money = 100;
    encode_player(r, out);
  }
  return out;
}

// Runs f with the door directory as the current directory (the game's way).
template <typename F>
auto in_dir(const fs::path& dir, F f) {
  fs::path old = fs::current_path();
  fs::current_path(dir);
  auto result = f();
  fs::current_path(old);
  return result;
}

// ---- the status-screen redraw ----

// The caller's line on a TCP socket, counting the calls the line makes.
class CountingLine : public Line {
 public:
  explicit CountingLine(int fd) : fd_(fd) {}
  int writes = 0, polls = 0;
  int read_fd() const override { return fd_; }
  int write_fd() const override { return fd_; }
  int read(char* buf, int max) override {
    ++polls;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    ssize_t n = recv(fd_, buf, static_cast<size_t>(max), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : (n == 0 ? -1 : 0);
  }
  int write(std::string_view bytes) override {
    ++writes;
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    return errno == EAGAIN ? 0 : -1;
  }
  bool carrier() override { return true; }
  void release() override {}

 private:
  int fd_;
};

// A connected loopback TCP pair: {door side, caller side}.
std::pair<int, int> tcp_pair() {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(listener, 1);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int server = accept(listener, nullptr, nullptr);
  close(listener);
  int one = 1;
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // what telnet servers set
  return {server, client};
}

uint32_t segments_out(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len);
  return info.tcpi_segs_out;
}

size_t drain(int fd) {
  char buf[65536];
  size_t total = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) return total;
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

void bench_redraw(const fs::path& base) {
  DoorDir dir(base);
  write_bytes(dir.path / "DOOR.SYS", door_sys(player_name(5)));
  write_bytes(dir.path / "PLAYER.DAT", players(10));
  Game g;
  auto [door2, caller2] = tcp_pair();
  g.door.attach_devices = false;
  auto line = std::make_unique<CountingLine>(door2);
  CountingLine* counted = line.get();
  g.door.line = std::move(line);
  in_dir(dir.path, [&] {
    read_config(g, "PUDBRAWL.CFG", std::nullopt, std::nullopt);
    (void)load_foods(g);
    (void)load_protections(g);
    door_open(g.door, "DOOR.SYS", std::string("STDIO"));
    g.door_started = 1;
    find_caller_record(g, player_name(5));
    take_scanned_record(g);
    door_flush(g.door);
    return 0;
  });
  drain(caller2);

  std::vector<double> cpu, base_cpu;
  size_t bytes = 0;
  int writes = 0, polls = 0;
  uint32_t segments = 0;
  std::string screen;
  for (int rep = 0; rep < 200; ++rep) {
    counted->writes = counted->polls = 0;
    uint32_t seg0 = segments_out(door2);
    double t0 = thread_cpu_us();
    in_dir(dir.path, [&] {
      status_screen(g);
      door_flush(g.door);
      return 0;
    });
    cpu.push_back(thread_cpu_us() - t0);
    segments = segments_out(door2) - seg0;
    writes = counted->writes;
    polls = counted->polls;
    bytes = drain(caller2);
    if (screen.empty()) screen.assign(bytes, 'x');
    // The baseline: the same number of bytes in one write.
    double b0 = thread_cpu_us();
    (void)!send(door2, screen.data(), screen.size(), MSG_NOSIGNAL);
    base_cpu.push_back(thread_cpu_us() - b0);
    drain(caller2);
  }
  double c = median(cpu), b = median(base_cpu);
  char figure[200];
  std::snprintf(figure, sizeof figure, "%zu bytes in %d write() and %d poll() calls, %u TCP segments, %.0f us CPU",
                bytes, writes, polls, segments, c);
  print_ratio("one status-screen redraw", figure, fmt("the same bytes in one write %.0f us", b), c / b);
  door_close(g.door);
  close(door2);
  close(caller2);
}

// ---- one save ----

// The bare whole-file rewrite the save is held against: a temporary file
// written, fsynced and renamed over the file, and the directory fsynced, as
// any crash-safe rewrite must.
void bare_rewrite(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".bare";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  (void)!write(fd, bytes.data(), bytes.size());
  fsync(fd);
  close(fd);
  rename(tmp.c_str(), path.c_str());
  int dfd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(dfd);
  close(dfd);
}

void bench_save(const fs::path& base, int count, int reps) {
  DoorDir dir(base);
  write_bytes(dir.path / "PLAYER.DAT", players(count));
  std::string bytes = read_bytes(dir.path / "PLAYER.DAT");
  std::vector<double> save, bare;
  in_dir(dir.path, [&] {
    Game g;
    find_caller_record(g, player_name(count / 2));
    take_scanned_record(g);
    for (int rep = 0; rep < reps; ++rep) {
      g.caller.money = static_cast<int16_t>(g.caller.money + 1);
      double t0 = now_us();
      save_caller_record(g);
      save.push_back(now_us() - t0);
      t0 = now_us();
      bare_rewrite("BARE.DAT", bytes);
      bare.push_back(now_us() - t0);
    }
    return 0;
  });
  double s = median(save), b = median(bare);
  char what[80];
  std::snprintf(what, sizeof what, "one save of the caller, %d players", count);
  print_ratio(what, fmt("%.2f ms", s / 1000), fmt("bare write+fsync+rename %.2f ms", b / 1000), s / b);
}

// ---- 16 processes saving at once ----

struct Contention {
  double saves_per_second = 0;
  double worst_ms = 0;
};

// Each of `procs` processes saves its own player `saves` times; `bare` makes
// them do the same rewrite under a plain blocking lock instead.
Contention contend(const fs::path& base, int count, int procs, int saves, bool bare) {
  DoorDir dir(base);
  write_bytes(dir.path / "PLAYER.DAT", players(count));
  int report[2];
  if (pipe(report) != 0) return {};
  double start = now_us();
  std::vector<pid_t> kids;
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      fs::current_path(dir.path);
      double worst = 0;
      Game g;
      const std::string name = player_name(p * (count / procs));
      find_caller_record(g, name);
      take_scanned_record(g);
      DirLock lock(".");
      std::string buffer;
      for (int i = 0; i < saves; ++i) {
        double t0 = now_us();
        if (!bare) {
          g.caller.money = static_cast<int16_t>(g.caller.money + 1);
          save_caller_record(g);
        } else {
          lock.acquire(LockMode::exclusive);
          read_whole_file("PLAYER.DAT", buffer);
          for (size_t at = 0; at + PlayerRecord::size <= buffer.size(); at += PlayerRecord::size) {
            std::string_view rec(buffer.data() + at, PlayerRecord::size);
            if (player_real_name(rec) != name) continue;
            PlayerRecord r = decode_player(rec);
            r.money = static_cast<int16_t>(r.money + 1);
            encode_player_at(r, buffer.data() + at);
          }
          atomic_write("PLAYER.DAT", buffer);
          lock.release();
        }
        worst = std::max(worst, now_us() - t0);
      }
      (void)!write(report[1], &worst, sizeof worst);
      _exit(0);
    }
    kids.push_back(pid);
  }
  close(report[1]);
  Contention c;
  double worst = 0;
  while (read(report[0], &worst, sizeof worst) == sizeof worst) c.worst_ms = std::max(c.worst_ms, worst / 1000);
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  close(report[0]);
  c.saves_per_second = procs * saves / ((now_us() - start) / 1e6);
  return c;
}

void bench_contention(const fs::path& base, int count) {
  // Two rounds each, in turn, so neither side always runs on a colder disk.
  Contention game, bare;
  for (int round = 0; round < 2; ++round) {
    Contention b = contend(base, count, 16, 50, true);
    Contention g = contend(base, count, 16, 50, false);
    bare.saves_per_second += b.saves_per_second / 2;
    game.saves_per_second += g.saves_per_second / 2;
    bare.worst_ms = std::max(bare.worst_ms, b.worst_ms);
    game.worst_ms = std::max(game.worst_ms, g.worst_ms);
  }
  char what[80], figure[120], baseline[120];
  std::snprintf(what, sizeof what, "16 processes x 100 saves, %d players", count);
  std::snprintf(figure, sizeof figure, "%.0f saves/s, worst wait %.0f ms", game.saves_per_second, game.worst_ms);
  std::snprintf(baseline, sizeof baseline, "blocking lock %.0f saves/s, worst %.0f ms", bare.saves_per_second,
                bare.worst_ms);
  print_ratio(what, figure, baseline, game.saves_per_second / bare.saves_per_second);
  print_ratio("  the same, worst wait", fmt("%.0f ms", game.worst_ms), fmt("%.0f ms", bare.worst_ms),
              game.worst_ms / bare.worst_ms);
}

// ---- logins of the real program ----

struct Login {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string seen;
  bool at_menu = false;
  size_t answered = 0;
};

Login start_login(const std::string& program, const fs::path& dir, const std::string& drop) {
  int in[2], out[2];
  Login l;
  if (pipe(in) != 0 || pipe(out) != 0) return l;
  l.pid = fork();
  if (l.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (int fd : {in[0], in[1], out[0], out[1], null}) close(fd);
    fs::current_path(dir);
    setsid();
    execl(program.c_str(), program.c_str(), "PUDBRAWL.CFG", drop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  l.to = in[1];
  l.from = out[0];
  return l;
}

// Reads what the door sent and answers the title (fast login) and any pause;
// true once the status screen's prompt shows.
bool pump_login(Login& l) {
  char buf[65536];
  ssize_t n = read(l.from, buf, sizeof buf);
  if (n <= 0) {
    l.at_menu = true;  // ended: nothing more to wait for
    std::printf("a login ended before the menu; it showed: %s\n", l.seen.substr(l.seen.size() - std::min<size_t>(l.seen.size(), 300)).c_str());
    return true;
  }
  l.seen.append(buf, static_cast<size_t>(n));
  for (;;) {
    size_t title = l.seen.find("for FAST login", l.answered);
    size_t pause = l.seen.find("Press (Enter)", l.answered);
    size_t first = std::min(title, pause);
    if (first == std::string::npos) break;
    (void)!write(l.to, first == title ? "F" : "\r", 1);
    l.answered = first + 1;
  }
  // The key line: "(0 used, 60 left)  F,G,...,X > " in its colours.
  size_t keys = l.seen.find(" used, ", l.answered);
  if (keys != std::string::npos && l.seen.find(" > ", keys) != std::string::npos) l.at_menu = true;
  return l.at_menu;
}

// Wall time until every one of `logins` reached the main menu.
double run_logins(std::vector<Login>& logins) {
  double start = now_us();
  size_t done = 0;
  while (done < logins.size()) {
    std::vector<pollfd> fds;
    std::vector<Login*> who;
    for (Login& l : logins)
      if (!l.at_menu) {
        fds.push_back(pollfd{l.from, POLLIN, 0});
        who.push_back(&l);
      }
    if (poll(fds.data(), fds.size(), 30000) <= 0) {
      std::printf("a login waits for something else; it shows: %s\n",
                  who[0]->seen.substr(who[0]->seen.size() - std::min<size_t>(who[0]->seen.size(), 300)).c_str());
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents && pump_login(*who[i])) ++done;
  }
  return now_us() - start;
}

void end_logins(std::vector<Login>& logins) {
  for (Login& l : logins) close(l.to);  // the callers hang up
  char buf[4096];
  for (Login& l : logins) {
    while (read(l.from, buf, sizeof buf) > 0) {
    }
    close(l.from);
    waitpid(l.pid, nullptr, 0);
  }
}

void bench_logins(const fs::path& base, const std::string& program) {
  if (access(program.c_str(), X_OK) != 0) {
    std::printf("logins: %s is not there (--pudbrawl PATH)\n", program.c_str());
    return;
  }
  DoorDir dir(base);
  std::string cfg = read_bytes(dir.path / "PUDBRAWL.CFG");
  cfg.replace(0, cfg.find('\n'), "LINE\r");  // the drop file from the command line
  write_bytes(dir.path / "PUDBRAWL.CFG", cfg);
  write_bytes(dir.path / "PLAYER.DAT", players(1000));
  // A node directory with its DOOR.SYS for each caller.
  auto drop = [&](int i) { return "node" + std::to_string(i) + "/DOOR.SYS"; };
  for (int i = 0; i < 16; ++i) {
    fs::create_directory(dir.path / ("node" + std::to_string(i)));
    write_bytes(dir.path / drop(i), door_sys(player_name(i * 50)));
  }

  // One login alone, with the opens of PLAYER.DAT counted until the menu.
  std::vector<double> one;
  int reads = 0;
  for (int rep = 0; rep < 5; ++rep) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, dir.path.c_str(), IN_OPEN);
    std::vector<Login> logins{start_login(program, dir.path, drop(1))};
    one.push_back(run_logins(logins));
    char events[65536];
    ssize_t n = read(watch, events, sizeof events);
    int opens = 0;
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(events + at);
      if (e->len > 0 && std::strcmp(e->name, "PLAYER.DAT") == 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    reads = opens;
    close(watch);
    end_logins(logins);
  }
  std::vector<double> sixteen;
  for (int rep = 0; rep < 3; ++rep) {
    std::vector<Login> logins;
    for (int i = 0; i < 16; ++i) logins.push_back(start_login(program, dir.path, drop(i)));
    sixteen.push_back(run_logins(logins));
    end_logins(logins);
  }
  double a = median(one), s = median(sixteen);
  char figure[120];
  std::snprintf(figure, sizeof figure, "%.0f ms for all; PLAYER.DAT opened %d time%s by one login", s / 1000, reads,
                reads == 1 ? "" : "s");
  print_ratio("16 logins at once", figure, fmt("one login %.0f ms", a / 1000), s / a);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string program;
  bool full = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else if (arg == "--pudbrawl" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--full") {
      full = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--dir DIR] [--pudbrawl PATH] [--full] [--only PART]\n", argv[0]);
      return 2;
    }
  }
  if (program.empty()) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    program = (self.parent_path().parent_path().parent_path() / "pudbrawl").string();
  }
  base = fs::absolute(base);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("pudbrawl_bench: scratch directories in %s; medians\n", base.c_str());
  auto part = [&](const char* name) { return only.empty() || only == name; };
  if (part("redraw")) bench_redraw(base);
  if (part("save")) {
    bench_save(base, 10, 200);
    bench_save(base, 1000, 200);
    bench_save(base, 10000, 60);
  }
  if (part("contention")) {
    bench_contention(base, 1000);
    if (full) bench_contention(base, 10000);
  }
  if (part("login")) bench_logins(base, program);
  return 0;
}
