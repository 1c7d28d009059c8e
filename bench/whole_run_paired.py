#!/usr/bin/env python3
"""Paired whole-run timing of two tolvik binaries on one project: runs `BIN ./...` alternately,
the order swapped every pair, so that a change in the machine's load falls on both alike; prints
the medians of each, the median of the paired differences (wall clock and CPU time), and the
median of the per-pair wall-clock ratios with their spread, which is what says "as fast".

Usage: bench/whole_run_paired.py PROJECT BEFORE AFTER [PAIRS]   (PAIRS default 30)
A project: KEEP=1 bench/whole_run.sh keeps its copy, bench/whole_run_project.sh DIR makes one, and
bench/paired_whole_run.sh makes one of the Go tree and calls this.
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


def outcome(binary, project):
    done = subprocess.run([binary, "./..."], cwd=project, capture_output=True)
    return done.returncode, done.stdout, done.stderr


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    project = sys.argv[1]
    before, after = (os.path.realpath(b) for b in sys.argv[2:4])
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    # Both must give the same report before their times mean anything; this also warms the cache.
    if outcome(before, project) != outcome(after, project):
        sys.exit("whole_run_paired: the two binaries disagree on the project")
    binaries = (before, after)
    times = ([], [])  # by position, so that a binary timed against itself shows the noise
    for i in range(pairs):
        for k in (0, 1) if i % 2 == 0 else (1, 0):
            times[k].append(run(binaries[k], project))
    for k, name in enumerate(("before", "after")):
        wall = statistics.median(t[0] for t in times[k]) * 1000
        cpu = statistics.median(t[1] for t in times[k]) * 1000
        print(f"{name:>6}: wall median {wall:7.1f} ms, cpu median {cpu:7.1f} ms  ({binaries[k]})")
    pairs_of = list(zip(times[0], times[1]))
    wall = statistics.median(a[0] - b[0] for b, a in pairs_of) * 1000
    cpu = statistics.median(a[1] - b[1] for b, a in pairs_of) * 1000
    print(f"after - before, median of {pairs} pairs: wall {wall:+.1f} ms, cpu {cpu:+.1f} ms")
    ratios = sorted(a[0] / b[0] for b, a in pairs_of)
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
    print(f"after/before wall per pair: median {statistics.median(ratios):.3f}, "
          f"middle half {q[0]:.3f} .. {q[2]:.3f}, all {ratios[0]:.3f} .. {ratios[-1]:.3f}")


main()
