// logs.h - DAILY.LOG (the news), SYSOP.LOG, and the news reader.
#pragma once

#include <string>

#include "game/game.h"

// Append one line to DAILY.LOG.
void log_event(Game& g, const std::string& text);
// Append one line to SYSOP.LOG.
void log_sysop(Game& g, const std::string& text);
// A SYSOP.LOG entry naming another player than the caller (work a call
// finishes for someone else).
void log_sysop_about(Game& g, const std::string& real_name, const std::string& text);
// The three lines log_sysop appends for this text.
std::string sysop_entry(Game& g, const std::string& text);
// The same entry under `who`.
std::string sysop_entry_about(Game& g, const std::string& who, const std::string& text);
// Why the call is ending, for the call log; the first reason given stays.
void set_end_reason(Game& g, const std::string& why);
// The call log: one SYSOP.LOG entry for the call that began at
// g.call_started, with its end, node, name and how it ended; an abnormal end
// (exit code not 0) also leaves one line on the error output. Never throws;
// the entry is written without the directory's lock when the lock cannot be
// had (an entry is appended whole in one write).
void log_call_end(Game& g, int exit_code);
// The D key: news from a chosen date.
void read_news(Game& g);
