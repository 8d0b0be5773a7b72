#!/usr/bin/env bash
# Sets everything up, then shows the bundled demo menu DEMO.EXE with its key
# list /K123Q. With a usable display it runs in a DOSBox window, where you
# press 1, 2, 3 or Q; without one it runs in the simulated PC and prints the
# screen in this terminal, pressing KEY (default 2). Either way the last line
# is the exit code the key gave.
# Usage: scripts/demo.sh [KEY [BUILD_DIR]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
key=${1:-2}
build=${2:-$top/build}

"$top/scripts/setup.sh" "$build"
screenfile="$build/bin/screenfile"
demo="$build/demo/DEMO.EXE"

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  exec "$screenfile" run "$demo" --tail /K123Q --window
fi
exec "$screenfile" show "$demo" --tail /K123Q --keys "$key"
