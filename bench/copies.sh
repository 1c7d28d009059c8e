#!/usr/bin/env bash
# Runs K copies of a command at once, copy i alone on CPU i (taskset -c i, i = 0 .. K-1), and
# waits for them all. Timed beside the command on one CPU, it tells what this machine gives K
# independent one-CPU runs at once: were each as fast as one alone, the K copies would take as
# long as one run; K x (one run) / (K copies) bounds how far any run on K CPUs can scale here,
# with no serial part and nothing shared.
#
#   bench/copies.sh K COMMAND...
set -u
k=$1
shift
pids=()
for ((i = 0; i < k; i++)); do
  taskset -c "$i" "$@" >/dev/null 2>&1 &
  pids+=($!)
done
wait "${pids[@]}"
