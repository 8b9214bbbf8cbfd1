// config_reader.cpp - the game's side of the configuration: the file read
// under the share test, the console warnings and their pause, and the data
// files that must exist from the first start.
//
// Where this differs from the classic door:
// - The pause does not take a key from the local keyboard (before the door
//   opens the process cannot tell a sysop's keyboard from a caller's line on
//   standard input); it simply counts ten seconds down, which never hangs
//   the machine either.
// - A value longer than its line's field is cut there and the rest of the
//   line skipped (the classic read it as the next setting); each such line
//   is named on the error output and in SYSOP.LOG.
#include "game/config_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "game/call_flow.h"
#include "game/data/dates.h"
#include "game/game_time.h"
#include "game/logs.h"
#include "game/random.h"
#include "game/shared_files.h"

namespace {

// The warnings and the countdown go to the sysop, never to a caller on
// standard output (startup_stream).
std::FILE* out = stdout;
void say(const char* text) { std::fputs(text, out); }

// The warning text for one LINE/SET that found nothing.
void show_warning(ConfigWarning w) {
  say("\n\n\n");
  switch (w) {
    case ConfigWarning::drop_file_argument:
      say("You indicated that you wanted me to get the Drop File\n");
      say("information from the second Command Line argument\n");
      say("However, there does not seem to be anything there...\n");
      break;
    case ConfigWarning::port_info_argument:
      say("You indicated that you wanted me to get the Port Information\n");
      say("information from the third Command Line argument\n");
      say("However, there does not seem to be anything there...\n");
      break;
    case ConfigWarning::drop_file_environment:
      say("You indicated that you wanted me to get the Drop File\n");
      say("information from the DROPFILE environment variable\n");
      say("However, this variable does not seem to be set.  Please\n");
      say("refer to your DOS manual for information on how to set an\n");
      say("environment variable...\n\n");
      break;
    case ConfigWarning::port_info_environment:
      say("You indicated that you wanted me to get the Port Information\n");
      say("from the PORTINFO environment variable\n");
      say("However, this variable does not seem to be set.  Please\n");
      say("refer to your DOS manual for information on how to set an\n");
      say("environment variable...\n\n");
      break;
  }
  say("I will now beep a few time, and pause for 10 seconds.  Please\n");
  say("notice that I will not demand that you press a key.  Therefore,\n");
  say("this error will never hang your machine!\n\n\n");
}

// One line for SYSOP.LOG.
std::string warning_summary(ConfigWarning w) {
  switch (w) {
    case ConfigWarning::drop_file_argument:
      return "Start-up: no drop file in the second command-line argument";
    case ConfigWarning::port_info_argument:
      return "Start-up: no port information in the third command-line argument";
    case ConfigWarning::drop_file_environment:
      return "Start-up: the DROPFILE environment variable is not set";
    case ConfigWarning::port_info_environment:
      return "Start-up: the PORTINFO environment variable is not set";
  }
  return "Start-up warning";
}

// The beep (the terminal bell stands for the PC speaker) and the countdown.
void pause_after_warning() {
  say("\a");
  std::fflush(out);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  say("\a");
  for (int n = 10; n >= 0; --n) {
    std::fprintf(out, "\rPausing for %2d more seconds", n);
    std::fflush(out);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::fprintf(out, "\r%31s\n\n\n", "");
  std::fflush(out);
}

// Create an empty data file under its upper-case DOS name when missing.
void ensure_exists(Game& g, const std::string& name) {
  LockHold hold = share_lock(g, name, share_write);
  if (!file_exists(game_path(g, name))) atomic_write(name, "");
}

}  // namespace

void read_config(Game& g, const std::string& path, const std::optional<std::string>& second_arg,
                 const std::optional<std::string>& third_arg) {
  seed_random(g, static_cast<uint32_t>(seconds_of_day(game_now(g))));
  if (!file_exists(path)) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "%s does not exist in this directory", path.c_str());
    fatal_error(g, buf);
  }
  std::string bytes;
  FileRead read;
  {
    LockHold hold = share_lock(g, path, share_read);
    read = read_whole_file(path, bytes);
  }
  if (!read.whole()) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "Error opening %s for reading", path.c_str());
    fatal_error(g, buf);
  }

  ConfigSources sources;
  sources.second_arg = second_arg;
  sources.third_arg = third_arg;
  sources.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  sources.file_exists = [](const std::string& p) { return file_exists(p); };
  ConfigParse parsed = parse_config(bytes, sources);
  // Keep the protection switch the catalogue loader may already have set.
  parsed.config.protection_disabled = g.config.protection_disabled;
  g.config = parsed.config;
  out = startup_stream(g);
  // A value cut to fit its line: the sysop hears of it on the error output
  // (never the caller's line) and in the log, without the pause.
  for (const std::string& cut : parsed.cut_lines) {
    std::fprintf(stderr, "PUDBRAWL: %s: %s\n", path.c_str(), cut.c_str());
    std::fflush(stderr);
    log_sysop(g, "Configuration " + path + ": " + cut);
  }
  for (ConfigWarning w : parsed.warnings) {
    show_warning(w);
    pause_after_warning();
    log_sysop(g, warning_summary(w));
  }

  // A normal exit shows only the game's own "Returning to" line.
  g.door.exit_messages[0].clear();

  ensure_exists(g, "PLAYER.DAT");
  ensure_exists(g, "BANK.DAT");
}
