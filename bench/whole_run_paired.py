#!/usr/bin/env python3
"""Paired whole-run timing of two tolvik binaries on one project: runs `BIN ./...` alternately,
the order swapped every pair, so that a change in the machine's load falls on both alike; prints
the medians of each and the median of the paired differences (wall clock and CPU time).

Usage: bench/whole_run_paired.py PROJECT BEFORE AFTER [PAIRS]   (PAIRS default 30)
A project: KEEP=1 bench/whole_run.sh keeps its copy, or bench/whole_run_project.sh DIR makes one.
"""
import os
import resource
import statistics
import subprocess
import sys
import time


def run(binary, project):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([binary, "./..."], cwd=project, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    project = sys.argv[1]
    before, after = (os.path.realpath(b) for b in sys.argv[2:4])
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    times = {before: [], after: []}
    run(before, project)
    run(after, project)
    for i in range(pairs):
        for binary in (before, after) if i % 2 == 0 else (after, before):
            times[binary].append(run(binary, project))
    for name, binary in (("before", before), ("after", after)):
        wall = statistics.median(t[0] for t in times[binary]) * 1000
        cpu = statistics.median(t[1] for t in times[binary]) * 1000
        print(f"{name:>6}: wall median {wall:7.1f} ms, cpu median {cpu:7.1f} ms")
    wall = statistics.median(times[after][i][0] - times[before][i][0] for i in range(pairs)) * 1000
    cpu = statistics.median(times[after][i][1] - times[before][i][1] for i in range(pairs)) * 1000
    print(f"after - before, median of {pairs} pairs: wall {wall:+.1f} ms, cpu {cpu:+.1f} ms")


main()
