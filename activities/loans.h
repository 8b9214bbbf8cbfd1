// loans.h - Guido's loans: the offer and the pay-back at the bank's ATM
// (keys L and P), and the collector met at login when a loan is due.
//
// The rules are plain functions (free of the screen and the files); the
// screens live in loans.cpp.
#pragma once

#include <cstdint>

#include "game/data/dates.h"
#include "game/game.h"

// ---- the rules ----

// The loan chosen by key A..J: $50 to $500 in steps of $50; 0 for any other.
int loan_amount(int key);
// The service turns the caller away when r (random(10) + 1) is below the
// number of offers shown this call: never before two showings.
bool loan_service_refuses(int r, int offers_shown);
// The interest on a loan: amount x rate / 100, rounded down ($50 at 13% is $6).
int loan_interest(int amount, int rate);
// Days from 1 January 1970 to a calendar date (year since 1900); a day or
// month out of range counts on into the next month or year, as the
// standard calendar conversion does (30 February is 2 March).
long day_number(const GameDate& date);
// The calendar date `days` after `date`. Counted in calendar days, so a
// daylight-saving change never moves a due date by one.
GameDate date_after(const GameDate& date, int days);
// The collector's penalty for a loan `days` overdue: 100 points a day, held
// within a 16-bit number; doubled when the caller turns down the bargain.
int overdue_penalty(long days);
int doubled_penalty(int penalty);
// A score less `points`, held at -32768 rather than wrapping.
int16_t score_after_penalty(int16_t score, int points);

// ---- screens ----

// L at the ATM: the offer; works on the working account.
void loan_offer(Game& g);
// P at the ATM: the pay-back; works on the working account.
void loan_pay_back(Game& g);
// The working account's due date `days` days after today.
void loan_due_date(Game& g, int days);
// Guido's bargain, given the penalty (which it may double): true when the
// loan was cancelled.
bool loan_sister_bargain(Game& g, int& penalty);
