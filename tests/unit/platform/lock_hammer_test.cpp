// Several processes hammering one door directory the way the nodes and the
// utilities do: read-modify-write of a counter file (atomic rewrite under the
// exclusive lock), appends under the exclusive lock, and readers that look at
// the files with and without the shared lock. Nothing may be lost, torn or
// left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "tests/unit/file_text.h"

namespace fs = std::filesystem;

namespace {

constexpr int writers = 4;
constexpr int rounds = 150;
constexpr std::size_t counter_size = 112;  // one player record's worth of bytes

// A counter file image: the count in the first four bytes, the rest a
// pattern derived from it, so a torn or mixed file is recognised.
std::string counter_image(uint32_t n) {
  std::string image(counter_size, '\0');
  std::memcpy(image.data(), &n, sizeof n);
  for (std::size_t i = sizeof n; i < image.size(); ++i) image[i] = static_cast<char>((n * 31 + i) & 0xFF);
  return image;
}

// The count in a whole, consistent image; -1 for anything else.
long long counter_value(const std::string& image) {
  if (image.size() != counter_size) return -1;
  uint32_t n = 0;
  std::memcpy(&n, image.data(), sizeof n);
  return image == counter_image(n) ? static_cast<long long>(n) : -1;
}

// One writer: every round adds one to the counter and appends its own line,
// both under one exclusive hold; odd writers wait in short timed waits as the
// game's one-second retries do, even ones block as the utilities do.
int writer(const std::string& dir, int id) {
  DirLock lock(dir);
  const std::string counter = dir + "/COUNTER.DAT";
  const std::string log = dir + "/DAILY.LOG";
  for (int r = 0; r < rounds; ++r) {
    if (id % 2) {
      while (!lock.acquire_for(LockMode::exclusive, 20)) {
      }
    } else if (!lock.acquire(LockMode::exclusive)) {
      return 2;
    }
    LockHold hold(&lock);
    auto bytes = read_file(counter);
    if (!bytes) return 3;
    long long n = counter_value(*bytes);
    if (n < 0) return 4;
    if (!atomic_write(counter, counter_image(static_cast<uint32_t>(n + 1)))) return 5;
    if (!append_file(log, "writer " + std::to_string(id) + " round " + std::to_string(r) + "\n")) return 6;
  }
  return 0;
}

// A reader until the writers are done: under the shared lock the counter and
// the log are whole; without any lock the counter file is always there and
// whole (a rename replaces it at once) and never goes backwards.
int reader(const std::string& dir, int done_fd) {
  DirLock lock(dir);
  const std::string counter = dir + "/COUNTER.DAT";
  long long last = 0;
  ::fcntl(done_fd, F_SETFL, ::fcntl(done_fd, F_GETFL) | O_NONBLOCK);
  for (int reads = 0;; ++reads) {
    char c;
    bool finished = ::read(done_fd, &c, 1) == 0;  // the parent closed its end
    usleep(300);  // readers come and go, as nodes do; they never hold the lock together for long
    auto bare = read_file(counter);
    if (!bare) return 10;
    long long n = counter_value(*bare);
    if (n < last) return 11;
    last = n;
    if (!lock.acquire(LockMode::shared)) return 12;
    {
      LockHold hold(&lock);
      auto locked = read_file(counter);
      auto text = read_file(dir + "/DAILY.LOG");
      if (!locked || counter_value(*locked) < last) return 13;
      // Under the lock the log holds exactly one line per count.
      std::size_t lines = text ? static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
      if (text && !text->empty() && text->back() != '\n') return 14;
      if (lines != static_cast<std::size_t>(counter_value(*locked))) return 15;
    }
    if (finished) return reads > 0 ? 0 : 16;
  }
}

class LockHammer : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pbhammerXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

}  // namespace

TEST_F(LockHammer, ConcurrentWritersLoseNothingAndReadersNeverSeeATornFile) {
  ASSERT_TRUE(atomic_write(dir + "/COUNTER.DAT", counter_image(0)));
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> readers, all;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      ::close(done[1]);
      _exit(reader(dir, done[0]));
    }
    readers.push_back(pid);
  }
  ::close(done[0]);
  for (int id = 0; id < writers; ++id) {
    pid_t pid = fork();
    if (pid == 0) {
      ::close(done[1]);
      _exit(writer(dir, id));
    }
    all.push_back(pid);
  }
  for (pid_t pid : all) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }
  ::close(done[1]);  // the readers make one last check and end
  for (pid_t pid : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader status " << status;
  }

  auto counter = read_file(dir + "/COUNTER.DAT");
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter_value(*counter), writers * rounds);
  // Every writer's lines, each once and in its own order.
  std::istringstream log(read_file(dir + "/DAILY.LOG").value_or(""));
  std::map<int, int> next;
  std::string word1, word2;
  int id = 0, round = 0, lines = 0;
  while (log >> word1 >> id >> word2 >> round) {
    EXPECT_EQ(round, next[id]) << "writer " << id;
    next[id] = round + 1;
    ++lines;
  }
  EXPECT_EQ(lines, writers * rounds);
  for (int w = 0; w < writers; ++w) EXPECT_EQ(next[w], rounds);
  // Only the data files and the lock file remain: no temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"COUNTER.DAT", "DAILY.LOG", "PUDBRAWL.LCK"}));
}

namespace {

// One node that writes until it is killed: each round takes the exclusive
// lock, rewrites the counter and appends a line, as a save and a log entry
// do. Every start first sweeps left-over temporaries, as a login does. Any
// failed write (a sweep that took a live temporary) ends it with a code.
[[noreturn]] void doomed_writer(const std::string& dir) {
  DirLock lock(dir);
  if (!lock.acquire(LockMode::exclusive)) _exit(2);
  remove_stale_temporaries(dir);
  lock.release();
  for (;;) {
    if (!lock.acquire(LockMode::exclusive)) _exit(2);
    auto bytes = read_file(dir + "/COUNTER.DAT");
    long long n = bytes ? counter_value(*bytes) : -1;
    if (n < 0) _exit(4);
    if (!atomic_write(dir + "/COUNTER.DAT", counter_image(static_cast<uint32_t>(n + 1)))) _exit(5);
    if (!append_file(dir + "/DAILY.LOG", "round " + std::to_string(n + 1) + "\n")) _exit(6);
    lock.release();
  }
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Nodes killed with SIGKILL at random moments, hundreds of times, two at a
// time: the counter is always the old image or the new one, never torn or
// missing or going back; the log holds whole lines; and once the next
// program has started, no temporary file is left.
TEST_F(LockHammer, KillNineAtAnyMomentLeavesEveryFileOldOrNew) {
  ASSERT_TRUE(atomic_write(dir + "/COUNTER.DAT", counter_image(0)));
  constexpr int kills = 300;
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  long long last = 0;
  int temporaries_seen = 0;
  for (int k = 0; k < kills; k += 2) {
    pid_t nodes[2];
    for (pid_t& pid : nodes) {
      pid = fork();
      if (pid == 0) doomed_writer(dir);
    }
    // Up to 20 ms: a durable rewrite takes a few ms on a busy disk, and the
    // kills must land before, inside and after whole rounds.
    usleep(200 + next() % 20000);
    for (pid_t pid : nodes) ::kill(pid, SIGKILL);
    for (pid_t pid : nodes) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a node failed: status " << status;
    }
    auto bytes = read_file(dir + "/COUNTER.DAT");
    ASSERT_TRUE(bytes) << "the counter file went missing after kill " << k;
    long long n = counter_value(*bytes);
    ASSERT_GE(n, last) << "torn or older counter after kill " << k;
    last = n;
    for (const std::string& name : names_in(dir)) temporaries_seen += is_temporary_name(name) ? 1 : 0;
  }
  auto log = read_file(dir + "/DAILY.LOG").value_or("");
  ASSERT_FALSE(log.empty());
  std::istringstream lines(log);
  std::string line;
  long long previous = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind("round ", 0), 0u) << "torn log line \"" << line << "\"";
    long long round = std::stoll(line.substr(6));
    // A kill between a rewrite and its line leaves a gap, never a repeat
    // (a repeat would be a lost rewrite).
    EXPECT_GT(round, previous) << "log line \"" << line << "\"";
    previous = round;
  }
  EXPECT_LE(previous, last);      // no line for a rewrite that never happened
  remove_stale_temporaries(dir);  // the next program's start
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"COUNTER.DAT", "DAILY.LOG", "PUDBRAWL.LCK"}));
  RecordProperty("temporaries_left_by_kills", temporaries_seen);
}

namespace {

// A node moving money until it is killed: each round takes the exclusive
// lock, reads an account in POCKET.DAT and one in BANK.DAT (records of 112
// and 194 bytes, the amount in the first eight bytes and a pattern after
// it), moves 1 from one to the other and writes both as one transaction.
std::string account_image(std::size_t size, uint64_t amount) {
  std::string r(size, '\0');
  std::memcpy(r.data(), &amount, sizeof amount);
  for (std::size_t i = sizeof amount; i < size; ++i) r[i] = static_cast<char>((amount * 7 + i) & 0xFF);
  return r;
}

// The amount in a whole record; -1 for a torn one.
long long account_amount(std::string_view r, std::size_t size) {
  if (r.size() != size) return -1;
  uint64_t amount = 0;
  std::memcpy(&amount, r.data(), sizeof amount);
  return r == account_image(size, amount) ? static_cast<long long>(amount) : -1;
}

constexpr std::size_t pocket_size = 112, vault_size = 194;
constexpr int accounts = 4;

[[noreturn]] void doomed_banker(const std::string& dir, unsigned seed) {
  DirLock lock(dir);
  for (unsigned round = seed;; ++round) {
    if (!lock.acquire(LockMode::exclusive)) _exit(2);
    auto pockets = read_file(dir + "/POCKET.DAT");
    auto vault = read_file(dir + "/BANK.DAT");
    if (!pockets || !vault) _exit(3);
    const std::size_t i = round % accounts;
    long long p = account_amount(std::string_view(*pockets).substr(i * pocket_size, pocket_size), pocket_size);
    long long v = account_amount(std::string_view(*vault).substr(i * vault_size, vault_size), vault_size);
    if (p < 0 || v < 0) _exit(4);
    // A deposit when the pocket has money, else a withdrawal.
    const long long move = p > 0 ? 1 : -1;
    RecordWrites w;
    w.put_record(dir + "/POCKET.DAT", i, pocket_size, account_image(pocket_size, static_cast<uint64_t>(p - move)));
    w.put_record(dir + "/BANK.DAT", i, vault_size, account_image(vault_size, static_cast<uint64_t>(v + move)));
    if (!w.commit(dir)) _exit(5);
    lock.release();
  }
}

}  // namespace

// Nodes moving money between two files, killed with SIGKILL at random
// moments hundreds of times: after the next program takes the lock every
// record is whole and no money was made or lost.
TEST_F(LockHammer, KillNineNeverTearsATransaction) {
  std::string pockets, vault;
  for (int i = 0; i < accounts; ++i) {
    pockets += account_image(pocket_size, 500);
    vault += account_image(vault_size, 500);
  }
  ASSERT_TRUE(atomic_write(dir + "/POCKET.DAT", pockets));
  ASSERT_TRUE(atomic_write(dir + "/BANK.DAT", vault));
  constexpr int kills = 300;
  unsigned seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  int replayed = 0;
  for (int k = 0; k < kills; k += 2) {
    pid_t nodes[2];
    for (int n = 0; n < 2; ++n) {
      nodes[n] = fork();
      if (nodes[n] == 0) doomed_banker(dir, static_cast<unsigned>(k + n));
    }
    usleep(200 + next() % 5000);
    for (pid_t pid : nodes) ::kill(pid, SIGKILL);
    for (pid_t pid : nodes) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a node failed: status " << status;
    }
    replayed += journal_pending(dir) ? 1 : 0;
    DirLock next_program(dir);
    ASSERT_TRUE(next_program.acquire(LockMode::shared));
    auto p = read_file(dir + "/POCKET.DAT"), v = read_file(dir + "/BANK.DAT");
    next_program.release();
    ASSERT_TRUE(p && v);
    ASSERT_EQ(p->size(), accounts * pocket_size) << "after kill " << k;
    ASSERT_EQ(v->size(), accounts * vault_size) << "after kill " << k;
    for (int i = 0; i < accounts; ++i) {
      long long a = account_amount(std::string_view(*p).substr(i * pocket_size, pocket_size), pocket_size);
      long long b = account_amount(std::string_view(*v).substr(i * vault_size, vault_size), vault_size);
      ASSERT_GE(a, 0) << "torn pocket " << i << " after kill " << k;
      ASSERT_GE(b, 0) << "torn account " << i << " after kill " << k;
      ASSERT_EQ(a + b, 1000) << "money made or lost in account " << i << " after kill " << k;
    }
  }
  RecordProperty("journals_left_by_kills", replayed);
}

// The player's claim between processes: held until the node ends, even by
// SIGKILL; "leaving" shows to others; another player is not affected.
TEST_F(LockHammer, PlayerClaimLastsAsLongAsTheNode) {
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  pid_t node = fork();
  if (node == 0) {
    PlayerClaim claim(dir);
    char c = claim.try_claim("John Smith") == ClaimResult::claimed ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(1);
    claim.mark_leaving();
    c = 'l';
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  PlayerClaim mine(dir);
  EXPECT_EQ(mine.try_claim("JOHN SMITH"), ClaimResult::taken);
  EXPECT_EQ(player_presence(dir, "john smith"), PlayerPresence::playing);
  EXPECT_EQ(player_presence(dir, "JANE DOE"), PlayerPresence::absent);
  PlayerClaim other(dir);
  EXPECT_EQ(other.try_claim("JANE DOE"), ClaimResult::claimed);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(player_presence(dir, "JOHN SMITH"), PlayerPresence::leaving);
  EXPECT_EQ(mine.try_claim("JOHN SMITH"), ClaimResult::taken);
  ::kill(node, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(node, &status, 0), node);
  EXPECT_EQ(player_presence(dir, "JOHN SMITH"), PlayerPresence::absent);
  EXPECT_EQ(mine.try_claim("JOHN SMITH"), ClaimResult::claimed);
}

// Many nodes claiming one player at the same moment: exactly one gets him.
TEST_F(LockHammer, OneOfManySimultaneousClaimsWins) {
  constexpr int nodes = 8;
  int start[2], tried[2], done[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(tried), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < nodes; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      ::close(start[1]);
      ::close(done[1]);
      char c;
      if (::read(start[0], &c, 1) != 0) _exit(3);  // all go when the parent closes
      PlayerClaim claim(dir);
      ClaimResult r = claim.try_claim("PIE MAN");
      if (::write(tried[1], "t", 1) != 1) _exit(3);
      if (::read(done[0], &c, 1) != 0) _exit(3);  // hold it until every node has tried
      _exit(r == ClaimResult::claimed ? 0 : r == ClaimResult::taken ? 1 : 2);
    }
    pids.push_back(pid);
  }
  ::close(start[0]);
  ::close(done[0]);
  ::close(tried[1]);
  ::close(start[1]);
  char c;
  for (int i = 0; i < nodes; ++i) ASSERT_EQ(::read(tried[0], &c, 1), 1);
  ::close(done[1]);
  int winners = 0, losers = 0;
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    winners += WEXITSTATUS(status) == 0;
    losers += WEXITSTATUS(status) == 1;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, nodes - 1);
}
