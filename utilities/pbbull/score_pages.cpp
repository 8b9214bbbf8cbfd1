// score_pages.cpp - the score page and its JSON twin for the board's web
// site, written beside the bulletins from the same roster and door state,
// with the latest day of the daily news.
//
// Kept from the bulletins on purpose:
// - The same top ten and the ANSI bulletin's rule for negative scores (left
//   out, except the winner's), and its colours: the classic PC palette's
//   blue board, white aliases, light cyan scores, a yellow title.
// - The news is read as the game's news reader reads DAILY.LOG, so a page
//   never shows a line the game would not.
//
// Where the pages differ from the bulletins:
// - Every text is UTF-8 and escaped for its page: an alias or a news line is
//   always text, never markup (in HTML, and in JSON where "<", ">" and "&"
//   are written as \u escapes, so a board may put the JSON inside its own
//   page's script). Control characters are left out as in the bulletins.
// - A page is only replaced whole (atomically); when the directory does not
//   allow a temporary file beside it, the old page stays and pbbull says so.
// - A data file that exists but cannot be read writes no page at all, so
//   the old pages stay rather than a page naming nobody.
#include "utilities/pbbull/score_pages.h"

#include <cstdio>
#include <ctime>

#include "door/cp437.h"
#include "door/platform/files.h"
#include "game/data/clean_text.h"
#include "game/data/config.h"
#include "game/data/dates.h"
#include "game/data/records.h"
#include "game/data/text_lines.h"
#include "utilities/lock_wait.h"

namespace {

// A CP437 text from the game's files as UTF-8, without control characters
// and cut at a NUL as the game's text reader cuts a damaged line.
std::string page_text(std::string_view cp437_text) {
  return cp437::to_utf8(clean_text(cp437_text.substr(0, cp437_text.find('\0'))));
}

std::string number_text(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", n);
  return buf;
}

// The day of a marker as the news reader heads it ("12/16/26").
std::string news_date(uint64_t marker) {
  GameDate d = local_date(static_cast<int64_t>(marker));
  return show_date(d.month, d.day, d.year_since_1900, DateLayout::plain);
}

// The day of a marker as an ISO date ("2026-12-16").
std::string iso_date(uint64_t marker) {
  GameDate d = local_date(static_cast<int64_t>(marker));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year_since_1900 + 1900, d.month, d.day);
  return buf;
}

// The local time of t as "2026-12-16 18:05".
std::string local_time_text(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (::localtime_r(&tt, &tm) == nullptr) return "";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// The local time of t as ISO 8601 with its offset ("2026-12-16T18:05:00+0000").
std::string iso_time(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (::localtime_r(&tt, &tm) == nullptr) return "";
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return buf;
}

// The path as given, with its file name matched without regard to case.
std::string named_path(const std::string& arg) {
  auto slash = arg.rfind('/');
  if (slash == std::string::npos) return dir_path(".", arg);
  return dir_path(arg.substr(0, slash + 1), arg.substr(slash + 1));
}

// A data file of the door directory: absent, read whole, or failed (a stale
// view is retried under the lock by the file seam).
ReadOutcome read_data_file(const std::string& dir, std::string_view name, std::string& out) {
  return read_whole_file(dir_path(dir, name), out).outcome;
}

// The classic PC palette, by colour number.
constexpr const char* palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                     "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                     "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

}  // namespace

std::optional<NewsDay> latest_news(std::string_view daily_log) {
  std::optional<NewsDay> latest;
  NewsDay day;
  bool started = false;  // a marker or an event has opened `day`
  TextReader reader(daily_log);
  for (;;) {
    bool at_end = false;
    auto line = read_text_line(reader, 79, &at_end);
    if (!line || at_end) break;  // a last line without its line end is not news yet
    drop_last_char(*line);
    if (auto marker = parse_day_marker(*line)) {
      if (started && day.marker == marker) continue;  // the same day again
      if (!day.events.empty()) latest = std::move(day);
      day = NewsDay{marker, {}};
      started = true;
    } else {
      day.events.push_back(*line);
      started = true;
    }
  }
  if (!day.events.empty()) latest = std::move(day);
  return latest;
}

std::vector<TopEntry> listed_entries(const std::vector<TopEntry>& top) {
  std::vector<TopEntry> out;
  for (const TopEntry& e : top)
    if (e.winner || e.score >= 0) out.push_back(e);
  return out;
}

std::string html_escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

std::string html_page(const ScorePage& page) {
  std::string bbs = html_escape(page_text(page.bbs_name));
  std::string title = "PUDBRAWL - Top 10 Scores";
  if (!bbs.empty()) title += " - " + bbs;
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n<style>\n";
  out += std::string("body { background: ") + palette[0] + "; color: " + palette[7] +
         "; font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; margin: 0; padding: 2em 1em; }\n";
  out += "main { max-width: 46em; margin: 0 auto; }\n";
  out += std::string(".board { background: ") + palette[1] + "; border: 0.25em solid " + palette[9] +
         "; box-shadow: 0.6em 0.6em 0 " + palette[0] + ", 0 0 0 0.25em " + palette[0] + "; padding: 1em 2em 1.5em; }\n";
  out += std::string("h1 { color: ") + palette[14] + "; text-align: center; letter-spacing: 0.4em; margin: 0.2em 0; font-size: 1.6em; }\n";
  out += std::string("h2 { color: ") + palette[10] + "; text-align: center; margin: 0 0 1em; font-size: 1.1em; font-weight: normal; }\n";
  out += "table { border-collapse: collapse; margin: 0 auto; }\n";
  out += "td { padding: 0.15em 0.8em; white-space: pre; }\n";
  out += std::string("td.rank { color: ") + palette[9] + "; text-align: right; }\n";
  out += std::string("td.alias { color: ") + palette[15] + "; font-weight: bold; }\n";
  out += std::string("td.score { color: ") + palette[11] + "; font-weight: bold; text-align: right; }\n";
  out += std::string("tr.banner td { color: ") + palette[14] + "; text-align: center; font-weight: bold; }\n";
  out += std::string("tr.banner span { color: ") + palette[12] + "; }\n";
  out += std::string("p.empty { color: ") + palette[13] + "; text-align: center; }\n";
  out += std::string(".news { margin-top: 2em; }\n.news h2 { color: ") + palette[15] + "; text-align: left; font-weight: bold; }\n";
  out += std::string(".news h3 { color: ") + palette[3] + "; font-size: 1em; font-weight: normal; margin: 0 0 0.4em; }\n";
  out += std::string(".news ul { list-style: none; margin: 0; padding: 0; color: ") + palette[11] + "; }\n";
  out += ".news li { white-space: pre-wrap; }\n";
  out += std::string("footer { color: ") + palette[8] + "; margin-top: 2em; font-size: 0.85em; }\n";
  out += "</style>\n</head>\n<body>\n<main>\n";

  out += "<section class=\"board\">\n<h1>P U D B R A W L</h1>\n<h2>Top 10 Scores</h2>\n";
  std::vector<TopEntry> listed = listed_entries(page.top);
  if (listed.empty()) {
    out += "<p class=\"empty\">Nobody has played yet.</p>\n";
  } else {
    out += "<table>\n";
    int rank = 0;
    for (const TopEntry& e : listed) {
      ++rank;
      if (e.winner)
        out += "<tr class=\"banner\"><td colspan=\"3\">&lt;&lt;&lt;&lt; <span>T H E &nbsp; W I N N E R</span> &gt;&gt;&gt;&gt;&gt;</td></tr>\n";
      out += std::string("<tr") + (e.winner ? " class=\"winner\"" : "") + "><td class=\"rank\">" +
             number_text(rank) + "</td><td class=\"alias\">" + html_escape(page_text(e.alias)) +
             "</td><td class=\"score\">" + number_text(e.score) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  out += "</section>\n";

  out += "<section class=\"news\">\n<h2>The Daily News</h2>\n";
  if (!page.news) {
    out += "<p class=\"empty\">Slow news day...</p>\n";
  } else {
    if (page.news->marker) out += "<h3>" + news_date(*page.news->marker) + "</h3>\n";
    out += "<ul>\n";
    for (const std::string& line : page.news->events) out += "<li>" + html_escape(page_text(line)) + "</li>\n";
    out += "</ul>\n";
  }
  out += "</section>\n";
  out += "<footer>";
  if (!bbs.empty()) out += bbs + " &middot; ";
  out += "written " + local_time_text(page.written) + "</footer>\n";
  out += "</main>\n</body>\n</html>\n";
  return out;
}

std::string json_page(const ScorePage& page) {
  std::string out = "{\n";
  out += "  \"game\": \"PUDBRAWL\",\n";
  out += "  \"bbs\": " + json_string(page_text(page.bbs_name)) + ",\n";
  out += "  \"written\": " + json_string(iso_time(page.written)) + ",\n";
  out += "  \"winner\": " + (page.winner ? json_string(page_text(*page.winner)) : std::string("null")) + ",\n";
  out += "  \"top_ten\": [";
  std::vector<TopEntry> listed = listed_entries(page.top);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const TopEntry& e = listed[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"rank\": " + number_text(static_cast<long long>(i) + 1) +
           ", \"alias\": " + json_string(page_text(e.alias)) + ", \"score\": " + number_text(e.score) +
           ", \"winner\": " + (e.winner ? "true" : "false") + "}";
  }
  out += listed.empty() ? "],\n" : "\n  ],\n";
  out += "  \"news\": ";
  if (!page.news) {
    out += "null\n";
  } else {
    out += "{\n    \"date\": ";
    out += page.news->marker ? json_string(iso_date(*page.news->marker)) : std::string("null");
    out += ",\n    \"events\": [";
    for (std::size_t i = 0; i < page.news->events.size(); ++i) {
      out += i == 0 ? "\n      " : ",\n      ";
      out += json_string(page_text(page.news->events[i]));
    }
    out += page.news->events.empty() ? "]\n  }\n" : "\n    ]\n  }\n";
  }
  out += "}\n";
  return out;
}

PageOptions parse_page_options(const std::vector<std::string>& args) {
  PageOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = nullptr;
    std::string value;
    bool has_value = false;
    for (auto [name, field] : {std::pair<const char*, std::string*>{"--html", &o.html_file},
                               std::pair<const char*, std::string*>{"--json", &o.json_file}}) {
      std::string n = name;
      if (a == n) {
        target = field;
        if (i + 1 < args.size()) {
          value = args[++i];
          has_value = true;
        }
      } else if (a.rfind(n + "=", 0) == 0) {
        target = field;
        value = a.substr(n.size() + 1);
        has_value = true;
      }
    }
    if (target == nullptr) {
      o.rest.push_back(a);
      continue;
    }
    if (!has_value || value.empty()) {
      o.error = a.substr(0, a.find('=')) + " needs a file name";
      return o;
    }
    *target = value;
  }
  if (!o.html_file.empty() && o.html_file == o.json_file) o.error = "--html and --json need two different files";
  return o;
}

int write_score_pages(const PageOptions& options, const std::string& config, const BullEnv& env,
                      UtilityConsole& con) {
  ScorePage page;
  if (!config.empty()) {
    std::string bytes;
    if (!read_whole_file(named_path(config), bytes).whole()) {
      con.text("Error opening " + config + " for reading\n");
      return 1;
    }
    std::vector<std::string> lines = config_lines(bytes, 2);
    page.bbs_name = lines[1];
    drop_last_char(page.bbs_name);
  }

  // The players, the winner and the news, read under the shared lock as a
  // node reads them.
  std::string state, log;
  Roster roster;
  ReadOutcome player_read, state_read, log_read;
  {
    DirLock lock(env.dir);
    if (!utility_lock(lock, LockMode::shared, env.lock_wait_seconds, con)) return 1;
    LockHold hold(&lock);
    player_read = read_roster(dir_path(env.dir, "PLAYER.DAT"), roster).outcome;
    state_read = read_data_file(env.dir, "PUDBRAWL.DAT", state);
    log_read = read_data_file(env.dir, "DAILY.LOG", log);
  }
  for (auto [outcome, name] : {std::pair{player_read, "PLAYER.DAT"}, std::pair{state_read, "PUDBRAWL.DAT"},
                               std::pair{log_read, "DAILY.LOG"}}) {
    if (outcome == ReadOutcome::failed) {
      con.text(std::string("Error reading ") + name + ": the score pages are left as they were\n");
      return 1;
    }
  }
  std::optional<std::string> winner;  // as the bulletins take it, "NOBODY YET" included
  if (state_read == ReadOutcome::whole) {
    DoorState door = decode_door_state(state);
    winner = text_of(door.winner);
    if (door.game_won != 0) page.winner = winner;
  }
  page.top = top_ten(roster, winner);
  if (log_read == ReadOutcome::whole) page.news = latest_news(log);
  page.written = static_cast<int64_t>(std::time(nullptr));

  int code = 0;
  auto write_page = [&](const std::string& file, const char* form, const std::string& bytes) {
    if (file.empty()) return;
    show_writing(con, file, form);
    if (!atomic_write(file, bytes)) {
      con.text("Error writing " + file + "\n");
      code = 1;
    }
  };
  write_page(options.html_file, "HTML", html_page(page));
  write_page(options.json_file, "JSON", json_page(page));
  return code;
}

int run_pbbull_with_pages(const PageOptions& options, const BullEnv& env, UtilityConsole& con) {
  if (!options.error.empty()) {
    con.text("pbbull: " + options.error + "\n");
    return 1;
  }
  int code = 0;
  std::string config;
  if (!options.rest.empty()) {
    code = run_pbbull(options.rest, env, con);
    if (code != 0 && !file_exists(named_path(options.rest.front()))) return code;
    config = options.rest.front();
  }
  int pages = write_score_pages(options, config, env, con);
  con.reset();
  return code != 0 ? code : pages;
}
