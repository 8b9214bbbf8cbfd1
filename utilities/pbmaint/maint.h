// maint.h - PBMAINT, the maintenance utility: deletes players who have not
// played for a number of days and trims DAILY.LOG to a number of lines.
// The pure steps are separate from the run so tests can feed them dates.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/records.h"
#include "utilities/console.h"

// A calendar day as the player file stores it (year = years since 1900).
struct MaintDay {
  int day = 0;
  int month = 0;
  int year = 0;
};

// The day `days` after day/month/year, carried with the fixed month table
// (February always 28 days). Nothing for a month outside 1..12.
std::optional<MaintDay> carry_days(int day, int month, int year, int days);
// Local time of 00:00:01 on the day after the carry: the moment the player
// expires. Nothing when the year has no moment (before 1970, or a marker).
std::optional<std::time_t> expiry_moment(const PlayerRecord& r, int days);
// True when the record is deleted by a run with `days` at time `now`.
bool player_expired(const PlayerRecord& r, int days, std::time_t now);
// The classic version test on the file's first record: -1 at offset 92 or 110.
bool passes_version_test(const PlayerRecord& first);

struct PurgeResult {
  bool refused = false;  // the version test failed; nothing changed
  int kept = 0;
  int deleted = 0;
  int in_game = 0;   // expired but playing on a node now: kept
  std::string file;  // the new PLAYER.DAT
};
// The new PLAYER.DAT: the kept records in their order. A player for whom
// `in_game` answers true is kept whatever his date (a node is playing him).
PurgeResult purge_players(std::string_view player_file, int days, std::time_t now,
                          const std::function<bool(const PlayerRecord&)>& in_game = {});

// DAILY.LOG cut the way the classic reader cuts it: a piece ends after a line
// feed or after 255 characters (CR LF counting as one), and the text ends at
// a Ctrl-Z. Each piece keeps its bytes.
std::vector<std::string_view> split_log_lines(std::string_view log);
// True when the line is a day marker (begins with DATE, any case).
bool is_marker_line(std::string_view line);

struct TrimResult {
  int count = 0;         // lines in the log
  int remove = 0;        // count - keep
  bool shorter = false;  // remove < 0: nothing to do
  std::string log;       // the trimmed log (when !shorter)
};
// Keep the last `keep` lines, with the last removed day marker in front.
TrimResult trim_log(std::string_view log, int keep);

// A leading decimal number as the classic reader takes it (optional blanks
// and sign, 0 when there is none), held to lo..hi instead of overflowing.
int leading_number(std::string_view text, int lo, int hi);

// What a command line asks PBMAINT to do.
struct MaintRequest {
  enum class Kind { usage, help, version, purge, trim, refused };
  Kind kind = Kind::usage;
  int number = 0;     // days (purge) or lines to keep (trim)
  std::string error;  // why the arguments were refused, in words
};
// The arguments (without the program name) checked before anything is
// touched: nothing (the classic usage), --help, --version, a number of days
// (digits only), or LOG=# (any case, digits after "="). Anything else, an
// option this program does not know or a second argument, is refused.
MaintRequest parse_pbmaint_args(const std::vector<std::string>& args);
// The one-line usage and the --help text.
extern const char* const pbmaint_usage_line;
std::string pbmaint_help();

// Where and when a run happens.
struct MaintEnv {
  std::string dir = ".";     // the door directory
  std::time_t now = 0;       // the host's current time
  int lock_wait_seconds = 60;
};

// One run with the command-line arguments (without the program name).
// Returns the exit code. Refused arguments end the run at once with 1
// (main reports them on the error output).
int run_pbmaint(const std::vector<std::string>& args, const MaintEnv& env, UtilityConsole& con);

// The version shown by --version, from the classic revision keyword.
std::string pbmaint_version();
