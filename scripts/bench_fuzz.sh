#!/usr/bin/env bash
# Executions per second of each fuzz target in one process, against the code
# of another revision (default main): both built as scripts/fuzz.sh builds
# them (this tree in BUILD_DIR, the other, taken with git archive, in
# BUILD_DIR-bench-REV), then each target of the two in turn, ROUNDS times
# (default 3), SECONDS each (default 20), from the same seed files (this
# tree's) in a fresh corpus folder each time. Prints libFuzzer's average
# executions per second, the median of the rounds, and the ratio.
# Usage: scripts/bench_fuzz.sh [BUILD_DIR [REV [ROUNDS [SECONDS]]]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-fuzz}
rev=${2:-main}
rounds=${3:-3}
seconds=${4:-20}
mkdir -p "$build"
build=$(cd "$build" && pwd)
. "$top/scripts/lib/revision.sh"
unpack_revision "$top" "$build" "$rev"

# Each tree's own fuzz.sh builds its targets and seeds (and runs them a second).
"$top/scripts/fuzz.sh" 1 "$build" >/dev/null
"$base_src/scripts/fuzz.sh" 1 "$base_build" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One run of a target: its average executions per second.
rate() {
  local program=$1 seeds=$2
  rm -rf "$work/corpus" && mkdir -p "$work/corpus"
  "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -max_len=66000 -artifact_prefix="$work/" "$work/corpus" "$seeds" 2>&1 |
    sed -n 's/^stat::average_exec_per_sec: *//p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "fuzz targets, $rounds rounds of $seconds s, one process each, this tree against $rev:"
for t in viewer readers; do
  new=() old=()
  for _ in $(seq "$rounds"); do
    new+=("$(rate "$build/fuzz/fuzz_$t" "$build/seeds/$t")")
    old+=("$(rate "$base_build/fuzz/fuzz_$t" "$build/seeds/$t")")
  done
  n=$(printf '%s\n' "${new[@]}" | median)
  o=$(printf '%s\n' "${old[@]}" | median)
  awk -v t="fuzz_$t" -v n="$n" -v o="$o" -v rev="$rev" -v all_n="${new[*]}" -v all_o="${old[*]}" 'BEGIN {
    printf "  %-13s this tree %6d exec/s   %s %6d exec/s   %.1f times as many   (rounds: %s | %s)\n",
      t, n, rev, o, n / (o ? o : 1), all_n, all_o }'
done
