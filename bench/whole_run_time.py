#!/usr/bin/env python3
"""Times whole runs side by side and prints one table.

  whole_run_time.py RUNS DIR GROUP [-- GROUP...]      GROUP: NAME=COMMAND...

Each COMMAND is split on blanks and run in DIR, its output dropped. The groups are timed one after
another: a group gets a warm-up round (caches, the page cache of the corpus), then RUNS rounds, each
running every command of the group once, in turn, so that they all meet the same machine load; the
order is reversed every other round, so that a command does not always follow the same one. A
group of its own keeps a command that loads every CPU for seconds (the Go toolchain's parser on a
large tree) from disturbing the timings of the others.

Prints each command's median and minimum wall time and its median's ratio to the first command's
(the floor). Then, for every family of names NAME-1, NAME-2, ... NAME-k (the same command on 1, 2,
... k CPUs), the scaling: the time on 1 CPU over the time on k, from the medians and from the
minimums, beside the 0.8k that a run on k CPUs should reach; and where the group also has NAME-1xk
(k copies of NAME-1 at once, each on a CPU of its own: bench/copies.sh), what the machine gives
those independent runs, k x (NAME-1) / (NAME-1xk): the most a run on k CPUs can scale here. A
family may also be NAME-1 and its copies alone.
"""
import os
import re
import statistics
import subprocess
import sys
import time


def once(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def time_group(group, runs, cwd, times):
    for _, cmd in group:
        once(cmd.split(), cwd)
    for r in range(runs):
        for name, cmd in group if r % 2 == 0 else reversed(group):
            times[name].append(once(cmd.split(), cwd))


def main():
    runs = int(sys.argv[1])
    cwd = sys.argv[2]
    groups = [[]]
    for arg in sys.argv[3:]:
        if arg == "--":
            groups.append([])
        else:
            groups[-1].append(arg.split("=", 1))
    commands = [c for g in groups for c in g]
    times = {name: [] for name, _ in commands}
    load_before = os.getloadavg()[0]
    for group in groups:
        time_group(group, runs, cwd, times)
    load_after = os.getloadavg()[0]

    med = {name: statistics.median(t) for name, t in times.items()}
    low = {name: min(t) for name, t in times.items()}
    floor = commands[0][0]
    print(f"load average (1 min) before/after: {load_before:.1f}/{load_after:.1f}; {runs} rounds per group")
    for name, _ in commands:
        print(f"  {name:<16} median {med[name] * 1000:8.1f} ms   min {low[name] * 1000:8.1f} ms"
              f"   x{med[name] / med[floor]:5.2f} of {floor}")

    families = {}
    for name, _ in commands:
        if m := re.fullmatch(r"(.+)-(\d+)", name):
            families.setdefault(m.group(1), {})[int(m.group(2))] = name
        elif m := re.fullmatch(r"(.+)-1x(\d+)", name):
            # k copies at once, with or without NAME-k beside them (spin has only its copies)
            families.setdefault(m.group(1), {}).setdefault(int(m.group(2)), None)
    for family, by_cpus in families.items():
        if by_cpus.get(1) is None or len(by_cpus) < 2:
            continue
        one = by_cpus[1]
        print(f"  scaling of {family} (time on 1 CPU / time on k):")
        for k in sorted(by_cpus):
            if k == 1:
                continue
            name = by_cpus[k]
            line = f"    k={k:<3}"
            if name is not None:
                line += (f" medians {med[one] / med[name]:5.2f}x   minimums {low[one] / low[name]:5.2f}x"
                         f"   (0.8k = {0.8 * k:.1f}x)")
            copies = f"{family}-1x{k}"
            if copies in med:
                line += (f"   {k} one-CPU runs at once: {k * med[one] / med[copies]:5.2f}x from the medians,"
                         f" {k * low[one] / low[copies]:5.2f}x from the minimums")
            print(line)


if __name__ == "__main__":
    main()
