#!/usr/bin/env bash
# Sets everything up and runs every test: the viewer against the simulated
# PC, the DOS image, the tools, and real screen files in DOSBox.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
"$top/scripts/setup.sh" "$build"
cd "$build"
ctest --output-on-failure -j"$(( $(nproc) * 2 ))" --timeout 600
