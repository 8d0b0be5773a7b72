#!/usr/bin/env bash
# Sets everything up, then shows the whole cycle on DOS in DOSBox: SNAP /R
# stays resident, the demo menu DEMO.EXE comes up, Ctrl+Alt+S captures it
# into SNAP0000.EXE, a key ends the menu, the capture is shown for three
# seconds and SNAP /U takes SNAP away. With a usable display it runs in a
# DOSBox window, where you press Ctrl+Alt+S and then 1, 2, 3 or Q; without
# one it runs headless with those keys sent for you. The capture comes back
# into OUT_DIR (default BUILD_DIR/captures), and `screenfile info` and
# `show` read it on this side.
# Usage: scripts/demo_capture.sh [OUT_DIR [BUILD_DIR]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$top/build}
out=${1:-$build/captures}

"$top/scripts/setup.sh" "$build"
screenfile="$build/bin/screenfile"
rm -f "$out/SNAP0000.EXE"

cycle=(run "$build/demo/DEMO.EXE" --tail /K123Q --with "$build/SNAP.EXE" --before "SNAP /R"
       --after "SNAP0000.EXE /T3" --after "SNAP /U" --keep "$out")
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "In the DOSBox window: press Ctrl+Alt+S (one beep: captured), then 1, 2, 3 or Q." >&2
  "$screenfile" "${cycle[@]}" --window
else
  "$screenfile" "${cycle[@]}" --keys Ctrl-Alt-S,2
fi

capture="$out/SNAP0000.EXE"
if [ ! -f "$capture" ]; then
  echo "demo_capture: no capture was made (Ctrl+Alt+S not pressed while the menu was up?)" >&2
  exit 1
fi
"$screenfile" info "$capture" | grep -E '^(file|file_size|screen_mode|screen_columns|line_count|palette_length|font_blocks):'
"$screenfile" show "$capture" --tail /T1
