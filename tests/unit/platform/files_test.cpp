// The file seam: case-blind lookup, the directory lock between processes
// and between descriptions, and atomic rewrites that never lose the old file.
#include "door/platform/files.h"
#include "tests/unit/file_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pbfilesXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0755);
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string dir;
};

// The lock as another process sees it: try it from a child.
bool child_can_lock(const std::string& dir, LockMode mode) {
  pid_t pid = fork();
  if (pid == 0) {
    DirLock other(dir);
    _exit(other.try_acquire(mode) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

using Files = TempDir;

TEST_F(Files, DirPathFindsNamesWithoutRegardToCase) {
  write("item.dat", "x");
  EXPECT_EQ(dir_path(dir, "ITEM.DAT"), dir + "/item.dat");
  EXPECT_EQ(dir_path(dir, "Defense.Dat"), dir + "/Defense.Dat");  // missing: as given
  EXPECT_EQ(dir_path(".", "PLAYER.DAT"), "PLAYER.DAT");
  EXPECT_TRUE(file_exists(dir + "/item.dat"));
  EXPECT_FALSE(file_exists(dir + "/nothing"));
}

// The directory's names are scanned once and kept while its modification
// time stays; a change shows at the next lookup; a directory that changed
// just before a scan is scanned again, since a change in the same tick of
// the file clock would not show in its time.
TEST_F(Files, DirPathKeepsTheDirectorysNamesUntilItChanges) {
  auto age = [&](int seconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  };
  write("sbull.scr", "x");
  int scans = directory_scans();
  EXPECT_EQ(dir_path(dir, "SBULL.SCR"), dir + "/sbull.scr");
  EXPECT_EQ(dir_path(dir, "SBULL.SCR"), dir + "/sbull.scr");  // just changed: not trusted yet
  EXPECT_EQ(directory_scans(), scans + 2);
  age(3600);
  scans = directory_scans();
  for (int redraw = 0; redraw < 5; ++redraw) {
    EXPECT_EQ(dir_path(dir, "SBULL.SCR"), dir + "/sbull.scr");
    EXPECT_EQ(dir_path(dir, "SBULL.BBS"), dir + "/SBULL.BBS");  // absent: as given
  }
  EXPECT_EQ(directory_scans(), scans + 1);
  write("sbull.bbs", "y");  // the directory changes
  EXPECT_EQ(dir_path(dir, "SBULL.BBS"), dir + "/sbull.bbs");
  ASSERT_EQ(std::remove((dir + "/sbull.scr").c_str()), 0);
  age(60);
  EXPECT_EQ(dir_path(dir, "SBULL.SCR"), dir + "/SBULL.SCR");
  scans = directory_scans();
  EXPECT_EQ(dir_path(dir, "SBULL.BBS"), dir + "/sbull.bbs");
  EXPECT_EQ(directory_scans(), scans);
}

// A file read in pieces of a fixed size: every byte once, in order, in a
// buffer that never grows; a visit that stops ends the read.
TEST_F(Files, ScanFileHandsOverFixedPieces) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "record " + std::to_string(i) + ";";
  write("PLAYER.DAT", text);
  std::string seen;
  std::size_t largest = 0;
  FileRead r = scan_file(
      dir + "/PLAYER.DAT", 112,
      [&](uint64_t offset, char* bytes, std::size_t size) {
        EXPECT_EQ(offset, seen.size());
        seen.append(bytes, size);
        largest = std::max(largest, size);
        return false;
      },
      [&] { seen.clear(); });
  EXPECT_TRUE(r.whole());
  EXPECT_EQ(seen, text);
  EXPECT_EQ(largest, 112u);
  int pieces = 0;
  r = scan_file(dir + "/PLAYER.DAT", 112, [&](uint64_t, char*, std::size_t) { return ++pieces == 3; }, {});
  EXPECT_TRUE(r.whole());
  EXPECT_EQ(pieces, 3);
  r = scan_file(dir + "/NOTHING.DAT", 112, [&](uint64_t, char*, std::size_t) { return false; }, {});
  EXPECT_TRUE(r.absent());
}

TEST_F(Files, AtomicWriteReplacesWholeFile) {
  std::string path = dir + "/PLAYER.DAT";
  ASSERT_TRUE(atomic_write(path, "first version"));
  ASSERT_TRUE(atomic_write(path, "second"));
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);  // no temp left
  ASSERT_TRUE(atomic_write(path, ""));
  EXPECT_EQ(read_file(path), "");
}

TEST_F(Files, FailedAtomicWriteLeavesOldFileAndNoTemporary) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  std::string path = dir + "/PLAYER.DAT";
  ASSERT_TRUE(atomic_write(path, "keep me"));
  chmod(dir.c_str(), 0555);  // no new file can be made beside it
  EXPECT_FALSE(atomic_write(path, "lost"));
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(read_file(path), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(Files, FailedWriteAfterTheTemporaryExistsRemovesIt) {
  // Renaming over a directory fails after the temporary was written.
  std::string path = dir + "/BANK.DAT";
  fs::create_directory(path);
  fs::create_directory(path + "/inside");
  EXPECT_FALSE(atomic_write(path, "data"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// A rewrite's temporary file left by a dead writer goes; one a live writer
// holds (its lock) stays, and so does every other hidden file.
TEST_F(Files, StaleTemporariesAreRemovedLiveOnesAndOtherFilesStay) {
  for (const char* name : {".PLAYER.DAT.a1B2c3", ".bank.dat.ZZZZZZ", ".LIVE.DAT.q1w2e3", ".bashrc.abc123",
                           ".profile", ".TOOLONGNAME.DAT.abc123", ".PLAYER.DAT.abc12", "PLAYER.DAT"})
    write(name, "x");
  int live = ::open((dir + "/.LIVE.DAT.q1w2e3").c_str(), O_RDWR);
  ASSERT_GE(live, 0);
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(live, F_OFD_SETLK, &fl), 0);
  EXPECT_EQ(remove_stale_temporaries(dir), 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".LIVE.DAT.q1w2e3", ".PLAYER.DAT.abc12", ".TOOLONGNAME.DAT.abc123",
                                            ".bashrc.abc123", ".profile", "PLAYER.DAT"}));
  ::close(live);
  EXPECT_EQ(remove_stale_temporaries(dir), 1);  // its writer is gone now
}

TEST_F(Files, AppendCreatesAndExtends) {
  std::string path = dir + "/DAILY.LOG";
  EXPECT_TRUE(append_file(path, "one\n"));
  EXPECT_TRUE(append_file(path, "two\n"));
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  EXPECT_FALSE(read_file(dir + "/missing").has_value());
}

// A hand-edited text file may end in DOS's Ctrl-Z, where readers stop: the
// appended text goes before it (the mark dropped), on a line of its own
// when asked.
TEST_F(Files, TextAppendDropsTheCtrlZEndMark) {
  struct Case {
    const char* before;
    std::size_t before_size;
    bool own_line;
    const char* after;
  } cases[] = {
      {"JOE\r\n\x1a", 6, true, "JOE\r\nNEW\n"},
      {"JOE\x1a", 4, true, "JOE\nNEW\n"},
      {"JOE\x1a\x1a\x1a", 6, false, "JOENEW\n"},
      {"\x1a", 1, true, "NEW\n"},
      {"JOE", 3, true, "JOE\nNEW\n"},
      {"JOE\n", 4, true, "JOE\nNEW\n"},
      {"JOE", 3, false, "JOENEW\n"},
      {"A\x1a" "B\n", 4, true, "A\x1a" "B\nNEW\n"},  // only an end mark is dropped
      {"", 0, true, "NEW\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/BADNAMES.LST";
    write("BADNAMES.LST", std::string(c.before, c.before_size));
    EXPECT_TRUE(append_text_file(path, "NEW\n", c.own_line));
    EXPECT_EQ(read_file(path), c.after) << c.before;
  }
  std::string fresh = dir + "/PRN.TXT";
  EXPECT_TRUE(append_text_file(fresh, "listing\n"));
  EXPECT_EQ(read_file(fresh), "listing\n");
}

TEST_F(Files, LocksExcludeOtherProcesses) {
  DirLock lock(dir);
  ASSERT_TRUE(lock.try_acquire(LockMode::shared));
  EXPECT_TRUE(child_can_lock(dir, LockMode::shared));
  EXPECT_FALSE(child_can_lock(dir, LockMode::exclusive));
  lock.release();
  ASSERT_TRUE(lock.try_acquire(LockMode::exclusive));
  EXPECT_FALSE(child_can_lock(dir, LockMode::shared));
  lock.release();
  EXPECT_EQ(lock.depth(), 0);
  EXPECT_TRUE(child_can_lock(dir, LockMode::exclusive));
  EXPECT_TRUE(file_exists(dir + "/PUDBRAWL.LCK"));
}

TEST_F(Files, TwoLockObjectsInOneProcessConflict) {
  DirLock a(dir), b(dir);
  ASSERT_TRUE(a.try_acquire(LockMode::exclusive));
  EXPECT_FALSE(b.try_acquire(LockMode::shared));
  EXPECT_EQ(b.depth(), 0);
  a.release();
  EXPECT_TRUE(b.try_acquire(LockMode::shared));
  EXPECT_TRUE(a.try_acquire(LockMode::shared));
  EXPECT_FALSE(a.try_acquire(LockMode::exclusive));  // upgrade refused while b reads...
  EXPECT_EQ(a.depth(), 1);                           // ...and a keeps its shared lock
  b.release();
  EXPECT_TRUE(a.try_acquire(LockMode::exclusive));   // now the upgrade goes through
  EXPECT_EQ(a.depth(), 2);
  EXPECT_FALSE(b.try_acquire(LockMode::shared));
  a.release();
  a.release();
  EXPECT_TRUE(b.try_acquire(LockMode::shared));
}

TEST_F(Files, NestedHoldsAreCountedAndReleasedByLockHold) {
  DirLock lock(dir);
  {
    ASSERT_TRUE(lock.try_acquire(LockMode::exclusive));
    LockHold outer(&lock);
    {
      ASSERT_TRUE(lock.try_acquire(LockMode::shared));  // already held strongly enough
      LockHold inner(&lock);
      EXPECT_EQ(lock.depth(), 2);
    }
    EXPECT_EQ(lock.depth(), 1);
    EXPECT_FALSE(child_can_lock(dir, LockMode::shared));  // still exclusive
    LockHold moved = std::move(outer);
    EXPECT_EQ(lock.depth(), 1);
  }
  EXPECT_EQ(lock.depth(), 0);
  EXPECT_TRUE(child_can_lock(dir, LockMode::exclusive));
}

TEST_F(Files, BlockingAcquireWaitsForTheOtherHolder) {
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    DirLock held(dir);
    held.acquire(LockMode::exclusive);
    char c = 'r';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);  // hold until the parent says so
    held.release();
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  DirLock mine(dir);
  EXPECT_FALSE(mine.try_acquire(LockMode::shared));
  (void)!::write(go[1], &c, 1);
  EXPECT_TRUE(mine.acquire(LockMode::shared));  // granted once the child lets go
  int status = 0;
  waitpid(pid, &status, 0);
}

// The game's one-second wait: blocked in the kernel, it ends at its time when
// the lock stays taken, and at the release when the holder lets go; the alarm
// that ends it leaves nothing behind.
TEST_F(Files, TimedAcquireEndsAtItsTimeOrAtTheRelease) {
  using steady = std::chrono::steady_clock;
  DirLock a(dir), b(dir);
  ASSERT_TRUE(a.try_acquire(LockMode::exclusive));
  auto start = steady::now();
  EXPECT_FALSE(b.acquire_for(LockMode::shared, 100));
  EXPECT_GE(steady::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(b.depth(), 0);
  a.release();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    DirLock held(dir);
    held.acquire(LockMode::exclusive);
    char c = 'r';
    (void)!::write(ready[1], &c, 1);
    usleep(100 * 1000);
    _exit(0);  // the lock goes with the process
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  start = steady::now();
  EXPECT_TRUE(b.acquire_for(LockMode::exclusive, 20000));
  EXPECT_LT(steady::now() - start, std::chrono::milliseconds(20000));  // not the timeout
  EXPECT_EQ(b.depth(), 1);
  int status = 0;
  waitpid(pid, &status, 0);

  struct sigaction now {};
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  itimerval timer{};
  getitimer(ITIMER_REAL, &timer);
  EXPECT_EQ(timer.it_value.tv_sec + timer.it_value.tv_usec, 0);
}

// The three outcomes of a read: a missing name is absent, a file is read
// whole, and something there that cannot be read is a failure, never an
// empty file.
TEST_F(Files, ReadWholeFileTellsAbsentFromFailed) {
  write("PLAYER.DAT", std::string(224, 'x'));
  std::string out = "left over";
  FileRead whole = read_whole_file(dir + "/PLAYER.DAT", out);
  EXPECT_TRUE(whole.whole());
  EXPECT_EQ(out.size(), 224u);

  FileRead absent = read_whole_file(dir + "/BANK.DAT", out);
  EXPECT_TRUE(absent.absent());
  EXPECT_TRUE(out.empty());

  fs::create_directory(dir + "/ODD.DAT");  // a name that is there but reads as nothing
  out = "left over";
  FileRead failed = read_whole_file(dir + "/ODD.DAT", out, 0);
  EXPECT_TRUE(failed.failed());
  EXPECT_EQ(failed.error, EISDIR);
  EXPECT_EQ(failed.error_text(), "Is a directory");
  EXPECT_TRUE(out.empty());

  write("EMPTY.DAT", "");
  EXPECT_TRUE(read_whole_file(dir + "/EMPTY.DAT", out).whole());
}

TEST(FileReadText, ShortReadsSayHowShort) {
  FileRead r;
  r.got = 56;
  r.expected = 112;
  EXPECT_EQ(r.error_text(), "read 56 of 112 bytes");
  r.error = ESTALE;
  EXPECT_EQ(r.error_text(), "Stale file handle");
}
