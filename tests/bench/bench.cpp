// pudbrawl_bench - what the door costs on disk, at start-up and on the wire,
// each figure measured in turn with its baselines in the same run (A B C,
// B C A, ...), so a machine that speeds up or slows down meets all of them
// alike. Every figure prints its median, minimum and maximum over at least
// 11 samples, and each ratio is taken sample by sample (the figure over the
// baseline measured beside it). Each goal is printed with its ratio and
// whether it is met. It asserts nothing: run it on the machine the doors
// run on and read the figures.
//
//   pudbrawl_bench [--dir DIR] [--samples N] [--only PART] [--full]
//
// --dir      where the scratch door directories go (default $TMPDIR or /tmp);
//            put it on the disk the door directory lives on.
// --samples  samples of each figure (default 21, at least 11).
// --only     one part: save, contention, deposit, login, start or redraw.
// --full     adds the 16 savers at 10,000 players (slow).
//
// The game binary is ../../pudbrawl beside this program in the build tree
// (--pudbrawl PATH for another); call_counter.so and title_floor are
// found beside this program.
#include <fcntl.h>
#include <linux/tcp.h>  // tcp_info with the segment counts
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activities/activities.h"
#include "activities/bank.h"
#include "call_counter.h"
#include "door/platform/files.h"
#include "game/game.h"
#include "game/player_file.h"

namespace fs = std::filesystem;

namespace {

// ---- figures ----

double now_us() {
  // Steady-clock microseconds since an unspecified start, so only the difference between two calls
  // means anything. The clock never goes back, so a difference is never negative.
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The samples of one figure.
struct Series {
  // Samples stay in the order they were added, because ratios pairs two series by index, sample i
  // with sample i.
  std::vector<double> v;
  void add(double x) { v.push_back(x); }
  // An empty series reports 0 for its minimum and maximum, so a figure that gathered no samples
  // prints zeros instead of reading past the end.
  double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
  double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
  // Sorts a copy so that v keeps its order for ratios. An odd count takes the middle value:
  // {2,9,4} sorts to {2,4,9}, giving 4. An even count averages the middle two: {1,3,5,7} gives
  // (3+5)/2 = 4.
  double median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
};

// Sample by sample: a over b.
Series ratios(const Series& a, const Series& b) {
  // Pairs index i of a with index i of b and stops at the shorter series. A pair whose baseline is
  // not above 0 is dropped, so the result can be shorter than either input. For example, a={4,6}
  // and b={2,0} give {2}.
  Series r;
  for (std::size_t i = 0; i < std::min(a.v.size(), b.v.size()); ++i)
    if (b.v[i] > 0) r.add(a.v[i] / b.v[i]);
  return r;
}

// Takes the first three fields of /proc/loadavg, the 1, 5 and 15-minute averages. If the file
// cannot be read, all three stay 0 and print as 0.00.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  in >> a >> b >> c;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
  return buf;
}

// Each section's title line carries the count of counted samples and the load average at that
// moment, so a disturbed run shows in its own heading.
void heading(const std::string& what, std::size_t samples) {
  std::printf("\n%s  (%zu samples interleaved; load average %s)\n", what.c_str(), samples, load_average().c_str());
}

// One figure: median, minimum and maximum, shown divided by `scale`.
void row(const std::string& what, const Series& s, double scale, const char* unit, int decimals = 2) {
  // %.*f takes its precision from decimals. scale converts the stored unit: a median of 2500
  // microseconds divided by 1000 prints as 2.50 ms.
  std::printf("  %-50s median %9.*f %-7s min %9.*f  max %9.*f\n", what.c_str(), decimals, s.median() / scale, unit,
              decimals, s.min() / scale, decimals, s.max() / scale);
}

// One target, kept for the summary at the end of main as well as printed where it is measured.
struct Goal {
  std::string what;
  double ratio;
  double limit;
  bool at_least;  // the ratio must reach the limit rather than stay within it
  // With at_least set, met needs ratio >= limit; otherwise it needs ratio <= limit. For example,
  // 1.8 within 2.0 is met, while 0.4 at least 0.5 is not.
  bool met() const { return at_least ? ratio >= limit : ratio <= limit; }
};
// Every goal of the run, in the order measured. bench_redraw appends its count goal directly,
// without going through goal().
std::vector<Goal> goals;

// Records the goal first, then prints the verdict from the stored copy, so the line printed here
// and the summary line use the same met().
void goal(const std::string& what, double ratio, double limit, bool at_least = false) {
  goals.push_back(Goal{what, ratio, limit, at_least});
  const Goal& g = goals.back();
  std::printf("  GOAL %s: %.2fx (%s %.1fx) %s\n", what.c_str(), ratio, at_least ? "at least" : "within", limit,
              g.met() ? "met" : "NOT MET");
}

// Runs each of `steps` once per sample, the order turned by one each
// sample, after `warmup` rounds that are not counted.
void interleave(int samples, int warmup, const std::vector<std::function<void(bool)>>& steps) {
  // steps must not be empty, since the starting step is taken modulo its size. Rounds run from
  // -warmup up to samples-1, and a step is told it counts only when the round is at or above 0.
  const std::size_t n = steps.size();
  for (int s = -warmup; s < samples; ++s) {
    // The start rotates by one each round. With 3 steps, 2 warm-up rounds and 2 samples, the
    // orders are ABC, BCA (warm-up), then CAB and ABC (counted).
    const std::size_t first = static_cast<std::size_t>(s + warmup) % n;
    for (std::size_t k = 0; k < n; ++k) steps[(first + k) % n](s >= 0);
  }
}

// ---- files ----

void write_bytes(const fs::path& path, const std::string& bytes) {
  // Creates or truncates the file. Stream errors are not checked, so a failed write leaves a short
  // or missing file without any message.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch door directory: the test fixtures' configuration and catalogues.
struct DoorDir {
  fs::path path;
  explicit DoorDir(const fs::path& base) {
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory, which keeps
    // parallel runs from sharing scratch files.
    std::string tmpl = (base / "pudbrawl_bench.XXXXXX").string();
    path = mkdtemp(tmpl.data());
    // Copies three files from the fixtures directory named at compile time by PUDBRAWL_FIXTURES.
    // copy_file throws if the target already exists.
    for (const char* f : {"PUDBRAWL.CFG", "ITEM.DAT", "DEFENSE.DAT"})
      fs::copy_file(fs::path(PUDBRAWL_FIXTURES) / f, path / f);
  }
  // Deletes the whole scratch tree. The error_code overload keeps a failed removal from throwing
  // out of the destructor.
  ~DoorDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Not copyable, so no two objects ever delete the same directory.
  DoorDir(const DoorDir&) = delete;
  DoorDir& operator=(const DoorDir&) = delete;
};

// A DOOR.SYS for a remote ANSI caller.
std::string door_sys(const std::string& name) {
  // The drop file has 52 lines, all empty except those set below, and each line ends in CR LF. The
  // caller's name goes on the tenth line, index 9.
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

// Player i's real name. It both builds the records and looks callers up, so the two always agree.
std::string player_name(int i) { return "PLAYER " + std::to_string(i); }

// A fixed record for player i. Only real name, alias, last date, score and money are set; every
// other field keeps PlayerRecord's defaults.
PlayerRecord player(int i) {
  PlayerRecord r;
  set_text(r.real_name, player_name(i));
  set_text(r.alias, "ALIAS " + std::to_string(i));
  r.last_day = 1;
  r.last_month = 1;
  r.last_year = 124;
  // i % 3000 keeps the score within int16_t for any player count, for example player 99999 gets a
  // score of 999.
  r.score = static_cast<int16_t>(i % 3000);
  r.money = 20000;
  return r;
}

// PLAYER.DAT with n players named PLAYER 0 .. PLAYER n-1.
std::string players(int n) {
  // Records are appended back to back, so player i starts at byte i * PlayerRecord::size. The
  // in-place baselines write at exactly that offset.
  std::string out;
  out.reserve(static_cast<size_t>(n) * PlayerRecord::size);
  for (int i = 0; i < n; ++i) encode_player(player(i), out);
  return out;
}

// Runs f with the door directory as the current directory (the game's way).
template <typename F>
auto in_dir(const fs::path& dir, F f) {
  // The working directory is process-wide, so this is only for single-threaded use. f must return
  // a value because its result is stored, which is why the callers return 0.
  fs::path old = fs::current_path();
  fs::current_path(dir);
  auto result = f();
  fs::current_path(old);
  return result;
}

// The baseline of every save: one record written in place and made durable
// (pwrite and fdatasync), the least a crash-proof record write can cost.
void in_place_write(const char* path, uint64_t offset, std::string_view bytes) {
  // Opens an existing file without creating it. If the open fails, the call returns at once and
  // that sample times nothing. fdatasync flushes the data without the metadata that the write did
  // not change.
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  fdatasync(fd);
  close(fd);
}

// The older baseline: a whole-file rewrite made crash-safe the usual way, a
// temporary file written, fsynced and renamed over the file, and the
// directory fsynced.
void whole_rewrite(const std::string& path, const std::string& bytes) {
  // Writes to path.new, syncs it, then renames it over path, so a crash leaves either the old file
  // or the new one.
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  (void)!write(fd, bytes.data(), bytes.size());
  fsync(fd);
  close(fd);
  rename(tmp.c_str(), path.c_str());
  // Opens "." for the directory sync, so path must lie in the current directory. Callers run it
  // inside in_dir or after the child's current_path. The sync makes the rename itself durable.
  int dfd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(dfd);
  close(dfd);
}

// ---- one save ----

void bench_save(const fs::path& base, int count, int samples) {
  // Three identical copies of the player file, one for each method, so no method ever writes the
  // file another is timing.
  DoorDir dir(base);
  const std::string bytes = players(count);
  write_bytes(dir.path / "PLAYER.DAT", bytes);
  write_bytes(dir.path / "INPLACE.DAT", bytes);
  write_bytes(dir.path / "REWRITE.DAT", bytes);
  // The middle player is the one saved, so the game's lookup has to pass half the file first.
  const int who = count / 2;
  Series save, in_place, rewrite;
  uint64_t syncs = 0, writes = 0;
  in_dir(dir.path, [&] {
    Game g;
    // Loads the caller into g.caller before any save. The same find then take pair is used in
    // contend and bench_deposit.
    find_caller_record(g, player_name(who));
    take_scanned_record(g);
    PlayerRecord r = player(who);
    std::string rec;
    interleave(samples, 2,
               {[&](bool counted) {
                  // Changes money before every save so each write carries a new value. The % 30000
                  // + 1 keeps it in int16_t: 29999 becomes 30000, and 30000 becomes 1.
                  g.caller.money = static_cast<int16_t>(g.caller.money % 30000 + 1);
                  // The counters read through pb_call_counts are compared before and after, giving
                  // the writes and syncs of a single save. Only the last counted sample's counts
                  // are kept for the label.
                  CallCounts before = *pb_call_counts();
                  double t0 = now_us();
                  save_caller_record(g);
                  // Warm-up rounds save but record neither time nor counts.
                  if (!counted) return;
                  save.add(now_us() - t0);
                  syncs = pb_call_counts()->syncs - before.syncs;
                  writes = pb_call_counts()->writes - before.writes;
                },
                [&](bool counted) {
                  // The baseline changes and encodes its own copy of the same record before the
                  // clock starts, so only the write and the sync are timed.
                  r.money = static_cast<int16_t>(r.money % 30000 + 1);
                  rec.clear();
                  encode_player(r, rec);
                  double t0 = now_us();
                  in_place_write("INPLACE.DAT", static_cast<uint64_t>(who) * PlayerRecord::size, rec);
                  if (counted) in_place.add(now_us() - t0);
                },
                [&](bool counted) {
                  double t0 = now_us();
                  // Rewrites the unchanged original bytes each time. The cost is the size of the
                  // file, not the change.
                  whole_rewrite("REWRITE.DAT", bytes);
                  if (counted) rewrite.add(now_us() - t0);
                }});
    return 0;
  });
  char what[120];
  std::snprintf(what, sizeof what, "one save of the caller, %d players", count);
  heading(what, save.v.size());
  // The label shows how many writes and syncs one save of the game made.
  row(std::string("the game's save (") + std::to_string(writes) + " writes, " + std::to_string(syncs) + " syncs)",
      save, 1000, "ms");
  row("in place: pwrite of one record + fdatasync", in_place, 1000, "ms");
  row("whole-file rewrite: write+fsync+rename+dir fsync", rewrite, 1000, "ms");
  // Ratios are taken sample by sample against the baseline measured in the same round, not from
  // the medians.
  Series vs_in_place = ratios(save, in_place), vs_rewrite = ratios(save, rewrite);
  row("ratio save / in place", vs_in_place, 1, "x");
  row("ratio save / whole-file rewrite", vs_rewrite, 1, "x");
  char g[120];
  std::snprintf(g, sizeof g, "save at %d players vs in-place write", count);
  // Met when the median save costs at most twice the single in-place write.
  goal(g, vs_in_place.median(), 2.0);
}

// ---- 16 processes saving at once ----

enum class Saver { game, in_place, rewrite };

// `procs` processes, ready before the clock starts, each save its own
// player `saves` times. Returns saves per second; the longest single save
// goes to `worst_ms`.
double contend(const fs::path& dir, int count, int procs, int saves, Saver how, double& worst_ms) {
  // ready carries one byte from each child when it is set up. go is never written: the parent
  // closes its write end, so every child's read returns at once. report carries each child's worst
  // save as a double.
  int ready[2], go[2], report[2];
  // If any pipe cannot be made, no process starts and the rate is 0.
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(report) != 0) return 0;
  std::vector<pid_t> kids;
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      // Each child closes the ends it does not use. Closing go[1] matters most: a child still
      // holding it would keep every read on go from ever seeing end of file.
      close(ready[0]);
      close(go[1]);
      close(report[0]);
      // The child works in the door directory, so the game's relative file names and the "." used
      // by whole_rewrite resolve there.
      fs::current_path(dir);
      // Spreads the players out. With 1000 players and 16 processes the step is 62, giving players
      // 0, 62, …, 930, so each process saves its own record.
      const int who = p * (count / procs);
      const std::string name = player_name(who);
      Game g;
      // Only the two baselines take this lock, exclusively, around each save.
      DirLock lock(".");
      std::string buffer, rec;
      PlayerRecord r = player(who);
      // The game's lookup is done before the ready byte, so it never falls inside the timed
      // window.
      if (how == Saver::game) {
        find_caller_record(g, name);
        take_scanned_record(g);
      }
      // Reports ready, then blocks until the parent releases all children together.
      char c = 0;
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1);  // returns at the start signal (end of file)
      double worst = 0;
      // Times each save on its own, keeping the longest for the report.
      for (int i = 0; i < saves; ++i) {
        double t0 = now_us();
        if (how == Saver::game) {
          g.caller.money = static_cast<int16_t>(g.caller.money % 30000 + 1);
          save_caller_record(g);
        } else if (how == Saver::in_place) {
          // In-place baseline: under the lock, change one record, pwrite it at its offset,
          // fdatasync, and unlock.
          lock.acquire(LockMode::exclusive);
          r.money = static_cast<int16_t>(r.money % 30000 + 1);
          rec.clear();
          encode_player(r, rec);
          in_place_write("PLAYER.DAT", static_cast<uint64_t>(who) * PlayerRecord::size, rec);
          lock.release();
        } else {
          // Rewrite baseline: under the lock, read the whole file, change the caller's record in
          // memory and rewrite the whole file through a temporary file.
          lock.acquire(LockMode::exclusive);
          read_whole_file("PLAYER.DAT", buffer);
          // Walks whole records only, so trailing bytes shorter than a record are kept but never
          // read.
          for (size_t at = 0; at + PlayerRecord::size <= buffer.size(); at += PlayerRecord::size) {
            std::string_view one(buffer.data() + at, PlayerRecord::size);
            // Matches on the real name and changes every record with that name, not just the
            // first.
            if (player_real_name(one) != name) continue;
            PlayerRecord d = decode_player(one);
            d.money = static_cast<int16_t>(d.money % 30000 + 1);
            encode_player_at(d, buffer.data() + at);
          }
          whole_rewrite("PLAYER.DAT", buffer);
          lock.release();
        }
        worst = std::max(worst, now_us() - t0);
      }
      (void)!write(report[1], &worst, sizeof worst);
      // _exit leaves without flushing the stdio buffers inherited from the parent and without
      // running exit handlers or static destructors.
      _exit(0);
    }
    kids.push_back(pid);
  }
  // The parent keeps only ready[0], go[1] and report[0]. Closing report[1] lets the report loop
  // end once the last child has exited.
  close(ready[1]);
  close(go[0]);
  close(report[1]);
  char c;
  // Waits for one ready byte from every child before starting the clock.
  for (int p = 0; p < procs; ++p) (void)!read(ready[0], &c, 1);
  double start = now_us();
  // Closing the only remaining write end of go wakes all children at once.
  close(go[1]);
  double worst = 0;
  worst_ms = 0;
  while (read(report[0], &worst, sizeof worst) == sizeof worst) worst_ms = std::max(worst_ms, worst / 1000);
  double seconds = (now_us() - start) / 1e6;
  for (pid_t k : kids) waitpid(k, nullptr, 0);
  close(ready[0]);
  close(report[0]);
  // For example, 16 processes × 8 saves = 128 saves in 0.5 s gives 256 saves per second.
  return procs * saves / seconds;
}

void bench_contention(const fs::path& base, int count, int rounds) {
  const int procs = 16, saves = 8;
  // Each method gets its own directory and player file, written once. Later rounds keep the
  // changes made by earlier rounds.
  DoorDir game_dir(base), in_place_dir(base), rewrite_dir(base);
  for (const DoorDir* d : {&game_dir, &in_place_dir, &rewrite_dir}) write_bytes(d->path / "PLAYER.DAT", players(count));
  Series game, in_place, rewrite, game_worst, in_place_worst, rewrite_worst;
  // The returned step runs a whole contend round and records its rate and worst save. how is
  // copied; the directory and the series are referenced and outlive interleave.
  auto step = [&](const DoorDir& d, Saver how, Series& rate, Series& worst) {
    return [&, how](bool counted) {
      double w = 0;
      double r = contend(d.path, count, procs, saves, how, w);
      if (!counted) return;
      rate.add(r);
      worst.add(w);
    };
  };
  // One uncounted warm-up round, then rounds counted rounds, each rotating the order of the three
  // methods.
  interleave(rounds, 1,
             {step(game_dir, Saver::game, game, game_worst), step(in_place_dir, Saver::in_place, in_place, in_place_worst),
              step(rewrite_dir, Saver::rewrite, rewrite, rewrite_worst)});
  char what[120];
  std::snprintf(what, sizeof what, "%d processes saving at once, %d saves each, %d players", procs, saves, count);
  heading(what, game.v.size());
  row("the game's saves: saves/s", game, 1, "/s", 0);
  row("in place (lock, pwrite, fdatasync): saves/s", in_place, 1, "/s", 0);
  row("whole-file rewrite under the lock: saves/s", rewrite, 1, "/s", 0);
  row("the game's longest save", game_worst, 1, "ms", 1);
  row("in place, longest", in_place_worst, 1, "ms", 1);
  row("whole-file rewrite, longest", rewrite_worst, 1, "ms", 1);
  Series vs_in_place = ratios(game, in_place);
  row("throughput ratio game / in place", vs_in_place, 1, "x");
  row("throughput ratio game / whole-file rewrite", ratios(game, rewrite), 1, "x");
  char g[120];
  std::snprintf(g, sizeof g, "16 savers at %d players, throughput vs in place", count);
  // An at_least goal: the game must keep at least half the in-place throughput.
  goal(g, vs_in_place.median(), 0.5, true);
}

// ---- a bank deposit ----

void bench_deposit(const fs::path& base, int count, int samples) {
  DoorDir dir(base);
  const std::string bytes = players(count);
  write_bytes(dir.path / "PLAYER.DAT", bytes);
  // The .BASE copies belong to the baseline, so it never writes the files the game is using.
  write_bytes(dir.path / "PLAYERS.BASE", bytes);
  std::vector<BankAccount> accounts;
  // 100 accounts with 1000 cash each, owned by players spaced count/100 apart. With 1000 players
  // the owners are 0, 10, …, 990, and the account numbers run from 100000 to 100099.
  for (int i = 0; i < 100; ++i) {
    BankAccount a;
    set_text(a.owner_name, player_name(i * (count / 100)));
    set_text(a.account_number, std::to_string(100000 + i));
    a.cash = 1000;
    accounts.push_back(a);
  }
  const std::string bank = encode_bank_accounts(accounts);
  write_bytes(dir.path / "BANK.DAT", bank);
  write_bytes(dir.path / "BANK.BASE", bank);
  // With 1000 players, who is 500, the owner of account index 50. The deposit and its baseline
  // therefore touch matching records.
  const int who = 50 * (count / 100), account = 50;
  Series deposit, in_place;
  uint64_t syncs = 0, writes = 0;
  in_dir(dir.path, [&] {
    Game g;
    find_caller_record(g, player_name(who));
    take_scanned_record(g);
    // Finds the caller's account and loads it into g.bank.working before any deposit is timed.
    bank_find_account(g, player_name(who));
    bank_load_account(g);
    PlayerRecord r = player(who);
    BankAccount a = accounts[account];
    std::string rec;
    int step = 1;
    interleave(samples, 2,
               {[&](bool counted) {
                  // step turns to −1 once cash is above 20000 and back to +1 below 100, so
                  // repeated transfers of 7 never leave int16_t.
                  step = g.bank.working.cash > 20000 ? -1 : (g.bank.working.cash < 100 ? 1 : step);
                  CallCounts before = *pb_call_counts();
                  double t0 = now_us();
                  // The timed part is bank_transaction with a change moving 7 × step from the
                  // caller's money to the account. Its writes and syncs are counted the same way
                  // as a save.
                  bank_transaction(g, [&] {
                    g.caller.money = static_cast<int16_t>(g.caller.money - 7 * step);
                    g.bank.working.cash = static_cast<int16_t>(g.bank.working.cash + 7 * step);
                  });
                  if (!counted) return;
                  deposit.add(now_us() - t0);
                  syncs = pb_call_counts()->syncs - before.syncs;
                  writes = pb_call_counts()->writes - before.writes;
                },
                [&](bool counted) {
                  // The timed part includes encoding, opening both files, two pwrites, two
                  // fdatasyncs and two closes.
                  r.money = static_cast<int16_t>(r.money % 30000 + 1);
                  a.cash = static_cast<int16_t>(a.cash % 30000 + 1);
                  double t0 = now_us();
                  rec.clear();
                  encode_player(r, rec);
                  int pf = open("PLAYERS.BASE", O_WRONLY | O_CLOEXEC);
                  int bf = open("BANK.BASE", O_WRONLY | O_CLOEXEC);
                  (void)!pwrite(pf, rec.data(), rec.size(), static_cast<off_t>(who) * PlayerRecord::size);
                  rec.clear();
                  encode_bank_account(a, rec);
                  (void)!pwrite(bf, rec.data(), rec.size(), static_cast<off_t>(account) * BankAccount::size);
                  // Both writes are issued before either sync, so neither sync waits for the other
                  // write.
                  fdatasync(pf);
                  fdatasync(bf);
                  close(pf);
                  close(bf);
                  if (counted) in_place.add(now_us() - t0);
                }});
    return 0;
  });
  char what[120];
  std::snprintf(what, sizeof what, "a bank deposit, %d players, 100 accounts", count);
  heading(what, deposit.v.size());
  row("the game's deposit (" + std::to_string(writes) + " writes, " + std::to_string(syncs) + " syncs)", deposit, 1000,
      "ms");
  row("in place: its 2 records pwritten + 2 fdatasyncs", in_place, 1000, "ms");
  Series r = ratios(deposit, in_place);
  row("ratio deposit / in place", r, 1, "x");
  goal("a deposit vs the in-place writes of its records", r.median(), 2.0);
}

// ---- the real program ----

struct Child {
  // pid stays −1 if the child could not be started. seen accumulates everything the program has
  // sent so far.
  pid_t pid = -1;
  int to = -1, from = -1;
  int tcp = -1;  // the door's side of the connection, when it is one
  std::string seen;
};

// Starts `argv` in `dir` with its standard input and output on pipes (or on
// one TCP connection), with `env` added to a clean environment.
Child start(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& env,
            bool over_tcp = false);

// Binds the loopback address with port 0 so the kernel picks a free port, and getsockname reads
// that port back for the connect.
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
  // The connection completes in the listen backlog before accept is called, so one thread can make
  // both ends.
  connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int server = accept(listener, nullptr, nullptr);
  close(listener);
  int one = 1;
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // what telnet servers set
  // The first end is the door's side and the second is the caller's.
  return {server, client};
}

Child start(const std::vector<std::string>& argv, const fs::path& dir, const std::vector<std::string>& env,
            bool over_tcp) {
  Child c;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Over TCP, the child's standard input and output are both the door's socket, and the parent
  // uses the other end for both directions.
  if (over_tcp) {
    auto [server, client] = tcp_pair();
    in[0] = out[1] = server;
    in[1] = out[0] = client;
  } else if (pipe(in) != 0 || pipe(out) != 0) {
    return c;
  }
  // A clean environment: a fixed PATH, HOME and TERM, TZ only if the bench itself has one, then
  // the extra variables from env.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=ansi"};
  if (const char* tz = std::getenv("TZ")) environment.push_back(std::string("TZ=") + tz);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  // The char* arrays point into argv and environment, which stay alive until execve. They are
  // built before fork so the child only redirects and execs.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    // In the child, stdin and stdout come from the pipes or socket, and stderr goes to /dev/null
    // so stray output never mixes with the screen bytes being measured.
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (int fd : {in[0], in[1], out[0], out[1], null})
      if (fd > 2) close(fd);
    // A failed chdir or execve exits with 127, which the parent sees only as a read that ends at
    // once.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // setsid puts the program in its own session, away from the bench's terminal.
    setsid();
    // args[0] must be a path, because execve does not search PATH. main and bench_start pass
    // absolute ones, which also survive the chdir.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Over TCP, the parent keeps the door's socket in tcp so TCP_INFO can be read from it. With
  // pipes, the parent closes the child's ends so a read sees end of file when the program exits.
  if (over_tcp) {
    c.tcp = in[0];
    c.to = c.from = in[1];
  } else {
    close(in[0]);
    close(out[1]);
    c.to = in[1];
    c.from = out[0];
  }
  return c;
}

// Reads until `done(seen)` holds, answering the title (fast login) and any
// pause on the way when `answer` is set. False when the program ended or
// went quiet for 30 s.
bool read_until(Child& c, const std::function<bool(const std::string&)>& done, bool answer = false) {
  char buf[65536];
  // Prompts that were already in seen before this call are never answered again.
  std::size_t answered = c.seen.size();
  while (!done(c.seen)) {
    pollfd p{c.from, POLLIN, 0};
    // No output for 30 s counts as failure, as does end of file or a read error below.
    if (poll(&p, 1, 30000) <= 0) return false;
    ssize_t n = read(c.from, buf, sizeof buf);
    if (n <= 0) return false;
    c.seen.append(buf, static_cast<size_t>(n));
    // Answers every prompt found in the new bytes, earliest first: the title gets F and a pause
    // gets Enter. answered moves just past each match, so each prompt is answered once. For
    // example, a title at 100 and a pause at 400 get F and then CR.
    while (answer) {
      size_t title = c.seen.find("for FAST login", answered);
      size_t pause = c.seen.find("Press (Enter)", answered);
      size_t first = std::min(title, pause);
      if (first == std::string::npos) break;
      (void)!write(c.to, first == title ? "F" : "\r", 1);
      answered = first + 1;
    }
  }
  return true;
}

// The main menu's key line, "(0 used, 60 left)  F,G,...,X > ", after `from`.
bool menu_shown(const std::string& seen, std::size_t from) {
  // Both markers must appear at or after from, with " > " after " used, ". A redraw is therefore
  // recognised by its own key line, not by an earlier menu.
  size_t keys = seen.find(" used, ", from);
  return keys != std::string::npos && seen.find(" > ", keys) != std::string::npos;
}

// The caller hangs up; the program ends.
void hang_up(Child& c) {
  // Over TCP only the sending side is shut, so the program sees the hang-up while its last output
  // can still be drained. With pipes, closing the input does the same.
  if (c.tcp >= 0) shutdown(c.to, SHUT_WR);
  else close(c.to);
  char buf[4096];
  // Drains the output until end of file or 10 s of quiet, so the program is not blocked writing
  // into a full pipe.
  for (;;) {
    pollfd p{c.from, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    if (read(c.from, buf, sizeof buf) <= 0) break;
  }
  close(c.from);
  if (c.tcp >= 0) close(c.tcp);
  int status = 0;
  // If the program has not exited by then, it is killed. In both cases it is reaped, so no zombie
  // is left.
  if (waitpid(c.pid, &status, WNOHANG) == 0) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, &status, 0);
  }
}

// Resident memory from /proc: VmRSS now and VmHWM (the peak), KiB.
std::pair<long, long> memory_kib(pid_t pid) {
  // Each field is a tag, spaces, a number and then kB. atol skips the spaces and stops at the
  // unit. A field that is missing, or a process that has gone, leaves 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
  }
  return {rss, peak};
}

// CPU time the process has used, in microseconds.
double cpu_us(pid_t pid) {
  // The first field of schedstat is the time spent running on a CPU, in nanoseconds. An unreadable
  // file gives 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1000;
}

char proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state letter follows the last ')' and a space, because the command name in brackets can
  // itself hold spaces or brackets. '?' is returned when nothing follows.
  size_t close = s.rfind(')');
  return close == std::string::npos || close + 2 >= s.size() ? '?' : s[close + 2];
}

// A door directory for the real program: the drop file comes from the
// command line, one per node directory.
void prepare_program_dir(const fs::path& dir, int count) {
  // Replaces the fixture's first line, up to but not including its '\n', with LINE and a CR. If
  // there is no '\n' at all, the whole text is replaced.
  std::string cfg = read_bytes(dir / "PUDBRAWL.CFG");
  cfg.replace(0, cfg.find('\n'), "LINE\r");
  write_bytes(dir / "PUDBRAWL.CFG", cfg);
  write_bytes(dir / "PLAYER.DAT", players(count));
  fs::create_directory(dir / "node1");
  // The drop file names the middle player, so the login finds an existing record among the count
  // players.
  write_bytes(dir / "node1" / "DOOR.SYS", door_sys(player_name(count / 2)));
}

// Relative paths, resolved in the directory that start changes into.
std::vector<std::string> game_args(const std::string& program) { return {program, "PUDBRAWL.CFG", "node1/DOOR.SYS"}; }

// ---- logins at 10 and at 100,000 players ----

void bench_login(const fs::path& base, const std::string& program, int samples) {
  // The same login at 10 and at 100,000 players, to show how both scale with the file's size.
  DoorDir small(base), large(base);
  prepare_program_dir(small.path, 10);
  prepare_program_dir(large.path, 100000);
  Series time_small, time_large, rss_small, rss_large, peak_small, peak_large;
  // Only the first failing login prints what it showed, so one fault does not flood the output.
  bool failed = false;
  Series cpu_small, cpu_large;
  auto login = [&](const DoorDir& d, Series& time, Series& cpu, Series& rss, Series& peak) {
    return [&](bool counted) {
      double t0 = now_us();
      // Wall time runs from before fork to the menu's key line, so it includes exec, start-up, the
      // fast-login key and any pauses.
      Child c = start(game_args(program), d.path, {});
      bool ok = read_until(c, [](const std::string& s) { return menu_shown(s, 0); }, true);
      double t = now_us() - t0;
      // CPU and memory are read while the program still sits at the menu, before hang_up ends it.
      double used = cpu_us(c.pid);
      auto [now_kib, peak_kib] = memory_kib(c.pid);
      if (!ok && !failed) {
        failed = true;
        // Shows at most the last 300 bytes the program sent.
        std::printf("a login did not reach the menu; it showed: %s\n",
                    c.seen.substr(c.seen.size() - std::min<size_t>(c.seen.size(), 300)).c_str());
      }
      hang_up(c);
      if (!counted) return;
      time.add(t);
      cpu.add(used);
      rss.add(static_cast<double>(now_kib));
      peak.add(static_cast<double>(peak_kib));
    };
  };
  interleave(samples, 1,
             {login(small, time_small, cpu_small, rss_small, peak_small),
              login(large, time_large, cpu_large, rss_large, peak_large)});
  heading("a login of the real program to the main menu (fast login)", time_small.v.size());
  row("10 players: time to the menu", time_small, 1000, "ms");
  row("100,000 players: time to the menu", time_large, 1000, "ms");
  row("10 players: CPU to the menu", cpu_small, 1000, "ms");
  row("100,000 players: CPU to the menu", cpu_large, 1000, "ms");
  // KiB divided by 1024 prints as MiB.
  row("10 players: resident memory at the menu", rss_small, 1024, "MiB");
  row("100,000 players: resident memory at the menu", rss_large, 1024, "MiB");
  row("10 players: peak resident memory to the menu", peak_small, 1024, "MiB");
  row("100,000 players: peak resident memory", peak_large, 1024, "MiB");
  Series t = ratios(time_large, time_small), m = ratios(rss_large, rss_small), p = ratios(peak_large, peak_small);
  row("ratio time 100,000 / 10", t, 1, "x");
  row("ratio CPU 100,000 / 10", ratios(cpu_large, cpu_small), 1, "x");
  row("ratio memory at the menu 100,000 / 10", m, 1, "x");
  row("ratio peak memory 100,000 / 10", p, 1, "x");
  // The large login must take at most twice as long as the small one, and its memory at the menu
  // at most 1.5 times as much.
  goal("a login at 100,000 players vs at 10", t.median(), 2.0);
  goal("memory at the menu at 100,000 players vs at 10", m.median(), 1.5);
}

// ---- start-up to the title ----

void bench_start(const fs::path& base, const std::string& program, const std::string& floor, int samples) {
  // Without the title_floor program there is nothing to compare against, so this part is skipped
  // with a message.
  if (access(floor.c_str(), X_OK) != 0) {
    std::printf("\nstart-up: %s is not there\n", floor.c_str());
    return;
  }
  DoorDir dir(base);
  prepare_program_dir(dir.path, 10);
  // The title ends with this text. Everything up to and including it counts as the title.
  const std::string marker = "for FAST login";
  // The title's bytes as the game sends them, for the C program to send.
  Child first = start(game_args(program), dir.path, {});
  // A first, untimed run captures the exact title bytes for the C program to replay.
  if (!read_until(first, [&](const std::string& s) { return s.find(marker) != std::string::npos; })) {
    std::printf("\nstart-up: the title did not show\n");
    hang_up(first);
    return;
  }
  const std::string title = first.seen.substr(0, first.seen.find(marker) + marker.size());
  hang_up(first);
  // title_floor is given TITLE.BIN in the same directory, so it writes exactly the bytes the game
  // wrote.
  write_bytes(dir.path / "TITLE.BIN", title);
  Series game, c_program, game_cpu, c_cpu;
  interleave(samples, 2,
             {[&](bool counted) {
                double t0 = now_us();
                Child c = start(game_args(program), dir.path, {});
                // No keys are answered: the clock stops at the marker, before any login.
                bool ok = read_until(c, [&](const std::string& s) { return s.find(marker) != std::string::npos; });
                double t = now_us() - t0;
                double used = cpu_us(c.pid);
                hang_up(c);
                // A run that never reached the marker is left out of both series.
                if (!counted || !ok) return;
                game.add(t);
                game_cpu.add(used);
              },
              [&](bool counted) {
                double t0 = now_us();
                Child c = start({floor, "TITLE.BIN"}, dir.path, {});
                // The C program is done once as many bytes as the title have arrived.
                bool ok = read_until(c, [&](const std::string& s) { return s.size() >= title.size(); });
                double t = now_us() - t0;
                // Closing both ends and then wait4 reaps the program and reports its user and
                // system CPU. The game's CPU instead comes from schedstat while it is still alive.
                close(c.to);
                close(c.from);
                rusage use{};
                int status = 0;
                wait4(c.pid, &status, 0, &use);
                if (!counted || !ok) return;
                c_program.add(t);
                // Seconds and microseconds of user plus system time, in microseconds.
                c_cpu.add(use.ru_utime.tv_sec * 1e6 + use.ru_utime.tv_usec + use.ru_stime.tv_sec * 1e6 +
                          use.ru_stime.tv_usec);
              }});
  heading("start-up: exec to the title's last byte (" + std::to_string(title.size()) + " bytes)", game.v.size());
  row("pudbrawl: wall time", game, 1000, "ms");
  row("a C program writing the same bytes: wall time", c_program, 1000, "ms");
  row("pudbrawl: CPU to the title", game_cpu, 1000, "ms");
  row("the C program: CPU", c_cpu, 1000, "ms");
  Series r = ratios(game, c_program), rc = ratios(game_cpu, c_cpu);
  row("ratio pudbrawl / C program, wall", r, 1, "x");
  row("ratio pudbrawl / C program, CPU", rc, 1, "x");
  // A loaded machine adds the same waits for a processor to both, which
  // brings the wall ratio towards 1; the CPU ratio is what an idle machine
  // shows as wall time.
  goal("exec to title vs a C program writing the same bytes (wall)", r.median(), 1.5);
  // Both ratios must be at most 1.5. The comment above explains why the CPU ratio is the fairer
  // one on a loaded machine.
  goal("exec to title vs a C program writing the same bytes (CPU)", rc.median(), 1.5);
}

// ---- the status-screen redraw, counted in the real program ----

void bench_redraw(const fs::path& base, const std::string& program, const std::string& counter, int samples) {
  // Without the counting library there are no call counts, so this part is skipped.
  if (access(counter.c_str(), R_OK) != 0) {
    std::printf("\nredraw: %s is not there\n", counter.c_str());
    return;
  }
  DoorDir dir(base);
  prepare_program_dir(dir.path, 10);
  const fs::path counts_path = dir.path / "COUNTS.BIN";
  // The counts file starts as zeros, one CallCounts in size, and is mapped shared and read-only.
  // Its path goes to the program in PB_CALL_COUNTS.
  write_bytes(counts_path, std::string(sizeof(CallCounts), '\0'));
  int cfd = open(counts_path.c_str(), O_RDONLY | O_CLOEXEC);
  void* mapped = mmap(nullptr, sizeof(CallCounts), PROT_READ, MAP_SHARED, cfd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(cfd);
  if (mapped == MAP_FAILED) return;
  const CallCounts* counts = static_cast<const CallCounts*>(mapped);
  // Another process updates these fields, so they are read with atomic relaxed loads. loaded holds
  // only once the loaded field equals call_counts_magic.
  auto loaded = [&] { return __atomic_load_n(&counts->loaded, __ATOMIC_RELAXED) == call_counts_magic; };
  // Copies five counters one by one. Fields not named here stay zero in the copy.
  auto snapshot = [&] {
    CallCounts c{};
    c.writes = __atomic_load_n(&counts->writes, __ATOMIC_RELAXED);
    c.polls = __atomic_load_n(&counts->polls, __ATOMIC_RELAXED);
    c.reads = __atomic_load_n(&counts->reads, __ATOMIC_RELAXED);
    c.dir_scans = __atomic_load_n(&counts->dir_scans, __ATOMIC_RELAXED);
    c.syncs = __atomic_load_n(&counts->syncs, __ATOMIC_RELAXED);
    return c;
  };
  // Runs over TCP, so the number of segments the door sends can be read, with the counting library
  // preloaded.
  Child c = start(game_args(program), dir.path,
                  {"LD_PRELOAD=" + counter, "PB_CALL_COUNTS=" + counts_path.string()}, true);
  // tcpi_segs_out on the door's own socket counts the segments the program has sent.
  auto segments = [&] {
    tcp_info info{};
    socklen_t len = sizeof info;
    getsockopt(c.tcp, IPPROTO_TCP, TCP_INFO, &info, &len);
    return info.tcpi_segs_out;
  };
  // Waits until the program sleeps with its counters still for 30 ms.
  auto settle = [&] {
    CallCounts last = snapshot();
    // Checks every 10 ms. still counts consecutive checks with writes, polls and reads unchanged
    // while the process is sleeping ('S'), and resets on any change. Three in a row end the wait;
    // 500 tries, about 5 s, give up.
    for (int still = 0, tries = 0; still < 3 && tries < 500; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      CallCounts now = snapshot();
      bool same = now.writes == last.writes && now.polls == last.polls && now.reads == last.reads;
      still = same && proc_state(c.pid) == 'S' ? still + 1 : 0;
      last = now;
    }
  };
  // Both the menu and the loaded counter are needed. The message names the counter first when it
  // did not load.
  if (!read_until(c, [](const std::string& s) { return menu_shown(s, 0); }, true) || !loaded()) {
    std::printf("\nredraw: %s\n", !loaded() ? "the call counter did not load" : "the login did not reach the menu");
    hang_up(c);
    munmap(mapped, sizeof(CallCounts));
    return;
  }
  // Settling first keeps the login's trailing calls out of the first redraw's counts.
  settle();
  Series writes, polls, reads, scans, syncs, bytes, segs, cpu, baseline;
  std::string same_bytes;
  int sock[2];
  // A local socket pair for the baseline, so writing the same bytes there costs no network.
  socketpair(AF_UNIX, SOCK_STREAM, 0, sock);
  // Round −1 is one uncounted warm-up redraw.
  for (int s = -1; s < samples; ++s) {
    // The colour key: the colours change and the status screen is drawn again.
    CallCounts before = snapshot();
    uint32_t seg0 = segments();
    double cpu0 = cpu_us(c.pid);
    // Output from this offset on belongs to this redraw alone.
    const std::size_t from = c.seen.size();
    (void)!write(c.to, "C", 1);
    // If a redraw does not come back, sampling stops, and the figures cover only the rounds done
    // so far.
    if (!read_until(c, [&](const std::string& seen) { return menu_shown(seen, from); })) break;
    // Waits for the program to go quiet so calls made after the key line are still counted for
    // this redraw.
    settle();
    CallCounts after = snapshot();
    double used = cpu_us(c.pid) - cpu0;
    // Baseline: the same number of bytes in one write, in this process.
    same_bytes.assign(c.seen.size() - from, 'x');
    timespec t0{}, t1{};
    // Thread CPU time for one write of the same length, as the least that sending these bytes can
    // cost.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    (void)!write(sock[0], same_bytes.data(), same_bytes.size());
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    char sink[65536];
    // Drains without blocking until recv reports nothing left, so the socket buffer never fills
    // and blocks a later baseline write.
    while (recv(sock[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    if (s < 0) continue;
    writes.add(static_cast<double>(after.writes - before.writes));
    polls.add(static_cast<double>(after.polls - before.polls));
    reads.add(static_cast<double>(after.reads - before.reads));
    scans.add(static_cast<double>(after.dir_scans - before.dir_scans));
    syncs.add(static_cast<double>(after.syncs - before.syncs));
    bytes.add(static_cast<double>(c.seen.size() - from));
    // The difference in segments sent during this redraw.
    segs.add(segments() - seg0);
    cpu.add(used);
    baseline.add((t1.tv_sec - t0.tv_sec) * 1e6 + (t1.tv_nsec - t0.tv_nsec) / 1e3);
  }
  close(sock[0]);
  close(sock[1]);
  // Idle at the menu: what the program does while nobody types.
  const int idle_s = 3;
  CallCounts before = snapshot();
  double cpu0 = cpu_us(c.pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_s));
  CallCounts after = snapshot();
  double idle_cpu = cpu_us(c.pid) - cpu0;
  hang_up(c);
  munmap(mapped, sizeof(CallCounts));
  heading("one status-screen redraw of the real program on TCP (its calls counted by call_counter.so)",
          writes.v.size());
  row("bytes sent", bytes, 1, "", 0);
  row("write() calls (write, writev, pwrite, send*)", writes, 1, "", 0);
  row("poll() calls (poll, ppoll, select)", polls, 1, "", 0);
  row("read() calls", reads, 1, "", 0);
  row("directory scans (opendir)", scans, 1, "", 0);
  row("fsync/fdatasync calls", syncs, 1, "", 0);
  row("TCP segments", segs, 1, "", 0);
  row("CPU of the program", cpu, 1, "us", 0);
  row("baseline: the same bytes in one write, CPU", baseline, 1, "us", 0);
  row("ratio CPU / baseline", ratios(cpu, baseline), 1, "x");
  std::printf("  idle at the menu for %d s: %llu poll(), %llu read(), %llu write() calls, %.0f us CPU\n", idle_s,
              static_cast<unsigned long long>(after.polls - before.polls),
              static_cast<unsigned long long>(after.reads - before.reads),
              static_cast<unsigned long long>(after.writes - before.writes), idle_cpu);
  std::printf("  GOAL a redraw makes no directory scan: median %.0f %s\n", scans.median(),
              scans.median() == 0 ? "met" : "NOT MET");
  // A count, not a ratio: limit 0 with "within" is met only when the median is 0. The summary
  // prints no x after it.
  goals.push_back(Goal{"directory scans per redraw (count)", scans.median(), 0, false});
}

}  // namespace

int main(int argc, char** argv) {
  // Scratch directories go under $TMPDIR if it is set, otherwise under /tmp.
  fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string program;
  bool full = false;
  std::string only;
  int samples = 21;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else if (arg == "--pudbrawl" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--samples" && i + 1 < argc) {
      // At least 11 samples. A value that is not a number reads as 0 and becomes 11.
      samples = std::max(11, std::atoi(argv[++i]));
    } else if (arg == "--full") {
      full = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      // Any unknown argument, or an option missing its value, prints the usage and exits with
      // status 2.
      std::fprintf(stderr, "usage: %s [--dir DIR] [--samples N] [--only PART] [--full] [--pudbrawl PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  std::error_code ec;
  // The directory of this executable. If /proc/self/exe cannot be read, ec is set and the path is
  // empty.
  const fs::path here = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // The default program path is here/../../pudbrawl.
  if (program.empty()) program = (here.parent_path().parent_path() / "pudbrawl").string();
  // Made absolute because start changes into the door directory before exec.
  program = fs::absolute(program).string();
  const std::string counter = (here / "call_counter.so").string();
  const std::string floor = (here / "title_floor").string();
  // Made absolute so the scratch paths stay right while in_dir and the children change directory.
  base = fs::absolute(base);
  // Line buffering prints each row as soon as it is done, even when stdout is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("pudbrawl_bench: %ld cores, scratch directories in %s, load average %s at the start\n",
              sysconf(_SC_NPROCESSORS_ONLN), base.c_str(), load_average().c_str());
  // With no --only, every part runs. Otherwise only the part whose name matches runs.
  auto part = [&](const char* name) { return only.empty() || only == name; };
  const bool have_program = access(program.c_str(), X_OK) == 0;
  if (!have_program && (part("login") || part("start") || part("redraw")))
    std::printf("%s is not there (--pudbrawl PATH): no login, start-up or redraw figures\n", program.c_str());
  if (part("save"))
    for (int count : {1000, 10000, 100000}) bench_save(base, count, samples);
  if (part("contention")) {
    // Contention takes half the samples but never fewer than 11, so 21 samples give 11 rounds.
    // --full adds 10,000 players with 11 rounds.
    bench_contention(base, 1000, std::max(11, samples / 2));
    if (full) bench_contention(base, 10000, 11);
  }
  if (part("deposit")) bench_deposit(base, 1000, samples);
  if (have_program && part("login")) bench_login(base, program, samples);
  if (have_program && part("start")) bench_start(base, program, floor, samples);
  if (have_program && part("redraw")) bench_redraw(base, program, counter, samples);
  std::printf("\ngoals (median ratios; load average %s at the end)\n", load_average().c_str());
  // The summary repeats every goal in the order measured. A limit of 0 prints spaces where the x
  // would go.
  for (const Goal& g : goals)
    std::printf("  %-62s %8.2f%s  %s %.1f%s  %s\n", g.what.c_str(), g.ratio, g.limit == 0 ? " " : "x",
                g.at_least ? ">=" : "<=", g.limit, g.limit == 0 ? " " : "x", g.met() ? "met" : "NOT MET");
  return 0;
}
