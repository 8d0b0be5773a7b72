#!/usr/bin/env bash
# Times whole `screenfile make` processes: an 80 x 25 ANSI file and a
# 640 x 200 two-colour PNG, each RUNS times (default 20) after one warm-up,
# and prints the minimum and median wall time of each.
# Usage: scripts/bench_make.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-20}
tool=$build/bin/screenfile
[ -x "$tool" ] || { echo "bench_make: no $tool: build first (scripts/setup.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The art: a full 80 x 25 ANSI screen in many colours, and a 640 x 200 PNG
# of stripes and boxes in two colours (stored deflate: no library needed).
python3 - "$work" <<'EOF'
import struct, sys, zlib
work = sys.argv[1]
rows = []
for r in range(25):
    line = []
    for c in range(80):
        if c % 8 == 0:
            line.append("\x1b[%d;%d;%dm" % ((r + c) % 2, 30 + (r + c // 8) % 8, 40 + (r * 3 + c // 8) % 8))
        line.append(chr(0x41 + (r * 7 + c) % 26))
    rows.append("".join(line))
with open(f"{work}/ART.ANS", "wb") as f:
    f.write(("\x1b[2J" + "\r\n".join(rows) + "\x1b[0m").encode("latin-1"))

width, height = 640, 200
raw = bytearray()
for y in range(height):
    raw.append(0)  # filter: none
    for x in range(width):
        on = (x // 16 + y // 10) % 2 == 0 or (100 < x < 300 and 50 < y < 150)
        raw += b"\xff\xff\xff" if on else b"\x00\x00\x40"
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
with open(f"{work}/ART.PNG", "wb") as f:
    f.write(png)
EOF

# Wall time of one whole process in microseconds.
time_once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}

bench() {
    local name=$1; shift
    "$@" >/dev/null 2>&1 || { echo "bench_make: $name failed: $*" >&2; "$@"; exit 1; }
    local times=()
    for _ in $(seq "$runs"); do times+=("$(time_once "$@")"); done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    awk -v name="$name" -v runs="$runs" -v min="${sorted[0]}" -v med="${sorted[$(( runs / 2 ))]}" \
        'BEGIN { printf "%-24s runs %3d   min %7.2f ms   median %7.2f ms\n", name, runs, min / 1000, med / 1000 }'
}

bench "make 80x25 ANSI" "$tool" make "$work/ART.ANS" -o "$work/ANS.EXE"
bench "make 640x200 PNG" "$tool" make "$work/ART.PNG" -o "$work/PNG.EXE"
bench "(startup: --version)" "$tool" --version
