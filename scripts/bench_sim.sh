#!/usr/bin/env bash
# Host time of one viewer run on the simulated PC (the sim_bench program: an
# 80 x 25 text screen on a VGA, with a key wait and with /T10), against the
# code of another revision (default main) built beside it: the two in turn,
# ROUNDS times (default 5), each time RUNS runs (default 2000), then the
# median of each and their ratio. With valgrind, the instructions of one run
# of each as well (callgrind, 20 runs of each kind; repeatable where the wall
# time is not). The other revision is taken with git archive and built in
# BUILD_DIR-bench-REV (target sim_bench only).
# Usage: scripts/bench_sim.sh [BUILD_DIR [REV [ROUNDS [RUNS]]]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
rev=${2:-main}
rounds=${3:-5}
runs=${4:-2000}
mkdir -p "$build"
build=$(cd "$build" && pwd)

. "$top/scripts/lib/revision.sh"
unpack_revision "$top" "$build" "$rev"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sim_bench -j"$(nproc)" >/dev/null
cmake -S "$base_src" -B "$base_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$base_build" --target sim_bench -j"$(nproc)" >/dev/null
new=$build/tests/sim/sim_bench
old=$base_build/tests/sim/sim_bench

# Microseconds a run, key wait and /T10, from one sim_bench call.
per_run() { "$@" | sed -n 's/.*: *\([0-9.]*\) us per run.*/\1/p' | tr '\n' ' '; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for _ in $(seq "$rounds"); do
  echo "new $(per_run "$new" "$runs")" >>"$results"
  echo "old $(per_run "$old" "$runs")" >>"$results"
done

echo "sim_bench, $rounds rounds of $runs runs, this tree against $rev (median microseconds a run):"
for column in 2 3; do
  name=$([ "$column" = 2 ] && echo "key wait" || echo "/T10    ")
  n=$(awk -v c="$column" '$1 == "new" { print $c }' "$results" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  o=$(awk -v c="$column" '$1 == "old" { print $c }' "$results" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  awk -v name="$name" -v n="$n" -v o="$o" -v rev="$rev" \
    'BEGIN { printf "  %s  this tree %7.1f us   %s %7.1f us   %.2f times as fast\n", name, n, rev, o, o / n }'
done

if command -v valgrind >/dev/null; then
  instructions() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 20 >/dev/null 2>&1
    sed -n 's/^summary: *//p' "$out"
    rm -f "$out"
  }
  n=$(instructions "$new")
  o=$(instructions "$old")
  awk -v n="$n" -v o="$o" -v rev="$rev" 'BEGIN {
    printf "instructions a run (callgrind, 40 runs and the set-up):  this tree %.2f M   %s %.2f M   %.2f times fewer\n",
      n / 40e6, rev, o / 40e6, o / n }'
fi
