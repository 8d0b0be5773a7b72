#!/usr/bin/env bash
# Sets everything up and runs every test: the viewer against the simulated
# PC, the DOS image, the tools, and real screen files in DOSBox and on QEMU
# booting FreeDOS (label qemu; skipped, each saying why, without the floppy
# ../shared/freedos/fd144.img or $SCREENFILE_DOS_IMAGE); then the Debian
# package is built, installed, run and removed. Then the host code and its
# tests again under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, in a second build directory (BUILD_DIR-sanitize), and a short
# run of each fuzz target (BUILD_DIR-fuzz).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
# Made absolute: the steps below run from inside it.
build=$(mkdir -p "$build" && cd "$build" && pwd)
"$top/scripts/setup.sh" "$build"
cd "$build"
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" --timeout 600
# The Debian package: built, installed, run and removed again.
"$top/scripts/package_test.sh" "$build"

sanitize=$build-sanitize
cmake -S "$top" -B "$sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON >/dev/null
cmake --build "$sanitize" -j"$(nproc)"
cd "$sanitize"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The QEMU suites would only repeat the same DOS runs under the sanitizers:
# of them only the runner's own tests run here, for the host code they reach.
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" --timeout 600 -LE qemu
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" --timeout 600 -R '^qemu/QemuRunner\.'

unset ASAN_OPTIONS UBSAN_OPTIONS

FUZZ_VIEWER_STUB="$build/viewer.stub" "$top/scripts/fuzz.sh" 20 "$build-fuzz"
