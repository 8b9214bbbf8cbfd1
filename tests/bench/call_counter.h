// call_counter.h - the counters call_counter.so keeps in the file named by
// PB_CALL_COUNTS (shared between the counted program and pudbrawl_bench).
#pragma once

#include <cstdint>

constexpr uint64_t call_counts_magic = 0x50424341'4c4c5331ull;

struct CallCounts {
  uint64_t loaded;     // call_counts_magic once the counter is in the program
  uint64_t writes;     // write, writev, pwrite, send, sendto, sendmsg
  uint64_t polls;      // poll, ppoll, select, pselect
  uint64_t reads;      // read, recv
  uint64_t dir_scans;  // opendir, fdopendir
  uint64_t syncs;      // fsync, fdatasync
};

// The counters of this process (when call_counter.cpp is linked in).
extern "C" CallCounts* pb_call_counts();
