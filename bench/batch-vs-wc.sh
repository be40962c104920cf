#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times vornak-decode beside wc -l on generated logs of 1, 10, 100 MB and 1 GB,
# and on 100 MB of lines of 30 to 80 characters of noise ("noisy") and the
# same with some lines of 10 KB ("long"), with peak memory, median of five
# runs each (files warm in the page cache).
# Usage: bench/batch-vs-wc.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$top/build}
work=${BENCH_DIR:-/tmp/vornak-bench}
mkdir -p "$work"

[ -f "$work/log100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/log100.txt"
[ -f "$work/log1.txt" ] || head -c 1048576 "$work/log100.txt" > "$work/log1.txt"
[ -f "$work/log10.txt" ] || head -c 10485760 "$work/log100.txt" > "$work/log10.txt"
[ -f "$work/log1000.txt" ] || for _ in $(seq 10); do cat "$work/log100.txt"; done > "$work/log1000.txt"
[ -f "$work/noisy100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/noisy100.txt" noisy
[ -f "$work/long100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/long100.txt" long

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # prints "seconds peakKB" medians
    local secs=() kbs=()
    for _ in 1 2 3 4 5; do
        # Wall time to the microsecond: time's own %e has only hundredths,
        # too coarse beside wc -l on 100 MB.
        local start=$EPOCHREALTIME
        /usr/bin/time -o "$work/time.out" -f "%M" "$@" >/dev/null 2>&1
        local end=$EPOCHREALTIME
        read -r k < "$work/time.out"
        secs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"); kbs+=("$k")
    done
    echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${kbs[@]}" | median)"
}

printf '%-10s %12s %12s %12s %8s\n' log decode_s decode_peak wc_l_s ratio
for name in log1 log10 log100 log1000 noisy100 long100; do
    f="$work/$name.txt"
    cat "$f" > /dev/null
    read -r ds dk < <(measure "$build/src/vornak-decode" "$f")
    read -r ws _ < <(measure wc -l "$f")
    ratio=$(awk -v d="$ds" -v w="$ws" 'BEGIN { if (w > 0) printf "%.2f", d / w; else print "-" }')
    printf '%-10s %12s %9s KB %12s %8s\n' "$name" "$ds" "$dk" "$ws" "$ratio"
done
