// maint.cpp - PBMAINT's work: the inactive-player purge and the log trim.
//
// Where this differs from the classic utility:
// - It takes the door directory's lock like every node (exclusive from
//   reading PLAYER.DAT or DAILY.LOG until the new file is renamed in place)
//   and replaces both files atomically, so a door running at the same time
//   sees the old file or the new one, never a half-written one. The classic
//   utility used no file sharing at all and could corrupt a running game.
// - Years after 2038 are real dates here (the classic calendar conversion
//   stopped at 2038 and deleted such players); only years before 1970 and
//   the reset/hidden marker years have no expiry moment.
// - A record whose month is outside 1..12 has no expiry and is kept.
// - "LOG" without "=" leaves daily.bak alone (the classic opened it for
//   writing first, emptying the last backup).
// - A failed rewrite is reported and ends with exit code 1.
// - A player who is in the game on a node right now is never deleted (the
//   node would write him back into a file that no longer has him), and the
//   run says how many were left alone that way.
// - The arguments are checked before anything is touched: a first argument
//   that is neither a number of days nor LOG=# (an option such as -h, a word
//   such as "sixty"), or a second argument, shows the usage and ends with 1.
//   The classic read any such argument as 0 days and deleted every player.
//   "LOG" without "=" is refused the same way instead of doing nothing.
// - Before players are deleted the previous PLAYER.DAT is kept as
//   PLAYER.BAK, as the trim keeps daily.bak.
// - The usage and the messages name this program and PLAYER.DAT as they are
//   (the classic said PUDMART and "PLAYER.DAT.DAT").
#include "utilities/pbmaint/maint.h"

#include <cstdio>
#include <ctime>

#include "door/platform/files.h"
#include "door/platform/journal.h"
#include "game/data/dates.h"
#include "utilities/lock_wait.h"

namespace {

// Years since 1900 from which a year is a marker or beyond any calendar:
// 9998 (hidden) and 9999 (score reset) must always be deleted.
constexpr int first_marker_year = 8100;
constexpr int first_epoch_year = 70;

// The classic version text, cut from its revision keyword.
std::string version_text() {
  std::string_view rev = "$Revision:   1.1  $";
  auto first = rev.find_first_of("0123456789");
  auto last = rev.find_last_of("0123456789");
  return std::string(rev.substr(first, last - first + 1));
}

std::string decimal(int v) { return std::to_string(v); }

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

bool begins_with_any_case(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  return same_text_ignoring_case(text.substr(0, word.size()), word);
}

// A data file that is there but could not be read: said on the screen and
// on standard error (for the cron mail); nothing is written.
void unreadable(UtilityConsole& con, const std::string& name, const std::string& why) {
  con.color(12);
  con.text("\n\rcannot read " + name + " (" + why + "); nothing was changed\n\r");
  std::fprintf(stderr, "pbmaint: cannot read %s (%s); nothing was changed\n", name.c_str(), why.c_str());
}

// The inactive-player purge under the exclusive lock.
int run_purge(int days, const MaintEnv& env, UtilityConsole& con) {
  DirLock lock(env.dir);
  if (!utility_lock(lock, LockMode::exclusive, env.lock_wait_seconds, con)) return 1;
  LockHold hold(&lock);
  remove_stale_temporaries(env.dir);  // left by a program that died mid-rewrite
  settle_journal(env.dir);            // entries a killed node left, synced and emptied
  std::string path = dir_path(env.dir, "PLAYER.DAT");
  std::string bytes;
  FileRead read = read_whole_file(path, bytes);
  if (read.absent()) {
    con.text("error opening PLAYER.DAT\n");
    return 1;
  }
  if (read.failed()) {
    unreadable(con, "PLAYER.DAT", read.error_text());
    return 1;
  }
  // A file whose size says it holds players but whose read holds none is a
  // view of it that cannot be trusted: replacing the file with it would
  // delete every player.
  if (auto size = file_size(path); size && *size >= PlayerRecord::size && bytes.size() < PlayerRecord::size) {
    unreadable(con, "PLAYER.DAT", "its size is " + std::to_string(*size) + " bytes but it read as empty");
    return 1;
  }
  // A player who is on a node now stays: that node writes him back at the
  // end of the call and would find no record.
  PurgeResult result = purge_players(bytes, days, env.now, [&env](const PlayerRecord& r) {
    return player_presence(env.dir, upper_text(text_of(r.real_name))) != PlayerPresence::absent;
  });
  if (result.refused) {
    con.color(12);
    con.text("\n\rThis player database is not from Pudbrawl version 1.3");
    con.text("\n\rCannot do maintenance operations on this database!!\n\n\r");
    return 1;
  }
  // Nothing deleted, nothing written: the file stays exactly as it is. Before
  // players go, the previous file is kept as PLAYER.BAK.
  if (result.deleted > 0 && !atomic_write(dir_path(env.dir, "PLAYER.BAK"), bytes)) {
    con.color(12);
    con.text("\n\rerror writing PLAYER.BAK; PLAYER.DAT is unchanged\n\r");
    return 1;
  }
  if (result.deleted > 0 && !atomic_write(path, result.file)) {
    con.color(12);
    con.text("\n\rerror writing PLAYER.DAT; it is unchanged\n\r");
    return 1;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "                               Kept: %d    Deleted: %d\n",
                result.kept, result.deleted);
  con.color(14);
  con.text(buf);
  if (result.in_game > 0) {
    std::snprintf(buf, sizeof buf, "                               (%d playing now, not deleted)\n",
                  result.in_game);
    con.text(buf);
  }
  return 0;
}

// The log trim under the exclusive lock. The classic ends every trim with
// exit code 0, including one that found nothing to do.
int run_trim(int keep, const MaintEnv& env, UtilityConsole& con) {
  DirLock lock(env.dir);
  if (!utility_lock(lock, LockMode::exclusive, env.lock_wait_seconds, con)) return 1;
  LockHold hold(&lock);
  remove_stale_temporaries(env.dir);
  std::string log_path = dir_path(env.dir, "DAILY.LOG");
  std::optional<std::string> log(std::in_place);
  FileRead read = read_whole_file(log_path, *log);
  if (read.absent()) return 0;
  if (read.failed()) {
    unreadable(con, "DAILY.LOG", read.error_text());
    return 1;
  }
  // daily.bak keeps the untrimmed log, whatever happens next.
  if (!atomic_write(dir_path(env.dir, "DAILY.BAK"), *log)) return 0;
  con.go(26, 6);
  con.color(15);
  con.text("Trimming the log to " + decimal(keep) + " lines");
  TrimResult result = trim_log(*log, keep);
  if (result.shorter) {
    con.go(20, 7);
    con.color(15);
    con.text("The Log is already shorter than you want");
    return 0;
  }
  con.go(25, 7);
  con.color(15);
  con.text("Removing " + decimal(result.remove) + " lines from the log");
  if (!atomic_write(log_path, result.log)) {
    con.color(12);
    con.text("\n\rerror writing DAILY.LOG; it is unchanged\n\r");
    return 1;
  }
  return 0;
}

}  // namespace

// Carry the surplus days into months with the fixed table.
std::optional<MaintDay> carry_days(int day, int month, int year, int days) {
  if (month < 1 || month > 12) return std::nullopt;
  int d = day + days;
  int m = month;
  int y = year;
  // Keeps the classic table: every February has 28 days, so 31 January plus
  // 30 days is 2 March even in a leap year.
  for (;;) {
    if (m == 1 || m == 3 || m == 5 || m == 7 || m == 8 || m == 10 || m == 12) {
      if (d <= 31) break;
      d -= 31;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    if (m == 4 || m == 6 || m == 9 || m == 11) {
      if (d <= 30) break;
      d -= 30;
      ++m;
    }
    if (m == 2) {
      if (d <= 28) break;
      d -= 28;
      m = 3;
    }
  }
  return MaintDay{d, m, y};
}

// 00:00:01 local time on the carried day.
std::optional<std::time_t> expiry_moment(const PlayerRecord& r, int days) {
  auto day = carry_days(r.last_day, r.last_month, r.last_year, days);
  if (!day) return std::nullopt;
  if (day->year < first_epoch_year || day->year >= first_marker_year) return std::nullopt;
  std::tm tm{};
  tm.tm_mday = day->day;
  tm.tm_mon = day->month - 1;
  tm.tm_year = day->year;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

// Kept while now is earlier than the expiry moment; a record with no moment
// is deleted, except one with an impossible month, which is kept.
bool player_expired(const PlayerRecord& r, int days, std::time_t now) {
  if (r.last_month < 1 || r.last_month > 12) return false;
  auto moment = expiry_moment(r, days);
  if (!moment) return true;
  return !(now < *moment);
}

// Files of the game's generations carry -1 at offset 92 or at offset 110.
bool passes_version_test(const PlayerRecord& first) {
  return first.lottery_day == -1 || first.reserved[4] == -1;
}

// Keep the records that have not expired, in order. A trailing partial
// record is not a player and is dropped, as the classic copy did.
PurgeResult purge_players(std::string_view player_file, int days, std::time_t now,
                          const std::function<bool(const PlayerRecord&)>& in_game) {
  PurgeResult out;
  std::vector<PlayerRecord> records = decode_players(player_file);
  if (!records.empty() && !passes_version_test(records.front())) {
    out.refused = true;
    return out;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    bool expired = player_expired(records[i], days, now);
    if (expired && in_game && in_game(records[i])) {
      expired = false;
      ++out.in_game;
    }
    if (expired) {
      ++out.deleted;
    } else {
      ++out.kept;
      // The record's own bytes, so nothing of it changes.
      out.file.append(player_file.substr(i * PlayerRecord::size, PlayerRecord::size));
    }
  }
  return out;
}

// Cut the log into the pieces a 256-byte line reader returns.
std::vector<std::string_view> split_log_lines(std::string_view log) {
  auto eof = log.find('\x1a');
  if (eof != std::string_view::npos) log = log.substr(0, eof);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t i = start;
    int chars = 0;
    while (i < log.size() && chars < 255) {
      char c = log[i];
      if (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') {
        ++i;  // text mode reads CR LF as one line feed
        continue;
      }
      ++i;
      ++chars;
      if (c == '\n') break;
    }
    lines.push_back(log.substr(start, i - start));
    start = i;
  }
  return lines;
}

// The game's day marker test; the trim has always accepted any case.
bool is_marker_line(std::string_view line) { return is_day_marker(line, true); }

// Drop the first count - keep lines; the last day marker among them goes in
// front of the kept lines so they still sit under their day.
TrimResult trim_log(std::string_view log, int keep) {
  TrimResult out;
  std::vector<std::string_view> lines = split_log_lines(log);
  out.count = static_cast<int>(lines.size());
  long long remove = static_cast<long long>(out.count) - keep;
  if (remove < 0) {
    out.shorter = true;
    out.remove = static_cast<int>(remove < -2147483647LL ? -2147483647LL : remove);
    return out;
  }
  std::size_t cut = remove > out.count ? lines.size() : static_cast<std::size_t>(remove);
  out.remove = static_cast<int>(remove > 2147483647LL ? 2147483647LL : remove);
  std::string_view marker;
  for (std::size_t i = 0; i < cut; ++i)
    if (is_marker_line(lines[i])) marker = lines[i];
  out.log.append(marker);
  // A marker that ended the file without a line end still needs one.
  if (!marker.empty() && marker.back() != '\n' && cut < lines.size()) out.log += '\n';
  for (std::size_t i = cut; i < lines.size(); ++i) out.log.append(lines[i]);
  return out;
}

int leading_number(std::string_view text, int lo, int hi) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 1'000'000'000'000LL) v = 1'000'000'000'000LL;  // saturate, never overflow
  }
  if (negative) v = -v;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int>(v);
}

namespace {

// True for one or more decimal digits and nothing else.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

const char* const pbmaint_usage_line = "Usage: pbmaint DAYS | LOG=LINES";

MaintRequest parse_pbmaint_args(const std::vector<std::string>& args) {
  MaintRequest r;
  if (args.empty()) return r;  // the classic usage text
  const std::string& arg = args.front();
  if (args.size() == 1 && arg == "--help") {
    r.kind = MaintRequest::Kind::help;
    return r;
  }
  if (args.size() == 1 && arg == "--version") {
    r.kind = MaintRequest::Kind::version;
    return r;
  }
  r.kind = MaintRequest::Kind::refused;
  if (!arg.empty() && arg[0] == '-') {
    r.error = "unknown option '" + arg + "'";
    return r;
  }
  if (args.size() > 1) {
    r.error = "one argument only, not '" + args[1] + "'";
    return r;
  }
  if (all_digits(arg)) {
    r.kind = MaintRequest::Kind::purge;
    r.number = leading_number(arg, 0, 32767);
    return r;
  }
  if (begins_with_any_case(arg, "LOG=") && all_digits(std::string_view(arg).substr(4))) {
    r.kind = MaintRequest::Kind::trim;
    r.number = leading_number(std::string_view(arg).substr(4), 0, 2147483647);
    return r;
  }
  r.error = "'" + arg + "' is neither a number of days nor LOG=LINES";
  return r;
}

std::string pbmaint_help() {
  return std::string(pbmaint_usage_line) +
         "\n"
         "PUDBRAWL's maintenance, run in the door directory (for example nightly from cron).\n"
         "\n"
         "  DAYS       delete the players who have not played for DAYS days or more\n"
         "             (0 deletes every player); the previous file stays as PLAYER.BAK\n"
         "  LOG=LINES  trim DAILY.LOG (the daily news) to its last LINES lines; the untrimmed\n"
         "             log stays in daily.bak\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Anything else (an option, a word, a second argument) shows the usage and changes\n"
         "nothing. Without an argument it prints its usage. Exit code 1 for the usage, when\n"
         "PLAYER.DAT is missing or is not a PUDBRAWL player file, 0 otherwise.\n";
}

// The whole run, as the classic start sequence has it.
int run_pbmaint(const std::vector<std::string>& args, const MaintEnv& env, UtilityConsole& con) {
  const std::string version = version_text();
  const MaintRequest request = parse_pbmaint_args(args);
  if (request.kind == MaintRequest::Kind::refused || request.kind == MaintRequest::Kind::help ||
      request.kind == MaintRequest::Kind::version)
    return request.kind == MaintRequest::Kind::refused ? 1 : 0;  // main answers these
  int code = 0;
  if (!file_exists(dir_path(env.dir, "PLAYER.DAT"))) {
    con.color(4);
    con.text("\n\r     Cannot open PLAYER.DAT\n\r");
    con.reset();
    return 1;
  }
  con.clear();
  if (request.kind == MaintRequest::Kind::usage) {
    con.text("\n\n\nPBMAINT, maintenance utility for Pudbrawl BBS Door Game\n");
    con.text("     version: " + version + "\n\n");
    con.text("usage: pbmaint [#] | [LOG=#]\n");
    con.text("# = deletes players older than this days old\n");
    con.text("LOG=# trims the log to # lines.\n\n\n\n");
    return 1;
  }
  if (request.kind == MaintRequest::Kind::trim) {
    con.go(24, 3);
    con.color(11);
    con.text("PUDBRAWL Daily Log Trim Utility");
    con.color(3);
    con.text(" (" + version + ")");
    con.color(1);
    con.go(24, 4);
    con.text(repeat("═", 31));
    code = run_trim(request.number, env, con);
  } else {
    const int days = request.number;
    con.go(26, 3);
    con.color(11);
    con.text("Pudbrawl Inactive Player Utility");
    con.color(3);
    con.text(" (" + version + ")");
    con.color(1);
    con.go(26, 4);
    con.text(repeat("═", 34));
    con.go(26, 5);
    con.color(15);
    con.text("Deleting players older than " + decimal(days) + " days\n\n\r");
    code = run_purge(days, env, con);
  }
  // Leave the terminal in its own colours with the prompt on a fresh line.
  bool at_line_start = !con.out.empty() && con.out.back() == '\n';
  con.reset();
  if (!at_line_start) con.text("\n");
  return code;
}

std::string pbmaint_version() { return version_text(); }
