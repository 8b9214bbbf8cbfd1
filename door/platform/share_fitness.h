// share_fitness.h - pudbrawl --check-share DIR: is a directory on a shared
// filesystem fit to hold the door's files for nodes on several hosts?
//
// Two copies started at about the same time, one on each host (or on two
// mounts of one filesystem), meet in DIR and test each other for what the
// door needs: a byte-range lock one host holds is refused to the other and
// passes to it when let go, and a read under the lock sees the file the
// other host renamed in before it let go.
#pragma once

#include <cstdio>
#include <string>

struct ShareCheckOptions {
  int meet_seconds = 120;  // how long to wait for the other copy
  int rounds = 200;        // locked read-modify-write rounds of each copy ...
  int round_seconds = 20;  // ... or as many as fit in this time
};

// Runs the meeting and the tests, writing what it finds to `out`. 0: fit;
// 1: not fit (the failing property is named); 2: the check could not run
// (no second copy came, or DIR cannot be written).
int check_share_fitness(const std::string& dir, std::FILE* out, const ShareCheckOptions& options = {});
