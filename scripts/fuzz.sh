#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (-DFUZZ=ON), makes their seed files
# with the library, and runs fuzz_viewer and fuzz_readers side by side for
# SECONDS each. Corpora grow in BUILD_DIR/corpus across runs; findings
# (crash-, leak-, timeout-, oom- files: each a reproducer, run it with the
# target's program) go to BUILD_DIR/findings/TARGET, logs to BUILD_DIR/logs.
# Prints the executions and findings of each target; exits 1 on a finding.
# FUZZ_JOBS=N runs N processes per target (libFuzzer's fork mode, which goes
# on past a finding).
# SECONDS 0 only builds the targets and makes the seeds.
# Usage: [FUZZ_VIEWER_STUB=FILE] scripts/fuzz.sh [SECONDS [BUILD_DIR]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$top/build-fuzz}
jobs=${FUZZ_JOBS:-1}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# The real viewer stub comes from a gcc build of the DOS viewer: the DOS
# objects take gcc's flags, and the fuzz build's compiler is clang.
# $FUZZ_VIEWER_STUB names one already built (scripts/test.sh passes its own).
stub=${FUZZ_VIEWER_STUB:-}
if [ -z "$stub" ]; then
  stub_build=$build/gcc-stub
  cmake -S "$top" -B "$stub_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$stub_build" --target viewer_stub -j"$(nproc)" >/dev/null
  stub=$stub_build/viewer.stub
fi

# Line tables are all a finding's stack needs of the debug information.
cmake -S "$top" -B "$build" -DFUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  -DFUZZ_VIEWER_STUB="$stub" >/dev/null
cmake --build "$build" --target fuzz_viewer fuzz_readers fuzz_seeds -j"$(nproc)" >/dev/null

rm -rf "$build/seeds"
"$build/fuzz/fuzz_seeds" "$build/seeds"
[ "$seconds" != 0 ] || exit 0

stamp=$build/logs/started
mkdir -p "$build/logs"
touch "$stamp"
export UBSAN_OPTIONS=print_stacktrace=1
pids=()
targets=(viewer readers)
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  # A viewer run ends within the simulated PC's poll bound; a reader gets a
  # few seconds.
  timeout=10
  [ "$t" = viewer ] && timeout=60
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout="$timeout"
           -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=66000
           -artifact_prefix="$build/findings/$t/")
  # The library traces no comparisons: its readers' magic values come from
  # a dictionary.
  [ "$t" = readers ] && options+=(-dict="$top/fuzz/readers.dict")
  [ "$jobs" -gt 1 ] && options+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  "$build/fuzz/fuzz_$t" "${options[@]}" "$build/corpus/$t" "$build/seeds/$t" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  log=$build/logs/$t.log
  # One process: libFuzzer's final stats; fork mode: its last status line.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  findings() {
    find "$build/findings/$t" -type f -newer "$stamp" \
      \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \)
  }
  found=$(findings | wc -l)
  # Units slower than 10 s are kept too, as a warning: not counted.
  slow=$(find "$build/findings/$t" -type f -newer "$stamp" -name 'slow-unit-*' | wc -l)
  echo "fuzz_$t: ${runs:-0} executions in ${seconds} s, $found findings, $slow slow units (log $log)"
  if [ "$found" -gt 0 ]; then
    findings | sed 's/^/  /'
    status=1
  elif [ "$rc" -ne 0 ]; then
    echo "fuzz_$t: ended with code $rc and no reproducer; see its log"
    status=1
  fi
done
exit $status
