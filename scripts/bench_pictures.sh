#!/usr/bin/env bash
# Pictures of XBin art, ours against the peer renderer's (Debian's ansilove):
# COUNT files (default 40: 80 x 25 with a 16-line font and 80 x 50 with an
# 8-line font, each with its own palette and 256-character font; drawn as art
# is, and again with random cells and fonts) drawn by
# `screenfile make` + `screenfile show --png --dots 8` and by ansilove, whole
# processes, interleaved file by file. Reports pictures equal / compared and
# the time per file of each and their ratio; then a few 512-character files,
# which a VGA shows with foregrounds 0-7 only (colour plane enable 07h) and
# the peer does not: they are reported as different, with that reason.
# Then the time per file and peak memory of `extract --format png -j` over
# 1,000 screen files.
# Usage: scripts/bench_pictures.sh [BUILD_DIR] [COUNT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
count=${2:-40}
command -v ansilove >/dev/null || { echo "bench_pictures: needs ansilove (apt-get install ansilove)" >&2; exit 1; }
cmake --build "$build" --target screenfile make_xbins make_corpus png_compare -j"$(nproc)" >/dev/null
tool=$build/bin/screenfile
compare=$build/tests/load/png_compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# Draws every file both ways; prints "equal compared ours_ns peer_ns" and the
# differences it found.
draw_all() {
    local dir=$1 equal=0 compared=0 made=0 ours=0 peer=0 start
    for art in "$dir"/*.XB; do
        local stem=${art%.XB}
        start=$(now)
        "$tool" make "$art" -o "$stem.EXE" >/dev/null 2>&1
        made=$(( made + $(now) - start ))
        start=$(now)
        "$tool" show "$stem.EXE" --tail /T1 --dots 8 --png "$stem.ours.png" >/dev/null
        ours=$(( ours + $(now) - start ))
        start=$(now)
        ansilove -o "$stem.peer.png" "$art" >/dev/null
        peer=$(( peer + $(now) - start ))
        compared=$(( compared + 1 ))
        if verdict=$("$compare" "$stem.ours.png" "$stem.peer.png"); then
            equal=$(( equal + 1 ))
        else
            echo "  $(basename "$art"): $verdict" >&2
        fi
    done
    echo "$equal $compared $made $ours $peer"
}

for kind in art noise; do
    flag=""
    [ "$kind" = noise ] && flag=--noise
    "$build/tests/load/make_xbins" "$work/$kind" "$count" $flag
    read -r equal compared made ours peer < <(draw_all "$work/$kind")
    awk -v k="$kind" -v e="$equal" -v c="$compared" -v m="$made" -v o="$ours" -v p="$peer" 'BEGIN {
        printf "256 characters (%s): %d pictures equal / %d compared\n", k, e, c
        printf "  per file: show --png %.1f ms, ansilove %.1f ms: %.1f times as fast", o / c / 1e6,
               p / c / 1e6, p / o
        printf " (with make first: %.1f ms, %.1f times)\n", (m + o) / c / 1e6, p / (m + o) }'
done

"$build/tests/load/make_xbins" "$work/art512" 4 --512
read -r equal compared _ _ _ < <(draw_all "$work/art512" 2>/dev/null)
echo "512 characters: $equal pictures equal / $compared compared (different by design: a VGA shows"
echo "  foregrounds 0-7 only when attribute bit 3 selects the second font; ansilove draws bit 3 as intensity)"

"$build/tests/load/make_corpus" "$work/corpus" 1000 >"$work/damaged.txt"
# No damaged files here: only drawing is timed.
while read -r name; do rm -f "$work/corpus/$name"; done <"$work/damaged.txt"
files=("$work"/corpus/*.EXE)
/usr/bin/time -f '%e %M' -o "$work/time.txt" \
    "$tool" extract --format png -j "$(nproc)" --out-dir "$work/pictures" "${files[@]}" >/dev/null 2>&1 || true
read -r seconds peak < <(tail -1 "$work/time.txt")
made=$(ls "$work/pictures" | wc -l)
awk -v s="$seconds" -v n="${#files[@]}" -v m="$made" -v p="$peak" 'BEGIN {
    printf "extract --format png -j: %d of %d files drawn, %.2f ms a file, peak %d KB\n", m, n, s * 1000 / n, p }'
