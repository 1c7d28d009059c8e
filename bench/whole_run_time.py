#!/usr/bin/env python3
"""Times whole runs side by side: every round runs each command once, in turn, so that all of them
meet the same machine load; prints each command's median and minimum wall time and its ratio to
the first command (the floor).

  whole_run_time.py RUNS DIR NAME=COMMAND...      COMMAND is split on blanks, run in DIR, output dropped
"""
import os
import statistics
import subprocess
import sys
import time

runs = int(sys.argv[1])
cwd = sys.argv[2]
commands = [arg.split("=", 1) for arg in sys.argv[3:]]
times = {name: [] for name, _ in commands}


def once(argv):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


for name, cmd in commands:  # warm-up round: caches, and the page cache of the corpus
    once(cmd.split())
for _ in range(runs):
    for name, cmd in commands:
        times[name].append(once(cmd.split()))

floor = statistics.median(times[commands[0][0]])
print(f"load average before/after: {os.getloadavg()[0]:.1f} (1 min), {runs} rounds, medians")
for name, cmd in commands:
    t = times[name]
    med = statistics.median(t)
    print(f"  {name:<22} {med * 1000:8.1f} ms   min {min(t) * 1000:8.1f} ms   x{med / floor:5.2f} of {commands[0][0]}")
