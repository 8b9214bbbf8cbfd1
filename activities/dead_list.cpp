// dead_list.cpp - DEAD.DAT entries and the rules of the login check.
//
// Classic behaviour kept on purpose:
// - The release time is 00:00:01 of the day of the suicide plus the days,
//   compared with midnight of the login day: the caller is barred from the
//   day of the suicide through the day `days` days later.
// - An entry whose name merely begins with the caller's BBS name (a longer
//   name) bars the caller too.
// Where this differs from the classic door: lines are read whole (the
// classic 49- and 14-character reads would split a damaged long line and
// misread every entry after it), an empty BBS name matches no entry, and
// the days are counted on the calendar rather than as 86400 seconds each, so
// a bar across the autumn clock change does not end a day early.
#include "activities/dead_list.h"

#include <cstdio>

#include "game/data/records.h"
#include "game/data/text_lines.h"

DeadList parse_dead_list(std::string_view bytes) {
  DeadList list;
  std::vector<std::string> lines = whole_text_lines(bytes);
  std::size_t i = 0;
  for (; i + 1 < lines.size(); i += 2) list.entries.push_back(DeadEntry{lines[i], lines[i + 1]});
  if (i < lines.size()) list.stray.push_back(lines[i]);
  return list;
}

std::string encode_dead_list(const DeadList& list) {
  std::string out;
  for (const DeadEntry& e : list.entries) out += e.name + "\n" + e.time_text + "\n";
  for (const std::string& line : list.stray) out += line + "\n";
  return out;
}

DeadEntry dead_entry(std::string_view real_name, int64_t release) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(release));
  return DeadEntry{std::string(real_name), buf};
}

int64_t dead_release_time(const GameDate& day, int days) {
  // Whole calendar days, as for loans: a day of 23 or 25 hours at a clock
  // change still counts as one day.
  return day_start(day.year_since_1900, day.month, day.day + days);
}

int64_t dead_check_time(const GameDate& day) { return day_start(day) - 1; }

int64_t dead_entry_time(const DeadEntry& e) {
  std::string_view t = e.time_text;
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int64_t value = 0;
  for (int digits = 0; i < t.size() && t[i] >= '0' && t[i] <= '9' && digits < 18; ++i, ++digits)
    value = value * 10 + (t[i] - '0');
  return negative ? -value : value;
}

bool dead_entry_matches(const DeadEntry& e, std::string_view caller_name) {
  if (caller_name.empty() || e.name.size() < caller_name.size()) return false;
  return same_text_ignoring_case(std::string_view(e.name).substr(0, caller_name.size()), caller_name);
}

DeadVerdict dead_verdict(const DeadList& list, std::string_view caller_name, int64_t now) {
  DeadVerdict v;
  for (const DeadEntry& e : list.entries) {
    if (!dead_entry_matches(e, caller_name)) continue;
    if (dead_entry_time(e) > now)
      v.barring.push_back(e);
    else
      v.expired.push_back(e);
  }
  return v;
}

void remove_dead_entries(DeadList& list, const std::vector<DeadEntry>& gone) {
  for (const DeadEntry& g : gone) {
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
      if (*it == g) {
        list.entries.erase(it);
        break;
      }
    }
  }
}
