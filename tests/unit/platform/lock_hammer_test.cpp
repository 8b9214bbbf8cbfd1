// Several processes hammering one door directory the way the nodes and the
// utilities do: read-modify-write of a counter file (atomic rewrite under the
// exclusive lock), appends under the exclusive lock, and readers that look at
// the files with and without the shared lock. Nothing may be lost, torn or
// left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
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
// both under one exclusive hold; odd writers try without blocking and spin
// as the game's one-second retries do, even ones block as the utilities do.
int writer(const std::string& dir, int id) {
  DirLock lock(dir);
  const std::string counter = dir + "/COUNTER.DAT";
  const std::string log = dir + "/DAILY.LOG";
  for (int r = 0; r < rounds; ++r) {
    if (id % 2) {
      while (!lock.try_acquire(LockMode::exclusive)) usleep(200);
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
