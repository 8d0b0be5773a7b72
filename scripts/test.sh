#!/usr/bin/env bash
# Sets everything up and runs every test: the viewer against the simulated
# PC, the DOS image, the tools, and real screen files in DOSBox and on QEMU
# booting FreeDOS (label qemu; skipped, each saying why, without the floppy
# ../shared/freedos/fd144.img or $SCREENFILE_DOS_IMAGE); then the Debian
# package is built, installed, run and removed. Then the host code and its
# tests again under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, built with clang in a second build directory
# (BUILD_DIR-sanitize, taking the first build's DOS images), and a short run
# of each fuzz target (BUILD_DIR-fuzz).
# The sanitizer and fuzz builds compile at a lower priority beside the first
# build's tests, which spend much of their time waiting on the emulators:
# they take the cores the tests leave. Their output is in
# BUILD_DIR-sanitize.log, printed when they fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
# Made absolute: the steps below run from inside it.
build=$(mkdir -p "$build" && cd "$build" && pwd)
"$top/scripts/setup.sh" "$build"
jobs=$(nproc)

sanitize=$build-sanitize
side_log=$build-sanitize.log
# In a process group of its own (job control on while it starts), so that a
# failing step stops the whole of it.
set -m
(
  nice -n 10 cmake -S "$top" -B "$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDOS_IMAGES_FROM="$build" >/dev/null
  nice -n 10 cmake --build "$sanitize" -j"$jobs"
  FUZZ_VIEWER_STUB="$build/viewer.stub" nice -n 10 "$top/scripts/fuzz.sh" 0 "$build-fuzz"
) >"$side_log" 2>&1 &
side=$!
set +m
trap 'kill -- -"$side" 2>/dev/null || true' EXIT

cd "$build"
ctest --output-on-failure -j"$(( jobs * 2 ))" --timeout 600
# The Debian package: built, installed, run and removed again.
"$top/scripts/package_test.sh" "$build"

if ! wait "$side"; then
  cat "$side_log"
  echo "test.sh: the sanitizer or fuzz build failed (above)" >&2
  exit 1
fi
trap - EXIT
cd "$sanitize"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Of the QEMU suites this build has only the runner's own tests.
ctest --output-on-failure -j"$(( jobs * 2 ))" --timeout 600
unset ASAN_OPTIONS UBSAN_OPTIONS

FUZZ_VIEWER_STUB="$build/viewer.stub" "$top/scripts/fuzz.sh" 20 "$build-fuzz"
