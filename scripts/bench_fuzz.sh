#!/usr/bin/env bash
# Executions per second of each fuzz target in one process, against the code
# of another revision (default main): both built as scripts/fuzz.sh builds
# them (this tree in BUILD_DIR, the other, taken with git archive, in
# BUILD_DIR-bench-REV), then each target of the two in turn, ROUNDS times
# (default 3), SECONDS each (default 20), each from its own seed files (a
# tree's inputs may be laid out otherwise) in a fresh corpus folder each
# time, round N with libFuzzer's random seed N for both. Prints libFuzzer's average executions per second, the median of the
# rounds, and the ratio. A target that prints its executions by reader at
# exit (fuzz_readers: "executions by reader: NAME COUNT, ...") also gets each
# reader's executions per second, the median of the rounds; one that does
# not ran every reader on every input.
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
# One run of a target: its average executions per second; each reader's, as
# NAME=RATE lines, into $work/readers.TREE.ROUND.
rate() {
  local program=$1 seeds=$2 readers=$3 seed=$4
  rm -rf "$work/corpus" && mkdir -p "$work/corpus"
  "$program" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=66000 -artifact_prefix="$work/" \
    "$work/corpus" "$seeds" >"$work/log" 2>&1 || true
  awk '/^stat::number_of_executed_units:/ { runs = $2 }
       /^stat::average_exec_per_sec:/ { rate = $2 }
       /executions by reader:/ { sub(/.*executions by reader: */, ""); by = $0 }
       END {
         print rate
         n = split(by, part, ", ")
         for (i = 1; i <= n; i++) {
           count = part[i]; sub(/.* /, "", count); name = part[i]; sub(/ [0-9]+$/, "", name)
           printf "%s=%d\n", name, runs ? count / runs * rate : 0 > "'"$readers"'"
         }
       }' "$work/log"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "fuzz targets, $rounds rounds of $seconds s, one process each, this tree against $rev:"
for t in viewer readers; do
  new=() old=()
  rm -f "$work"/readers.*
  for r in $(seq "$rounds"); do
    new+=("$(rate "$build/fuzz/fuzz_$t" "$build/seeds/$t" "$work/readers.new.$r" "$r")")
    old+=("$(rate "$base_build/fuzz/fuzz_$t" "$base_build/seeds/$t" "$work/readers.old.$r" "$r")")
  done
  n=$(printf '%s\n' "${new[@]}" | median)
  o=$(printf '%s\n' "${old[@]}" | median)
  awk -v t="fuzz_$t" -v n="$n" -v o="$o" -v rev="$rev" -v all_n="${new[*]}" -v all_o="${old[*]}" 'BEGIN {
    printf "  %-13s this tree %6d exec/s   %s %6d exec/s   %.1f times as many   (rounds: %s | %s)\n",
      t, n, rev, o, n / (o ? o : 1), all_n, all_o }'
  # Each reader's executions per second, the median of the rounds.
  for tree in new old; do
    label="this tree"
    [ "$tree" = old ] && label=$rev
    if ! cat "$work"/readers."$tree".* 2>/dev/null | grep -q .; then
      [ "$t" = readers ] && printf '    %-10s every reader on every input\n' "$label"
      continue
    fi
    line=$(cat "$work"/readers."$tree".* |
      awk -F= '!($1 in rates) { order[++n] = $1 } { rates[$1] = rates[$1] " " $2 }
        END { for (i = 1; i <= n; i++) print order[i] "=" rates[order[i]] }' |
      while IFS='=' read -r name values; do
        printf '%s %s, ' "$name" "$(printf '%s\n' $values | median)"
      done)
    printf '    %-10s exec/s by reader: %s\n' "$label" "${line%, }"
  done
done
