// game.h - the session context: everything one call of the game holds in
// memory, passed to every operation instead of globals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/platform/files.h"
#include "game/data/catalogues.h"
#include "game/data/config.h"
#include "game/data/records.h"
#include "game/data/roster.h"

class DirLock;      // the door directory's advisory lock (door/platform/files.h)
class PlayerClaim;  // this node's claim on the caller's player (door/platform/files.h)
class RecordWrites; // record writes made as one (door/platform/journal.h)

// Activity state that lasts for one call (zero at the start of a call).
struct BankSession {
  int16_t bank_closed_today = 0;
  int16_t bank_closed_reason = 0;
  int16_t bank_transaction_made = 0;
  int16_t bank_interest_checked = 0;
  int16_t bank_account_closed = 0;
  int16_t loan_offers_shown = 0;  // loan terms shown this call
  BankAccount found;    // bank_find_account's last read
  BankAccount working;  // the caller's account during a visit
  // The working account as last read or written, so a store applies only
  // what this call changed to the record as it is on disk now.
  BankAccount base;
};

// Where a player's records were found in PLAYER.DAT (game/player_file.cpp):
// every record of the name, in file order, and the file they were found in.
// A write-back reads just those records again while the file is the same.
struct RecordPlaces {
  std::string name;  // the real name the records hold
  FileStamp file;
  std::vector<uint64_t> offsets;  // empty: not known, the file is scanned
};

struct Game {
  Game();
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  DoorSession door;
  GameConfig config;
  Catalogues cat;
  DoorState state;

  PlayerRecord scan;      // scan buffer
  PlayerRecord caller;    // the caller's working copy
  PlayerRecord opponent;  // the opponent slot
  // The records as loaded from disk, so a write-back applies only what this
  // call changed to the record as it is on disk now.
  PlayerRecord caller_base;
  PlayerRecord opponent_base;
  // Where the records of g.scan, the caller and the opponent are.
  RecordPlaces scan_places;
  RecordPlaces caller_places;
  RecordPlaces opponent_places;
  Roster roster;
  BankSession bank;

  std::string version_text;
  std::vector<std::string> args;  // command-line arguments
  int16_t door_started = 0;
  int16_t door_closed = 0;
  int16_t fast_login = 0;
  int16_t new_player = 0;
  int16_t is_sysop = 0;
  int16_t exiting = 0;  // return_to_bbs has begun
  // One-second waits for the lock left to the whole exit sequence.
  int16_t exit_waits_left = 60;
  int16_t protection_refusals = 0;  // sale offers refused this call (the protection shop)
  uint32_t random_state = 1;  // the run-time library's generator (game/random.h)
  // The call log (log_call_end): when the call began (0 before a call has
  // begun: --help, --check, a usage error), and why it ended when the reason
  // is more than door_exit_reason tells (the first reason given stays).
  int64_t call_started = 0;
  std::string end_reason;

  std::unique_ptr<DirLock> dir_lock;
  // The open transaction's record writes (game/shared_files.h), or nullptr.
  RecordWrites* writes = nullptr;
  // Battle reports of the fight under way, held back to be written with the
  // records of the fight's end (activities/battle_reports.cpp).
  int16_t hold_reports = 0;
  std::vector<std::string> held_reports;
  std::unique_ptr<PlayerClaim> claim;  // held from login to the end of the process
};

// Thrown by final_exit to unwind to main with the process exit code.
struct CallEnded {
  int exit_code;
};
