// logs.h - DAILY.LOG (the news), SYSOP.LOG, and the news reader.
#pragma once

#include <string>

#include "game/game.h"

// Append one line to DAILY.LOG.
void log_event(Game& g, const std::string& text);
// Append one line to SYSOP.LOG.
void log_sysop(Game& g, const std::string& text);
// The three lines log_sysop appends for this text.
std::string sysop_entry(Game& g, const std::string& text);
// The D key: news from a chosen date.
void read_news(Game& g);
