#!/usr/bin/env bash
# Pictures of XBin art, ours against the peer renderer's (Debian's ansilove):
# COUNT files (default 40: 80 x 25 with a 16-line font and 80 x 50 with an
# 8-line font, each with its own palette and 256-character font; drawn as art
# is, and again with random cells and fonts) drawn by
# `screenfile make` + `screenfile show --png --dots 8` and by ansilove, whole
# processes, interleaved file by file. Reports pictures equal / compared and,
# for each set and each size, the time per file of each (wall, and CPU: user
# and system) and their ratio; then a few 512-character files, which a VGA
# shows with foregrounds 0-7 only (colour plane enable 07h) and the peer does
# not: they are reported as different, with that reason. Then ansilove's own
# five example ANSI files, each made into a screen file first, timed alike
# (the pictures differ by design: the peer draws ANSI in its own font and
# every row, ours in the DOS font, the screen the file shows).
# Then batches over 1,000 screen files: files a second (wall, and per core:
# files over CPU seconds) and the largest process's peak memory, for
# `show --png --out-dir` and `extract --format png`, at -j 1 and -j $(nproc).
# With BASELINE=/path/to/an/older/screenfile each batch runs with it too, in
# turn with ours, ROUNDS times (default 2), and the ratio is printed.
# NO_BATCHES=1 stops after the pictures (and the peer's examples), for quick
# rounds while the single drawing is worked on; BATCH_ONLY=1 runs the
# batches alone (no ansilove needed).
# Usage: [BASELINE=OLD_SCREENFILE] [ROUNDS=N] [NO_BATCHES=1 | BATCH_ONLY=1] scripts/bench_pictures.sh [BUILD_DIR] [COUNT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
count=${2:-40}
baseline=${BASELINE:-}
rounds=${ROUNDS:-2}
no_batches=${NO_BATCHES:-}
batch_only=${BATCH_ONLY:-}
[ -n "$batch_only" ] || command -v ansilove >/dev/null ||
    { echo "bench_pictures: needs ansilove (apt-get install ansilove)" >&2; exit 1; }
cmake --build "$build" --target screenfile make_xbins make_corpus png_compare -j"$(nproc)" >/dev/null
compare=$build/tests/load/png_compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools timed are copies, as a package installs them: a binary just
# written by the linker runs measurably slower (about 8% a show here) from
# the page cache the linker leaves than any copy of the same file does.
cp "$build/bin/screenfile" "$work/screenfile"
tool=$work/screenfile
if [ -n "$baseline" ]; then
    cp "$baseline" "$work/baseline"
    baseline=$work/baseline
fi

# The CPU time (user and system, microseconds) this shell's children took
# between two `times` reports. `times` runs in this shell, not in a
# subshell, so that it sees them; nothing else runs between the two.
cpu_between() {
    awk 'FNR == 2 { t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] }
                    if (NR == FNR) a = t; else b = t }
         END { printf "%d\n", (b - a) * 1e6 }' "$1" "$2"
}

# One process timed: appends "wall_us cpu_us" to the file named first.
timed() {
    local into=$1 start end
    shift
    start=${EPOCHREALTIME//[.,]/}
    times >"$work/t0"
    "$@" >/dev/null 2>&1 || true
    times >"$work/t1"
    end=${EPOCHREALTIME//[.,]/}
    echo "$(( end - start )) $(cpu_between "$work/t0" "$work/t1")" >>"$into"
}

# Draws every file of a folder both ways, interleaved: a line a file,
# "label equal make_wall make_cpu ours_wall ours_cpu peer_wall peer_cpu"
# (microseconds), in the file named; the differences found on stderr. label
# is the art's size (its rows from the XBin header).
draw_all() {
    local dir=$1 into=$2 art stem rows equal
    for art in "$dir"/*.XB; do
        stem=${art%.XB}
        rows=$(od -An -tu2 -j7 -N2 "$art" | tr -d ' ')
        : >"$work/one"
        timed "$work/one" "$tool" make "$art" -o "$stem.EXE"
        timed "$work/one" "$tool" show "$stem.EXE" --tail /T1 --dots 8 --png "$stem.ours.png"
        timed "$work/one" ansilove -o "$stem.peer.png" "$art"
        equal=1
        if ! verdict=$("$compare" "$stem.ours.png" "$stem.peer.png"); then
            equal=0
            echo "  $(basename "$art"): $verdict" >&2
        fi
        echo "80x$rows $equal $(tr '\n' ' ' <"$work/one")" >>"$into"
    done
}

# Per label: pictures equal / compared, the time per file each way, the ratios.
report_draws() {
    awk -v set="$1" '{ n[$1]++; e[$1] += $2; mw[$1] += $3; mc[$1] += $4; ow[$1] += $5; oc[$1] += $6
                       pw[$1] += $7; pc[$1] += $8 }
        END { for (k in n) {
            printf "%s %s: %d pictures equal / %d compared\n", k, set, e[k], n[k]
            printf "  per file: show --png %.2f ms wall, %.2f ms CPU; ansilove %.2f ms wall, %.2f ms CPU\n",
                   ow[k] / n[k] / 1e3, oc[k] / n[k] / 1e3, pw[k] / n[k] / 1e3, pc[k] / n[k] / 1e3
            printf "  ansilove / show --png: %.2f wall, %.2f CPU (with make first: %.2f wall, %.2f CPU)\n",
                   pw[k] / ow[k], pc[k] / (oc[k] ? oc[k] : 1), pw[k] / (ow[k] + mw[k]),
                   pc[k] / (oc[k] + mc[k] ? oc[k] + mc[k] : 1) } }' "$2"
}

draw_comparisons() {
    for kind in art noise; do
        flag=""
        [ "$kind" = noise ] && flag=--noise
        "$build/tests/load/make_xbins" "$work/$kind" "$count" $flag
        : >"$work/$kind.times"
        draw_all "$work/$kind" "$work/$kind.times"
        report_draws "($kind)" "$work/$kind.times"
    done

    "$build/tests/load/make_xbins" "$work/art512" 4 --512
    : >"$work/art512.times"
    draw_all "$work/art512" "$work/art512.times" 2>/dev/null
    read -r equal compared < <(awk '{ e += $2; n++ } END { print e, n }' "$work/art512.times")
    echo "512 characters: $equal pictures equal / $compared compared (different by design: a VGA shows"
    echo "  foregrounds 0-7 only when attribute bit 3 selects the second font; ansilove draws bit 3 as intensity)"

    # The peer's own examples, made into screen files first.
    examples=$(dpkg -L ansilove 2>/dev/null | grep '/examples/.*\.ans$' || true)
    if [ -n "$examples" ]; then
        mkdir -p "$work/examples"
        : >"$work/examples.times"
        while read -r art; do
            stem=$work/examples/$(basename "$art" .ans)
            "$tool" make "$art" -o "$stem.EXE" >/dev/null 2>&1 || continue
            : >"$work/one"
            timed "$work/one" "$tool" show "$stem.EXE" --tail /T1 --dots 8 --png "$stem.ours.png"
            timed "$work/one" ansilove -o "$stem.peer.png" "$art"
            echo "$(basename "$art") 0 $(tr '\n' ' ' <"$work/one")" >>"$work/examples.times"
        done <<<"$examples"
        awk '{ n++; ow += $3; oc += $4; pw += $5; pc += $6 }
            END { printf "ansilove examples (%d ANSI files, made first): per file show --png %.2f ms wall, %.2f ms CPU;", n, ow / n / 1e3, oc / n / 1e3
                  printf " ansilove %.2f ms wall, %.2f ms CPU\n  ansilove / show --png: %.2f wall, %.2f CPU\n", pw / n / 1e3, pc / n / 1e3, pw / ow, pc / (oc ? oc : 1) }' "$work/examples.times"
    fi
}
[ -n "$batch_only" ] || draw_comparisons
[ -z "$no_batches" ] || exit 0

"$build/tests/load/make_corpus" "$work/corpus" 1000 >"$work/damaged.txt"
# No damaged files here: only drawing is timed.
while read -r name; do rm -f "$work/corpus/$name"; done <"$work/damaged.txt"
files=("$work"/corpus/*.EXE)

# One batch: prints "wall_s cpu_s peak_kb" (peak: the largest process).
batch() {
    local program=$1 jobs=$2 what=$3
    rm -rf "$work/pictures"
    local args=(show --tail /T1 --out-dir "$work/pictures")
    [ "$what" = extract ] && args=(extract --format png --out-dir "$work/pictures")
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
        "$program" "${args[@]}" -j "$jobs" "${files[@]}" >/dev/null 2>&1 || true
    tail -1 "$work/time.txt" | awk '{ print $1, $2 + $3, $4 }'
}

for what in show extract; do
    label="show --png --out-dir"
    [ "$what" = extract ] && label="extract --format png"
    for jobs in 1 "$(nproc)"; do
        : >"$work/ours.batch"
        : >"$work/base.batch"
        for ((round = 0; round < rounds; ++round)); do
            batch "$tool" "$jobs" "$what" >>"$work/ours.batch"
            [ -z "$baseline" ] || batch "$baseline" "$jobs" "$what" >>"$work/base.batch"
        done
        awk -v l="$label" -v j="$jobs" -v n="${#files[@]}" -v b="$baseline" '
            FNR == NR { w += $1; c += $2; if ($3 > p) p = $3; r++; next }
            { bw += $1; bc += $2; if ($3 > bp) bp = $3; br++ }
            END {
                printf "%s -j %d: %.0f files a second, %.0f a core (%d files, %d runs), peak %d KB\n", l, j, n * r / w, n * r / c, n, r, p
                if (b != "" && br)
                    printf "  baseline: %.0f files a second, %.0f a core, peak %d KB; files a second, ours / baseline: %.2f, a core: %.2f\n",
                           n * br / bw, n * br / bc, bp, bw / br / (w / r), bc / br / (c / r) }' \
            "$work/ours.batch" "$work/base.batch"
    done
done
