// player_file.h - PLAYER.DAT: finding, creating, loading and rewriting players.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/platform/files.h"
#include "game/game.h"

// What a scan of PLAYER.DAT found: absent, whole (read to the end, or to
// where the visit stopped) or failed, and the file's length in bytes with
// the open transaction's writes.
struct PlayerScan {
  ReadOutcome outcome = ReadOutcome::failed;
  uint64_t size = 0;
  FileStamp file;  // the file as it was on disk (without the transaction's writes)
};
// PLAYER.DAT's whole records in file order, read in fixed chunks under the
// lock the caller holds (so memory does not grow with the roster), with the
// open transaction's writes laid over them: visit(record, offset) until it
// returns true. When a shared filesystem's stale view has to be read again
// from the start, restart() is called first. A failed read leaves a line in
// SYSOP.LOG.
PlayerScan scan_players(Game& g, const std::function<bool(std::string_view record, uint64_t offset)>& visit,
                        const std::function<void()>& restart = {});

// 0 found (record in g.scan), 1 not found. When PLAYER.DAT is there but
// cannot be read the caller is asked to try again later and the call ends.
int find_caller_record(Game& g, const std::string& name);
// Build the new caller's record in g.scan (shows the introduction first).
void new_player_record(Game& g);
// Append g.scan to PLAYER.DAT and make it the caller's record (when another
// node appended this caller meanwhile, that record). False (nothing
// written) when another player has taken its alias meanwhile.
bool append_player_record(Game& g);
// Find the caller and copy the record into g.caller (and g.caller_base).
void load_caller_record(Game& g);
// The record find_caller_record (or the append) left in g.scan becomes the
// caller's, without reading PLAYER.DAT again.
void take_scanned_record(Game& g);
// Copy the player with this alias into g.opponent (and g.opponent_base).
void load_opponent(Game& g, const std::string& alias);
// Ask about each other player whose alias contains text: 1 chosen and loaded, 0 none.
int find_opponent(Game& g, const std::string& text);
// Fill g.roster; players read + 1, or 999 when PLAYER.DAT cannot be opened.
int load_roster(Game& g);
// Write the caller's / opponent's changes over the record on disk. False
// when nothing could be written (the changes stay pending in memory, and
// SYSOP.LOG says why).
bool save_caller_record(Game& g);
bool save_opponent_record(Game& g);
// save_opponent_record without ending the call after a hang-up.
bool write_opponent_record(Game& g);
// Bring the caller's / opponent's working copy up to the record on disk now,
// keeping the changes this call has not written yet; nothing is written.
// Hold the exclusive lock from here to the write-back, so a decision taken on
// the refreshed record (what a theft can take) stays true. False when the
// player is no longer in the file (the copy is left as it was).
bool refresh_caller_record(Game& g);
bool refresh_opponent_record(Game& g);
// Food the caller is about to throw, claimed on disk: under the exclusive
// lock the count of each type first..last in the caller's record as it is
// now (with what this call has not written of it yet) becomes the working
// count, and up to `wanted` pieces of it are taken off the record on disk at
// once. What another node took meanwhile is gone from the working count; the
// claimed pieces stay in it until used, and what is not used goes back with
// the next write-back. False (nothing claimed, the copy left as it was) when
// the record cannot be read or written.
bool claim_caller_food(Game& g, int first, int last, int wanted);
