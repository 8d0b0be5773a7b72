#!/usr/bin/env bash
# Sets everything up and runs every test: the viewer against the simulated
# PC, the DOS image, the tools, and real screen files in DOSBox and on QEMU
# booting FreeDOS (label qemu; skipped, each saying why, without the floppy
# ../shared/freedos/fd144.img or $SCREENFILE_DOS_IMAGE); then the Debian
# package is built, installed, run and removed. Beside that, the host code
# and its tests again under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, built with clang in a second build directory
# (BUILD_DIR-sanitize, taking the first build's DOS images; of the PCs'
# suites it has the runners' own tests), and a short run of each fuzz target
# (BUILD_DIR-fuzz).
# The sanitizer and fuzz work runs at a lower priority beside the first
# build's tests, which spend much of their time waiting on the emulators: it
# takes the cores they leave. Its output (BUILD_DIR-sanitize.log, the builds'
# own in BUILD_DIR-sanitize-build.log) is printed once the first tests pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
# Made absolute: the steps below run from inside it.
build=$(mkdir -p "$build" && cd "$build" && pwd)
"$top/scripts/setup.sh" "$build"
jobs=$(nproc)

sanitize=$build-sanitize
side_log=$build-sanitize.log
side_build_log=$build-sanitize-build.log
side_work() {
  set -e
  local top=$1 build=$2 sanitize=$3 side_build_log=$4 jobs=$5
  echo "== the sanitizer build (clang), its tests, the fuzz targets"
  # Line tables are all the sanitizers' reports need of the debug information.
  cmake -S "$top" -B "$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDOS_IMAGES_FROM="$build" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >"$side_build_log"
  cmake --build "$sanitize" -j"$jobs" >>"$side_build_log" 2>&1 ||
    { tail -50 "$side_build_log"; return 1; }
  cd "$sanitize"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$(( jobs * 2 ))" --timeout 600
  FUZZ_VIEWER_STUB="$build/viewer.stub" "$top/scripts/fuzz.sh" 20 "$build-fuzz"
}
# In a process group of its own (job control on while it starts), so that a
# failing step stops the whole of it.
set -m
nice -n 10 bash -c "$(declare -f side_work); side_work \"\$@\"" side_work \
  "$top" "$build" "$sanitize" "$side_build_log" "$jobs" >"$side_log" 2>&1 &
side=$!
set +m
trap 'kill -- -"$side" 2>/dev/null || true' EXIT

cd "$build"
ctest --output-on-failure -j"$(( jobs * 2 ))" --timeout 600
# The Debian package: built, installed, run and removed again.
"$top/scripts/package_test.sh" "$build"

side_status=0
wait "$side" || side_status=$?
trap - EXIT
cat "$side_log"
if [ "$side_status" -ne 0 ]; then
  echo "test.sh: the sanitizer build, its tests or the fuzz run failed (above)" >&2
  exit 1
fi
