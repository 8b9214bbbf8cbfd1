// fault_shim.h - arming the fault shim from a test program it is linked into.
#pragma once

enum { pb_fault_count_only = 0, pb_fault_stop = 1, pb_fault_fail = 2, pb_fault_partial = 3 };

extern "C" {
// Counts calls from 1 again; at call `at` does what `mode` says.
void pb_fault_arm(long at, int mode, long partial);
// Calls counted since the last arm.
long pb_fault_calls();
// The size of the write made at that call (counted from 1), or -1 when
// that call was not a write.
long pb_fault_call_size(long call);
// 1 when the armed call was reached.
int pb_fault_fired();
}
