// score_pages.h - PBBULL's pages for the board's web site: the top ten and
// the latest day of the daily news as one self-contained HTML page
// (--html FILE) and as JSON (--json FILE), from the same readers as the
// bulletins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utilities/pbbull/bull.h"

// One day of DAILY.LOG: its marker's calendar time (nothing for events
// logged before any marker) and its events as logged (CP437).
struct NewsDay {
  std::optional<uint64_t> marker;
  std::vector<std::string> events;
};
// The last day in DAILY.LOG that has events, read line by line as the news
// reader does (79 characters a line, a last line without its line end left
// out, a repeated marker the same day). Nothing when no day has an event.
std::optional<NewsDay> latest_news(std::string_view daily_log);

// What both pages show.
struct ScorePage {
  std::string bbs_name;            // configuration line 2 (CP437), may be empty
  std::vector<TopEntry> top;       // top_ten(), highest first
  std::optional<std::string> winner;  // the game's winner, when it has one
  std::optional<NewsDay> news;
  int64_t written = 0;             // when the page was made (calendar time)
};
// The entries the pages list: as the ANSI bulletin, every negative score
// is left out except the winner's.
std::vector<TopEntry> listed_entries(const std::vector<TopEntry>& top);

// The HTML page (UTF-8, inline CSS in the bulletin's colours, no scripts).
std::string html_page(const ScorePage& page);
// The JSON document (UTF-8).
std::string json_page(const ScorePage& page);

// Text made safe for HTML and for JSON strings.
std::string html_escape(std::string_view utf8);
std::string json_string(std::string_view utf8);

// The page options taken out of pbbull's arguments.
struct PageOptions {
  std::string html_file;          // --html FILE
  std::string json_file;          // --json FILE
  std::vector<std::string> rest;  // the other arguments (the configuration)
  std::string error;              // a usage error, when not empty
  bool any() const { return !html_file.empty() || !json_file.empty(); }
};
PageOptions parse_page_options(const std::vector<std::string>& args);

// Reads PLAYER.DAT, PUDBRAWL.DAT and DAILY.LOG under the door directory's
// shared lock and writes the pages asked for, each atomically. `config` is
// the configuration's path or empty (its line 2 names the board). Returns
// the exit code: 0 when every page was written, 1 otherwise (a file that
// exists but cannot be read writes no page, so the old ones stay).
int write_score_pages(const PageOptions& options, const std::string& config, const BullEnv& env,
                      UtilityConsole& con);

// pbbull's whole run with the page options: the bulletins when a
// configuration is named, then the pages.
int run_pbbull_with_pages(const PageOptions& options, const BullEnv& env, UtilityConsole& con);
