#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times vornak-decode beside wc -l on generated logs of 1, 10, 100 MB and 1 GB,
# with peak memory, median of five runs each (files warm in the page cache).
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

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # prints "seconds peakKB" medians
    local secs=() kbs=()
    for _ in 1 2 3 4 5; do
        /usr/bin/time -o "$work/time.out" -f "%e %M" "$@" >/dev/null 2>&1
        read -r s k < "$work/time.out"
        secs+=("$s"); kbs+=("$k")
    done
    echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${kbs[@]}" | median)"
}

printf '%-8s %12s %12s %12s %8s\n' size decode_s decode_peak wc_l_s ratio
for size in 1 10 100 1000; do
    f="$work/log$size.txt"
    cat "$f" > /dev/null
    read -r ds dk < <(measure "$build/src/vornak-decode" "$f")
    read -r ws _ < <(measure wc -l "$f")
    ratio=$(awk -v d="$ds" -v w="$ws" 'BEGIN { if (w > 0) printf "%.1f", d / w; else print "-" }')
    printf '%-8s %12s %9s KB %12s %8s\n' "${size}MB" "$ds" "$dk" "$ws" "$ratio"
done
