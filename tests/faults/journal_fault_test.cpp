// A transaction over three files stopped at every write, sync, truncation
// and rename in turn, at every byte of every partial write, and with each of
// those calls failing: once the next program has taken the lock, every
// record is the old one or the new one, and the transaction is whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "tests/unit/file_text.h"
#include "fault_shim.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t player_size = 112, bank_size = 194, battle_size = 106;

std::string this_boot() {
  std::string id;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), id);
  return id;
}

struct Files {
  std::map<std::string, std::string> bytes;
  bool operator==(const Files& o) const { return bytes == o.bytes; }
};

std::string records(char first, int count, std::size_t size) {
  std::string out;
  for (int i = 0; i < count; ++i) out.append(size, static_cast<char>(first + i));
  return out;
}

// Before: six players, three accounts, two reports.
Files before() {
  return Files{{{"PLAYER.DAT", records('a', 6, player_size)},
                {"BANK.DAT", records('A', 3, bank_size)},
                {"BATTLE.DAT", records('0', 2, battle_size)}}};
}

// The transaction: two players changed, one account, a report added.
void stage(RecordWrites& w, const std::string& dir) {
  w.put_record(dir + "/PLAYER.DAT", 1, player_size, std::string(player_size, 'X'));
  w.put_record(dir + "/PLAYER.DAT", 4, player_size, std::string(player_size, 'Y'));
  w.put_record(dir + "/BANK.DAT", 2, bank_size, std::string(bank_size, 'Z'));
  w.put_record(dir + "/BATTLE.DAT", 2, battle_size, std::string(battle_size, 'R'));
}

Files after() {
  Files f = before();
  f.bytes["PLAYER.DAT"].replace(1 * player_size, player_size, std::string(player_size, 'X'));
  f.bytes["PLAYER.DAT"].replace(4 * player_size, player_size, std::string(player_size, 'Y'));
  f.bytes["BANK.DAT"].replace(2 * bank_size, bank_size, std::string(bank_size, 'Z'));
  f.bytes["BATTLE.DAT"] += std::string(battle_size, 'R');
  return f;
}

class JournalFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pbjournalXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  void lay_down(const Files& f) {
    fs::remove(dir + "/" + journal_file_name);
    for (const auto& [name, bytes] : f.bytes) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    if (journal == Journal::emptied) std::ofstream(dir + "/" + journal_file_name, std::ios::binary) << earlier_journal(f);
    if (journal == Journal::live) std::ofstream(dir + "/" + journal_file_name, std::ios::binary) << live_journal(f);
  }
  // A journal still holding the entries of earlier commits, all in place:
  // they wrote the records this transaction changes, with the values they
  // have before it. Were an earlier entry ever written again after this
  // one, the transaction would come out torn.
  static std::string live_journal(const Files& f) {
    auto record = [&](const char* name, std::size_t size, uint64_t index) {
      return JournalPiece{name, index * size, f.bytes.at(name).substr(index * size, size)};
    };
    // Marked in place on this boot, on another (a power cut since, or
    // another host), and not marked (its process was killed).
    std::string out = encode_journal({record("PLAYER.DAT", player_size, 1), record("BANK.DAT", bank_size, 2)},
                                     journal_mark(this_boot()));
    out += encode_journal({record("PLAYER.DAT", player_size, 4)}, journal_mark("another boot"));
    out += encode_journal({record("PLAYER.DAT", player_size, 1), record("BATTLE.DAT", battle_size, 0)});
    out.resize(16 * 1024, '\0');
    return out;
  }
  // The journal file an earlier commit left: one longer than the
  // transaction's own entry, of bytes that are stale by now (the files were
  // rewritten whole since). Its emptied entry lies under the next one and
  // must never come back, whole or in part. Made once, by a real commit.
  const std::string& earlier_journal(const Files& f) {
    static std::string left;
    if (!left.empty()) return left;
    DirLock lock(dir);
    EXPECT_TRUE(lock.acquire(LockMode::exclusive));
    RecordWrites w;
    for (uint64_t i = 0; i < 5; ++i) w.put_record(dir + "/PLAYER.DAT", i, player_size, std::string(player_size, '!'));
    EXPECT_TRUE(w.commit(dir));
    for (const auto& [name, bytes] : f.bytes) EXPECT_TRUE(atomic_write(dir + "/" + name, bytes));
    EXPECT_FALSE(journal_pending(dir));
    left = read_file(dir + "/" + journal_file_name).value_or("");
    RecordWrites own;
    stage(own, dir);
    EXPECT_GT(left.size(), encode_journal(own.pieces()).size());
    return left;
  }
  enum class Journal { fresh, emptied, live };
  Journal journal = Journal::fresh;
  // What the next program sees: it takes the lock (and so finishes or
  // drops what the stopped commit left), then reads.
  Files next_program_reads() {
    DirLock lock(dir);
    EXPECT_TRUE(lock.acquire(LockMode::shared));
    Files f;
    for (const auto& [name, bytes] : before().bytes) f.bytes[name] = read_file(dir + "/" + name).value_or("?");
    EXPECT_FALSE(journal_pending(dir)) << "a journal left after the next lock";
    return f;
  }
  // Runs the transaction in a child armed at call `at`; its exit status.
  int run_child(long at, int mode, long partial) {
    pid_t pid = fork();
    if (pid == 0) {
      pb_fault_arm(at, mode, partial);
      DirLock lock(dir);
      if (!lock.acquire(LockMode::exclusive)) _exit(2);
      RecordWrites w;
      stage(w, dir);
      bool ok = w.commit(dir);
      lock.release();
      _exit(pb_fault_fired() ? (ok ? 10 : 11) : (ok ? 0 : 1));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The calls a whole commit makes, counted in this process.
  long count_calls() {
    lay_down(before());
    pb_fault_arm(0, pb_fault_count_only, 0);
    DirLock lock(dir);
    EXPECT_TRUE(lock.acquire(LockMode::exclusive));
    RecordWrites w;
    stage(w, dir);
    EXPECT_TRUE(w.commit(dir));
    lock.release();
    return pb_fault_calls();
  }
  std::string dir;
};

// The same with no journal file yet, with one emptied by a checkpoint, and
// with one holding earlier commits' entries.
class JournalFaultsAt : public JournalFaults, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    JournalFaults::SetUp();
    journal = static_cast<Journal>(GetParam());
  }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(FreshEmptiedOrLiveJournal, JournalFaultsAt, ::testing::Values(0, 1, 2));

TEST_P(JournalFaultsAt, EveryStopLeavesTheTransactionWhole) {
  const Files old_files = before(), new_files = after();
  // A clean run first: it makes the new state.
  lay_down(old_files);
  ASSERT_EQ(run_child(0, pb_fault_count_only, 0), 0);
  ASSERT_TRUE(next_program_reads() == new_files);

  int stops = 0, new_seen = 0;
  bool was_new = false;
  for (long at = 1;; ++at) {
    lay_down(old_files);
    int rc = run_child(at, pb_fault_stop, 0);
    if (rc == 0) break;  // past the last call
    ASSERT_EQ(rc, 77) << "call " << at;
    Files seen = next_program_reads();
    ASSERT_TRUE(seen == old_files || seen == new_files) << "torn after a stop at call " << at;
    // Once the journal is synced the transaction stands.
    if (seen == new_files) {
      was_new = true;
      ++new_seen;
    }
    ASSERT_TRUE(!was_new || seen == new_files) << "back to the old state after a stop at call " << at;
    ++stops;
  }
  EXPECT_GE(stops, 6);
  EXPECT_GE(new_seen, 5) << "the writes in place and their syncs all stand once the journal is synced";
  RecordProperty("stop_points", stops);
}

TEST_P(JournalFaultsAt, EveryByteOfEveryPartialWriteLeavesTheTransactionWhole) {
  const Files old_files = before(), new_files = after();
  const long total = count_calls();
  int cuts = 0;
  // With a journal file there already, the entry's own write (the first) is
  // the one that lands over what it held; the rest are as in a fresh
  // directory.
  for (long at = 1; at <= (journal != Journal::fresh ? 1 : total); ++at) {
    const long size = pb_fault_call_size(at);
    for (long partial = 0; partial < size; ++partial) {
      lay_down(old_files);
      ASSERT_EQ(run_child(at, pb_fault_partial, partial), 77) << "call " << at << " cut at " << partial;
      Files seen = next_program_reads();
      ASSERT_TRUE(seen == old_files || seen == new_files)
          << "torn after call " << at << " was cut at byte " << partial << " of " << size;
      ++cuts;
    }
  }
  EXPECT_GT(cuts, journal != Journal::fresh ? 600 : 500);
  RecordProperty("partial_writes", cuts);
}

TEST_P(JournalFaultsAt, EveryFailedCallLeavesTheTransactionWholeAndSaysSo) {
  const Files old_files = before(), new_files = after();
  int failures = 0;
  for (long at = 1;; ++at) {
    lay_down(old_files);
    int rc = run_child(at, pb_fault_fail, 0);
    if (rc == 0) break;
    ASSERT_TRUE(rc == 10 || rc == 11) << "call " << at << ": status " << rc;
    Files seen = next_program_reads();
    ASSERT_TRUE(seen == old_files || seen == new_files) << "torn after call " << at << " failed";
    // A commit that said it succeeded has written everything.
    if (rc == 10) {
      EXPECT_TRUE(seen == new_files) << "call " << at;
    }
    ++failures;
  }
  EXPECT_GE(failures, 6);
}

// A damaged journal (a bit flipped, a byte cut off) is never written in place.
TEST_F(JournalFaults, DamagedJournalIsDropped) {
  std::vector<JournalPiece> pieces{{"PLAYER.DAT", 0, std::string(player_size, 'Q')}};
  const std::string whole = encode_journal(pieces);
  std::vector<JournalPiece> back;
  ASSERT_TRUE(decode_journal(whole, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "PLAYER.DAT");
  const std::vector<std::string> damaged{whole.substr(0, whole.size() - 1), whole.substr(0, 12), [&] {
                                           std::string s = whole;
                                           s[30] ^= 4;
                                           return s;
                                         }()};
  for (const std::string& bad : damaged) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(decode_journal(bad, back));
    lay_down(before());
    std::ofstream(dir + "/" + journal_file_name, std::ios::binary) << bad;
    EXPECT_TRUE(next_program_reads() == before());
  }
  // A complete entry followed by one cut short: the first stands.
  const std::string cut = whole + whole.substr(0, whole.size() - 3);
  EXPECT_FALSE(decode_journal(cut, back));
  lay_down(before());
  std::ofstream(dir + "/" + journal_file_name, std::ios::binary) << cut;
  Files first = before();
  first.bytes["PLAYER.DAT"].replace(0, player_size, std::string(player_size, 'Q'));
  EXPECT_TRUE(next_program_reads() == first);
  // Names that are not plain files of the directory are refused even with
  // a good checksum.
  for (const char* name : {"../PLAYER.DAT", "sub/PLAYER.DAT", "", "PUDBRAWL.LCK", "PUDBRAWL.JNL"}) {
    std::string j = encode_journal({{name, 0, "x"}});
    EXPECT_FALSE(decode_journal(j, back)) << name;
  }
}

// Entries stay in the journal after their commit. A file rewritten whole or
// removed since must never get them back, and a journal that fills up is
// emptied and goes on at the same length.
TEST_F(JournalFaults, EntriesNeverComeBackOverAFileWrittenSince) {
  lay_down(before());
  {
    DirLock lock(dir);
    ASSERT_TRUE(lock.acquire(LockMode::exclusive));
    RecordWrites w;
    stage(w, dir);
    ASSERT_TRUE(w.commit(dir));
    w.put_record(dir + "/PLAYER.DAT", 0, player_size, std::string(player_size, 'W'));
    ASSERT_TRUE(w.commit(dir));
    ASSERT_TRUE(atomic_write(dir + "/PLAYER.DAT", records('p', 2, player_size)));
    ASSERT_TRUE(remove_file(dir + "/BANK.DAT"));
  }
  Files seen = next_program_reads();
  EXPECT_EQ(seen.bytes["PLAYER.DAT"], records('p', 2, player_size));
  EXPECT_EQ(seen.bytes["BANK.DAT"], "?") << "a removed file made again";
  EXPECT_EQ(seen.bytes["BATTLE.DAT"], after().bytes["BATTLE.DAT"]);

  std::string players = records('a', 6, player_size);
  std::ofstream(dir + "/PLAYER.DAT", std::ios::binary) << players;
  const auto length = fs::file_size(dir + "/" + journal_file_name);
  DirLock lock(dir);
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(lock.acquire(LockMode::exclusive));
    RecordWrites w;
    const std::size_t index = static_cast<std::size_t>(i % 6);
    const std::string record(player_size, static_cast<char>('A' + i % 26));
    w.put_record(dir + "/PLAYER.DAT", index, player_size, record);
    ASSERT_TRUE(w.commit(dir)) << i;
    players.replace(index * player_size, player_size, record);
    lock.release();
    ASSERT_EQ(next_program_reads().bytes["PLAYER.DAT"], players) << i;
  }
  EXPECT_EQ(fs::file_size(dir + "/" + journal_file_name), length);
}

// An entry marked as put in place on this boot is trusted: a record changed
// by hand since keeps the change. One marked on another boot (a power cut
// may have lost what the cache held) or not marked (its process was killed
// before its writes in place) is compared, and what is missing written.
TEST_F(JournalFaults, OnlyEntriesPutInPlaceOnThisBootAreTrusted) {
  ASSERT_FALSE(this_boot().empty());
  const std::string record(player_size, 'N');
  struct Case {
    const char* what;
    std::string mark;
    bool written;
  } cases[] = {{"this boot", journal_mark(this_boot()), false},
               {"another boot", journal_mark("4a1d2a0e-0000-4000-8000-000000000000"), true},
               {"no mark", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lay_down(before());
    std::string journal = encode_journal({{"PLAYER.DAT", 3 * player_size, record}}, c.mark);
    journal.resize(16 * 1024, '\0');
    std::ofstream(dir + "/" + journal_file_name, std::ios::binary) << journal;
    Files expected = before();
    if (c.written) expected.bytes["PLAYER.DAT"].replace(3 * player_size, player_size, record);
    EXPECT_TRUE(next_program_reads() == expected);
  }
}
