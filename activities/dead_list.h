// dead_list.h - DEAD.DAT, the callers barred after a suicide: two lines an
// entry, the dead player's real name and the release time (seconds since
// 1970, "%ld"). Free of files and screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/data/dates.h"

// One entry, both lines as stored (without line ends).
struct DeadEntry {
  std::string name;
  std::string time_text;
  bool operator==(const DeadEntry&) const = default;
};

// The file: whole entries, and a last name line without its time line (kept
// as it is, it bars nobody).
struct DeadList {
  std::vector<DeadEntry> entries;
  std::vector<std::string> stray;
};

DeadList parse_dead_list(std::string_view bytes);
std::string encode_dead_list(const DeadList& list);
// The two lines of a new entry.
DeadEntry dead_entry(std::string_view real_name, int64_t release);

// Release time of a suicide on `day`: 00:00:01 local time that day plus
// `days` days (the extra second bars the caller one day more).
int64_t dead_release_time(const GameDate& day, int days);
// The time a login on `day` compares with: local midnight, no added second.
int64_t dead_check_time(const GameDate& day);
// The release time of an entry, read as the run-time library's atol does
// (blanks, a sign, digits; 0 when there are none).
int64_t dead_entry_time(const DeadEntry& e);
// True when the entry bars this BBS user name: its name begins with the
// caller's name, compared over the length of the caller's name, case-blind.
// An empty caller name matches nothing.
bool dead_entry_matches(const DeadEntry& e, std::string_view caller_name);

// What the login check finds for one caller.
struct DeadVerdict {
  std::vector<DeadEntry> barring;  // the caller's entries still in force
  std::vector<DeadEntry> expired;  // the caller's entries whose time has come
  // The caller stays out: an entry matched and none had expired.
  bool barred() const { return !barring.empty() && expired.empty(); }
};
DeadVerdict dead_verdict(const DeadList& list, std::string_view caller_name, int64_t now);
// Removes, for each of `gone`, the first equal entry still in `list`.
void remove_dead_entries(DeadList& list, const std::vector<DeadEntry>& gone);
