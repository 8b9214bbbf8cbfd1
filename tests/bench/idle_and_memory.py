"""Benchmark: what a door costs while a caller sits at the main menu.

Not a test (nothing is asserted): it starts the real pudbrawl on a pipe, logs a
caller in, leaves the door idle for a while and prints the CPU time the process
used and its peak resident memory, read from /proc. Run it from the build:

    cd tests/bench && PUDBRAWL_BIN_DIR=$PWD/../../build PYTHONPATH=../harness \
        /usr/bin/python3 idle_and_memory.py [seconds]
"""
import os
import sys
import time

import pudbrawl_harness as h


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid: int) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main() -> None:
    idle = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    door = h.DoorDir(config={17: "STDIO"})
    try:
        caller = door.start(faketime=None)
        caller.login(fast=True)
        pid = caller.proc.pid
        before = cpu_seconds(pid)
        time.sleep(idle)
        used = cpu_seconds(pid) - before
        print(f"idle at the main menu for {idle:.0f} s: {used:.3f} s of CPU "
              f"({100.0 * used / idle:.3f} %)")
        print(f"peak resident memory: {peak_rss_kib(pid)} KiB")
        caller.quit()
    finally:
        door.cleanup()


if __name__ == "__main__":
    main()
