#!/usr/bin/env bash
# Builds and runs the benchmarks on a freshly generated workspace (20,000 clients x 8
# fields, 100,000 visits, in a temporary directory) and prints one table: operation,
# ours, baseline, ratio, goal. Google Benchmark's own report goes to $BUILD_DIR/bench.log.
#
#   bench/run.sh                 the full run (a few minutes)
#   bench/run.sh --smoke         a small workspace and a few calls (seconds)
#   bench/run.sh --benchmark_filter=list_clients   only some (Google Benchmark's flags)
#   bench/run.sh --repetitions=3 every benchmark that many times (a profile under valgrind)
#
# Each figure is the median of its repetitions, with the fastest and slowest beside it.
#
# The machine should be quiet: check `uptime` first; other builds skew every figure.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target tovarelle_bench >/dev/null
log=$BUILD_DIR/bench.log
# Repetitions of all the benchmarks run interleaved in random order, so a change in the
# machine's load during the run falls on a command and its baseline alike.
if ! "$BUILD_DIR/bench/tovarelle_bench" --benchmark_enable_random_interleaving=true "$@" \
  2>"$log"; then
  echo "bench: failed; its report:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
