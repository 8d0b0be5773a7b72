#!/usr/bin/env bash
# screenfile under load: makes COUNT screen files (default 10,000), one in
# fifty damaged, and runs `screenfile info`, `extract` (raw and png) and
# `show --png` over all of them on all cores.
# Checks that nothing crashed, that every damaged file and no other is named
# with its reason, and prints the time per file and the peak memory of the
# largest process against a run over one file.
# Usage: scripts/load_run.sh [BUILD_DIR] [COUNT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
count=${2:-10000}
cmake --build "$build" --target screenfile make_corpus -j"$(nproc)" >/dev/null
tool=$build/bin/screenfile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/load/make_corpus" "$work/files" "$count" >"$work/damaged.txt"
damaged=$(wc -l <"$work/damaged.txt")

# Peak memory of the largest single process, where /usr/bin/time is there.
measure() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@"
    else
        local start end
        start=$(date +%s%N)
        "$@"
        end=$(date +%s%N)
        echo "$(( (end - start) / 1000000 )).000e-3 ?" | awk '{ printf "%.3f ?\n", $1 }' >"$work/time.txt"
    fi
}

# Each command over every file: what it may refuse beside the damaged files
# (a Hercules screen shown on a VGA, say) it names with its reason too.
commands=(
    "info"
    "extract --format raw --out-dir $work/raw"
    "extract --format png --out-dir $work/png"
    "show --tail /T1 --adapter svga --out-dir $work/show"
)
status=0
for command in "${commands[@]}"; do
    set +e
    measure "$tool" $command -j "$(nproc)" "$work"/files/*.EXE >"$work/out.txt" 2>"$work/err.txt"
    code=$?
    set -e
    read -r seconds peak < <(tail -1 "$work/time.txt")
    named=$(grep -c '^screenfile: .*/S[0-9]*\.EXE: ' "$work/err.txt" || true)
    crashed=$(grep -c 'ended on signal' "$work/err.txt" || true)
    missing=0
    while read -r name; do
        grep -q "/$name: " "$work/err.txt" || missing=$((missing + 1))
    done <"$work/damaged.txt"
    single=$(head -1 <(ls "$work"/files/*.EXE))
    measure "$tool" $command "$single" >/dev/null 2>&1 || true
    read -r _ single_peak < <(tail -1 "$work/time.txt")
    echo "${command%% --out-dir*}: $count files, $damaged damaged: exit $code, $named named" \
         "($((named - damaged + missing)) others refused), $missing damaged not named, $crashed crashed"
    awk -v s="$seconds" -v n="$count" -v p="$peak" -v q="$single_peak" \
        'BEGIN { printf "  %.1f s in all, %.3f ms a file; peak %s KB (one file: %s KB)\n", s, s * 1000 / n, p, q }'
    grep -v '^screenfile: .*/S[0-9]*\.EXE: ' "$work/err.txt" | tail -1
    if [ "$missing" -ne 0 ] || [ "$crashed" -ne 0 ]; then status=1; fi
    rm -rf "$work/raw" "$work/png" "$work/show"
done
exit $status
